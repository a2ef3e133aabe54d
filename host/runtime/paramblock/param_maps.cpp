// Parameter maps: the rollouts of P_AUTO_UI blocks, their controls and their user dialog procedures.
#include "runtime/paramblock/param_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "runtime/interface/core_interface.h"
#include "runtime/modules/resources.h"
#include "runtime/paramblock/descriptors.h"
#include "runtime/paramblock/param_block.h"
#include "runtime/paramblock/param_values.h"
#include "runtime/ui/ui_runtime.h"
#include "sdk/command_mode.h"
#include "sdk/interface.h"
#include "sdk/scene.h"

using MaxSDK::Util::RunTimeException;
using standin::NameText;

namespace standin {

// Declared ahead so that NodeListPick can keep a pointer to the map that owns it and reach the
// map's block and controls through it.
class ParamMap2;

// The pick mode of a node list box's pick button: each node picked in a viewport is appended to the
// table, one undo step each, until a right click or another mode ends it. The button shows the mode.
class NodeListPick final : public PickModeCallback, public PickNodeCallback {
  public:
    // Neither pointer is owned. The map owns this pick through picks_. `def` points into the
    // descriptor's paramdefs, and PickFor finds a parameter's pick by that address.
    NodeListPick(ParamMap2* map, const ParamDef* def) : map_(map), def_(def) {}
    BOOL HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) override;
    BOOL Pick(IObjParam* ip, ViewExp* vpt) override;
    // Returning TRUE ends the pick mode on a right click. Pick below returns FALSE, so picking
    // goes on after each node.
    BOOL RightClick(IObjParam* ip, ViewExp* vpt) override {
        (void)ip, (void)vpt;
        return TRUE;
    }
    void EnterMode(IObjParam* ip) override;
    void ExitMode(IObjParam* ip) override;
    // The pick mode is its own node filter, so Filter decides which nodes HitTest and PickNode
    // accept.
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override;
    const ParamDef& Def() const { return *def_; }

  private:
    ParamMap2* map_;
    const ParamDef* def_;
};

// ---- the parameter map -----------------------------------------------------------------------------
class ParamMap2 final : public IParamMap2 {
  public:
    // token_ and proc_ are filled in later by OpenMaps, after the map is registered and its
    // rollout handler is installed.
    ParamMap2(IObjParam* ip, ParamBlockDesc2* desc, MapID id, ParamBlock2* pb, HWND hwnd)
        : ip_(ip), desc_(desc), id_(id), pb_(pb), hwnd_(hwnd) {}

    HWND GetHWnd() override { return hwnd_; }
    MapID GetMapID() override { return id_; }
    IParamBlock2* GetParamBlock() override;
    ParamBlockDesc2* GetDesc() override { return desc_; }
    // An id of -1 refreshes every parameter bound to this map.
    void Invalidate() override { Invalidate(-1, -1); }
    void Invalidate(ParamID id, int tabIndex = -1) override;
    void Enable(ParamID id, BOOL onOff, int tabIndex = -1) override;

    INT_PTR Handle(UINT msg, WPARAM wParam, LPARAM lParam);
    // Hands the map a new user procedure (see ParamBlockDesc2::SetUserDlgProc).
    void SetProc(ParamMap2UserDlgProc* proc);
    TimeValue Now() { return ip_ != nullptr ? ip_->GetTime() : 0; }
    // A control id of 0 means the parameter has no such control, so it never looks a control up.
    Control* Ctl(int id) { return id == 0 ? nullptr : FindControl(GetDlgItem(hwnd_, id)); }

    IObjParam* ip_;
    ParamBlockDesc2* desc_;
    MapID id_;
    ParamBlock2* pb_;  // NULL once the block is gone
    HWND hwnd_;
    // The token returned by AddRolloutHandler; CloseMap hands it back to RemoveRolloutHandler.
    int token_ = 0;
    // Once set, Invalidate shows nothing, SetProc sends no WM_INITDIALOG and CloseMap leaves the
    // rollout alone.
    bool rolloutGone_ = false;  // closed by someone else
    // Owned by the map. It is released with DeleteThis when replaced by SetProc, on WM_DESTROY, or
    // in CloseMap.
    ParamMap2UserDlgProc* proc_ = nullptr;
    // Counts every Invalidate call, including calls that show nothing because the block or rollout
    // is gone. ParamMapRefreshCount reads it.
    int refreshes_ = 0;
    // Made on first use by PickFor. unique_ptr keeps each pick at a fixed address while the vector
    // grows.
    std::vector<std::unique_ptr<NodeListPick>> picks_;  // one per node list box

    NodeListPick* PickFor(const ParamDef& def);
    // Node list boxes: the pick button enters (or leaves) the pick mode, "Remove" removes the selected
    // node as one undo step.
    void NodeListCommand(const ParamDef& def, int cid);

  private:
    void Show(const ParamDef& def);
    void ShowNodeList(const ParamDef& def);
    // Float parameters take `fv`; every other kind takes `iv`.
    void SetFromUI(const ParamDef& def, float fv, int iv);
};

namespace {

// ---- bookkeeping of open maps ----------------------------------------------------------------------
using MapKey = std::pair<const ParamBlockDesc2*, MapID>;

struct Registry {
    // OpenMaps adds each map here and CloseMap removes it, so there is at most one map per
    // descriptor and map id.
    std::map<MapKey, ParamMap2*> open;                    // by descriptor, then map id
    // Filled by RememberDeclaredProcs. CloseMap puts these back into the map descriptions after
    // deleting a procedure that SetUserDlgProc may have swapped in.
    std::map<MapKey, ParamMap2UserDlgProc*> declared;     // procedures given in declarations
    // Only InvalidateUICount reads these counts. ForgetDesc and ResetParamMaps clear them.
    std::map<const ParamBlockDesc2*, int> invalidations;  // InvalidateUI calls
};

Registry& Reg() {
    // Never destroyed: descriptors are statics of modules whose destructors may run after this file's.
    static Registry* registry = new Registry;
    return *registry;
}

// Null when no map is open for this descriptor and map id.
ParamMap2* OpenMap(const ParamBlockDesc2* desc, MapID id) {
    const auto it = Reg().open.find({desc, id});
    return it == Reg().open.end() ? nullptr : it->second;
}

}  // namespace

IParamBlock2* ParamMap2::GetParamBlock() {
    return pb_;
}

// tabIndex is ignored, so a table parameter is always shown whole.
void ParamMap2::Invalidate(ParamID id, int tabIndex) {
    (void)tabIndex;
    // The count is taken before the early return, so refreshes of a map whose block or rollout is
    // gone still count.
    ++refreshes_;
    if (pb_ == nullptr || rolloutGone_) return;
    for (const ParamDef& def : desc_->paramdefs) {
        // A negative id selects every parameter with UI on this map. For example, Invalidate()
        // passes -1.
        if (!def.has_ui || def.map_id != id_ || (id >= 0 && def.ID != id)) continue;
        Show(def);
    }
}

// Only controls of this map change, and tabIndex is ignored. Every nonzero control id bound to the
// parameter gets the same enabled flag.
void ParamMap2::Enable(ParamID id, BOOL onOff, int tabIndex) {
    (void)tabIndex;
    const ParamDef& def = desc_->GetParamDef(id);
    if (!def.has_ui || def.map_id != id_) return;
    for (int cid : def.ctrl_IDs) {
        if (Control* c = Ctl(cid)) c->enabled = onOff != FALSE;
    }
}

namespace {
// %g gives at most six significant digits, so 0.5 shows as "0.5" and 1234567 shows as
// "1.23457e+06".
std::wstring FloatText(float v) {
    wchar_t buf[64];
    std::swprintf(buf, std::size(buf), L"%g", static_cast<double>(v));
    return buf;
}
}  // namespace

// Reads each value at the interface's current time. The validity interval is filled in but not
// used here.
void ParamMap2::Show(const ParamDef& def) {
    const TimeValue t = Now();
    Interval valid = FOREVER;
    const auto& ids = def.ctrl_IDs;
    const Kind k = KindOf(def.type);
    switch (def.ctrl_type) {
        case TYPE_SPINNER:
        case TYPE_EDITBOX: {
            float f = 0.0f;
            int i = 0;
            if (k == Kind::Float) {
                pb_->GetValue(def.ID, t, f, valid);
                constexpr float kIntMax = 2147483520.0f;  // largest float below 2^31
                // NaN is tested first because clamping passes it through and lround of NaN has no
                // defined result. Halves round away from zero, so 2.5 shows 3 and -2.5 shows -3. A
                // value of 1e10 clamps to 2147483520.
                i = std::isnan(f) ? 0 : static_cast<int>(std::lround(std::clamp(f, -kIntMax, kIntMax)));
            } else {
                pb_->GetValue(def.ID, t, i, valid);
                f = static_cast<float>(i);
            }
            if (Control* edit = Ctl(ids[0]))
                edit->text = k == Kind::Float ? FloatText(f) : std::to_wstring(i);
            // The spinner is the second control id. Both of its values are set, so it reads right
            // whichever type the spinner uses.
            if (def.ctrl_type == TYPE_SPINNER) {
                if (Control* spin = Ctl(ids[1])) {
                    spin->floatValue = f;
                    spin->intValue = i;
                }
            }
            break;
        }
        case TYPE_SINGLECHEKBOX:
        case TYPE_CHECKBUTTON: {
            int v = 0;
            pb_->GetValue(def.ID, t, v, valid);
            if (Control* c = Ctl(ids[0])) c->checked = v != 0;
            break;
        }
        case TYPE_RADIO: {
            int v = 0;
            pb_->GetValue(def.ID, t, v, valid);
            // Button j is checked only when the value equals j. With three buttons, a value of 1
            // checks only the second, and a value of 5 checks none.
            for (std::size_t j = 0; j < ids.size(); ++j) {
                if (Control* c = Ctl(ids[j])) c->checked = static_cast<int>(j) == v;
            }
            break;
        }
        case TYPE_PICKNODEBUTTON: {
            INode* n = nullptr;
            pb_->GetValue(def.ID, t, n, valid);
            if (Control* c = Ctl(ids[0]))
                c->text = n != nullptr ? std::wstring(n->GetName()) : c->templateText;
            break;
        }
        case TYPE_NODELISTBOX:
            ShowNodeList(def);
            break;
        case TYPE_TEXMAPBUTTON: {
            Texmap* m = nullptr;
            pb_->GetValue(def.ID, t, m, valid);
            if (Control* c = Ctl(ids[0])) {
                MSTR name;
                if (m != nullptr) m->GetClassName(name);
                // A map button shows the texture map's class name, not an instance name.
                c->text = m != nullptr ? name.str() : c->templateText;
            }
            break;
        }
        default:
            break;
    }
}

// Rows: the table's nodes (empty entries are not shown), each row standing for its table index, sorted
// by name when the list box sorts. The selection stays on the same entry while it is shown.
void ParamMap2::ShowNodeList(const ParamDef& def) {
    Control* list = Ctl(def.ctrl_IDs[0]);
    if (list == nullptr) return;
    // Remembers the selected row's table index, or -1 when nothing valid is selected, so the
    // selection can follow the entry after rebuilding.
    const int before = list->selection >= 0 && list->selection < static_cast<int>(list->itemData.size())
                           ? list->itemData[static_cast<std::size_t>(list->selection)]
                           : -1;
    std::vector<std::pair<std::wstring, int>> rows;
    const int n = pb_->Count(def.ID);
    for (int k = 0; k < n; ++k) {
        // Empty entries are skipped, so rows and table indices can differ. For example, the table
        // [A, empty, B] gives rows A→0 and B→2.
        INode* node = pb_->GetINode(def.ID, Now(), k);
        if (node != nullptr) rows.emplace_back(node->GetName(), k);
    }
    if (list->style & kLbsSort) {
        // The stable sort keeps table order among nodes with equal names.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    list->items.clear();
    list->itemData.clear();
    list->selection = -1;
    for (const auto& [name, k] : rows) {
        // When the remembered entry is no longer shown, the list ends with nothing selected.
        if (k == before) list->selection = static_cast<int>(list->items.size());
        list->items.push_back(name);
        list->itemData.push_back(k);
    }
}

// Finds a pick by the address of its ParamDef and makes one on first use. The returned pointer
// lives as long as the map.
NodeListPick* ParamMap2::PickFor(const ParamDef& def) {
    for (const auto& p : picks_) {
        if (&p->Def() == &def) return p.get();
    }
    picks_.push_back(std::make_unique<NodeListPick>(this, &def));
    return picks_.back().get();
}

void ParamMap2::NodeListCommand(const ParamDef& def, int cid) {
    const auto& ids = def.ctrl_IDs;
    // ctrl_IDs[1] is the pick button and ctrl_IDs[3] is the "Remove" button. A zero id means the
    // button is absent.
    if (ids[1] != 0 && cid == ids[1]) {
        ip_->SetPickMode(PickFor(def));
        return;
    }
    if (ids[3] == 0 || cid != ids[3]) return;
    Control* list = Ctl(ids[0]);
    if (list == nullptr || list->selection < 0 || list->selection >= static_cast<int>(list->itemData.size()))
        return;
    // itemData turns the row into its table index, so the right entry is deleted even in a sorted
    // list.
    const int k = list->itemData[static_cast<std::size_t>(list->selection)];
    list->selection = -1;
    // A hold is begun only when none is open and no undo or redo is running. Otherwise the
    // enclosing hold collects the deletion.
    const bool began = !theHold.Holding() && !theHold.RestoreOrRedoing();
    if (began) theHold.Begin();
    try {
        pb_->Delete(def.ID, k, 1);
    } catch (...) {
        // Only a hold this call began is cancelled before rethrowing. An outer hold is left to its
        // owner.
        if (began) theHold.Cancel();
        throw;
    }
    if (began) theHold.Accept(L"Parameter Change");
}

// ---- node list box pick mode -----------------------------------------------------------------------
BOOL NodeListPick::HitTest(IObjParam* ip, HWND hWnd, ViewExp* vpt, IPoint2 m, int flags) {
    (void)vpt, (void)flags;
    // Passes this pick as the filter, so only nodes that Filter accepts count as hits.
    return ip->PickNode(hWnd, m, this) != nullptr ? TRUE : FALSE;
}

// Not a node already listed, not one that depends on the block (its owner's own node, say), and of the
// declared class when the parameter names one.
BOOL NodeListPick::Filter(INode* node) {
    // The block is null after ForgetBlock; then nothing can be picked.
    ParamBlock2* pb = map_->pb_;
    if (node == nullptr || pb == nullptr) return FALSE;
    // A node that depends on the block would make a reference loop when appended.
    if (node->DependsOn(pb)) return FALSE;
    const int n = pb->Count(def_->ID);
    for (int k = 0; k < n; ++k) {
        // Duplicates are found by scanning the whole table at time 0.
        if (pb->GetINode(def_->ID, 0, k) == node) return FALSE;
    }
    Object* ref = node->GetObjectRef();
    Object* base = ref != nullptr ? ref->FindBaseObject() : nullptr;
    // When a class or superclass is declared, a node without a base object is refused. Both checks
    // apply when both are set.
    if (def_->has_class_ID && (base == nullptr || base->ClassID() != def_->class_ID)) return FALSE;
    if (def_->sclass_ID != 0 && (base == nullptr || base->SuperClassID() != def_->sclass_ID)) return FALSE;
    return TRUE;
}

BOOL NodeListPick::Pick(IObjParam* ip, ViewExp* vpt) {
    (void)ip;
    ParamBlock2* pb = map_->pb_;
    // Picks nothing when the block is gone or the viewport is no longer alive.
    if (pb == nullptr || vpt == nullptr || !vpt->IsAlive()) return FALSE;
    INode* node = vpt->GetClosestHit();
    if (node == nullptr) return FALSE;
    const bool began = !theHold.Holding() && !theHold.RestoreOrRedoing();
    if (began) theHold.Begin();
    try {
        // Exactly one node is appended per pick, each as its own undo step unless a hold is
        // already open.
        pb->Append(def_->ID, 1, &node);
    } catch (...) {
        if (began) theHold.Cancel();
        throw;
    }
    if (began) theHold.Accept(L"Parameter Change");
    // FALSE keeps the pick mode active, so the user can go on picking nodes.
    return FALSE;
}

void NodeListPick::EnterMode(IObjParam* ip) {
    (void)ip;
    // OpenMaps made the pick button a toggle, so its checked state mirrors whether the pick mode
    // is active.
    if (Control* c = map_->Ctl(def_->ctrl_IDs[1])) c->checked = true;
}

void NodeListPick::ExitMode(IObjParam* ip) {
    (void)ip;
    if (Control* c = map_->Ctl(def_->ctrl_IDs[1])) c->checked = false;
}

void ParamMap2::SetFromUI(const ParamDef& def, float fv, int iv) {
    const TimeValue t = Now();
    // A change made in the panel is one undo step of its own, unless a hold is already open.
    const bool began = !theHold.Holding() && !theHold.RestoreOrRedoing();
    if (began) theHold.Begin();
    try {
        if (KindOf(def.type) == Kind::Float) {
            SetValueFromUI(pb_, def.ID, t, fv);
        } else {
            SetValueFromUI(pb_, def.ID, t, iv);
        }
    } catch (...) {
        if (began) theHold.Cancel();
        throw;
    }
    if (began) theHold.Accept(L"Parameter Change");
}

INT_PTR ParamMap2::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        // Closed by someone else: the procedure goes with the rollout.
        rolloutGone_ = true;
        // proc_ is emptied before the call, so no later message reaches the procedure once
        // DeleteThis has run.
        if (ParamMap2UserDlgProc* p = std::exchange(proc_, nullptr)) {
            p->DlgProc(Now(), this, hwnd_, msg, wParam, lParam);
            p->DeleteThis();
        }
        // WM_DESTROY is not forwarded again below; the procedure already heard it.
        return 0;
    }
    // Only spinner changes and button clicks change the block, and only while the map still has a
    // block.
    if (pb_ != nullptr && (msg == CC_SPINNER_CHANGE || (msg == WM_COMMAND && HIWORD(wParam) == kBnClicked))) {
        const int cid = LOWORD(wParam);
        for (const ParamDef& def : desc_->paramdefs) {
            if (!def.has_ui || def.map_id != id_) continue;
            const auto& ids = def.ctrl_IDs;
            if (msg == CC_SPINNER_CHANGE) {
                // A spinner change carries the spinner's id, which is ctrl_IDs[1], not the edit
                // box's.
                if (def.ctrl_type != TYPE_SPINNER || ids[1] != cid) continue;
                if (Control* c = Ctl(cid)) SetFromUI(def, c->floatValue, c->intValue);
                break;
            }
            if (def.ctrl_type == TYPE_SINGLECHEKBOX || def.ctrl_type == TYPE_CHECKBUTTON) {
                if (ids[0] != cid) continue;
                // The control's checked state becomes the value 1 or 0.
                if (Control* c = Ctl(cid)) SetFromUI(def, 0.0f, c->checked ? 1 : 0);
                break;
            }
            if (def.ctrl_type == TYPE_NODELISTBOX) {
                // The search starts after ctrl_IDs[0], so the list box itself never counts as a
                // command.
                if (std::find(ids.begin() + 1, ids.end(), cid) == ids.end()) continue;
                NodeListCommand(def, cid);
                break;
            }
            if (def.ctrl_type == TYPE_RADIO) {
                const auto it = std::find(ids.begin(), ids.end(), cid);
                if (it == ids.end()) continue;
                // The position of the clicked id becomes the value, mirroring Show. For example,
                // the third radio button sets 2.
                SetFromUI(def, 0.0f, static_cast<int>(it - ids.begin()));
                break;
            }
        }
    }
    // Every message except WM_INITDIALOG reaches the user procedure after the map's own handling.
    // OpenMaps and SetProc send WM_INITDIALOG themselves.
    if (proc_ != nullptr && msg != WM_INITDIALOG)
        return proc_->DlgProc(Now(), this, hwnd_, msg, wParam, lParam);
    return 0;
}

void ParamMap2::SetProc(ParamMap2UserDlgProc* proc) {
    // Passing the current procedure again does nothing, so it is not deleted.
    if (proc == proc_) return;
    if (ParamMap2UserDlgProc* old = std::exchange(proc_, nullptr)) {
        // The old procedure hears WM_DESTROY and is then deleted, whether or not the rollout is
        // still there.
        old->DlgProc(Now(), this, hwnd_, WM_DESTROY, 0, 0);
        old->DeleteThis();
    }
    proc_ = proc;
    // The new procedure gets WM_INITDIALOG only while the rollout exists.
    if (proc_ != nullptr && !rolloutGone_) proc_->DlgProc(Now(), this, hwnd_, WM_INITDIALOG, 0, 0);
}

namespace {

// Returns the first map description with this id, or null.
ParamMapDesc* FindMapDesc(ParamBlockDesc2* desc, MapID id) {
    for (ParamMapDesc& m : desc->maps) {
        if (m.map_id == id) return &m;
    }
    return nullptr;
}

ParamMap2UserDlgProc* DeclaredProc(const ParamBlockDesc2* desc, MapID id) {
    const auto it = Reg().declared.find({desc, id});
    return it == Reg().declared.end() ? nullptr : it->second;
}

// Closes a map: with `messages`, its procedure hears WM_DESTROY and the rollout is removed through the
// interface; without, nothing of the plug-in is called but DeleteThis.
void CloseMap(ParamMap2* m, bool messages) {
    // The map leaves the registry first, so OpenMap no longer finds it while it closes, and it is
    // gone from the registry even if a later step throws.
    Reg().open.erase({m->desc_, m->id_});
    // The map's pick mode must not outlive it.
    if (PickModeCallback* cur = TheInterface().GetCurPickMode()) {
        for (const auto& p : m->picks_) {
            // The map's picks are deleted with it, so a pick mode that is one of them is cleared.
            if (p.get() == cur) TheInterface().ClearPickMode();
        }
    }
    // Keeps the first exception. Every step still runs and the map is deleted before that
    // exception is rethrown.
    std::exception_ptr error;
    const bool stillOpen = !m->rolloutGone_ && FindRollout(m->hwnd_) != nullptr;
    // The handler is removed before the procedure hears WM_DESTROY, so no later rollout message
    // calls Handle on this map, which is deleted below.
    if (stillOpen) RemoveRolloutHandler(m->hwnd_, m->token_);
    if (ParamMap2UserDlgProc* p = std::exchange(m->proc_, nullptr)) {
        if (messages) {
            try {
                p->DlgProc(m->Now(), m, m->hwnd_, WM_DESTROY, 0, 0);
            } catch (...) {
                error = std::current_exception();
            }
        }
        p->DeleteThis();
    }
    // The description gets back its declared procedure, or null when none was declared, so the
    // next OpenMaps does not reuse the procedure deleted above.
    if (ParamMapDesc* md = FindMapDesc(m->desc_, m->id_)) md->dlg_proc = DeclaredProc(m->desc_, m->id_);
    if (stillOpen) {
        try {
            // With messages and an interface, the rollout goes through DeleteRollupPage; otherwise
            // CloseRollout removes it without calling into the plug-in.
            if (messages && m->ip_ != nullptr) {
                m->ip_->DeleteRollupPage(m->hwnd_);
            } else {
                CloseRollout(m->hwnd_);
            }
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    delete m;
    if (error) std::rethrow_exception(error);
}

// The block of `obj` that `desc` describes.
ParamBlock2* BlockFor(ReferenceMaker* obj, ParamBlockDesc2* desc) {
    // Asks the object by block id first. If that fails or the block has another descriptor, the
    // object's references are scanned and the first block with this descriptor is taken.
    IParamBlock2* pb = obj->GetParamBlockByID(desc->ID);
    if (pb == nullptr || pb->GetDesc() != desc) {
        pb = nullptr;
        for (int i = 0; i < obj->NumRefs() && pb == nullptr; ++i) {
            auto* candidate = dynamic_cast<IParamBlock2*>(obj->GetReference(i));
            if (candidate != nullptr && candidate->GetDesc() == desc) pb = candidate;
        }
    }
    // Only a block of this host's ParamBlock2 type is accepted.
    auto* ours = dynamic_cast<ParamBlock2*>(pb);
    if (ours == nullptr) {
        throw RunTimeException(L"BeginEditParams: the object has no block \"" + NameText(desc->int_name) +
                               L"\" (id " + std::to_wstring(desc->ID) + L") of this host");
    }
    return ours;
}

// The map's dialog template must exist and hold every control the map binds.
void CheckControls(ParamBlockDesc2* desc, const ParamMapDesc& md) {
    HINSTANCE h = desc->cd != nullptr ? desc->cd->HInstance() : nullptr;
    // A negative template id is never looked up and fails as a missing template.
    const DialogTemplate* dlg = h != nullptr && md.dlg_template >= 0
                                    ? h->resources.FindDialog(static_cast<UINT>(md.dlg_template))
                                    : nullptr;
    if (dlg == nullptr) {
        throw RunTimeException(
            L"BeginEditParams: " +
            std::wstring(h == nullptr ? L"the class has no module for" : L"the module has no") +
            L" dialog template " + std::to_wstring(md.dlg_template) + L" (map " + std::to_wstring(md.map_id) +
            L" of block \"" + NameText(desc->int_name) + L"\")");
    }
    for (const ParamDef& def : desc->paramdefs) {
        if (!def.has_ui || def.map_id != md.map_id) continue;
        for (int cid : def.ctrl_IDs) {
            // Zero ids stand for absent controls and need no control in the template.
            if (cid == 0) continue;
            const bool found = std::any_of(dlg->controls.begin(), dlg->controls.end(),
                                           [cid](const DialogControl& c) { return c.id == cid; });
            if (!found) {
                throw RunTimeException(
                    L"BeginEditParams: dialog template " + std::to_wstring(md.dlg_template) + L" (map " +
                    std::to_wstring(md.map_id) + L" of block \"" + NameText(desc->int_name) +
                    L"\") has no control " + std::to_wstring(cid) + L" for parameter " +
                    std::to_wstring(def.ID) + L" \"" + NameText(def.int_name) + L"\"");
            }
        }
    }
}

// Sorted by map id. The sort is stable, so maps with equal ids keep their declaration order. The
// pointers point into desc->maps.
std::vector<const ParamMapDesc*> MapsInOrder(const ParamBlockDesc2* desc) {
    std::vector<const ParamMapDesc*> maps;
    for (const ParamMapDesc& m : desc->maps) maps.push_back(&m);
    std::stable_sort(maps.begin(), maps.end(), [](auto* a, auto* b) { return a->map_id < b->map_id; });
    return maps;
}

void OpenMaps(IObjParam* ip, ParamBlockDesc2* desc, ParamBlock2* pb, ReferenceMaker* obj) {
    for (const ParamMapDesc* md : MapsInOrder(desc)) {
        if (ParamMap2* m = OpenMap(desc, md->map_id)) {
            // The panel stays; it now shows this object's block.
            if (m->pb_ != pb) {
                m->pb_ = pb;
                if (m->proc_ != nullptr) m->proc_->SetThing(dynamic_cast<ReferenceTarget*>(obj));
            }
            m->Invalidate();
            continue;
        }
        const std::wstring title = LoadText(desc->cd, md->title);
        // The rollup page is added with the class module's dialog template and the map's title and
        // flags.
        HWND hwnd =
            ip->AddRollupPage(desc->cd != nullptr ? desc->cd->HInstance() : nullptr, md->dlg_template, NULL,
                              title.c_str(), 0, static_cast<DWORD>(md->rollup_flags), ROLLUP_CAT_STANDARD);
        auto* m = new ParamMap2(ip, desc, md->map_id, pb, hwnd);
        // Registered before the handler and WM_INITDIALOG, so OpenMap and GetParamMap already find
        // it during initialisation.
        Reg().open[{desc, md->map_id}] = m;
        SetRolloutMapId(hwnd, md->map_id);
        // The lambda routes every rollout message to Handle; CloseMap removes it with this token.
        m->token_ =
            AddRolloutHandler(hwnd, [m](UINT msg, WPARAM w, LPARAM l) { return m->Handle(msg, w, l); });
        for (const ParamDef& def : desc->paramdefs) {
            if (!def.has_ui || def.map_id != md->map_id) continue;
            for (int cid : def.ctrl_IDs) {
                Control* c = m->Ctl(cid);
                if (c == nullptr) continue;
                // Check buttons toggle on click.
                if (def.ctrl_type == TYPE_CHECKBUTTON) c->toggles = true;
                // A node list box's pick button shows its pick mode.
                if (def.ctrl_type == TYPE_NODELISTBOX && cid == def.ctrl_IDs[1]) c->toggles = true;
                // A parameter declared disabled starts with all its controls disabled.
                if (!def.enabled) c->enabled = false;
            }
        }
        // Values are shown before the procedure hears WM_INITDIALOG.
        m->Invalidate();
        // Takes the procedure currently in the map description, which SetUserDlgProc may have
        // replaced.
        m->proc_ = md->dlg_proc;
        if (m->proc_ != nullptr) m->proc_->DlgProc(m->Now(), m, hwnd, WM_INITDIALOG, 0, 0);
    }
}

}  // namespace

// ---- what blocks and descriptors tell the maps -----------------------------------------------------
void RefreshMaps(const IParamBlock2* pb, ParamID id, int tabIndex) {
    // Maps are collected first, so the registry is not iterated while maps refresh.
    std::vector<ParamMap2*> maps;
    for (const auto& [key, m] : Reg().open) {
        if (m->pb_ == pb) maps.push_back(m);
    }
    for (ParamMap2* m : maps) m->Invalidate(id, tabIndex);
}

void ForgetBlock(const IParamBlock2* pb) {
    for (const auto& [key, m] : Reg().open) {
        // The map stays open. Without a block it shows nothing and ignores control changes.
        if (m->pb_ == pb) m->pb_ = nullptr;
    }
}

void RememberDeclaredProcs(const ParamBlockDesc2* desc) {
    for (const ParamMapDesc& m : desc->maps) {
        // Only non-null procedures are recorded. A later call for the same map overwrites the
        // earlier entry.
        if (m.dlg_proc != nullptr) Reg().declared[{desc, m.map_id}] = m.dlg_proc;
    }
}

void ForgetDesc(const ParamBlockDesc2* desc) {
    Registry& reg = Reg();
    std::vector<ParamMap2*> maps;
    for (const auto& [key, m] : reg.open) {
        if (key.first == desc) maps.push_back(m);
    }
    for (ParamMap2* m : maps) {
        try {
            // Closed without messages. A failure is dropped because CloseMap has already removed
            // the map from the registry.
            CloseMap(m, false);
        } catch (...) {
            // Unloading goes on: the map is gone from the bookkeeping either way.
        }
    }
    for (auto it = reg.declared.begin(); it != reg.declared.end();) {
        // Removes every declared procedure of this descriptor, whatever its map id.
        it = it->first.first == desc ? reg.declared.erase(it) : std::next(it);
    }
    reg.invalidations.erase(desc);
}

// ---- runtime API -----------------------------------------------------------------------------------
std::vector<IParamMap2*> OpenParamMaps() {
    std::vector<IParamMap2*> out;
    // Maps come out in registry order: by descriptor address, then by map id.
    for (const auto& [key, m] : Reg().open) out.push_back(m);
    return out;
}

IParamMap2* FindParamMap(HWND rollout) {
    for (const auto& [key, m] : Reg().open) {
        if (m->hwnd_ == rollout) return m;
    }
    return nullptr;
}

int ParamMapRefreshCount(IParamMap2* map) {
    auto* m = dynamic_cast<ParamMap2*>(map);
    // Gives 0 for a map that is not this host's ParamMap2.
    return m != nullptr ? m->refreshes_ : 0;
}

int InvalidateUICount(const ParamBlockDesc2* desc) {
    const auto it = Reg().invalidations.find(desc);
    return it == Reg().invalidations.end() ? 0 : it->second;
}

void ResetParamMaps() {
    Registry& reg = Reg();
    // The loop ends even when CloseMap throws, because CloseMap erases the map from the registry
    // before any step that can fail.
    while (!reg.open.empty()) {
        try {
            CloseMap(reg.open.begin()->second, false);
        } catch (...) {
            // Resetting goes on: the map has left the bookkeeping.
        }
    }
    reg.invalidations.clear();
}

}  // namespace standin

// ---- ParamBlockDesc2 -------------------------------------------------------------------------------
void ParamBlockDesc2::SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc) {
    ParamMapDesc* md = standin::FindMapDesc(this, map);
    // An unknown map id throws, and nothing is changed.
    if (md == nullptr) {
        throw RunTimeException(L"ParamBlockDesc2::SetUserDlgProc: block \"" + NameText(int_name) +
                               L"\" has no map " + std::to_wstring(map));
    }
    md->dlg_proc = proc;
    // An open map swaps procedures at once. SetProc deletes the old procedure, and the new one
    // gets WM_INITDIALOG.
    if (standin::ParamMap2* m = standin::OpenMap(this, map)) m->SetProc(proc);
}

ParamMap2UserDlgProc* ParamBlockDesc2::GetUserDlgProc(MapID map) const {
    const ParamMapDesc* md = GetMap(map);
    return md != nullptr ? md->dlg_proc : nullptr;
}

IParamMap2* ParamBlockDesc2::GetParamMap(MapID map) const {
    return standin::OpenMap(this, map);
}

void ParamBlockDesc2::InvalidateUI() {
    // Counted even when no map is open. Open maps then refresh in map id order.
    ++standin::Reg().invalidations[this];
    for (const ParamMapDesc* md : standin::MapsInOrder(this)) {
        if (standin::ParamMap2* m = standin::OpenMap(this, md->map_id)) m->Invalidate();
    }
}

void ParamBlockDesc2::InvalidateUI(ParamID id, int tabIndex) {
    // As above, but only the given parameter is shown again.
    ++standin::Reg().invalidations[this];
    for (const ParamMapDesc* md : standin::MapsInOrder(this)) {
        if (standin::ParamMap2* m = standin::OpenMap(this, md->map_id)) m->Invalidate(id, tabIndex);
    }
}

// ---- ClassDesc2 ------------------------------------------------------------------------------------
void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) {
    (void)flags, (void)prev;
    if (ip == nullptr || obj == nullptr)
        throw RunTimeException(L"BeginEditParams: no interface or no object");
    // Everything is checked before the first rollout opens.
    std::vector<std::pair<ParamBlockDesc2*, standin::ParamBlock2*>> todo;
    // Blocks are found and templates checked for every auto-UI descriptor first, so a throw here
    // leaves no rollout opened by this call.
    for (ParamBlockDesc2* d : pbdescs_) {
        if (!(d->flags & P_AUTO_UI) || d->maps.empty()) continue;
        standin::ParamBlock2* pb = standin::BlockFor(obj, d);
        for (const ParamMapDesc& md : d->maps) standin::CheckControls(d, md);
        todo.emplace_back(d, pb);
    }
    for (const auto& [d, pb] : todo) standin::OpenMaps(ip, d, pb, obj);
}

void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {
    (void)ip, (void)obj, (void)flags, (void)next;
    // Keeps the first failure, goes on closing the remaining maps, and rethrows that failure at
    // the end.
    std::exception_ptr error;
    for (ParamBlockDesc2* d : pbdescs_) {
        if (!(d->flags & P_AUTO_UI)) continue;
        for (const ParamMapDesc* md : standin::MapsInOrder(d)) {
            standin::ParamMap2* m = standin::OpenMap(d, md->map_id);
            if (m == nullptr) continue;
            // Closed with messages: the procedure hears WM_DESTROY and the rollout is removed
            // through the interface.
            try {
                standin::CloseMap(m, true);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
    }
    if (error) std::rethrow_exception(error);
}

void ClassDesc2::InvalidateUI() {
    for (ParamBlockDesc2* d : pbdescs_) d->InvalidateUI();
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id, int tabIndex) {
    if (pbd == nullptr) return;
    // A negative id refreshes every parameter of the descriptor.
    if (id < 0) {
        pbd->InvalidateUI();
    } else {
        pbd->InvalidateUI(id, tabIndex);
    }
}

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, MapID map, ParamMap2UserDlgProc* proc) {
    // A null descriptor is ignored, as in GetParamMap below, which returns null for one.
    if (pbd != nullptr) pbd->SetUserDlgProc(map, proc);
}

IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2* pbd, MapID map) {
    return pbd != nullptr ? pbd->GetParamMap(map) : nullptr;
}
