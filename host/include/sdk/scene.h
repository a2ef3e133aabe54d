// Scene nodes.
//
// A node places an object in the scene: it references its object (the base object, or the derived object
// that carries its modifier stack) and has a transform. The object transform is the node transform with
// the node's object offset applied first: p_world = p_object * offset * nodeTM.
#pragma once

#include "containers.h"
#include "geom.h"
#include "object.h"
#include "reference.h"

class INode;
typedef Tab<INode*> INodeTab;

// ---- controllers -----------------------------------------------------------------------------------
// How GetValue and SetValue treat `val`: CTRL_ABSOLUTE replaces it; CTRL_RELATIVE combines the
// controller's value with it (for a transform controller: its transform applied before the matrix in
// `val`, the parent's).
enum GetSetMethod { CTRL_ABSOLUTE = 0, CTRL_RELATIVE = 1 };

// An animation controller: the source of an animated value. Its dependents hear REFMSG_CHANGE whenever
// its value changes, and REFMSG_MOUSE_CYCLE_COMPLETED when an interactive change (a drag) ends.
class Control : public ReferenceTarget {
  public:
    // `val` points at the value's type (a Matrix3 for a transform controller); `valid` is narrowed to the
    // span over which the value holds.
    virtual void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    // Ends an interactive change: tells the dependents REFMSG_MOUSE_CYCLE_COMPLETED.
    virtual void MouseCycleCompleted(TimeValue t);
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
};

// What a node shows when its vertex-colour display is on (INode::SetVertexColorType).
enum VertexColorType {
    nvct_color = 0,  // the mesh's vertex colours (map channel 0)
};

class INode : public ReferenceTarget {
  public:
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    bool AutoDelete() const override { return false; }  // the scene keeps its nodes

    virtual const MCHAR* GetName() = 0;
    virtual void SetName(const MCHAR* s) = 0;

    // Transforms at time t; `valid` (when given) is narrowed to the span over which they hold.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = NULL) = 0;
    virtual void SetNodeTM(TimeValue t, Matrix3& tm) = 0;
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = NULL) = 0;
    virtual Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = NULL) = 0;
    virtual Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = NULL) = 0;
    virtual void SetObjOffsetPos(Point3 p) = 0;
    virtual Point3 GetObjOffsetPos() = 0;
    virtual void SetObjOffsetScale(Point3 s) = 0;
    virtual Point3 GetObjOffsetScale() = 0;
    // The controller of the node's transform relative to its parent; the node owns it.
    virtual Control* GetTMController() = 0;

    // The object after the node's modifiers, at time t. Hidden nodes are evaluated when evalHidden.
    virtual const ObjectState& EvalWorldState(TimeValue time, BOOL evalHidden = TRUE) = 0;
    // The node's object reference: the base object, or the derived object holding its modifiers.
    virtual Object* GetObjectRef() = 0;
    virtual void SetObjectRef(Object* o) = 0;

    // Hierarchy.
    virtual INode* GetParentNode() = 0;
    virtual int NumberOfChildren() = 0;
    virtual INode* GetChildNode(int i) = 0;
    virtual void AttachChild(INode* node, int keepTM = 1) = 0;
    virtual void Detach(TimeValue t, int keepTM = 1) = 0;
    virtual int IsRootNode() = 0;

    // Display state.
    virtual DWORD GetWireColor() = 0;
    virtual void SetWireColor(DWORD newcol) = 0;
    virtual int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) = 0;
    virtual void Hide(BOOL onOff) = 0;
    virtual int IsFrozen() = 0;
    virtual void Freeze(BOOL onOff) = 0;
    virtual int Selected() = 0;
    // Vertex-colour display: whether the node is drawn with its mesh's vertex colours instead of its wire
    // colour, which colours (a VertexColorType), and whether they are lit like the wire colour (shaded) or
    // shown as they are. Off, nvct_color and unshaded until set.
    virtual void SetCVertMode(int onOff) = 0;
    virtual int GetCVertMode() = 0;
    virtual void SetVertexColorType(int nvct) = 0;
    virtual int GetVertexColorType() = 0;
    virtual void SetShadeCVerts(int onOff) = 0;
    virtual int GetShadeCVerts() = 0;

    // A handle unique in the scene for the node's life.
    virtual ULONG GetHandle() = 0;
};
