// Undo records of parameter blocks.
#include "runtime/paramblock/param_block.h"

#include "runtime/paramblock/target_keeper.h"
#include "sdk/interface.h"

namespace standin {

namespace {

// One parameter as it was before a change; undo captures the state it replaces for redo.
class ParamRestore : public RestoreObj {
  public:
    ParamRestore(ParamBlock2* pb, int pi) : pb_(pb), serial_(pb->Serial()), pi_(pi), undo_(pb->Snapshot(pi)) {
        KeepAll(undo_);
    }
    void Restore(int isUndo) override {
        if (!IsLive(pb_, serial_)) return;
        if (isUndo) {
            redo_ = pb_->Snapshot(pi_);
            KeepAll(redo_);
            haveRedo_ = true;
        }
        pb_->Restore(pi_, undo_);
    }
    void Redo() override {
        if (haveRedo_ && IsLive(pb_, serial_)) pb_->Restore(pi_, redo_);
    }
    MSTR Description() override { return MSTR(L"Parameter Change"); }

  private:
    void KeepAll(const ParamState& s) {
        for (const Entry& e : s.entries) keeper_.Keep(e.r);
    }

    ParamBlock2* pb_;
    std::uint64_t serial_;
    int pi_;
    ParamState undo_, redo_;
    bool haveRedo_ = false;
    TargetKeeper keeper_;
};

}  // namespace

void ParamBlock2::Hold(int pi) {
    if (theHold.Holding()) theHold.Put(new ParamRestore(this, pi));
}

}  // namespace standin
