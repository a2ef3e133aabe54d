// The track-view tree of the stand-in host (the SDK face is sdk/trackview.h).
//
// The root holds one item, the global-tracks node ("Global Tracks", key kGlobalTracksClassID); plug-ins
// add below it. The tree belongs to the host thread.
//
// Ownership. A node's items are its references: item i is reference i, so the reference system keeps
// the dependents in step and frees a child node when its item goes and nothing else references it. A
// controller is never freed by the tree (nodes' controllers belong to their nodes). An item whose target
// is deleted elsewhere stays, empty (GetNode / GetController answer NULL), until removed.
//
// Messages. A node hands every message it hears from an item to its notifies, in registration order (a
// notify unregistered meanwhile is skipped), and answers REF_STOP when one of them did, else
// REF_SUCCEED; the message then goes up to the nodes above as the reference system passes it on.
#pragma once

#include <string>
#include <vector>

#include "sdk/scene.h"
#include "sdk/trackview.h"

namespace standin {

inline constexpr Class_ID kGlobalTracksClassID(0xB27E9F2A, 0x73FAD370);

class TrackViewNode : public ITrackViewNode {
  public:
    explicit TrackViewNode(bool hidden);
    ~TrackViewNode() override;

    // ---- ITrackViewNode
    void AddNode(ITrackViewNode* node, const MCHAR* name, Class_ID cid, int pos = TVNODE_APPEND) override;
    void AddController(::Control* c, const MCHAR* name, Class_ID cid, int pos = TVNODE_APPEND) override;
    int FindItem(Class_ID cid) override;
    void RemoveItem(int i) override;
    void RemoveItem(Class_ID cid) override;
    ::Control* GetController(int i) override;
    ::Control* GetController(Class_ID cid) override;
    ITrackViewNode* GetNode(int i) override;
    ITrackViewNode* GetNode(Class_ID cid) override;
    int NumItems() override { return static_cast<int>(items_.size()); }
    const MCHAR* GetName(int i) override;
    void SetName(int i, const MCHAR* name) override;
    void RegisterTVNodeNotify(TVNodeNotify* notify) override;
    void UnRegisterTVNodeNotify(TVNodeNotify* notify) override;
    void HideChildren(BOOL chide) override { childrenHidden_ = chide != FALSE; }

    // ---- references: the items
    int NumRefs() override { return NumItems(); }
    RefTargetHandle GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    void GetClassName(MSTR& s, bool localized = true) const override;

    // ---- the runtime's own
    bool Hidden() const { return hidden_; }
    bool ChildrenHidden() const { return childrenHidden_; }
    // Throws MaxSDK::Util::OutOfRangeException outside 0 to NumItems() - 1.
    Class_ID ItemClassID(int i) const;
    bool IsNodeItem(int i) const;
    const std::vector<TVNodeNotify*>& Notifies() const { return notifies_; }

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

  private:
    struct Item {
        std::wstring name;
        Class_ID cid;
        bool isNode = false;
        ReferenceTarget* target = nullptr;
    };
    std::size_t Check(int i, const wchar_t* call) const;
    void AddItem(ReferenceTarget* target, bool isNode, const MCHAR* name, Class_ID cid, int pos,
                 const wchar_t* call);

    std::vector<Item> items_;
    std::vector<TVNodeNotify*> notifies_;
    bool hidden_ = false;
    bool childrenHidden_ = false;
};

// The root (Interface::GetTrackViewRootNode), made on first use.
TrackViewNode* TrackViewRoot();
// Track-view nodes alive in the process, the root's tree included (made by CreateITrackViewNode or by
// the host, not yet freed).
long TrackViewNodesAlive();
// Frees the tree; the next TrackViewRoot() makes a fresh root with its global-tracks node.
void ResetTrackView();

}  // namespace standin
