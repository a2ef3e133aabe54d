/*
 * Implements the paint modifier and its brush. ModifyObject gives each context a PaintModData and
 * makes it the watched current data. ModifyTriObject then appends that context's world-space
 * points as vertices mapped by the inverse of the own node's object transform. The rollout's
 * dialog procedure sends "Add" to the pick mode and "Start Paint" to the brush command mode, and
 * EndEditParams ends both. While the mode is active, Prepare merges the listed meshes into a
 * collision mesh and sets the radius. Each drag event then resizes the brush or paints or erases
 * points in the target's data.
 */
#include "modifiers/SnowPaintMod.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/NodeHelpers.h"
#include "modifiers/BrushChunks.h"
#include "modifiers/PaintStroke.h"
#include "modifiers/SPPickControlNode.h"
#include "resource.h"
#include "sdk/cursors.h"
#include "sdk/ui.h"

ClassDesc2* GetSnowPaintModDesc() {
    return SnowPaintMod::Descriptor();
}

// Class-wide handles, filled by InitParamsDialog and released in EndEditParams.
ICustButton* SnowPaintMod::addButton = NULL;
ICustButton* SnowPaintMod::startPaintButton = NULL;

namespace {

// Adds no behaviour of its own.
class SnowPaintPBAccessor : public PBAccessor {};
SnowPaintPBAccessor snowPaintAccessor;

// clang-format off
ParamBlockDesc2 snowpaintmod_param_blk(
    SNOW_BLOCK_HEADER(GetSnowPaintModDesc()),
    2,
    0, IDD_PAINT_BRUSH, IDS_PARAMS, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    1, IDD_PAINT_BRUSH_HELP, IDS_HOW_TO_USE, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SnowPaintMod::pb_meshList, L"meshList", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE | P_NO_INIT, IDS_MESHLIST,
        p_ui, 0, TYPE_NODELISTBOX, IDC_PAINT_LIST, 0, 0, IDC_PAINT_REMOVE,
        p_accessor, &snowPaintAccessor,
        p_end,
    SnowPaintMod::pb_density, L"density", TYPE_INT, P_ANIMATABLE, IDS_DENSITY,
        p_default, 20,
        p_range, 1, 99999,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_INT, IDC_PAINT_DENSITY, IDC_PAINT_DENSITY_SPIN, 1,
        p_end,
    SnowPaintMod::pb_clearStrength, L"clearStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_CLEARSTRENGTH,
        p_default, 0.1f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_PAINT_CLEAR_STRENGTH, IDC_PAINT_CLEAR_STRENGTH_SPIN, 0.1f,
        p_end,
    p_end);
// clang-format on

SPPickControlNode spPickMode(SnowPaintMod::addButton);

// The stroke settings of this brush, handed to SnowMouseProc by PaintMouseProc's constructor.
constexpr SnowBrushStyle kPaintStyle = {.strokeName = L"SnowStroke",
                                        .recordName = L" Snow Paint State",
                                        .strokeAtPress = false,
                                        .skipEmptyCopies = false};

// Shared by the mouse procedure and SnowPaintBrushCallback; PreparePaintBrush sets its radius.
VisualBrushDrawingCallback paintCallback(true);

// The status text CheckBaseObject shows when the controls are disabled.
constexpr const MCHAR* kInvalidBase = L"-Invalid Baseobject-\n\nBase should be RF Particles";

class SnowPaintParamsMapDlgProc : public ParamMap2UserDlgProc {
  public:
    explicit SnowPaintParamsMapDlgProc(SnowPaintMod* m) : mod(m) {}
    INT_PTR DlgProc(TimeValue /*t*/, IParamMap2* /*map*/, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM /*lParam*/) override {
        // Every message returns FALSE, so the parameter map's own handling always proceeds.
        if (msg == WM_INITDIALOG) {
            mod->InitParamsDialog(hWnd);
        } else if (msg == WM_COMMAND) {
            switch (LOWORD(wParam)) {
                case IDC_PAINT_ADD:
                    // The pick mode must point at this modifier before it starts, so that picked
                    // nodes land in this modifier's list.
                    spPickMode.mod = mod;
                    GetCOREInterface()->SetPickMode(&spPickMode);
                    break;
                case IDC_PAINT_START:
                    mod->StartPaintClicked();
                    break;
                default:
                    break;
            }
        }
        return FALSE;
    }
    void DeleteThis() override { delete this; }

  private:
    SnowPaintMod* mod;
};

// Gets the control's handle, disables it and releases it; a control the dialog lacks is skipped.
template <class Handle, class Get, class Release>
void Disable(HWND hWnd, int id, Get get, Release release) {
    if (Handle* h = get(GetDlgItem(hWnd, id))) {
        h->Enable(FALSE);
        release(h);
    }
}

// Releasing the old handle first keeps a reopened rollout from holding two; passing NULL just
// clears the slot.
void Replace(ICustButton*& handle, ICustButton* by) {
    if (handle) ReleaseICustButton(handle);
    handle = by;
}

// On host releases before 2017, both brush cursors are the system cross.
HCURSOR IdleCursor() {
#if FROSTMANTLE_HOST_RELEASE >= 2017
    return UI::MouseCursors::LoadMouseCursor(155);
#else
    return LoadCursorW(NULL, IDC_CROSS);
#endif
}

HCURSOR PaintCursor() {
#if FROSTMANTLE_HOST_RELEASE >= 2017
    return UI::MouseCursors::LoadMouseCursor(153);
#else
    return LoadCursorW(NULL, IDC_CROSS);
#endif
}

}  // namespace

// ---- modifier -----------------------------------------------------------------------------------

SnowPaintMod::SnowPaintMod() = default;

// Clears the pick mode's pointer so a later pick cannot reach a deleted modifier.
SnowPaintMod::~SnowPaintMod() {
    if (spPickMode.mod == this) spPickMode.mod = NULL;
}

PaintModData* SnowPaintMod::LocalData() const {
    return localData.Get();
}

BrushTarget SnowPaintMod::Target() {
    return BrushTarget(this, token, LocalData());
}

void SnowPaintMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowModifier::BeginEditParams(ip, flags, prev);
    // The own node is searched for only once; after that the stored node is kept.
    if (!ownNode) ownNode = FindFirstNode(this);
    // A new procedure is installed on each opening, bound to the modifier now being edited.
    snowpaintmod_param_blk.SetUserDlgProc(0, new SnowPaintParamsMapDlgProc(this));
}

void SnowPaintMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    // Picking for a rollout that is closing would feed a list nobody sees.
    if (ip->GetCurPickMode() == &spPickMode && spPickMode.mod == this) ip->ClearPickMode();
    // The brush mode ends while its button still reads checked: once the rollout closes, the handle
    // reads nothing.
    if (startPaintButton && startPaintButton->IsChecked()) ip->PopCommandMode();
    // The handles are released only after the base class has closed the rollouts.
    SnowModifier::EndEditParams(ip, flags, next);
    Replace(addButton, NULL);
    Replace(startPaintButton, NULL);
}

RefResult SnowPaintMod::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                         RefMessage message, BOOL propagate) {
    // The base runs first, so a deleted block has already cleared pblock before the checks below.
    SnowModifier::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    if (message != REFMSG_CHANGE || !pblock || hTarget != pblock) return REF_SUCCEED;
    const ParamID id = pblock->LastNotifyParamID();
    // Refreshes the rollout control of whichever parameter changed.
    classDesc->InvalidateUI(pblock->GetDesc(), id, -1);
    // A topology change of the mesh list is sent on as a geometry change to dependents.
    if (id == pb_meshList && partID == PART_TOPO) NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    return REF_SUCCEED;
}

void SnowPaintMod::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    if (!ownNode) ownNode = FindFirstNode(this);
    auto* data = dynamic_cast<PaintModData*>(mc.localData);
    // A missing context data, or one of another type, is deleted and replaced by fresh, empty
    // painted points.
    if (!data) {
        delete mc.localData;
        mc.localData = data = new PaintModData;
    }
    localData.Watch(data);
    SnowModifier::ModifyObject(t, mc, os, node);
}

void SnowPaintMod::ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* /*node*/) {
    // Every context maps its points with the own node's transform, whichever node is evaluated.
    const auto* data = static_cast<PaintModData*>(mc.localData);
    Mesh& mesh = tri->GetMesh();
    const int n = mesh.getNumVerts();
    // A context without data counts as zero points, so nothing is appended.
    const std::size_t c = data ? data->points.size() : 0;
    // A mesh that could not hold them all keeps its vertices as they are.
    if (c > 0 && c <= static_cast<std::size_t>(INT_MAX - n)) {
        Matrix3 toObject;
        if (ownNode) toObject = Inverse(ownNode->GetObjectTM(t));
        // TRUE keeps the first n vertices; the new ones follow in painted order.
        mesh.setNumVerts(n + static_cast<int>(c), TRUE);
        for (std::size_t i = 0; i < c; ++i) mesh.verts[n + static_cast<int>(i)] = data->points[i] * toObject;
        mesh.InvalidateGeomCache();
    }
    // While collision meshes are listed, the result holds only at t, so every frame re-evaluates.
    if (pblock && pblock->Count(pb_meshList) > 0) {
        tri->UpdateValidity(GEOM_CHAN_NUM, Interval(t, t));
        tri->UpdateValidity(TOPO_CHAN_NUM, Interval(t, t));
    }
}

IOResult SnowPaintMod::SaveLocalData(ISave* isave, LocalModData* ld) {
    const auto* data = dynamic_cast<PaintModData*>(ld);
    // A context without paint data is saved as a count of 0 with no points chunk.
    return SaveBrushPoints(isave, data ? data->points : std::vector<Point3>(), kPaintCountChunk,
                           kPaintPointsChunk);
}

IOResult SnowPaintMod::LoadLocalData(ILoad* iload, LocalModData** pld) {
    // Always returns new data and IO_OK; the loader's rules decide what the chunks yield.
    auto* data = new PaintModData;
    // A painted point stands alone: one that is not finite is left out.
    data->points = LoadBrushPoints(iload, kPaintCountChunk, kPaintPointsChunk, NonFinitePoints::kDrop);
    *pld = data;
    return IO_OK;
}

void SnowPaintMod::InitParamsDialog(HWND hWnd) {
    // Kept so that StartPaint can reach the rollout's controls.
    hParams = hWnd;
    CheckBaseObject(hWnd);
    Replace(addButton, GetICustButton(GetDlgItem(hWnd, IDC_PAINT_ADD)));
    if (addButton) addButton->SetType(CBT_CHECK);
    Replace(startPaintButton, GetICustButton(GetDlgItem(hWnd, IDC_PAINT_START)));
    if (startPaintButton) startPaintButton->SetType(CBT_CHECK);
}

void SnowPaintMod::CheckBaseObject(HWND hWnd) {
#if FROSTMANTLE_HOST_RELEASE >= 2017
    // The early return happens only when the own node's base object has the expected class name.
    // Without an own node or a base object, the controls are disabled.
    if (ownNode) {
        Object* ref = ownNode->GetObjectRef();
        Object* base = ref ? ref->FindBaseObject() : NULL;
        MSTR name;
        if (base) base->GetClassName(name);
        if (base && name == L"RF Particles") return;
    }
    for (int id : {IDC_PAINT_START, IDC_PAINT_ADD, IDC_PAINT_REMOVE})
        Disable<ICustButton>(hWnd, id, GetICustButton, ReleaseICustButton);
    for (int id : {IDC_PAINT_DENSITY, IDC_PAINT_CLEAR_STRENGTH})
        Disable<ICustEdit>(hWnd, id, GetICustEdit, ReleaseICustEdit);
    for (int id : {IDC_PAINT_DENSITY_SPIN, IDC_PAINT_CLEAR_STRENGTH_SPIN})
        Disable<ISpinnerControl>(hWnd, id, GetISpinner, ReleaseISpinner);
    if (ICustStatus* status = GetICustStatus(GetDlgItem(hWnd, IDC_PAINT_STATUS))) {
        status->SetTextFormat(STATUSTEXT_LEFT);
        status->SetText(kInvalidBase);
        ReleaseICustStatus(status);
    }
#else
    // This release's rollout keeps every control and shows no warning.
    (void)hWnd;
#endif
}

void SnowPaintMod::StartPaintClicked() {
    // Whether any collision mesh is listed is passed on to StartPaint along with the target and
    // the button.
    const bool listed = pblock && pblock->Count(pb_meshList) > 0;
    // The lambda yields the command mode only when StartPaint calls it, building the mode on first
    // use.
    StartPaint([]() -> SnowCommandMode& { return GetSnowPaintCommandMode(); }, Target(), listed, hParams,
               IDC_PAINT_START);
}

// ---- brush --------------------------------------------------------------------------------------

VisualBrushDrawingCallback& SnowPaintBrushCallback() {
    return paintCallback;
}

PaintMouseProc::PaintMouseProc() : SnowMouseProc(kPaintStyle, paintCallback, IdleCursor(), PaintCursor()) {}

void PaintMouseProc::Stroke(ViewExp& vp, int flags, IPoint2 m) {
    ApplyPaintStroke(*this, vp, flags, m);
}

PaintCommandMode::PaintCommandMode()
    : SnowCommandMode(paintProc, SnowPaintMod::startPaintButton, L"[Kelvane] Snow Brush Mode Activated.") {}

PaintCommandMode& GetSnowPaintCommandMode() {
    // Built on first call and kept for the library's lifetime.
    static PaintCommandMode mode;
    return mode;
}

void PaintCommandMode::Prepare() {
    // The collision mesh is rebuilt only while the target still has its modifier; the mouse
    // procedure is pointed at the mode's mesh either way.
    if (auto* mod = static_cast<SnowPaintMod*>(target.Mod())) PreparePaintBrush(*this, *mod);
    paintProc.collisionMesh = &collisionMesh;
}

void PaintCommandMode::Release() {
    // Frees the merged mesh once the mode ends; the next Prepare rebuilds it.
    collisionMesh.FreeAll();
}

void PreparePaintBrush(PaintCommandMode& mode, SnowPaintMod& mod) {
    const TimeValue t = GetCOREInterface()->GetTime();
    Mesh& collision = mode.collisionMesh;
    // Clears whatever an earlier activation merged before the listed meshes are added again.
    collision.FreeAll();
    if (mod.pblock) {
        const int count = mod.pblock->Count(SnowPaintMod::pb_meshList);
        MeshDelta delta;
        for (int i = 0; i < count; ++i) {
            INode* node = NULL;
            Interval valid = FOREVER;
            mod.pblock->GetValue(SnowPaintMod::pb_meshList, t, node, valid, i);
            // Empty slots in the list are skipped.
            if (node) MergeNodeMesh(node, t, Matrix3(), delta, collision);
        }
    }
    // Without a vertex there is no box to measure: a brush of radius 0 paints nothing.
    float radius = 0.0f;
    if (collision.getNumVerts() > 0) {
        collision.buildBoundingBox();
        const Box3 box = collision.getBoundingBox();
        const Point3 s = box.pmax - box.pmin;
        // The mean of the box's sides: a box of 2 by 4 by 6 gives a radius of 4.
        radius = (s.x + s.y + s.z) / 3.0f;
    }
    mode.mouseProc.callback.radius = radius;
}

void ApplyPaintStroke(PaintMouseProc& proc, ViewExp& vp, int flags, IPoint2 m) {
    BrushData* data = proc.target.Data();
    auto* mod = static_cast<SnowPaintMod*>(proc.target.Mod());
    float& radius = proc.callback.radius;
    // Without painted data, a modifier or its block, the event does nothing but still updates
    // lastMouse.
    if (data && mod && mod->pblock) {
        switch (PaintActionForKeys(flags)) {
            case PaintAction::kResize:
                // The change is the vertical mouse movement since the last event, so dragging up
                // or down resizes the brush.
                radius = ResizedBrushRadius(radius, m.y - proc.lastMouse.y);
                break;
            case PaintAction::kErase:
                EraseBrushPoints(vp, radius,
                                 mod->pblock->GetFloat(SnowPaintMod::pb_clearStrength, proc.pressTime), m,
                                 data->points);
                break;
            case PaintAction::kPaint:
                // Painting needs the collision mesh that Prepare provides; without it, the event
                // adds nothing.
                if (proc.collisionMesh)
                    PaintBrushSamples(vp, *proc.collisionMesh,
                                      mod->pblock->GetInt(SnowPaintMod::pb_density, proc.pressTime), radius,
                                      m, data->points);
                break;
        }
    }
    // Updated on every event, so each resize step is measured from the previous position.
    proc.lastMouse = m;
}
