// The track-view tree: the host's outline of everything animatable, in which plug-ins may keep nodes of
// their own.
//
// A track-view node holds an ordered list of items. Each item has a name and a class id (its key) and is
// either a child node or a controller. The items are the node's references, so a node hears its
// controllers' and child nodes' reference messages; it hands every message it hears on to the notifies
// registered on it (TVNodeNotify), and the message then travels up to the nodes above. Removing a child
// node's item deletes the child (with its own items) unless something else references it; a controller
// lives on.
//
// The host's root (Interface::GetTrackViewRootNode) holds the global-tracks node, key
// (0xB27E9F2A, 0x73FAD370).
#pragma once

#include "containers.h"
#include "geom.h"
#include "reference.h"

class Control;

// Position argument of AddNode and AddController: after the last item.
constexpr int TVNODE_APPEND = -1;

// Told of the reference messages a track-view node hears from its items.
class TVNodeNotify : public MaxHeapOperators {
  public:
    virtual ~TVNodeNotify() = default;
    // hTarget is the item's controller or node that sent the message. REF_STOP ends its travel.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message, BOOL propagate) = 0;
};

// Positions run from 0 to NumItems(); TVNODE_APPEND appends. An index or position outside that range
// throws MaxSDK::Util::OutOfRangeException. Names are copied (NULL is taken as "").
class ITrackViewNode : public ReferenceTarget {
  public:
    // Adds `node` (made by CreateITrackViewNode) as an item. Throws MaxSDK::Util::RunTimeException for a
    // NULL node, one the host did not make, or one that holds this node (directly or below).
    virtual void AddNode(ITrackViewNode* node, const MCHAR* name, Class_ID cid, int pos = TVNODE_APPEND) = 0;
    // Adds a controller item. Throws MaxSDK::Util::RunTimeException for a NULL controller.
    virtual void AddController(Control* c, const MCHAR* name, Class_ID cid, int pos = TVNODE_APPEND) = 0;
    // The index of the first item with this key, -1 when none.
    virtual int FindItem(Class_ID cid) = 0;
    virtual void RemoveItem(int i) = 0;
    // Removes the first item with this key; nothing when none.
    virtual void RemoveItem(Class_ID cid) = 0;
    // Item i's controller; NULL for a node item (or a controller since deleted).
    virtual Control* GetController(int i) = 0;
    // The controller of the first controller item with this key; NULL when none.
    virtual Control* GetController(Class_ID cid) = 0;
    // Item i's node; NULL for a controller item (or a node since deleted).
    virtual ITrackViewNode* GetNode(int i) = 0;
    // The node of the first node item with this key; NULL when none.
    virtual ITrackViewNode* GetNode(Class_ID cid) = 0;
    virtual int NumItems() = 0;
    virtual const MCHAR* GetName(int i) = 0;
    virtual void SetName(int i, const MCHAR* name) = 0;
    // Registering a notify twice keeps one registration; unregistering one not registered does nothing.
    virtual void RegisterTVNodeNotify(TVNodeNotify* notify) = 0;
    virtual void UnRegisterTVNodeNotify(TVNodeNotify* notify) = 0;
    // Hides the node's items from the track view's display.
    virtual void HideChildren(BOOL chide) = 0;
};

// A new node, not yet in the tree; `hidden` keeps it out of the track view's display. It belongs to the
// tree once added (until then, to the caller, who frees it with DeleteMe).
ITrackViewNode* CreateITrackViewNode(BOOL hidden = FALSE);
