// The host's parameter block (IParamBlock2): its stored state and the calls the runtime's other files
// (undo records, stored values, parameter maps) make on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/paramblock/param_types.h"
#include "runtime/paramblock/param_values.h"
#include "sdk/paramblock.h"

namespace standin {

inline constexpr int kMaxTableCount = 1 << 24;

// Where an Entry keeps a type's values: every reference kind is a reference of the block.
enum class Kind { Float, Int, Point, Ref, None };
Kind KindOf(int type);

// ---- stored state ----------------------------------------------------------------------------------
struct Entry {
    float f = 0.0f;
    int i = 0;
    Point3 p;
    ReferenceTarget* r = nullptr;
};
struct Key {
    TimeValue t = 0;
    Entry v;
};
struct ParamState {
    std::vector<Entry> entries;
    std::vector<Key> keys;  // by time, one per time
};

// ---- the block -------------------------------------------------------------------------------------
class ParamBlock2 final : public IParamBlock2 {
  public:
    ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
    ~ParamBlock2() override;

    // ---- IParamBlock2
    BlockID ID() override { return desc_->ID; }
    ParamBlockDesc2* GetDesc() override { return desc_; }
    ReferenceMaker* GetOwner() override;
    int NumParams() override { return desc_->Count(); }
    ParamID IndextoID(int i) override { return desc_->IndextoID(i); }
    int IDtoIndex(ParamID id) override { return desc_->IDtoIndex(id); }
    ParamType2 GetParameterType(ParamID id) override { return Def(Index(id, "GetParameterType")).type; }
    MSTR GetLocalName(ParamID id, int tabIndex = -1) override;

    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& ivalid, int tabIndex = 0) override;
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& ivalid, int tabIndex = 0) override;

    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) override;
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) override;
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) override;
    BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) override;
    BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0) override;
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0) override;

    int Count(ParamID id) override { return static_cast<int>(params_[Table(id, "Count")].entries.size()); }
    void ZeroCount(ParamID id) override { SetCount(id, 0); }
    void SetCount(ParamID id, int n) override;
    int Delete(ParamID id, int start, int num) override;
    int Append(ParamID id, int num, INode** el, int allocExtra = 0) override;
    int Insert(ParamID id, int start, int num, INode** el) override;
    int Append(ParamID id, int num, float* el, int allocExtra = 0) override;
    int Append(ParamID id, int num, int* el, int allocExtra = 0) override;

    BOOL IsAnimated(ParamID id) override {
        return params_[Index(id, "IsAnimated")].keys.empty() ? FALSE : TRUE;
    }
    int NumKeys(ParamID id) override { return static_cast<int>(params_[Index(id, "NumKeys")].keys.size()); }
    ParamID LastNotifyParamID() override { return lastId_; }
    ParamID LastNotifyParamID(int& tabIndex) override {
        tabIndex = lastTab_;
        return lastId_;
    }

    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) override;

    // ---- references: every node, texture-map and reference-target entry, in declaration order
    int NumRefs() override;
    RefTargetHandle GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"ParamBlock2";
    }

    // ---- runtime
    // The parameter's index; an unknown id throws RunTimeException naming `call`.
    int Index(ParamID id, const char* call) const;
    const ParamDef& Def(int pi) const { return desc_->paramdefs[static_cast<std::size_t>(pi)]; }
    std::uint64_t Serial() const { return serial_; }
    ParamState Snapshot(int pi) const { return params_[static_cast<std::size_t>(pi)]; }

    // Undo and redo: the parameter as it was, dependents told (PART_TOPO when a table's count changes).
    void Restore(int pi, const ParamState& s) {
        const bool recount = params_[static_cast<std::size_t>(pi)].entries.size() != s.entries.size();
        ApplyState(pi, s);
        Changed(pi, -1, recount ? PART_TOPO : PART_ALL);
    }

    std::wstring Who(int pi) const;

    ParamValue Stored(int pi) const;
    void SetStored(int pi, const ParamValue& v);

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

  private:
    ParamState DefaultState(int pi) const;
    bool RefSlot(int i, int& pi, int& e) const;
    int RefIndex(int pi, int e) const;
    bool ClosesLoop(ReferenceTarget* t) { return t != nullptr && (t == this || t->DependsOn(this)); }

    // A typed read or write asks for `w`; kRefTarg stands for every reference kind.
    void Require(int pi, StoredKind w, const char* call) const;
    int Table(ParamID id, const char* call) const;
    int EntryIndex(int pi, int tabIndex) const;

    Entry Get(ParamID id, TimeValue t, Interval& valid, int tabIndex, StoredKind w);
    BOOL Set(ParamID id, TimeValue t, Entry v, int tabIndex, StoredKind w);
    static void SetKey(ParamState& s, Kind k, TimeValue t, const Entry& v);
    static void MoveKeys(ParamState& s, Kind k, TimeValue t, const Entry& v);

    // Puts an undo record of the parameter while theHold is holding.
    void Hold(int pi);
    // Tells the dependents (REFMSG_CHANGE with `part`: PART_TOPO for a table whose count changed) and
    // the open parameter maps.
    void Changed(int pi, int tabIndex, PartID part = PART_ALL);
    void TabChanged(int pi, tab_changes code, int tabIndex, int count);
    void DropRefs(int pi, int start, int num);
    int InsertNodes(int pi, int start, int num, INode** el, tab_changes code);
    template <class T>
    int AppendValues(ParamID id, int num, const T* el, StoredKind w);
    // Entries that referenced a deleted target become empty; tables keep their length.
    void EmptyEntriesOf(ReferenceTarget* target);
    // Puts the parameter in state `s`, references included (no message).
    void ApplyState(int pi, const ParamState& s);

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    std::vector<ParamState> params_;  // in declaration order
    ParamID lastId_ = -1;
    int lastTab_ = -1;
    std::uint64_t serial_ = 0;
};

// The block behind `pb`; throws RunTimeException naming `call` for a block not made by this host.
ParamBlock2* Ours(IParamBlock2* pb, const wchar_t* call);

// Whether `pb` is still the block that got `serial` (a freed block's address may be reused).
bool IsLive(const ParamBlock2* pb, std::uint64_t serial);

}  // namespace standin
