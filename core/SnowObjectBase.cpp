/*
 * Implements the object frame's shared behaviour: one-click creation, access to the single
 * parameter block, merging of listed source nodes, and the viewport badge. Display and HitTest
 * both draw the badge through DrawObjectIcon, each setting its own render limits and restoring the
 * caller's on return. Classes without an icon style fall back to SimpleObjectBase for display, hit
 * testing and the local box. MergeNodeList maps every listed node into the own node's space, so
 * FindOwnNode must run first for that space to apply.
 */
#include "core/SnowObjectBase.h"

#include <vector>

#include "core/NodeHelpers.h"

// A dead or missing viewport stops creation. The first point's press or move places the object and
// ends creation in one step.
int OneClickCreateCallBack::proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) {
    if (!vpt || !vpt->IsAlive()) return CREATE_STOP;
    switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point != 0) return CREATE_CONTINUE;
            // `ob` must already point at the created object; SnowObject's GetCreateMouseCallBack
            // sets it before handing out the callback.
            ob->suspendSnap = TRUE;
            sp0 = m;
            p0 = vpt->SnapPoint(m, m, NULL, SNAP_IN_PLANE);
            mat.SetTrans(p0);
            return CREATE_STOP;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
    }
}

SnowObjectBase::SnowObjectBase(ClassDesc2* desc, const ObjectIconStyle* icon)
    : classDesc(desc), iconStyle(icon) {
    // Cleared before the descriptor builds the block, so pblock2 holds only what
    // MakeAutoParamBlocks assigns.
    pblock2 = NULL;
    classDesc->MakeAutoParamBlocks(this);
    ownNode = NULL;
}

// There is only one block, so every index gives the same one.
IParamBlock2* SnowObjectBase::GetParamBlock(int /*i*/) {
    return pblock2;
}

IParamBlock2* SnowObjectBase::GetParamBlockByID(BlockID id) {
    // NULL for any other id, and while no block exists.
    return pblock2 && pblock2->ID() == id ? pblock2 : NULL;
}

void SnowObjectBase::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) {
    GetLocalBoundBox(t, node, vpt, box);
    // Takes the local box, then maps it by the object transform at t, so `node` must not be NULL.
    box = box * node->GetObjectTM(t);
}

void SnowObjectBase::SetGenUVW(BOOL /*sw*/) {
    HasUVW();
}

int SnowObjectBase::IntersectRay(TimeValue, Ray&, float&, Point3&) {
    // Ray picking never hits these objects.
    return FALSE;
}

void SnowObjectBase::GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist) {
    Object::GetCollapseTypes(clist, nlist);
}

void SnowObjectBase::InvalidateUI() {
    // Needs the block to exist.
    pblock2->GetDesc()->InvalidateUI();
}

void SnowObjectBase::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SimpleObjectBase::BeginEditParams(ip, flags, prev);
    // The base's panel setup runs first, then the descriptor's.
    classDesc->BeginEditParams(ip, this, flags, prev);
}

void SnowObjectBase::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    SimpleObjectBase::EndEditParams(ip, flags, next);
    classDesc->EndEditParams(ip, this, flags, next);
}

void SnowObjectBase::FindOwnNode(bool whiten) {
    // Searches only once: a found node stays cached, so `whiten` has effect only on the call that
    // finds it.
    if (ownNode) return;
    ownNode = FindFirstNode(this);
    if (ownNode && whiten) ownNode->SetWireColor(0xFFFFFF);
}

void SnowObjectBase::MergeNodeList(ParamID listId, int count, TimeValue t, Mesh& out) {
    // Every node's mesh goes into the same `out`.
    MergeNodeList(listId, count, t, [&out](INode*) -> Mesh& { return out; });
}

void SnowObjectBase::MergeNodeList(ParamID listId, int count, TimeValue t, const MergeTarget& target) {
    Matrix3 toOwn;  // identity: world space while the own node is unknown
    // Inverse of the own node's object transform at t maps world-space meshes into the object's
    // space.
    if (ownNode) toOwn = Inverse(ownNode->GetObjectTM(t));
    MeshDelta delta;
    for (int i = 0; i < count; ++i) {
        INode* node = NULL;
        pblock2->GetValue(listId, t, node, ivalid, i);
        if (node) MergeNodeMesh(node, t, toOwn, delta, target);
    }
}

// ---- the badge ---------------------------------------------------------------------------------------
namespace {

// Puts the render limits back however the drawing between ends.
class RndLimitsRestorer {
  public:
    // The limits are captured here and restored in the destructor, even if the drawing throws.
    explicit RndLimitsRestorer(GraphicsWindow* gw) : gw_(gw), saved_(gw->getRndLimits()) {}
    ~RndLimitsRestorer() { gw_->setRndLimits(saved_); }
    RndLimitsRestorer(const RndLimitsRestorer&) = delete;
    RndLimitsRestorer& operator=(const RndLimitsRestorer&) = delete;
    DWORD Saved() const { return saved_; }

  private:
    GraphicsWindow* gw_;
    DWORD saved_;
};

// Grey level for frozen nodes, used on all three channels.
constexpr float kFrozenGrey = 0.3f;

}  // namespace

int SnowObjectBase::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    if (!iconStyle) return SimpleObjectBase::Display(t, inode, vpt, flags);
    if (!vpt || !vpt->IsAlive()) return 0;
    GraphicsWindow* gw = vpt->getGW();
    RndLimitsRestorer limits(gw);
    gw->setRndLimits(GW_WIREFRAME | GW_EDGES_ONLY);
    DrawObjectIcon(vpt, inode, t);
    return 0;
}

int SnowObjectBase::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                            ViewExp* vpt) {
    if (!iconStyle) return SimpleObjectBase::HitTest(t, inode, type, crossing, flags, p, vpt);
    if (!vpt || !vpt->IsAlive()) return 0;
    HitRegion hr;
    // The hit region extends 4 pixels around the pick point.
    MakeHitRegion(hr, type, crossing, 4, p);
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(inode->GetObjectTM(t));
    {
        RndLimitsRestorer limits(gw);
        // Lighting is turned off and picking turned on, on top of the caller's limits.
        gw->setRndLimits((limits.Saved() & ~GW_ILLUM) | GW_PICK);
        gw->setHitRegion(&hr);
        gw->clearHitCode();
        DrawObjectIcon(vpt, inode, t);
    }
    // The limits are restored before the hit code is read. Any nonzero code is returned unchanged,
    // and the mesh is not tested.
    if (const BOOL hit = gw->checkHitCode()) return hit;
    if (!MeshPickable(t)) return 0;
    return SimpleObjectBase::HitTest(t, inode, type, crossing, flags, p, vpt);
}

void SnowObjectBase::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    SimpleObjectBase::GetLocalBoundBox(t, inode, vpt, box);
    if (!iconStyle) return;
    // Example: with the badge on and iconsize 20, h = 10, so the box grows to contain the points
    // (10, 10, 10) and (-10, -10, -10).
    const float h = pblock2->GetInt(iconStyle->displayIconId, t)
                        ? pblock2->GetFloat(iconStyle->iconSizeId, t) * 0.5f
                        : 0.01f;
    box += Point3(h, h, h);
    box += Point3(-h, -h, -h);
}

void SnowObjectBase::DrawObjectIcon(ViewExp* vpt, INode* inode, TimeValue t) {
    if (!iconStyle) return;
    GraphicsWindow* gw = vpt->getGW();
    const Point3 p = inode->GetObjectTM(t).GetTrans();
    Matrix3 affine;
    vpt->GetAffineTM(affine);
    const Point2 screen = vpt->ViewToScreen(p * affine);
    // The anchor is the node's position projected to screen pixels, each coordinate passed through
    // ClampToIconPixels.
    IPoint3 anchor(ClampToIconPixels(screen.x), ClampToIconPixels(screen.y), 0);

    // The root node's colour is kept for completeness: an object's own node is never the root.
    if (inode->IsFrozen()) {
        gw->setColor(LINE_COLOR, kFrozenGrey, kFrozenGrey, kFrozenGrey);
    } else if (inode->IsRootNode()) {
        gw->setColor(LINE_COLOR, 0.9f, 0.9f, 1.0f);
    } else {
        gw->setColor(LINE_COLOR, iconStyle->r, iconStyle->g, iconStyle->b);
    }

    // While the badge is off, only a dot is drawn at the anchor.
    if (!pblock2->GetInt(iconStyle->displayIconId, t)) {
        gw->hMarker(&anchor, SM_DOT_MRKR);
        return;
    }

    const float iconSize = pblock2->GetFloat(iconStyle->iconSizeId, t);
    const float worldWidth = vpt->GetVPWorldWidth(p);
    const int winX = gw->getWinSizeX();
    const int winY = gw->getWinSizeY();
    // The scale factor comes from the icon size, the viewport's world width at the node, and the
    // window size.
    const float c = ObjectIconScale(iconSize, worldWidth, winX, winY);

    // The outline is drawn first, then the class's label glyph. Each point is offset from the
    // anchor by its scaled table coordinates.
    const IconTable tables[] = {ObjectIconOutline(), ObjectIconGlyph(iconStyle->label)};
    std::vector<std::vector<IPoint3>> lines;
    for (const IconTable& table : tables) {
        for (const IconPolyline& polyline : table) {
            std::vector<IPoint3>& pts = lines.emplace_back();
            pts.reserve(polyline.size());
            for (const IconPoint& k : polyline) {
                pts.emplace_back(anchor.x + ObjectIconOffset(c, k.x), anchor.y + ObjectIconOffset(c, k.y), 0);
            }
        }
    }
    for (std::vector<IPoint3>& pts : lines) {
        // Each polyline is drawn open (FALSE), with no per-point colours.
        gw->hPolyline(static_cast<int>(pts.size()), pts.data(), NULL, FALSE, NULL);
    }
}
