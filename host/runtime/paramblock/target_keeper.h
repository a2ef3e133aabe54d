// Keeping auto-deleting targets alive across changes that may be undone.
#pragma once

#include <algorithm>
#include <vector>

#include "sdk/reference.h"

namespace standin {

// Holds references to auto-deleting targets (texture maps and the like) so that they outlive a change
// that may be undone; when it goes, those left unreferenced are deleted the host's way. Nodes are not
// held: the scene keeps them.
class TargetKeeper final : public ReferenceMaker {
  public:
    TargetKeeper() = default;
    void Keep(ReferenceTarget* t) {
        if (t == nullptr || !t->AutoDelete()) return;
        if (std::find(refs_.begin(), refs_.end(), t) != refs_.end()) return;
        refs_.push_back(nullptr);
        if (ReplaceReference(NumRefs() - 1, t, FALSE) != REF_SUCCEED) refs_.pop_back();
    }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs_[i] : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_DONTCARE;
    }

  protected:
    void SetReference(int i, RefTargetHandle t) override {
        if (i >= 0 && i < NumRefs()) refs_[i] = t;
    }

  private:
    std::vector<ReferenceTarget*> refs_;
};

}  // namespace standin
