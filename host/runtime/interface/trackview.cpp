/*
 * Implements the host's track-view tree. Each node keeps a list of items (name, class id,
 * node-or-controller flag and target), and item i is the node's reference i. AddItem inserts an
 * item and then binds its target through ReplaceReference, and RemoveItem clears the reference
 * before erasing the item, so the item list and the reference slots stay aligned. Messages
 * arriving from items are relayed to the node's registered notifies. A file-level counter tracks
 * living nodes, and a lazily built root is freed by ResetTrackView.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "runtime/interface/core_interface.h"
#include "runtime/interface/trackview_runtime.h"

using MaxSDK::Util::OutOfRangeException;
using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

// The constructor and destructor adjust this counter, so it counts nodes from CreateITrackViewNode
// and the host alike.
long nodesAlive = 0;
TrackViewNode* root = nullptr;

}  // namespace

TrackViewNode::TrackViewNode(bool hidden) : hidden_(hidden) {
    ++nodesAlive;
}

TrackViewNode::~TrackViewNode() {
    --nodesAlive;
}

// The index is validated once and returned as size_t, so callers index with the checked value. The
// message names the calling method and the item count.
std::size_t TrackViewNode::Check(int i, const wchar_t* call) const {
    if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) {
        throw OutOfRangeException(std::wstring(call) + L": item " + std::to_wstring(i) +
                                  L" is out of range (" + std::to_wstring(items_.size()) + L" items)");
    }
    return static_cast<std::size_t>(i);
}

void TrackViewNode::AddItem(ReferenceTarget* target, bool isNode, const MCHAR* name, Class_ID cid, int pos,
                            const wchar_t* call) {
    // pos may equal NumItems(), which appends, or TVNODE_APPEND. For example, with 3 items pos 3
    // inserts at the end and pos 4 throws.
    if (pos != TVNODE_APPEND && (pos < 0 || pos > NumItems())) {
        throw OutOfRangeException(std::wstring(call) + L": position " + std::to_wstring(pos) +
                                  L" is out of range (" + std::to_wstring(items_.size()) + L" items)");
    }
    const int at = pos == TVNODE_APPEND ? NumItems() : pos;
    // The item is inserted empty first, so slot `at` exists when ReplaceReference binds it. Items
    // after it shift down one place, and their reference indices shift with them.
    items_.insert(items_.begin() + at, Item{name ? name : L"", cid, isNode, nullptr});
    // On refusal, the inserted slot is erased, leaving the list as it was before the call.
    if (ReplaceReference(at, target) != REF_SUCCEED) {
        items_.erase(items_.begin() + at);
        throw RunTimeException(std::wstring(call) +
                               L": the node holds this node; adding it would close a loop");
    }
}

void TrackViewNode::AddNode(ITrackViewNode* node, const MCHAR* name, Class_ID cid, int pos) {
    // Only this class's nodes can be items, since IsNodeItem and GetNode cast targets back to
    // them.
    if (!dynamic_cast<TrackViewNode*>(node)) {
        throw RunTimeException(L"ITrackViewNode::AddNode: not a node made by CreateITrackViewNode");
    }
    AddItem(node, true, name, cid, pos, L"ITrackViewNode::AddNode");
}

void TrackViewNode::AddController(::Control* c, const MCHAR* name, Class_ID cid, int pos) {
    if (!c) throw RunTimeException(L"ITrackViewNode::AddController: no controller given");
    AddItem(c, false, name, cid, pos, L"ITrackViewNode::AddController");
}

// The first item with the class id is returned, or -1 if there is none.
int TrackViewNode::FindItem(Class_ID cid) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].cid == cid) return static_cast<int>(i);
    }
    return -1;
}

void TrackViewNode::RemoveItem(int i) {
    Check(i, L"ITrackViewNode::RemoveItem");
    // The slot is emptied first (freeing a child left without references), then taken out: removing a
    // slot that still held its target would leave the reference system's record of it behind.
    ReplaceReference(i, NULL, TRUE);
    items_.erase(items_.begin() + i);
}

// An unknown class id removes nothing.
void TrackViewNode::RemoveItem(Class_ID cid) {
    const int i = FindItem(cid);
    if (i >= 0) RemoveItem(i);
}

::Control* TrackViewNode::GetController(int i) {
    const Item& item = items_[Check(i, L"ITrackViewNode::GetController")];
    // An item whose target was deleted elsewhere holds nullptr and so answers nullptr here.
    return item.isNode ? nullptr : static_cast<::Control*>(item.target);
}

::Control* TrackViewNode::GetController(Class_ID cid) {
    // Lookup by class id returns the first controller item with that id and skips node items that
    // share it.
    for (const Item& item : items_) {
        if (!item.isNode && item.cid == cid) return static_cast<::Control*>(item.target);
    }
    return nullptr;
}

ITrackViewNode* TrackViewNode::GetNode(int i) {
    const Item& item = items_[Check(i, L"ITrackViewNode::GetNode")];
    return item.isNode ? static_cast<ITrackViewNode*>(item.target) : nullptr;
}

ITrackViewNode* TrackViewNode::GetNode(Class_ID cid) {
    for (const Item& item : items_) {
        if (item.isNode && item.cid == cid) return static_cast<ITrackViewNode*>(item.target);
    }
    return nullptr;
}

const MCHAR* TrackViewNode::GetName(int i) {
    return items_[Check(i, L"ITrackViewNode::GetName")].name.c_str();
}

void TrackViewNode::SetName(int i, const MCHAR* name) {
    items_[Check(i, L"ITrackViewNode::SetName")].name = name ? name : L"";
}

void TrackViewNode::RegisterTVNodeNotify(TVNodeNotify* notify) {
    // Null and already-registered notifies are ignored, so each notify is told at most once per
    // message.
    if (notify && std::find(notifies_.begin(), notifies_.end(), notify) == notifies_.end()) {
        notifies_.push_back(notify);
    }
}

void TrackViewNode::UnRegisterTVNodeNotify(TVNodeNotify* notify) {
    std::erase(notifies_, notify);
}

RefTargetHandle TrackViewNode::GetReference(int i) {
    // Unlike the Check-based accessors, an out-of-range index answers nullptr here rather than
    // throwing.
    return i >= 0 && i < NumItems() ? items_[static_cast<std::size_t>(i)].target : nullptr;
}

void TrackViewNode::SetReference(int i, RefTargetHandle rtarg) {
    // An out-of-range index is ignored without error.
    if (i >= 0 && i < NumItems()) items_[static_cast<std::size_t>(i)].target = rtarg;
}

RefResult TrackViewNode::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                          RefMessage message, BOOL propagate) {
    RefResult result = REF_SUCCEED;
    // A notify may unregister itself or others while being told.
    const std::vector<TVNodeNotify*> notifies = notifies_;
    for (TVNodeNotify* n : notifies) {
        if (std::find(notifies_.begin(), notifies_.end(), n) == notifies_.end()) continue;
        if (n->NotifyRefChanged(changeInt, hTarget, partID, message, propagate) == REF_STOP)
            result = REF_STOP;
    }
    return result;
}

void TrackViewNode::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = L"Track View Node";
}

Class_ID TrackViewNode::ItemClassID(int i) const {
    return items_[Check(i, L"ItemClassID")].cid;
}

bool TrackViewNode::IsNodeItem(int i) const {
    return items_[Check(i, L"IsNodeItem")].isNode;
}

TrackViewNode* TrackViewRoot() {
    if (!root) {
        // The root and its global-tracks child are built together on first use, so the root always
        // starts with that one item.
        root = new TrackViewNode(false);
        root->AddNode(new TrackViewNode(false), L"Global Tracks", kGlobalTracksClassID);
    }
    return root;
}

long TrackViewNodesAlive() {
    return nodesAlive;
}

void ResetTrackView() {
    if (!root) return;
    // root is cleared before DeleteMe, so the next TrackViewRoot() builds a fresh tree.
    TrackViewNode* old = std::exchange(root, nullptr);
    old->DeleteMe();
}

// ---- CoreInterfaceImpl's track view ---------------------------------------------------------------
ITrackViewNode* CoreInterfaceImpl::GetTrackViewRootNode() {
    return TrackViewRoot();
}

}  // namespace standin

ITrackViewNode* CreateITrackViewNode(BOOL hidden) {
    // BOOL is turned into bool by comparing with FALSE, so any nonzero value means hidden.
    return new standin::TrackViewNode(hidden != FALSE);
}
