/*
 * Builds the falling-flakes mesh: a lattice of flakes is moved by the scene time, dropped where it
 * lies beneath collision surfaces, and turned into textured quads. The file declares a
 * three-rollout parameter block and the object's build path. BuildMesh reads every parameter at t
 * and checks the lattice counts in 64 bits. When the cached collision-height table is stale, it
 * refills it through BuildCollisionHeights. FallFlakes then places the flakes against that table,
 * and BuildFlakeQuads meshes them. The table and its two state fields last across builds. GiveUp
 * and RefreshCollisions invalidate or drop them. FlakesParamsMapDlgProc, installed by
 * BeginEditParams, routes the refresh button to RefreshCollisions.
 */
#include "objects/RFFlakesObject.h"

#include <climits>
#include <new>

#include "core/ErrorBox.h"
#include "core/VerticalRayGrid.h"
#include "objects/FlakeFall.h"
#include "objects/FlakeQuads.h"
#include "resource.h"
#include "sdk/interface.h"
#include "sdk/ppl.h"

ClassDesc2* GetRFFlakesObjectDesc() {
    return RFFlakesObject::Descriptor();
}

namespace {

using FO = RFFlakesObject;

// clang-format off
ParamBlockDesc2 flakes_param_blk(
    SNOW_BLOCK_HEADER(GetRFFlakesObjectDesc()),
    3,
    FO::kSimulationMap, IDD_FLAKES_SIMULATION, IDS_SIMULATION, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    FO::kCollisionsMap, IDD_FLAKES_COLLISIONS, IDS_COLLISIONS, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    FO::kFlakesMap, IDD_FLAKES_FLAKES, IDS_FLAKES, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SNOW_OBJECT_NODE_LIST(FO::pb_nodeList, FO::kCollisionsMap, IDC_FLAKES_LIST, IDC_FLAKES_PICK, IDC_FLAKES_REMOVE),
    FO::pb_scale, L"scale", TYPE_FLOAT, P_ANIMATABLE, IDS_SCALE,
        p_default, 100.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_FLAKES_SCALE, IDC_FLAKES_SCALE_SPIN, 0.1f,
        p_end,
    FO::pb_heightRatio, L"heightRatio", TYPE_FLOAT, P_ANIMATABLE, IDS_HEIGHTRATIO,
        p_default, 1.0f,
        p_range, 0.001f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_HEIGHT_RATIO,
            IDC_FLAKES_HEIGHT_RATIO_SPIN, 0.01f,
        p_end,
    FO::pb_density, L"density", TYPE_INT, P_ANIMATABLE, IDS_DENSITY,
        p_default, 20,
        p_range, 5, 999999,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_INT, IDC_FLAKES_DENSITY, IDC_FLAKES_DENSITY_SPIN, 1,
        p_end,
    FO::pb_gravity, L"gravity", TYPE_FLOAT, P_ANIMATABLE, IDS_GRAVITY,
        p_default, 0.5f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_GRAVITY, IDC_FLAKES_GRAVITY_SPIN, 0.1f,
        p_end,
    FO::pb_overallSpeed, L"overallSpeed", TYPE_FLOAT, P_ANIMATABLE, IDS_GLOBALSPEED,
        p_default, 0.4f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_SPEED, IDC_FLAKES_SPEED_SPIN, 0.1f,
        p_end,
    FO::pb_xPosVar, L"xposvar", TYPE_FLOAT, P_ANIMATABLE, IDS_POS_VAR_X,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_POS_VAR_X, IDC_FLAKES_POS_VAR_X_SPIN, 0.1f,
        p_end,
    FO::pb_yPosVar, L"yposvar", TYPE_FLOAT, P_ANIMATABLE, IDS_POS_VAR_Y,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_POS_VAR_Y, IDC_FLAKES_POS_VAR_Y_SPIN, 0.1f,
        p_end,
    FO::pb_zPosVar, L"zposvar", TYPE_FLOAT, P_ANIMATABLE, IDS_POS_VAR_Z,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_POS_VAR_Z, IDC_FLAKES_POS_VAR_Z_SPIN, 0.1f,
        p_end,
    FO::pb_xSpeedVar, L"xspeedvar", TYPE_FLOAT, P_ANIMATABLE, IDS_SPEED_VAR_X,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_SPEED_VAR_X, IDC_FLAKES_SPEED_VAR_X_SPIN,
            0.1f,
        p_end,
    FO::pb_ySpeedVar, L"yspeedvar", TYPE_FLOAT, P_ANIMATABLE, IDS_SPEED_VAR_Y,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_SPEED_VAR_Y, IDC_FLAKES_SPEED_VAR_Y_SPIN,
            0.1f,
        p_end,
    FO::pb_zSpeedVar, L"zspeedvar", TYPE_FLOAT, P_ANIMATABLE, IDS_SPEED_VAR_Z,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kSimulationMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_SPEED_VAR_Z, IDC_FLAKES_SPEED_VAR_Z_SPIN,
            0.1f,
        p_end,
    FO::pb_lookAt, L"lookat", TYPE_BOOL, 0, IDS_LOOKAT,
        p_default, FALSE,
        p_ui, FO::kSimulationMap, TYPE_SINGLECHEKBOX, IDC_FLAKES_LOOKAT,
        p_end,
    FO::pb_lookAtNode, L"lookatnode", TYPE_INODE, 0, IDS_LOOKATNODE,
        p_ui, FO::kSimulationMap, TYPE_PICKNODEBUTTON, IDC_FLAKES_LOOKAT_NODE,
        p_end,
    FO::pb_size, L"size", TYPE_FLOAT, P_ANIMATABLE, IDS_SIZE,
        p_default, 1.0f,
        p_range, 0.0f, 99999.0f,
        p_ui, FO::kFlakesMap, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_FLAKES_SIZE, IDC_FLAKES_SIZE_SPIN, 0.1f,
        p_end,
    FO::pb_variation, L"variation", TYPE_FLOAT, P_ANIMATABLE, IDS_VARIATION,
        p_default, 0.3f,
        p_range, 0.0f, 1.0f,
        p_ui, FO::kFlakesMap, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_FLAKES_VARIATION, IDC_FLAKES_VARIATION_SPIN, 0.1f,
        p_end,
    FO::pb_matIdCount, L"matidcount", TYPE_INT, P_ANIMATABLE, IDS_NUMBEROFMATIDS,
        p_default, 1,
        p_range, 1, 20,
        p_ui, FO::kFlakesMap, TYPE_SPINNER, EDITTYPE_INT, IDC_FLAKES_MATID_COUNT, IDC_FLAKES_MATID_COUNT_SPIN, 1,
        p_end,
    FO::pb_cacheCollision, L"cacheCollision", TYPE_BOOL, 0, IDS_CACHECOLLISION,
        p_default, TRUE,
        p_ui, FO::kCollisionsMap, TYPE_SINGLECHEKBOX, IDC_FLAKES_CACHE,
        p_end,
    SNOW_OBJECT_ICON_PARAMS(FO::pb_displayIcon, FO::pb_iconSize,
        IDC_FLAKES_SHOW_ICON, IDC_FLAKES_ICON_SIZE, IDC_FLAKES_ICON_SIZE_SPIN),
    FO::pb_clickableFlakes, L"clickableFlakes", TYPE_BOOL, 0, IDS_CLICKABLE,
        p_default, TRUE,
        p_ui, FO::kSimulationMap, TYPE_SINGLECHEKBOX, IDC_FLAKES_CLICKABLE,
        p_end,
    p_end);
// clang-format on

}  // namespace

// Each opening of the panel gives the collisions rollout a fresh procedure bound to this object,
// after the base class has done its own setup.
void RFFlakesObject::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowObjectBase::BeginEditParams(ip, flags, prev);
    flakes_param_blk.SetUserDlgProc(kCollisionsMap, new FlakesParamsMapDlgProc(this));
}

// The parameter is a bool stored as an int, so any nonzero value makes the flakes pickable.
bool RFFlakesObject::MeshPickable(TimeValue t) {
    return pblock2->GetInt(pb_clickableFlakes, t) != 0;
}

void RFFlakesObject::BuildMesh(TimeValue t) {
    FindOwnNode(false);
    // Set to the single instant t before any read; the GetValue calls below cannot widen it.
    ivalid.SetInstant(t);
    float scale = 0.0f, gravity = 0.0f, speed = 0.0f, heightRatio = 0.0f;
    int density = 0, cacheCollision = 0, lookAt = 0;
    Point3 posVar, speedVar;
    FlakeQuadSettings quads;
    pblock2->GetValue(pb_scale, t, scale, ivalid);
    pblock2->GetValue(pb_density, t, density, ivalid);
    pblock2->GetValue(pb_gravity, t, gravity, ivalid);
    pblock2->GetValue(pb_overallSpeed, t, speed, ivalid);
    pblock2->GetValue(pb_xPosVar, t, posVar.x, ivalid);
    pblock2->GetValue(pb_yPosVar, t, posVar.y, ivalid);
    pblock2->GetValue(pb_zPosVar, t, posVar.z, ivalid);
    pblock2->GetValue(pb_xSpeedVar, t, speedVar.x, ivalid);
    pblock2->GetValue(pb_ySpeedVar, t, speedVar.y, ivalid);
    pblock2->GetValue(pb_zSpeedVar, t, speedVar.z, ivalid);
    pblock2->GetValue(pb_variation, t, quads.variation, ivalid);
    pblock2->GetValue(pb_size, t, quads.size, ivalid);
    pblock2->GetValue(pb_matIdCount, t, quads.matIdCount, ivalid);
    pblock2->GetValue(pb_cacheCollision, t, cacheCollision, ivalid);
    pblock2->GetValue(pb_heightRatio, t, heightRatio, ivalid);
    pblock2->GetValue(pb_lookAt, t, lookAt, ivalid);

    // Without a target picked, the quads turn by noise as with look-at off.
    if (lookAt) {
        INode* target = NULL;
        pblock2->GetValue(pb_lookAtNode, t, target, ivalid);
        if (target) {
            quads.lookAt = true;
            // The target's pivot position in world space.
            quads.target = target->GetObjectTM(t).GetTrans();
            // Brought into this object's space so it matches the flake positions. With no own node
            // found, the world position is used as is.
            if (ownNode) quads.target = quads.target * Inverse(ownNode->GetObjectTM(t));
        }
    }

    // Candidates D^2 L and the table's D^2 cells in 64 bits: each must fit an int (flake ids, grid cells).
    const long long layers = FlakeLayers(density, heightRatio);
    const long long perLayer = static_cast<long long>(density) * density;
    // Short-circuit order matters here. Density is checked to be at least 1 first, so perLayer is
    // at least 1 and the division cannot be by zero. Example: density 20 gives perLayer 400, so
    // layers may be at most INT_MAX / 400 = 5368709. Density 50000 gives perLayer 2.5e9, which is
    // already above INT_MAX.
    const bool tooMany = density < 1 || perLayer > INT_MAX || layers > INT_MAX / perLayer;

    // A table built for another density has the wrong size and cell spacing, so it cannot be
    // reused.
    if (density != cachedDensity) cacheValid = false;
    try {
        // Too many flakes takes the same road as a failed allocation, so both end in GiveUp.
        if (tooMany) throw std::bad_alloc();
        if (!cacheValid || !cacheCollision) {
            // The old table's memory is released before the rebuild. cacheValid stays false until
            // the rebuild succeeds, so if it throws, GiveUp discards the partial table.
            RawVector<float>().swap(collisionHeights);
            cacheValid = false;
            BuildCollisionHeights(t);
            cacheValid = true;
            // Recorded only after a complete build, which makes a density change invalidate
            // exactly this table.
            cachedDensity = density;
        }
        FlakeFall fall;
        fall.density = density;
        // Fits an int because of the tooMany check above.
        fall.layers = static_cast<int>(layers);
        fall.scale = scale;
        // Layers per lattice step. For example, density 20 with 40 layers gives 2.0.
        fall.layerRatio = static_cast<float>(layers) / static_cast<float>(density);
        fall.posVar = posVar;
        fall.speedVar = speedVar;
        // TimeValue division by ticks per frame is integer division, so whole frames are passed.
        // With 160 ticks per frame, t = 500 gives frame 3.
        SetFlakeTime(fall, t / GetTicksPerFrame(), speed, gravity);
        RawVector<Point3> positions;
        RawVector<int> ids;
        // collisionHeights may be empty when the node list has no entries.
        FallFlakes(fall, collisionHeights, positions, ids);
        BuildFlakeQuads(mesh, positions, ids, quads);
    } catch (const std::bad_alloc&) {
        GiveUp(t);
        // Returns before the cache invalidation; GiveUp has already freed the mesh.
        return;
    }
    // The vertices and faces were rewritten wholesale, so both cached geometry and topology data
    // are out of date.
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

void RFFlakesObject::BuildCollisionHeights(TimeValue t) {
    // Read with GetInt and GetFloat rather than GetValue, so they do not narrow the object's
    // validity.
    const int density = pblock2->GetInt(pb_density, t);
    const float scale = pblock2->GetFloat(pb_scale, t);
    const int count = pblock2->Count(pb_nodeList);
    // Leaves the table as the caller left it; BuildMesh has just emptied it, so it stays empty.
    if (count < 1) return;
    try {
        Mesh merged;
        MergeNodeList(pb_nodeList, count, t, merged);
        VerticalRayGrid grid;
        grid.Init(density);
        grid.Build(merged);
        grid.BinFaces();
        const auto d = static_cast<std::size_t>(density);
        // Sized in size_t, so d * d cannot overflow an int here.
        collisionHeights.resize(d * d);
        float* heights = collisionHeights.data();
        const float side = static_cast<float>(density);
        // Rows run in parallel. Row r writes only entries r * density to r * density + density -
        // 1, so no two rows touch the same cell.
        concurrency::parallel_for(0, density, [&](int r) {
            // Maps row r onto [-scale/2, scale/2). With density 20 and scale 100, r = 0 gives -50,
            // r = 10 gives 0 and r = 19 gives 45.
            const float y = (static_cast<float>(r) / side - 0.5f) * scale;
            for (int c = 0; c < density; ++c) {
                float h = 0.0f;
                const Point3 p((static_cast<float>(c) / side - 0.5f) * scale, y, 0.0f);
                // Columns with no surface above them get height 0.
                heights[static_cast<std::size_t>(r) * d + static_cast<std::size_t>(c)] =
                    grid.HighestHit(p, h) ? h : 0.0f;
            }
        });
    } catch (const std::bad_alloc&) {
        // A partly filled table is dropped before the failure is rethrown to BuildMesh.
        RawVector<float>().swap(collisionHeights);
        throw;
    }
}

void RFFlakesObject::GiveUp(TimeValue t) {
    mesh.FreeAll();
    // Valid only at t, so the next frame tries the build again.
    ivalid.SetInstant(t);
    // A table still being built is not kept; a finished one stays valid for its density.
    if (!cacheValid) RawVector<float>().swap(collisionHeights);
    // Shown on every failed build, including builds that fail because memory is short.
    ShowErrorBox(kTooManyText, kTooManyCaption);
}

void RFFlakesObject::RefreshCollisions() {
    // Forces BuildMesh to refill the table even while caching is on.
    cacheValid = false;
    Interface* ip = GetCOREInterface();
    ip->PushPrompt(kRefreshedPrompt);
    // NEVER makes sure the current mesh is not reused when the change message below triggers a
    // rebuild.
    ivalid = NEVER;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // Redrawing at the current time evaluates the object, which runs the rebuild the prompt
    // announces.
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

INT_PTR FlakesParamsMapDlgProc::DlgProc(TimeValue /*t*/, IParamMap2* /*map*/, HWND /*hWnd*/, UINT msg,
                                        WPARAM wParam, LPARAM /*lParam*/) {
    // LOWORD of wParam is the control id. A procedure with no object bound does nothing.
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_FLAKES_REFRESH && flakes) flakes->RefreshCollisions();
    return FALSE;
}
