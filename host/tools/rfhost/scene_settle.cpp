/*
 * Evaluates a list of nodes in rounds until a round passes in which none of them notifies a
 * change, up to kMaxSettleRounds rounds. A ChangeWatch holds a reference to each node while
 * SettleNodes runs, so the changes the nodes send to their dependents reach its NotifyRefChanged
 * and set its flag. SettleNodes clears that flag before each round and reads it after the round.
 */
#include "scene_settle.h"

namespace rfhost {

namespace {

// Hears the changes the nodes pass on to their dependents while it lives.
class ChangeWatch : public ReferenceMaker {
  public:
    // Every slot starts out null, so each index from 0 to nodes.size() - 1 exists when
    // ReplaceReference stores node i there through SetReference.
    explicit ChangeWatch(const std::vector<standin::Node*>& nodes) : targets_(nodes.size(), nullptr) {
        for (std::size_t i = 0; i < nodes.size(); ++i) ReplaceReference(static_cast<int>(i), nodes[i]);
    }
    // Drops every reference before targets_ is destroyed, so the nodes stop notifying this watcher
    // once it is gone.
    ~ChangeWatch() override { DeleteAllRefsFromMe(); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    int NumRefs() override { return static_cast<int>(targets_.size()); }
    RefTargetHandle GetReference(int i) override {
        return i >= 0 && i < NumRefs() ? targets_[static_cast<std::size_t>(i)] : nullptr;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL) override {
        if (message == REFMSG_CHANGE) heard = true;
        return REF_SUCCEED;
    }

    bool heard = false;

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i >= 0 && i < NumRefs()) targets_[static_cast<std::size_t>(i)] = rtarg;
    }

  private:
    std::vector<RefTargetHandle> targets_;
};

}  // namespace

int SettleNodes(const std::vector<standin::Node*>& nodes,
                const std::function<void(standin::Node*)>& evaluate) {
    if (nodes.empty()) return 0;
    ChangeWatch watch(nodes);
    int rounds = 0;
    // Example: if round 1 hears a change and round 2 hears none, the loop stops and returns 2; if
    // a change is heard in every round, it stops at 3.
    do {
        watch.heard = false;
        for (standin::Node* node : nodes) evaluate(node);
        ++rounds;
    } while (watch.heard && rounds < kMaxSettleRounds);
    return rounds;
}

}  // namespace rfhost
