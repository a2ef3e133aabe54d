/*
 * Presses snow into tracks. For each frame up to the current one, the meshes of the picked
 * collider nodes are merged into snow space and every snow vertex is dropped onto them. The
 * resulting heights are cached per frame, and a rim is then raised around the pressed vertices.
 * The Add button puts a shared pick mode into action that fills "meshList"; the pick instance
 * holds a pointer to this modifier, which the destructor and EndEditParams clear. Evaluation
 * replays the cached frames and simulates only frames with no valid entry. DeleteCache invalidates
 * every entry and makes dependents evaluate again.
 */
#include "modifiers/TreadmarkMod.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/NodeHelpers.h"
#include "core/VerticalRayGrid.h"
#include "modifiers/PickControlNode.h"
#include "modifiers/TreadmarkDrop.h"
#include "modifiers/TreadmarkRim.h"
#include "resource.h"
#include "sdk/ui.h"

ClassDesc2* GetTreadmarkModDesc() {
    return TreadmarkMod::Descriptor();
}

// One handle for the whole class, taken at WM_INITDIALOG and released in EndEditParams.
ICustButton* TreadmarkMod::addButton = NULL;

namespace {

// Adds no behaviour of its own.
class TreadmarkPBAccessor : public PBAccessor {};
TreadmarkPBAccessor treadmarkAccessor;

// clang-format off
ParamBlockDesc2 treadmarkmod_param_blk(
    SNOW_BLOCK_HEADER(GetTreadmarkModDesc()),
    1,
    0, IDD_TRACK, IDS_TREAD_MARK, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    TreadmarkMod::pb_meshList, L"meshList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, IDS_MESHLIST,
        p_ui, 0, TYPE_NODELISTBOX, IDC_TRACK_LIST, 0, 0, IDC_TRACK_REMOVE,
        p_accessor, &treadmarkAccessor,
        p_end,
    TreadmarkMod::pb_edgeWidth, L"edgeWidth", TYPE_INT, P_ANIMATABLE, IDS_WIDTH,
        p_default, 1,
        p_range, 1, 99999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_TRACK_EDGE_WIDTH, IDC_TRACK_EDGE_WIDTH_SPIN, 1,
        p_end,
    TreadmarkMod::pb_edgeHeight, L"edgeHeight", TYPE_FLOAT, P_ANIMATABLE, IDS_HEIGHT,
        p_default, 1.0f,
        p_range, 0.0f, 999999.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_UNIVERSE, IDC_TRACK_EDGE_HEIGHT, IDC_TRACK_EDGE_HEIGHT_SPIN, 0.1f,
        p_end,
    p_end);
// clang-format on

// The rollout's own buttons: "Add" starts the pick mode, "Delete Cache" empties the cache. The list and
// "Remove" belong to the parameter map.
class TreadmarkParamsMapDlgProc : public ParamMap2UserDlgProc {
  public:
    explicit TreadmarkParamsMapDlgProc(TreadmarkMod* m) : mod(m) {}
    INT_PTR DlgProc(TimeValue /*t*/, IParamMap2* /*map*/, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM /*lParam*/) override {
        if (msg == WM_INITDIALOG) {
            // A handle still held from a rollout that closed without EndEditParams is let go first.
            ReleaseICustButton(TreadmarkMod::addButton);
            TreadmarkMod::addButton = GetICustButton(GetDlgItem(hWnd, IDC_TRACK_ADD));
            if (TreadmarkMod::addButton) TreadmarkMod::addButton->SetType(CBT_CHECK);
        } else if (msg == WM_COMMAND) {
            switch (LOWORD(wParam)) {
                case IDC_TRACK_ADD:
                    // The shared pick instance must know which modifier receives the picked nodes
                    // before the pick mode starts.
                    PickControlNode::instance.mod = mod;
                    GetCOREInterface()->SetPickMode(&PickControlNode::instance);
                    break;
                case IDC_TRACK_DELETE_CACHE:
                    mod->DeleteCache();
                    break;
                default:
                    break;
            }
        }
        return FALSE;
    }
    void DeleteThis() override { delete this; }

  private:
    TreadmarkMod* mod;
};

// The collision mesh a grid was built from, as far as the grid reads it.
bool SameColliders(const Mesh& a, const Mesh& b) {
    if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != b.getNumFaces()) return false;
    for (int i = 0; i < a.getNumVerts(); ++i) {
        const Point3 &p = a.verts[i], &q = b.verts[i];
        if (p.x != q.x || p.y != q.y || p.z != q.z) return false;
    }
    for (int f = 0; f < a.getNumFaces(); ++f) {
        for (int k = 0; k < 3; ++k) {
            if (a.faces[f].v[k] != b.faces[f].v[k]) return false;
        }
    }
    return true;
}

}  // namespace

// Keeps a copy of the merged colliders beside the grid built from them, so the next evaluation can
// tell whether the grid still fits.
struct TreadmarkMod::ColliderCache {
    Mesh colliders;
    VerticalRayGrid grid;
};

TreadmarkMod::TreadmarkMod() = default;

// Clears the shared pick instance's pointer if it still points here, so a later pick does not
// reach a destroyed modifier.
TreadmarkMod::~TreadmarkMod() {
    if (PickControlNode::instance.mod == this) PickControlNode::instance.mod = NULL;
}

void TreadmarkMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowModifier::BeginEditParams(ip, flags, prev);
    treadmarkmod_param_blk.SetUserDlgProc(0, new TreadmarkParamsMapDlgProc(this));
}

void TreadmarkMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    // Picking for a rollout that is closing would feed a list nobody sees.
    if (ip->GetCurPickMode() == &PickControlNode::instance && PickControlNode::instance.mod == this)
        ip->ClearPickMode();
    SnowModifier::EndEditParams(ip, flags, next);
    if (addButton) {
        ReleaseICustButton(addButton);
        addButton = NULL;
    }
}

RefResult TreadmarkMod::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                         RefMessage message, BOOL propagate) {
    SnowModifier::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    // Other messages, or changes not coming from this block, do nothing more.
    if (message != REFMSG_CHANGE || !pblock || hTarget != pblock) return REF_SUCCEED;
    const ParamID id = pblock->LastNotifyParamID();
    classDesc->InvalidateUI(pblock->GetDesc(), id, -1);
    // A list that grew or shrank changes the snow; the cache stays as it is.
    if (id == pb_meshList && partID == PART_TOPO) NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    return REF_SUCCEED;
}

// Every entry is marked invalid but keeps its memory. With an empty cache there is no prompt and
// no notification.
void TreadmarkMod::DeleteCache() {
    for (FrameCacheEntry& e : frameCache) e.valid = false;
    if (frameCache.empty()) return;
    GetCOREInterface()->PushPrompt(L"[Treadmark] Deleted cache.");
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void TreadmarkMod::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    // Without a known node, the collider meshes are taken into snow space with the identity.
    if (!ownNode) ownNode = FindFirstNode(this);
    SnowModifier::ModifyObject(t, mc, os, node);
}

void TreadmarkMod::MergeColliders(int count, TimeValue ti, const Matrix3& toSnow, Interval& valid,
                                  Mesh& out) {
    MeshDelta delta;
    for (int k = 0; k < count; ++k) {
        INode* collider = NULL;
        // Each read narrows `valid`, and an empty list slot adds nothing.
        pblock->GetValue(pb_meshList, ti, collider, valid, k);
        if (collider) MergeNodeMesh(collider, ti, toSnow, delta, out);
    }
}

const VerticalRayGrid& TreadmarkMod::ColliderGrid(const Mesh& colliders) {
    // An identical collider mesh reuses the grid, so a static collider costs one build. The old
    // cache is freed before a new grid is built.
    if (colliderCache && SameColliders(colliderCache->colliders, colliders)) return colliderCache->grid;
    colliderCache.reset();
    auto cache = std::make_unique<ColliderCache>();
    cache->colliders = colliders;
    // The grid resolution grows by one for every 100 collider vertices, starting at 2 and capped
    // at 512. For example, 5000 vertices give 52, and 60000 give 512.
    cache->grid.Init(std::min(2 + colliders.getNumVerts() / 100, 512));
    cache->grid.Build(colliders);
    cache->grid.BinFaces();
    ++colliderGridBuilds;
    colliderCache = std::move(cache);
    return colliderCache->grid;
}

void TreadmarkMod::ModifyTriObject(TimeValue t, ModContext& /*mc*/, TriObject* tri, INode* /*node*/) {
    if (!pblock) return;
    Interval valid(t, t);
    const int n = pblock->Count(pb_meshList);
    // With no collider slots, the snow passes through unchanged and gets no rim.
    if (n < 1) return;
    int width = 1;
    float height = 0.0f;
    pblock->GetValue(pb_edgeWidth, t, width, valid);
    pblock->GetValue(pb_edgeHeight, t, height, valid);

    Mesh& mesh = tri->GetMesh();
    const int count = mesh.getNumVerts();
    Matrix3 toSnow;  // identity while the own node is unknown
    if (ownNode) toSnow = Inverse(ownNode->GetObjectTM(t));
    // Integer division truncates, so with 160 ticks per frame a time of 480 gives frame 3 and
    // frames 0 to 3 are visited. Any time from -159 to 159 gives frame 0.
    const int frame = t / GetTicksPerFrame();
    BitArray pressed(count);

    if (frame >= 0) {
        // The cache grows to hold every frame up to the current one.
        if (frameCache.size() < static_cast<std::size_t>(frame) + 1) frameCache.resize(frame + 1);
        auto cached = [&](int i) {
            const FrameCacheEntry& e = frameCache[static_cast<std::size_t>(i)];
            // An entry counts only if its vertex count matches, so a change in the snow topology
            // forces that frame to be simulated again.
            return e.valid && e.count == count;
        };
        if (cached(frame)) {
            ReplayTrackHeights(mesh, frameCache[frame].heights.data(), pressed);
        } else {
            // The frames act on the same mesh one after another, so each drop starts from the
            // heights of the frames before it.
            for (int i = 0; i <= frame; ++i) {
                FrameCacheEntry& entry = frameCache[static_cast<std::size_t>(i)];
                if (cached(i)) {
                    ReplayTrackHeights(mesh, entry.heights.data(), pressed);
                    continue;
                }
                const std::wstring prompt =
                    L"[Treadmark] Simulating frame:" + std::to_wstring(i) + L"/" + std::to_wstring(frame);
                GetCOREInterface()->PushPrompt(prompt.c_str());
                const TimeValue ti = i * GetTicksPerFrame();
                Mesh colliders;
                MergeColliders(n, ti, toSnow, valid, colliders);
                DropToSurface(ColliderGrid(colliders), mesh);
                // Only the z of each vertex is stored. A replay of this frame restores the heights
                // of the whole mesh.
                entry.heights.resize(static_cast<std::size_t>(count));
                for (int j = 0; j < count; ++j) entry.heights[static_cast<std::size_t>(j)] = mesh.verts[j].z;
                entry.count = count;
                entry.valid = true;
                if (i == frame) {
                    // The evaluation this causes finds the frame cached and draws the rim from all presses.
                    mesh.InvalidateGeomCache();
                    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
                }
            }
        }
    }

    // `pressed` holds only what the replays marked, which is why a freshly simulated current frame
    // asks for another evaluation.
    RaiseTrackRim(mesh, pressed, width, height);
    // Replays and the rim moved vertices: normals and box follow.
    mesh.InvalidateGeomCache();
    // `valid` starts as the single time t and is narrowed by the parameter reads, so the geometry
    // and topology channels are valid at most for this time.
    tri->UpdateValidity(GEOM_CHAN_NUM, valid);
    tri->UpdateValidity(TOPO_CHAN_NUM, valid);
}
