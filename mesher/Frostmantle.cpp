/*
 * Declares the RF Mesher's parameter block and builds its mesh. The block gives each parameter id
 * its name, default, range and spinner. BuildMesh reads those parameters at the slider's time,
 * merges the vertices of the listed nodes into one point mesh, and hands that mesh to
 * BuildSnowMesh, which writes the snow surface into the object's mesh.
 */
#include "mesher/Frostmantle.h"

#include "mesher/BuildSnowMesh.h"
#include "resource.h"
#include "sdk/interface.h"

ClassDesc2* GetFrostmantleDesc() {
    return Frostmantle::Descriptor();
}

namespace {

// clang-format off
ParamBlockDesc2 frostmantle_param_blk(
    SNOW_BLOCK_HEADER(GetFrostmantleDesc()),
    1, 0, IDD_MESHER, IDS_MESHER, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SNOW_OBJECT_NODE_LIST(Frostmantle::pb_nodeList, 0, IDC_MESHER_LIST, IDC_MESHER_PICK, IDC_MESHER_REMOVE),
    Frostmantle::pb_resolution, L"resolution", TYPE_INT, P_ANIMATABLE, IDS_RESOLUTION,
        p_default, 64,
        p_range, 32, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_RESOLUTION, IDC_MESHER_RESOLUTION_SPIN, 1,
        p_end,
    Frostmantle::pb_thickness, L"thickness", TYPE_INT, P_ANIMATABLE, IDS_THICKNESS,
        p_default, 1,
        p_range, 0, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_THICKNESS, IDC_MESHER_THICKNESS_SPIN, 1,
        p_end,
    Frostmantle::pb_size, L"size", TYPE_INT, P_ANIMATABLE, IDS_SIZE,
        p_default, 2,
        p_range, 1, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_SIZE, IDC_MESHER_SIZE_SPIN, 1,
        p_end,
    Frostmantle::pb_gaussian, L"gaussian", TYPE_INT, P_ANIMATABLE, IDS_GAUSSIAN,
        p_default, 1,
        p_range, 0, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_GAUSSIAN, IDC_MESHER_GAUSSIAN_SPIN, 1,
        p_end,
    Frostmantle::pb_threshold, L"threshold", TYPE_INT, P_ANIMATABLE, IDS_THRESHOLD,
        p_default, 18,
        p_range, 2, 70,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_THRESHOLD, IDC_MESHER_THRESHOLD_SPIN, 1,
        p_end,
    Frostmantle::pb_relax, L"relax", TYPE_INT, P_ANIMATABLE, IDS_RELAX2,
        p_default, 10,
        p_range, 0, 10000,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_MESHER_RELAX, IDC_MESHER_RELAX_SPIN, 1,
        p_end,
    SNOW_OBJECT_ICON_PARAMS(Frostmantle::pb_displayIcon, Frostmantle::pb_iconSize,
        IDC_MESHER_SHOW_ICON, IDC_MESHER_ICON_SIZE, IDC_MESHER_ICON_SIZE_SPIN),
    p_end);
// clang-format on

}  // namespace

void Frostmantle::BuildMesh(TimeValue /*t*/) {
    // Clearing the mesh first means that every early return below leaves an empty mesh rather than
    // the previous result.
    mesh.FreeAll();
    // Searched before anything else so that even an empty mesher shows its node in white.
    FindOwnNode(true);
    // Starts at FOREVER. Each GetValue below intersects it with its parameter's validity at now,
    // so any animated parameter narrows it.
    ivalid = FOREVER;

    const TimeValue now = GetCOREInterface()->GetTime();
    int resolution = 0, thickness = 0, relax = 0, size = 0, gaussian = 0, threshold = 0;
    pblock2->GetValue(pb_resolution, now, resolution, ivalid);
    pblock2->GetValue(pb_thickness, now, thickness, ivalid);
    pblock2->GetValue(pb_relax, now, relax, ivalid);
    pblock2->GetValue(pb_size, now, size, ivalid);
    pblock2->GetValue(pb_gaussian, now, gaussian, ivalid);
    pblock2->GetValue(pb_threshold, now, threshold, ivalid);

    const int count = pblock2->Count(pb_nodeList);
    // With no listed nodes, the mesh stays empty, but ivalid still reflects the parameters just
    // read.
    if (count < 1) return;

    Mesh points;
    // Merged at the same time as the parameters. When the merge yields no vertices, the check
    // below skips the build and the cleared mesh remains.
    MergeNodeList(pb_nodeList, count, now, points);
    // Only the sources' vertices matter: each one is a point of snow.
    if (points.getNumVerts() > 0) {
        // BuildSnowMesh raises a threshold below 2 to 2, which matches this block's lower bound.
        // When memory runs out, it shows a message and leaves the mesh as the interrupted stage
        // left it.
        BuildSnowMesh(&mesh, &points, resolution, relax, thickness, size, gaussian, threshold);
    }
}
