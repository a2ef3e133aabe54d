// The scene: nodes, their tree and transforms, node deletion with undo, and the class directory.
//
// Nodes. A node references its object (reference 0) and has a transform relative to its parent, which its
// transform controller (NodeTMController, GetTMController) presents: a constant one, or one keyed over time
// (SetTransformKeys, transform_keys.h). GetNodeTM answers the world transform, narrowing the validity it is
// given by the keys of the node and of the nodes above it; SetNodeTM takes one. Moving a node (or its
// object offset, or a node above it) or changing its keys tells the node's dependents REFMSG_CHANGE with
// PART_TM, so objects listing the node rebuild. A change from the node's object travels on to the node's
// dependents unchanged.
//
// Evaluation. EvalWorldState(t) asks the node's object reference for its state (obj->Eval(t)) and keeps
// the answer in the node, so the reference it returns stays valid until the next evaluation of that node.
// The object reference is the base object or, once modifier stacks exist, the derived object carrying
// them: the node does not care which.
//
// Ownership. The scene owns its nodes (nodes never delete themselves when unreferenced). A node deleted
// while theHold is holding is kept by its undo record, with its object, until the record goes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "runtime/objects/derived_object.h"
#include "runtime/scene/transform_keys.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/scene.h"

namespace standin {

class Scene;
class Node;

// A node's transform controller: its value is the node's transform relative to its parent. Setting it
// moves the node (undoably); whenever that transform or the node's keys are set — SetNodeTM, SetValue,
// SetTransformKeys, their undo and redo — its dependents hear REFMSG_CHANGE with PART_TM, before the node's
// own dependents. A move of a node above leaves it unchanged and silent. The node owns it: it is never
// deleted through references.
class NodeTMController : public ::Control {
  public:
    explicit NodeTMController(Node* node) : node_(node) {}
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    void GetClassName(MSTR& s, bool localized = true) const override;
    bool AutoDelete() const override { return false; }
    void DeleteThis() override {}  // goes with its node

    // val is a Matrix3*. CTRL_ABSOLUTE: the transform relative to the parent at t; CTRL_RELATIVE: that
    // transform followed by the matrix given. `valid` is narrowed by the node's keys (a constant transform
    // leaves it as it is).
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // CTRL_ABSOLUTE only (val a Matrix3*, the new transform relative to the parent); a relative set
    // throws UnsupportedHostCall, a set on the root's controller or on a keyed node's
    // MaxSDK::Util::RunTimeException.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    Node* GetNode() const { return node_; }

  private:
    Node* node_;
};

class Node : public INode {
  public:
    ~Node() override;

    // ---- INode
    const MCHAR* GetName() override { return name_.c_str(); }
    // Tells the dependents REFMSG_NODE_NAMECHANGE.
    void SetName(const MCHAR* s) override;

    // GetNodeTM narrows `valid` by the keys of this node and the nodes above it. SetNodeTM sets the world
    // transform at every time (t is ignored) and is undoable; on a keyed node it throws
    // MaxSDK::Util::RunTimeException (set its keys instead).
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = NULL) override;
    void SetNodeTM(TimeValue t, Matrix3& tm) override;
    // The object offset (scale first, then position) followed by the node transform.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = NULL) override;
    // No space warps: both equal GetObjectTM.
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = NULL) override;
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = NULL) override;
    void SetObjOffsetPos(Point3 p) override;
    Point3 GetObjOffsetPos() override { return offsetPos_; }
    void SetObjOffsetScale(Point3 s) override;
    Point3 GetObjOffsetScale() override { return offsetScale_; }
    Control* GetTMController() override { return &tmController_; }

    // A node without an object answers a state whose obj is NULL. A hidden node asked with evalHidden
    // FALSE is not evaluated: it answers its last state.
    const ObjectState& EvalWorldState(TimeValue time, BOOL evalHidden = TRUE) override;
    Object* GetObjectRef() override { return obj_; }
    // Throws MaxSDK::Util::RunTimeException (changing nothing) when the object depends on this node (it
    // lists the node, directly or through other objects): that reference would close a loop.
    void SetObjectRef(Object* o) override;

    // The root's parent is NULL. GetChildNode answers NULL outside 0 to NumberOfChildren() - 1.
    INode* GetParentNode() override { return parent_; }
    int NumberOfChildren() override { return static_cast<int>(children_.size()); }
    INode* GetChildNode(int i) override;
    // Makes `node` (a node of this scene) the last child of this one. With keepTM its world transform
    // stays, else its transform relative to its parent does. Throws MaxSDK::Util::RunTimeException when
    // `node` is this node, an ancestor of it, the root, or not in the scene.
    void AttachChild(INode* node, int keepTM = 1) override;
    // Makes this node a child of the root.
    void Detach(TimeValue t, int keepTM = 1) override;
    int IsRootNode() override { return parent_ == nullptr ? TRUE : FALSE; }

    DWORD GetWireColor() override { return wireColor_; }
    // Recorded (see WireColorCalls); changes no evaluation, so it sends no message.
    void SetWireColor(DWORD newcol) override;
    int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) override;
    void Hide(BOOL onOff) override { hidden_ = onOff != FALSE; }
    int IsFrozen() override { return frozen_ ? TRUE : FALSE; }
    void Freeze(BOOL onOff) override { frozen_ = onOff != FALSE; }
    int Selected() override { return selected_ ? TRUE : FALSE; }
    // Vertex-colour display (recorded, see DisplayCalls). Like the wire colour it changes no evaluation, so
    // it sends no message: the next redraw or picture shows it. The modes keep TRUE or FALSE, the type the
    // value given (pictures show vertex colours for nvct_color alone).
    void SetCVertMode(int onOff) override;
    int GetCVertMode() override { return cvertMode_ ? TRUE : FALSE; }
    void SetVertexColorType(int nvct) override;
    int GetVertexColorType() override { return vertexColorType_; }
    void SetShadeCVerts(int onOff) override;
    int GetShadeCVerts() override { return shadeCVerts_ ? TRUE : FALSE; }
    ULONG GetHandle() override { return handle_; }

    // ---- references: 0 is the object
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? obj_ : NULL; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    void GetClassName(MSTR& s, bool localized = true) const override;

    // ---- the runtime's own
    void Select(bool on) { selected_ = on; }
    // Every SetWireColor call, in order.
    const std::vector<DWORD>& WireColorCalls() const { return wireColorCalls_; }
    // The vertex-colour display calls, in order: the newest kDisplayCallLimit (a modifier may make them at
    // every evaluation).
    enum class DisplaySetting { kCVertMode, kVertexColorType, kShadeCVerts };
    struct DisplayCall {
        DisplaySetting setting;
        int value;  // as passed
        friend bool operator==(const DisplayCall&, const DisplayCall&) = default;
    };
    static constexpr std::size_t kDisplayCallLimit = 256;
    const std::deque<DisplayCall>& DisplayCalls() const { return displayCalls_; }
    // Whether the node is in the scene's tree (false while a deletion is held for undo).
    bool InScene() const { return inScene_; }
    // The constant transform relative to the parent (what the node has while it has no keys).
    const Matrix3& LocalTM() const { return local_; }
    // Replaces the node's transform keys; none makes its transform constant again (LocalTM). While it has
    // keys, they alone give its transform relative to its parent, whichever parent it has. Undoable; tells
    // the dependents as a move does. Throws std::invalid_argument (changing nothing) for keys that fail
    // CheckTransformKeys.
    void SetTransformKeys(std::vector<TransformKey> keys);
    const std::vector<TransformKey>& TransformKeys() const { return keys_; }
    // The transform relative to the parent at t, narrowing `valid` by the keys.
    Matrix3 LocalTMAt(TimeValue t, Interval* valid = NULL) const;
    // How many times EvalWorldState evaluated the object.
    long EvalCount() const { return evalCount_; }

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

  private:
    friend class Scene;
    friend class NodeRestore;
    friend class TMRestore;
    friend class KeysRestore;
    friend class NodeTMController;
    Node(ULONG handle, std::wstring name);

    // Sets the transform relative to the parent, recording it for undo, and tells the moved subtree.
    void SetLocalTM(const Matrix3& local);
    // Sets the keys without recording them, and tells the moved subtree.
    void PutKeys(std::vector<TransformKey> keys);
    // Tells this node's dependents and those of every node below it that their transforms changed.
    void NotifyMoved();
    void RecordDisplayCall(DisplaySetting setting, int value);
    void LinkUnder(Node* parent, int index);  // index -1: last
    void Unlink();
    bool IsAncestorOf(const Node* n) const;

    std::wstring name_;
    ULONG handle_ = 0;
    Matrix3 local_;
    std::vector<TransformKey> keys_;  // when any, they give the transform instead of local_
    Point3 offsetPos_;
    Point3 offsetScale_{1.0f, 1.0f, 1.0f};
    Object* obj_ = nullptr;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    ObjectState state_;
    long evalCount_ = 0;
    DWORD wireColor_ = 0x00808080;
    std::vector<DWORD> wireColorCalls_;
    bool cvertMode_ = false, shadeCVerts_ = false;
    int vertexColorType_ = nvct_color;
    std::deque<DisplayCall> displayCalls_;
    bool hidden_ = false, frozen_ = false, selected_ = false;
    bool inScene_ = false;
    // Last: destroyed first, while the node is still whole.
    NodeTMController tmController_{this};
};

class Scene {
  public:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Node* Root() { return root_; }

    // A new node under the root, named exactly `name` (names need not be unique), with the identity
    // transform, referencing `obj` (which may be NULL).
    Node* CreateNode(Object* obj, const MCHAR* name);

    // Deletes a node of the scene: its children move to the root (keeping their world transforms), its
    // dependents are told REFMSG_TARGET_DELETED (parameter blocks empty their entries), and it drops its
    // object reference. While theHold is holding the deletion is undoable: the node and its object are
    // kept by the undo record, and undo puts the node back (same parent, children, place and object).
    // Otherwise the node is freed at once. Throws MaxSDK::Util::RunTimeException for NULL, the root or a
    // node not in the scene.
    void DeleteNode(INode* node);

    // The first node so named, in the order of Nodes(); NULL when none.
    Node* FindByName(const MCHAR* name) const;
    // The node with this handle in the scene (the root's is 0); NULL when none.
    Node* FindByHandle(ULONG handle) const;
    // Every node but the root, depth first, parents before children, children in order.
    std::vector<Node*> Nodes() const;

    // Frees every node and starts an empty scene (handles start again). Undo records of this scene stop
    // acting (they only free what they own).
    void Reset();

    // Changes with every Reset: undo records tell a scene they no longer belong to.
    unsigned Generation() const { return generation_; }

  private:
    friend class NodeRestore;
    friend Scene& TheScene();
    Scene();
    ~Scene();
    // Moves the node's children to the root, tells its dependents REFMSG_TARGET_DELETED and takes it out
    // of the tree; its object stays.
    void RemoveFromTree(Node* n);
    void FreeTree(Node* n);

    Node* root_ = nullptr;
    ULONG nextHandle_ = 1;
    unsigned generation_ = 0;
};

// The scene. It lives until the process ends (never destroyed, so that no plug-in code runs after its
// module is gone); ResetScene frees its nodes.
Scene& TheScene();
void ResetScene();

// ---- class directory -------------------------------------------------------------------------------
// Every class the host can create, by super class and class id. Built-in: the TriObject class
// ("Editable Mesh"). Module loaders add their plug-ins' classes. The directory does not own descriptors.
class ClassDirectory {
  public:
    // Adds `cd`; adding it again does nothing. Throws MaxSDK::Util::RunTimeException when another
    // descriptor has the same super class and class id.
    void Add(ClassDesc* cd);
    void Remove(ClassDesc* cd);  // nothing when absent
    ClassDesc* Find(SClass_ID sclass, Class_ID cid) const;
    // By ClassName() or InternalName(); the first added wins.
    ClassDesc* FindByName(const MCHAR* name) const;
    const std::vector<ClassDesc*>& All() const { return classes_; }

  private:
    std::vector<ClassDesc*> classes_;
};

ClassDirectory& TheClassDirectory();
// The descriptor of triObjectClassID.
ClassDesc2* TriObjectClassDesc();

// ---- objects ---------------------------------------------------------------------------------------
// The SimpleObjectBase whose parameters are being edited (between its BeginEditParams and
// EndEditParams), or NULL.
SimpleObjectBase* EditedObject();

// TriObjects constructed and destroyed since the process started.
struct TriObjectCounts {
    long made = 0;
    long destroyed = 0;
    long Alive() const { return made - destroyed; }
};
TriObjectCounts TriObjectCount();

// A node's world state at a time as a triangle mesh, for those who draw or write it: the evaluated
// object itself when it is a TriObject, else its conversion, which this holds and frees. `mesh` is NULL
// when the node has no object or it cannot become a triangle mesh (`status` says which).
class WorldMesh {
  public:
    enum class Status { kMesh, kNoObject, kNotConvertible, kConversionFailed };
    WorldMesh(INode* node, TimeValue t);
    ~WorldMesh();
    WorldMesh(const WorldMesh&) = delete;
    WorldMesh& operator=(const WorldMesh&) = delete;

    Status status = Status::kNoObject;
    const Mesh* mesh = nullptr;
    Matrix3 toWorld;  // object space to world space (a world-space modifier's transform when one is set)

  private:
    Object* owned_ = nullptr;
};

}  // namespace standin
