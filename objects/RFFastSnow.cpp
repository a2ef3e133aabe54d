/*
 * Builds the quick-snow slab mesh from the object's listed nodes. The file also declares the
 * descriptor accessor and a one-rollout parameter block holding the icon, node list, slab-shape,
 * smoothing and clearSMG values. BuildMesh reads that block at time t into a SnowSlabShape and a
 * SnowSlabSmoothing. It then merges every listed node into `mesh` and lets BuildSnowSlab turn that
 * merged geometry into the slab in place.
 */
#include "objects/RFFastSnow.h"

#include "objects/FastSnowSlab.h"
#include "resource.h"

// The block header below takes this accessor, which ties the parameter block to the class's
// descriptor.
ClassDesc2* GetRFFastSnowDesc() {
    return RFFastSnow::Descriptor();
}

namespace {

using FS = RFFastSnow;

// clang-format off
ParamBlockDesc2 fastsnow_param_blk(
    SNOW_BLOCK_HEADER(GetRFFastSnowDesc()),
    1, 0, IDD_FAST_SNOW, IDS_FASTSNOW, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SNOW_OBJECT_ICON_PARAMS(FS::pb_displayIcon, FS::pb_iconSize,
        IDC_FASTSNOW_SHOW_ICON, IDC_FASTSNOW_ICON_SIZE, IDC_FASTSNOW_ICON_SIZE_SPIN),
    SNOW_OBJECT_NODE_LIST(FS::pb_nodeList, 0, IDC_FASTSNOW_LIST, IDC_FASTSNOW_PICK, IDC_FASTSNOW_REMOVE),
    FS::pb_thickness, L"thickness", TYPE_FLOAT, P_ANIMATABLE, IDS_THICKNESS,
        p_default, 10.0f,
        p_range, 0.0f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_FASTSNOW_THICKNESS, IDC_FASTSNOW_THICKNESS_SPIN, 0.1f,
        p_end,
    FS::pb_angleThreshold, L"angleThreshold", TYPE_FLOAT, P_ANIMATABLE, IDS_ANGLETHRESHOLD,
        p_default, 0.2f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FASTSNOW_ANGLE, IDC_FASTSNOW_ANGLE_SPIN, 0.01f,
        p_end,
    FS::pb_melt, L"melt", TYPE_FLOAT, P_ANIMATABLE, IDS_MELT,
        p_default, 0.2f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FASTSNOW_MELT, IDC_FASTSNOW_MELT_SPIN, 0.1f,
        p_end,
    FS::pb_preRelax, L"preRelax", TYPE_INT, P_ANIMATABLE, IDS_PRERELAX,
        p_default, 1,
        p_range, 0, 99999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_FASTSNOW_PRERELAX, IDC_FASTSNOW_PRERELAX_SPIN, 1,
        p_end,
    FS::pb_subdivide, L"subdivide", TYPE_INT, P_ANIMATABLE, IDS_SUBDIVISION,
        p_default, 1,
        p_range, 0, 99999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_FASTSNOW_SUBDIVIDE, IDC_FASTSNOW_SUBDIVIDE_SPIN, 1,
        p_end,
    FS::pb_postRelax, L"postRelax", TYPE_INT, P_ANIMATABLE, IDS_RELAX2,
        p_default, 1,
        p_range, 0, 99999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_FASTSNOW_POSTRELAX, IDC_FASTSNOW_POSTRELAX_SPIN, 1,
        p_end,
    FS::pb_clearSMG, L"clearSMG", TYPE_BOOL, 0, IDS_CLEARSMG,
        p_default, FALSE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_FASTSNOW_CLEAR_SMG,
        p_end,
    p_end);
// clang-format on

}  // namespace

void RFFastSnow::BuildMesh(TimeValue t) {
    FindOwnNode(true);
    // Starts at FOREVER so that each GetValue below can only narrow it to the overlap of the read
    // parameters' validity.
    ivalid = FOREVER;
    // Cleared before the empty-list return, so an empty list leaves an empty mesh that is valid
    // forever.
    mesh.FreeAll();
    const int count = pblock2->Count(pb_nodeList);
    if (count < 1) return;

    SnowSlabShape shape{};
    SnowSlabSmoothing smoothing{};
    // The bool parameter is read into an int and only turned into a bool afterwards; any nonzero
    // value counts as on.
    int clearSMG = FALSE;
    pblock2->GetValue(pb_thickness, t, shape.thickness, ivalid);
    pblock2->GetValue(pb_angleThreshold, t, shape.angleThreshold, ivalid);
    pblock2->GetValue(pb_melt, t, shape.melt, ivalid);
    pblock2->GetValue(pb_preRelax, t, smoothing.preRelax, ivalid);
    pblock2->GetValue(pb_subdivide, t, smoothing.subdivide, ivalid);
    pblock2->GetValue(pb_postRelax, t, smoothing.postRelax, ivalid);
    pblock2->GetValue(pb_clearSMG, t, clearSMG, ivalid);
    smoothing.clearSMG = clearSMG != FALSE;

    try {
        // The merge must fill `mesh` first, because BuildSnowSlab works on that same mesh in
        // place.
        MergeNodeList(pb_nodeList, count, t, mesh);
        BuildSnowSlab(mesh, shape, smoothing);
    } catch (...) {
        // A half-built slab must not pass for a valid one.
        mesh.FreeAll();
        // NEVER stops the host from reusing the emptied mesh, so the next evaluation tries the
        // build again.
        ivalid = NEVER;
        throw;
    }
}
