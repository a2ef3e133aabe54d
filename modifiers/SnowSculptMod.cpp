/*
 * Keeps, for each modifier context, one object-space displacement per incoming vertex, and adds
 * them to the mesh on every evaluation, scaled by "globalStrength". Each evaluation also caches
 * the world positions, the vertex normals and the vertex count that the brush reads. The rollout's
 * dialog procedure maps the Start Paint, Reset and alpha-stamp buttons onto the modifier and the
 * parameter block. Start Paint enters the sculpt command mode, whose Prepare sizes the
 * displacements to the last vertex count. Each mouse stroke then writes into the same displacement
 * array that the next evaluation adds. The static start-paint button handle is shared by the
 * dialog procedure, the modifier and the command mode.
 */
#include "modifiers/SnowSculptMod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/NodeHelpers.h"
#include "modifiers/BrushChunks.h"
#include "resource.h"
#include "sdk/cursors.h"
#include "sdk/ppl.h"
#include "sdk/ui.h"

// The parameter block header reaches the class descriptor through this function.
ClassDesc2* GetSnowSculptModDesc() {
    return SnowSculptMod::Descriptor();
}

// One handle for the whole class. Init sets it, and EndEditParams releases it and sets it back to
// NULL.
ICustButton* SnowSculptMod::startPaintButton = NULL;

namespace {

class SnowSculptPBAccessor : public PBAccessor {};
SnowSculptPBAccessor snowSculptAccessor;

// clang-format off
ParamBlockDesc2 snowsculptmod_param_blk(
    SNOW_BLOCK_HEADER(GetSnowSculptModDesc()),
    2,
    0, IDD_SCULPT_BRUSH, IDS_SNOW_SCULPT, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),
    1, IDD_SCULPT_BRUSH_HELP, IDS_HOW_TO_USE, 0, 0, static_cast<ParamMap2UserDlgProc*>(NULL),

    SnowSculptMod::pb_maskMap, L"maskMap", TYPE_TEXMAP, 0, IDS_MASKMAP,
        p_sclassID, TEXMAP_CLASS_ID,
        p_accessor, &snowSculptAccessor,
        p_end,
    SnowSculptMod::pb_brushSel, L"brushSel", TYPE_INT, P_ANIMATABLE, IDS_BRUSHSEL,
        p_default, 0,
        p_range, 0, 4,
        p_end,
    SnowSculptMod::pb_globalStrength, L"globalStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_GLOBALSTRENGTH,
        p_default, 1.0f,
        p_range, -999999.9f, 999999.9f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_SCULPT_GLOBAL_STRENGTH, IDC_SCULPT_GLOBAL_STRENGTH_SPIN, 0.01f,
        p_end,
    SnowSculptMod::pb_brushStrength, L"brushStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_BRUSHSTRENGTH,
        p_default, 0.1f,
        p_range, -999999.9f, 999999.9f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_SCULPT_BRUSH_STRENGTH, IDC_SCULPT_BRUSH_STRENGTH_SPIN, 0.01f,
        p_end,
    SnowSculptMod::pb_eraseStrength, L"eraseStrength", TYPE_FLOAT, P_ANIMATABLE, IDS_ERASESTRENGTH,
        p_default, 0.25f,
        p_range, 0.0f, 1.0f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_SCULPT_ERASE_STRENGTH, IDC_SCULPT_ERASE_STRENGTH_SPIN, 0.01f,
        p_end,
    SnowSculptMod::pb_affectVCs, L"affectVCs", TYPE_BOOL, P_ANIMATABLE, IDS_AFFECTVCS,
        p_default, FALSE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_SCULPT_AFFECT_VCS,
        p_end,
    SnowSculptMod::pb_displayVCs, L"displayVCs", TYPE_BOOL, P_ANIMATABLE, IDS_DISPLAYVCS,
        p_default, FALSE,
        p_ui, 0, TYPE_SINGLECHEKBOX, IDC_SCULPT_DISPLAY_VCS,
        p_end,
    SnowSculptMod::pb_vcRange, L"vcRange", TYPE_FLOAT, P_ANIMATABLE, IDS_VERTCOLORRANGE,
        p_default, 10.0f,
        p_range, 0.0f, 999999.9f,
        p_ui, 0, TYPE_SPINNER, EDITTYPE_FLOAT, IDC_SCULPT_VC_RANGE, IDC_SCULPT_VC_RANGE_SPIN, 0.1f,
        p_end,
    p_end);
// clang-format on

constexpr SnowBrushStyle kSculptStyle = {.strokeName = L"SnowSculptStroke",
                                         .recordName = L" Snow Sculpt State",
                                         .strokeAtPress = true,
                                         .skipEmptyCopies = true};

// The drawing callback shared by the sculpt mouse procedure and SnowSculptBrushCallback. Prepare
// resets its radius each time the mode starts.
VisualBrushDrawingCallback sculptCallback(false);

// The stamp buttons are taken as consecutive control ids starting at IDC_SCULPT_SQUARE, both when
// Init fetches them and when Command turns an id into a "brushSel" index. This count therefore
// matches the parameter's range of 0 to 4.
constexpr int kAlphaButtons = 5;
// The checked alpha button's highlight, RGB(182, 154, 58).
constexpr COLORREF kAlphaHighlight = 0x3A9AB6;

// Holds the five stamp-button handles from WM_INITDIALOG until WM_DESTROY, or until destruction if
// that message never arrives. It forwards button clicks to the modifier.
class SnowSculptParamsMapDlgProc : public ParamMap2UserDlgProc {
  public:
    explicit SnowSculptParamsMapDlgProc(SnowSculptMod* m) : mod(m) {}
    ~SnowSculptParamsMapDlgProc() override { ReleaseAlphaButtons(); }

    INT_PTR DlgProc(TimeValue t, IParamMap2* /*map*/, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM /*lParam*/) override {
        switch (msg) {
            case WM_INITDIALOG:
                Init(t, hWnd);
                break;
            case WM_DESTROY:
                // The handles act on nothing once the rollout is gone.
                ReleaseAlphaButtons();
                break;
            case WM_COMMAND:
                Command(t, LOWORD(wParam));
                break;
            default:
                break;
        }
        return FALSE;
    }
    void DeleteThis() override { delete this; }

    // Checks the button of "brushSel" at t (clamped to the buttons) and no other.
    void UpdateAlphaButtons(TimeValue t) {
        if (!mod->pblock) return;
        // Clamping keeps the array index in bounds even for an out-of-range value; for example, -1
        // checks the first button and 9 checks the last.
        const int s = std::clamp(mod->pblock->GetInt(SnowSculptMod::pb_brushSel, t), 0, kAlphaButtons - 1);
        for (int i = 0; i < kAlphaButtons; ++i) {
            if (alphaButtons[i]) alphaButtons[i]->SetCheck(i == s ? TRUE : FALSE);
        }
    }

  private:
    // Releases any start-paint handle left from an earlier rollout before taking the new one, so
    // only one handle is ever held. CBT_CHECK makes the start button and the stamp buttons toggle
    // buttons.
    void Init(TimeValue t, HWND hWnd) {
        if (SnowSculptMod::startPaintButton) ReleaseICustButton(SnowSculptMod::startPaintButton);
        SnowSculptMod::startPaintButton = GetICustButton(GetDlgItem(hWnd, IDC_SCULPT_START));
        if (SnowSculptMod::startPaintButton) SnowSculptMod::startPaintButton->SetType(CBT_CHECK);
        // Init can run again on a dialog procedure that already holds handles, so those are
        // released before new ones are fetched.
        ReleaseAlphaButtons();
        for (int i = 0; i < kAlphaButtons; ++i) {
            alphaButtons[i] = GetICustButton(GetDlgItem(hWnd, IDC_SCULPT_SQUARE + i));
            if (!alphaButtons[i]) continue;
            alphaButtons[i]->SetType(CBT_CHECK);
            SetHighlight(alphaButtons[i]);
        }
        UpdateAlphaButtons(t);
    }

    void Command(TimeValue t, int id) {
        switch (id) {
            case IDC_SCULPT_START:
                mod->StartPaintClicked();
                // Starting paint can change which button reads checked, so the stamp buttons are
                // synced with the parameter again.
                UpdateAlphaButtons(t);
                break;
            case IDC_SCULPT_SQUARE:
            case IDC_SCULPT_CIRCLE:
            case IDC_SCULPT_NOISY:
            case IDC_SCULPT_TIREMARK:
            case IDC_SCULPT_PATHWAY:
                // The stamp index is the offset from the first id; for example, the third button
                // stores 2. Without a parameter block nothing is stored, and the refresh below
                // returns early.
                if (mod->pblock) mod->pblock->SetValue(SnowSculptMod::pb_brushSel, t, id - IDC_SCULPT_SQUARE);
                UpdateAlphaButtons(t);
                break;
            case IDC_SCULPT_RESET:
                mod->ResetPaintClicked(t);
                break;
            default:
                break;
        }
    }

    static void SetHighlight(ICustButton* button) { button->SetHighlightColor(kAlphaHighlight); }

    // Every slot is set back to NULL after release, so Init, WM_DESTROY and the destructor can
    // each call this without releasing a handle twice.
    void ReleaseAlphaButtons() {
        for (ICustButton*& b : alphaButtons) {
            if (b) ReleaseICustButton(b);
            b = NULL;
        }
    }

    SnowSculptMod* mod;
    ICustButton* alphaButtons[kAlphaButtons] = {};
};

}  // namespace

// ---- modifier -----------------------------------------------------------------------------------

SculptModData* SnowSculptMod::LocalData() const {
    return localData.Get();
}

// Binds the lifetime token and the data of the context evaluated last, so the brush writes where
// the next evaluation reads.
BrushTarget SnowSculptMod::Target() {
    return BrushTarget(this, token, LocalData());
}

void SnowSculptMod::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SnowModifier::BeginEditParams(ip, flags, prev);
    if (!ownNode) ownNode = FindFirstNode(this);
    // Each opening of the rollout installs a new dialog procedure bound to this modifier.
    snowsculptmod_param_blk.SetUserDlgProc(0, new SnowSculptParamsMapDlgProc(this));
}

void SnowSculptMod::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    // The brush mode ends while its button still reads checked: once the rollout closes, the handle
    // reads nothing.
    if (startPaintButton && startPaintButton->IsChecked()) ip->PopCommandMode();
    SnowModifier::EndEditParams(ip, flags, next);
    // Setting the handle back to NULL lets the next Init and the command mode tell that no rollout
    // is open.
    if (startPaintButton) ReleaseICustButton(startPaintButton);
    startPaintButton = NULL;
}

RefResult SnowSculptMod::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                          RefMessage message, BOOL propagate) {
    SnowModifier::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    // Only changes coming from this modifier's own parameter block refresh the rollout, and only
    // for the parameter that changed last. The result is REF_SUCCEED whatever the base class
    // returned.
    if (message == REFMSG_CHANGE && pblock && hTarget == pblock)
        classDesc->InvalidateUI(pblock->GetDesc(), pblock->LastNotifyParamID(), -1);
    return REF_SUCCEED;
}

void SnowSculptMod::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    // The evaluation that finds the own node still places the vertices with the identity.
    evalTM = Matrix3();
    // The first evaluation only looks up the node. From the next one on, positions are placed with
    // its object transform.
    if (ownNode) {
        evalTM = ownNode->GetObjectTM(t);
    } else {
        ownNode = FindFirstNode(this);
    }
    // Any local data of another type, or none, is replaced with fresh sculpt data. Deleting a null
    // pointer does nothing.
    auto* data = dynamic_cast<SculptModData*>(mc.localData);
    if (!data) {
        delete mc.localData;
        mc.localData = data = new SculptModData;
    }
    // Watching the data lets LocalData return NULL once that context's data is gone.
    localData.Watch(data);
    SnowModifier::ModifyObject(t, mc, os, node);
}

// Adds the displacements, can write grey vertex colours, and refreshes the world-space cache. The
// normals are rebuilt only when the vertex count changes or when they are more than
// kNormalsKeptFor evaluations old. For example, an age of 31 rebuilds and an age of 30 does not.
void SnowSculptMod::ModifyTriObject(TimeValue t, ModContext& mc, TriObject* tri, INode* /*node*/) {
    Mesh& mesh = tri->GetMesh();
    const int n = mesh.getNumVerts();
    std::vector<Point3>& displacements = static_cast<SculptModData*>(mc.localData)->points;
    bool rebuild = normalsAge > kNormalsKeptFor;
    if (n != lastVertexCount) {
        lastVertexCount = n;
        rebuild = true;
    }
    // Also when another context, or an undo across a change of the vertex count, left another length.
    const std::size_t count = static_cast<std::size_t>(n);
    // Padding uses zero vectors, so new vertices do not move. A shorter mesh drops the trailing
    // displacements.
    if (displacements.size() != count) displacements.resize(count, Point3(0.0f, 0.0f, 0.0f));
    if (worldPositions.size() != count) worldPositions.resize(count);

    const float g = pblock ? pblock->GetFloat(pb_globalStrength, t) : 1.0f;
    const Matrix3 tm = evalTM;
    Point3* verts = mesh.verts;
    const Point3* d = displacements.data();
    Point3* world = worldPositions.data();
    // Each vertex is touched only by its own index, so the loop can run in parallel. For example,
    // a displacement of (0,0,2) with a global strength of 0.5 raises the vertex by 1 in object
    // space. Its world position then goes through the node transform.
    concurrency::parallel_for(0, n, [&](int i) {
        verts[i] += d[i] * g;
        world[i] = verts[i] * tm;
    });

    if (pblock && pblock->GetInt(pb_affectVCs, t) != 0) {
        const float range = pblock->GetFloat(pb_vcRange, t);
        const int faces = mesh.getNumFaces();
        // Map channel 0 gets one colour per vertex, so each colour face can reuse its geometric
        // face's vertex indices.
        mesh.setMapSupport(0, TRUE);
        mesh.setNumVertCol(n, FALSE);
        mesh.setNumVCFaces(faces, FALSE);
        VertColor* colours = mesh.vertCol;
        // A range of 0: black where nothing is displaced, full colour wherever something is.
        const float k = range > 0.0f ? 1.0f / range : 0.0f;
        concurrency::parallel_for(0, n, [&](int i) {
            const float len = FLength(d[i]);
            const float c = range > 0.0f ? len * k : (len > 0.0f ? 1.0f : 0.0f);
            colours[i] = VertColor(c, c, c);
        });
        for (int f = 0; f < faces; ++f) {
            const Face& face = mesh.faces[f];
            mesh.vcFace[f].setTVerts(face.v[0], face.v[1], face.v[2]);
        }
        // Display settings are applied only when the own node is known, on each evaluation with
        // vertex colours on.
        if (ownNode) {
            ownNode->SetCVertMode(pblock->GetInt(pb_displayVCs, t));
            ownNode->SetVertexColorType(nvct_color);
            ownNode->SetShadeCVerts(TRUE);
        }
    }

    // Between rebuilds, the brush works with normals that may be up to kNormalsKeptFor evaluations
    // old, while world positions are refreshed every time.
    if (rebuild) RebuildNormals(mesh);
    ++normalsAge;
}

// Each vertex normal is the normalized sum of the unit normals of its usable faces, so every face
// counts equally whatever its area. Resetting the age starts the next keep period.
void SnowSculptMod::RebuildNormals(const Mesh& mesh) {
    const int n = mesh.getNumVerts();
    const int faces = mesh.getNumFaces();
    vertexNormals.assign(static_cast<std::size_t>(n), Point3(0.0f, 0.0f, 0.0f));
    faceNormals.resize(static_cast<std::size_t>(faces));
    const DWORD limit = static_cast<DWORD>(n);
    // A face with a corner outside the vertices (damaged input) adds to no normal.
    auto usable = [&](int f) {
        const Face& face = mesh.faces[f];
        return face.v[0] < limit && face.v[1] < limit && face.v[2] < limit;
    };
    Point3* fn = faceNormals.data();
    concurrency::parallel_for(0, faces, [&](int f) {
        fn[f] = usable(f) ? FNormalize(mesh.FaceNormal(f)) : Point3(0.0f, 0.0f, 0.0f);
    });
    // Serial: several faces add to one vertex.
    for (int f = 0; f < faces; ++f) {
        if (!usable(f)) continue;
        for (int k = 0; k < 3; ++k) vertexNormals[mesh.faces[f].v[k]] += fn[f];
    }
    Point3* vn = vertexNormals.data();
    concurrency::parallel_for(0, n, [&](int i) { vn[i] = FNormalize(vn[i]); });
    normalsAge = 0;
}

IOResult SnowSculptMod::SaveLocalData(ISave* isave, LocalModData* ld) {
    const auto* data = dynamic_cast<SculptModData*>(ld);
    // Data missing or of another type is saved as an empty displacement list.
    return SaveBrushPoints(isave, data ? data->points : std::vector<Point3>(), kSculptCountChunk,
                           kSculptDisplacementsChunk);
}

IOResult SnowSculptMod::LoadLocalData(ILoad* iload, LocalModData** pld) {
    auto* data = new SculptModData;
    // Displacements follow the vertex indices: one that is not finite stays in its place as no movement.
    // An evaluation pads the array with zeros up to the mesh's vertex count.
    data->points =
        LoadBrushPoints(iload, kSculptCountChunk, kSculptDisplacementsChunk, NonFinitePoints::kAsZero);
    *pld = data;
    // The new data belongs to the caller through pld. The result is always IO_OK.
    return IO_OK;
}

void SnowSculptMod::StartPaintClicked() {
    // Before any evaluation there is no data for the brush to write into, so the click does
    // nothing.
    if (!LocalData()) return;
    StartPaint([]() -> SnowCommandMode& { return GetSnowSculptCommandMode(); }, Target(), true, NULL,
               IDC_SCULPT_START, L"started snow sculpt session");
}

void SnowSculptMod::ResetPaintClicked(TimeValue t) {
    SculptModData* data = LocalData();
    // Reset acts only after the sculpt mode has been entered at least once and data exists. The
    // restore object is put on the hold before zeroing so that undo brings the displacements back.
    // The undo entry takes the stroke name.
    if (!GetSnowSculptCommandMode().entered || !data) return;
    theHold.Begin();
    theHold.Put(new SnowRestore(Target(), kSculptStyle));
    std::fill(data->points.begin(), data->points.end(), Point3(0.0f, 0.0f, 0.0f));
    theHold.Accept(kSculptStyle.strokeName);
    // Dependents are notified so the zeroed displacements are evaluated, and the viewports are
    // redrawn.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    GetCOREInterface()->RedrawViews(t, REDRAW_INTERACTIVE, NULL);
}

// ---- brush --------------------------------------------------------------------------------------

VisualBrushDrawingCallback& SnowSculptBrushCallback() {
    return sculptCallback;
}

// Uses the system crosshair cursor for both cursors.
SculptMouseProc::SculptMouseProc()
    : SnowMouseProc(kSculptStyle, sculptCallback, LoadCursorW(NULL, IDC_CROSS),
                    LoadCursorW(NULL, IDC_CROSS)) {}

// The stamp is taken at time 0 and the strengths at the press time. The surface is what the last
// evaluation cached. lastMouse moves on even when nothing is applied, so the next segment starts
// from this point.
void SculptMouseProc::Stroke(ViewExp& vp, int flags, IPoint2 m) {
    BrushData* data = target.Data();
    auto* mod = static_cast<SnowSculptMod*>(target.Mod());
    if (data && mod && mod->pblock) {
        SculptSettings settings;
        settings.stamp = mod->pblock->GetInt(SnowSculptMod::pb_brushSel, 0);
        settings.brushStrength = mod->pblock->GetFloat(SnowSculptMod::pb_brushStrength, pressTime);
        settings.eraseStrength = mod->pblock->GetFloat(SnowSculptMod::pb_eraseStrength, pressTime);
        const SculptSurface surface{mod->WorldPositions(), mod->VertexNormals()};
        ApplySculptStroke(vp, surface, settings, flags, m, lastMouse, callback.radius, scratch, data->points);
    }
    lastMouse = m;
}

// Binds the sculpt mouse procedure and the class-wide start button. That button is NULL while no
// rollout is open.
SculptCommandMode::SculptCommandMode()
    : SnowCommandMode(sculptProc, SnowSculptMod::startPaintButton, L"[Kelvane] Snow Sculpt Mode Activated.") {
}

SculptCommandMode& GetSnowSculptCommandMode() {
    // Built once on first use, so sculptProc and the entered flag last across sessions.
    static SculptCommandMode mode;
    return mode;
}

// Setting entered enables Reset. The displacements are sized to the last evaluated vertex count so
// that the brush's indices match the cached world positions and normals.
void SculptCommandMode::Prepare() {
    entered = true;
    auto* mod = static_cast<SnowSculptMod*>(target.Mod());
    if (BrushData* data = target.Data(); data && mod)
        data->points.resize(static_cast<std::size_t>(mod->LastVertexCount()), Point3(0.0f, 0.0f, 0.0f));
    mouseProc.callback.radius = SnowSculptMod::kStartRadius;
}
