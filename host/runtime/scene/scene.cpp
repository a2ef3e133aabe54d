/*
 * Implements the scene's node tree, node transforms, node deletion with undo, and the class
 * directory. Each node holds either a constant local transform or transform keys, and GetNodeTM
 * composes these up the parent chain. Every undoable transform change goes through SetLocalTM,
 * which puts a TMRestore, then tells the controller's dependents and the moved subtree. DeleteNode
 * either frees the node at once or puts a NodeRestore, removes the node from the tree and hands it
 * to the record, whose ObjectKeeper keeps the object referenced. Undo records find nodes by handle
 * and compare the scene's Generation, so a Reset makes older records inert.
 */
#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"

using MaxSDK::Util::RunTimeException;

namespace standin {

namespace {

// Passed as the class filter of the REFMSG_TARGET_DELETED notification in RemoveFromTree.
constexpr SClass_ID kAllClasses = 0xFFFFFFFF;

// Keeps an object alive (by referencing it) while the node that referenced it is deleted but undoable.
class ObjectKeeper : public ReferenceMaker {
  public:
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? obj : NULL; }
    // Ignores every message; the keeper only exists to hold the reference.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // Referencing the object makes the keeper a dependent, so the node dropping its own reference
    // does not leave the object unreferenced. NULL does nothing; a failed reference throws.
    void Keep(Object* o) {
        if (o && ReplaceReference(0, o) != REF_SUCCEED)
            throw RunTimeException(L"DeleteNode: cannot keep the object");
    }
    // Drops the object; it is deleted when nothing else references it.
    void Release() {
        // DeleteReference(0) clears obj through SetReference, so a second Release does nothing.
        if (obj) DeleteReference(0);
    }

    // Set only through SetReference, so it always mirrors reference slot 0.
    Object* obj = nullptr;

  protected:
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0) obj = static_cast<Object*>(rtarg);
    }
};

}  // namespace

// Undo of a node's transform (relative to its parent). Finds the node by handle, so that a node freed
// meanwhile, or a reset scene, is left alone.
class TMRestore : public RestoreObj {
  public:
    // Stores the handle and the current generation rather than the pointer, so the record never
    // dereferences a node that may have been freed.
    TMRestore(Node* n, const Matrix3& before, const Matrix3& after)
        : handle_(n->handle_), generation_(TheScene().Generation()), before_(before), after_(after) {}
    void Restore(int isUndo) override {
        (void)isUndo;
        Set(before_);
    }
    void Redo() override { Set(after_); }
    MSTR Description() override { return MSTR(L"Move Node"); }

  private:
    // A different generation means the scene was reset, and the handle may now name an unrelated
    // node. A missing handle means the node is gone.
    void Set(const Matrix3& local) {
        if (TheScene().Generation() != generation_) return;
        if (Node* n = TheScene().FindByHandle(handle_)) n->SetLocalTM(local);
    }
    ULONG handle_;
    unsigned generation_;
    Matrix3 before_, after_;
};

// Undo of a change of a node's transform keys, found by handle as TMRestore finds its node.
class KeysRestore : public RestoreObj {
  public:
    KeysRestore(Node* n, std::vector<TransformKey> before, std::vector<TransformKey> after)
        : handle_(n->handle_),
          generation_(TheScene().Generation()),
          before_(std::move(before)),
          after_(std::move(after)) {}
    void Restore(int isUndo) override {
        (void)isUndo;
        Set(before_);
    }
    void Redo() override { Set(after_); }
    MSTR Description() override { return MSTR(L"Transform Keys"); }

  private:
    // PutKeys skips CheckTransformKeys and puts no new record; the stored keys already passed the
    // check when first set.
    void Set(const std::vector<TransformKey>& keys) {
        if (TheScene().Generation() != generation_) return;
        if (Node* n = TheScene().FindByHandle(handle_)) n->PutKeys(keys);
    }
    ULONG handle_;
    unsigned generation_;
    std::vector<TransformKey> before_, after_;
};

// Undo of a node deletion. While the deletion stands (deleted_), the record owns the node and keeps its
// object; once undone, the scene owns the node again and the record only remembers it by handle.
class NodeRestore : public RestoreObj {
  public:
    // Needs a parent, which DeleteNode guarantees by rejecting the root. Runs before
    // RemoveFromTree, so the sibling index and children are captured in place. For example,
    // siblings [a, n, b] give index_ 1.
    NodeRestore(Scene& scene, Node* n) : node_(n), handle_(n->handle_), generation_(scene.Generation()) {
        Node* parent = n->parent_;
        parentHandle_ = parent->handle_;
        index_ = static_cast<int>(std::find(parent->children_.begin(), parent->children_.end(), n) -
                                  parent->children_.begin());
        for (Node* c : n->children_) children_.emplace_back(c->handle_, c->local_);
    }
    // Only while the deletion stands does the record own the node. It releases the object, which
    // is deleted if nothing else references it, and then frees the node. After an undo the scene
    // owns the node and nothing is freed here.
    ~NodeRestore() override {
        if (!deleted_) return;
        keeper_.Release();
        node_->DeleteMe();
    }
    NodeRestore(const NodeRestore&) = delete;
    NodeRestore& operator=(const NodeRestore&) = delete;

    // The node has left the tree: from now on the record owns it, and keeps its object.
    void TakeOver() {
        deleted_ = true;
        // Keep runs before the node drops reference 0, so the object is never left without a
        // referencing maker.
        keeper_.Keep(node_->obj_);
        node_->DeleteReference(0);
    }

    // Does nothing unless the deletion stands and the scene was not reset since.
    void Restore(int isUndo) override {
        (void)isUndo;
        Scene& scene = TheScene();
        if (!deleted_ || scene.Generation() != generation_) return;
        Node* parent = scene.FindByHandle(parentHandle_);
        // A parent deleted meanwhile sends the node to the root instead.
        if (!parent) parent = scene.root_;
        // The index is clamped: an index_ of 3 under a parent now having 2 children inserts at 2,
        // the end.
        node_->LinkUnder(parent, std::min(index_, parent->NumberOfChildren()));
        // The object comes back to the node before the keeper lets it go, for the same reason as
        // in TakeOver.
        if (keeper_.obj) node_->ReplaceReference(0, keeper_.obj);
        keeper_.Release();
        deleted_ = false;
        for (const auto& [handle, local] : children_) {
            Node* c = scene.FindByHandle(handle);
            // Only former children still directly under the root are taken back.
            if (!c || c->parent_ != scene.root_) continue;  // moved elsewhere since: leave it there
            c->Unlink();
            c->LinkUnder(node_, -1);
            // Restores the saved transform relative to this node, which puts the child back where
            // it was in the world.
            c->local_ = local;
        }
        node_->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    // Acts only when the handle still finds this very node. It then repeats DeleteNode's steps,
    // using the children list captured at construction.
    void Redo() override {
        Scene& scene = TheScene();
        if (deleted_ || scene.Generation() != generation_ || scene.FindByHandle(handle_) != node_) return;
        scene.RemoveFromTree(node_);
        TakeOver();
    }

    MSTR Description() override { return MSTR(L"Delete Node"); }

  private:
    Node* node_;
    ULONG handle_;
    unsigned generation_;
    ULONG parentHandle_ = 0;
    int index_ = 0;
    std::vector<std::pair<ULONG, Matrix3>> children_;  // handles and transforms relative to the node
    // Holds the deleted node's object from TakeOver until undo or destruction.
    ObjectKeeper keeper_;
    // True while the record owns the node, that is, between TakeOver and Restore.
    bool deleted_ = false;
};

// ---- Node ------------------------------------------------------------------------------------------
Node::Node(ULONG handle, std::wstring name) : name_(std::move(name)), handle_(handle) {}

Node::~Node() = default;

void Node::SetName(const MCHAR* s) {
    // NULL becomes an empty name.
    name_ = s ? s : L"";
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
}

Matrix3 Node::GetNodeTM(TimeValue t, Interval* valid) {
    const Matrix3 local = LocalTMAt(t, valid);
    // Local first, then the parent's world transform; each level narrows valid through LocalTMAt.
    // The root has no parent and answers its own local transform.
    return parent_ ? local * parent_->GetNodeTM(t, valid) : local;
}

Matrix3 Node::LocalTMAt(TimeValue t, Interval* valid) const {
    // While keys exist they alone give the transform; local_ is kept but ignored.
    return keys_.empty() ? local_ : TransformFromParts(InterpolateTransformKeys(keys_, t, valid));
}

void Node::SetNodeTM(TimeValue t, Matrix3& tm) {
    if (!parent_) throw RunTimeException(L"SetNodeTM: the root node does not move");
    if (!keys_.empty())
        throw RunTimeException(L"SetNodeTM: node \"" + name_ +
                               L"\" is keyed; set its transform keys instead");
    // Since world = local × parentWorld, local = tm × Inverse(parentWorld). t only selects the
    // parent's world transform, and the result is stored as a constant.
    SetLocalTM(tm * Inverse(parent_->GetNodeTM(t)));
}

void Node::SetTransformKeys(std::vector<TransformKey> keys) {
    // Validation comes first, so bad keys throw before any record or change. Equal keys return
    // without recording or notifying.
    CheckTransformKeys(keys);
    if (keys == keys_) return;
    if (theHold.Holding()) theHold.Put(new KeysRestore(this, keys_, keys));
    PutKeys(std::move(keys));
}

void Node::PutKeys(std::vector<TransformKey> keys) {
    keys_ = std::move(keys);
    // The controller's dependents are told before the node's, in the same order as SetLocalTM.
    tmController_.NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    NotifyMoved();
}

Matrix3 Node::GetObjectTM(TimeValue t, Interval* valid) {
    // Scale by the offset, then translate by it, then apply the node transform.
    return ScaleMatrix(offsetScale_) * TransMatrix(offsetPos_) * GetNodeTM(t, valid);
}

Matrix3 Node::GetObjTMBeforeWSM(TimeValue t, Interval* valid) {
    return GetObjectTM(t, valid);
}

Matrix3 Node::GetObjTMAfterWSM(TimeValue t, Interval* valid) {
    return GetObjectTM(t, valid);
}

void Node::SetObjOffsetPos(Point3 p) {
    offsetPos_ = p;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void Node::SetObjOffsetScale(Point3 s) {
    offsetScale_ = s;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

const ObjectState& Node::EvalWorldState(TimeValue time, BOOL evalHidden) {
    if (!obj_) {
        // An object-less node resets its state, so the answer's obj is NULL.
        state_ = ObjectState();
        return state_;
    }
    // Returns the previous state unevaluated, which is empty if the node was never evaluated.
    if (hidden_ && !evalHidden) return state_;
    state_ = obj_->Eval(time);
    // Counts only real evaluations, not the hidden or object-less early returns.
    ++evalCount_;
    return state_;
}

void Node::SetObjectRef(Object* o) {
    // Setting the same object again sends no message.
    if (o == obj_) return;
    if (ReplaceReference(0, o) != REF_SUCCEED) {
        throw RunTimeException(L"SetObjectRef: the object depends on node \"" + name_ +
                               L"\"; referencing it would close a loop");
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

INode* Node::GetChildNode(int i) {
    // Out-of-range indices, negative ones included, answer NULL.
    return i >= 0 && i < NumberOfChildren() ? children_[static_cast<std::size_t>(i)] : NULL;
}

void Node::AttachChild(INode* node, int keepTM) {
    Node* c = dynamic_cast<Node*>(node);
    // IsAncestorOf counts a node as its own ancestor, so attaching a node to itself throws too.
    if (!c || !c->inScene_ || !inScene_ || c->IsRootNode() || c->IsAncestorOf(this)) {
        throw RunTimeException(L"AttachChild: cannot make that node a child of \"" + name_ + L"\"");
    }
    // Read before Unlink, because GetNodeTM walks the current parent chain. Both keepTM transforms
    // are taken at time 0.
    const Matrix3 world = c->GetNodeTM(0);
    c->Unlink();
    c->LinkUnder(this, -1);
    // Without keepTM, local_ stays as it was, so the world position follows the new parent.
    if (keepTM) c->local_ = world * Inverse(GetNodeTM(0));
    // Tells the child's whole subtree, since every world transform below it may have changed.
    c->NotifyMoved();
}

void Node::Detach(TimeValue t, int keepTM) {
    (void)t;
    // For a node in the scene the top of the chain is the root, so AttachChild makes the node the
    // root's last child. t is unused.
    Node* root = this;
    while (root->parent_) root = root->parent_;
    root->AttachChild(this, keepTM);
}

int Node::IsHidden(DWORD hflags, BOOL forRenderer) {
    (void)hflags, (void)forRenderer;
    return hidden_ ? TRUE : FALSE;
}

void Node::SetWireColor(DWORD newcol) {
    wireColor_ = newcol;
    // Every call is kept, unlike the display calls, which are capped.
    wireColorCalls_.push_back(newcol);
}

void Node::SetCVertMode(int onOff) {
    cvertMode_ = onOff != FALSE;
    RecordDisplayCall(DisplaySetting::kCVertMode, onOff);
}

void Node::SetVertexColorType(int nvct) {
    vertexColorType_ = nvct;
    RecordDisplayCall(DisplaySetting::kVertexColorType, nvct);
}

void Node::SetShadeCVerts(int onOff) {
    shadeCVerts_ = onOff != FALSE;
    RecordDisplayCall(DisplaySetting::kShadeCVerts, onOff);
}

void Node::RecordDisplayCall(DisplaySetting setting, int value) {
    displayCalls_.push_back({setting, value});
    // Caps the history: the 257th call drops the oldest, leaving the newest kDisplayCallLimit
    // (256).
    if (displayCalls_.size() > kDisplayCallLimit) displayCalls_.pop_front();
}

RefResult Node::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                 RefMessage message, BOOL propagate) {
    (void)changeInt, (void)partID, (void)propagate;
    // The last state names the object: it must not outlive it.
    if (message == REFMSG_TARGET_DELETED && hTarget == obj_) state_ = ObjectState();
    return REF_SUCCEED;
}

void Node::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = L"Node";
}

// Only slot 0 exists. Any object change, NULL included, drops the cached state because it belongs
// to the old object.
void Node::SetReference(int i, RefTargetHandle rtarg) {
    if (i != 0) return;
    obj_ = static_cast<Object*>(rtarg);
    state_ = ObjectState();
}

void Node::SetLocalTM(const Matrix3& local) {
    // The record captures the old local_ before it is overwritten.
    if (theHold.Holding()) theHold.Put(new TMRestore(this, local_, local));
    local_ = local;
    // The controller's value changed first, as a controller drives its node.
    tmController_.NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    NotifyMoved();
}

void Node::NotifyMoved() {
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    // Recurses depth first, so every node below is told after its parent.
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->NotifyMoved();
}

void Node::LinkUnder(Node* parent, int index) {
    auto& siblings = parent->children_;
    // -1 appends; any other index inserts before that position and must lie between 0 and the
    // sibling count.
    const auto at = index < 0 ? siblings.end() : siblings.begin() + index;
    siblings.insert(at, this);
    parent_ = parent;
    // The in-scene flag is inherited from the new parent, so a node linked under the root counts
    // as in the scene.
    inScene_ = parent->inScene_;
}

void Node::Unlink() {
    if (!parent_) return;
    auto& siblings = parent_->children_;
    // Assumes the node is in its parent's list; the root has no parent and returns early.
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    parent_ = nullptr;
    inScene_ = false;
}

bool Node::IsAncestorOf(const Node* n) const {
    // Walks from n upward, including n itself.
    for (; n; n = n->parent_) {
        if (n == this) return true;
    }
    return false;
}

// ---- NodeTMController ------------------------------------------------------------------------------
void NodeTMController::GetClassName(MSTR& s, bool localized) const {
    (void)localized;
    s = L"Node Transform";
}

void NodeTMController::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    Matrix3* m = static_cast<Matrix3*>(val);
    // valid is narrowed only when the node has keys.
    const Matrix3 local = node_->LocalTMAt(t, &valid);
    *m = method == CTRL_RELATIVE ? local * *m : local;
}

void NodeTMController::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    (void)t, (void)commit;
    // t and commit are unused; the value becomes the constant local transform through SetLocalTM,
    // so it is undoable.
    if (method != CTRL_ABSOLUTE) throw UnsupportedHostCall("Control::SetValue (relative, transform)");
    if (!node_->parent_) throw RunTimeException(L"Control::SetValue: the root node does not move");
    if (!node_->keys_.empty())
        throw RunTimeException(L"Control::SetValue: node \"" + node_->name_ +
                               L"\" is keyed; set its transform keys instead");
    node_->SetLocalTM(*static_cast<const Matrix3*>(val));
}

// ---- Scene -----------------------------------------------------------------------------------------
Scene::Scene() : root_(new Node(0, L"Scene Root")) {
    // The root is marked in the scene so that nodes linked under it inherit the flag.
    root_->inScene_ = true;
}

Scene::~Scene() {
    FreeTree(root_);
}

Node* Scene::CreateNode(Object* obj, const MCHAR* name) {
    // The handle is only consumed after success, so a failed create leaves nextHandle_ unchanged.
    Node* n = new Node(nextHandle_, name ? name : L"");
    try {
        // The object is set before linking, so a loop failure frees a node that was never in the
        // tree.
        n->SetObjectRef(obj);
        n->LinkUnder(root_, -1);
    } catch (...) {
        n->DeleteMe();
        throw;
    }
    ++nextHandle_;
    return n;
}

void Scene::RemoveFromTree(Node* n) {
    // Children keep their place in the world.
    const std::vector<Node*> children = n->children_;
    for (Node* c : children) {
        const Matrix3 world = c->GetNodeTM(0);
        c->Unlink();
        c->LinkUnder(root_, -1);
        // The child's world transform at time 0 becomes its transform relative to the root.
        c->local_ = world;
    }
    // Told while still in the tree, so that dependents may look at it.
    n->NotifyDependents(FOREVER, PART_ALL, REFMSG_TARGET_DELETED, kAllClasses, FALSE);
    n->Unlink();
}

void Scene::DeleteNode(INode* node) {
    Node* n = dynamic_cast<Node*>(node);
    // FindByHandle confirms the node is actually reachable from this scene's root, not merely
    // flagged as in the scene.
    if (!n || n == root_ || !n->inScene_ || FindByHandle(n->handle_) != n) {
        throw RunTimeException(L"DeleteNode: the node is not a node of the scene (or is its root)");
    }
    if (!theHold.Holding()) {
        // Without holding, the node is freed at once. Its object is dropped with it and is not
        // kept.
        RemoveFromTree(n);
        n->DeleteMe();
        return;
    }
    // Put before the dependents are told, so that their own records (put while told) are undone first.
    NodeRestore* record = new NodeRestore(*this, n);
    theHold.Put(record);
    RemoveFromTree(n);
    // Runs after removal: the node is out of the tree before the record keeps its object and the
    // node drops it.
    record->TakeOver();
}

Node* Scene::FindByName(const MCHAR* name) const {
    if (!name) return nullptr;
    for (Node* n : Nodes()) {
        if (n->name_ == name) return n;
    }
    return nullptr;
}

Node* Scene::FindByHandle(ULONG handle) const {
    // Depth-first scan that includes the root (handle 0), so its cost grows with the number of
    // nodes.
    std::vector<Node*> stack{root_};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->handle_ == handle) return n;
        stack.insert(stack.end(), n->children_.begin(), n->children_.end());
    }
    return nullptr;
}

std::vector<Node*> Scene::Nodes() const {
    std::vector<Node*> out;
    // Pushed in reverse so that popping yields children in order. With root children [a, b] and a
    // having [c], the result is a, c, b.
    std::vector<Node*> stack(root_->children_.rbegin(), root_->children_.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    return out;
}

void Scene::Reset() {
    // Bumped first, so records made before the reset stop acting even though handles restart at 1.
    ++generation_;
    // The modifier the panel shows goes with the scene.
    ForgetModifyPanel();
    // Nothing freed here may be recorded for undo.
    theHold.Suspend();
    // Resume must run whether or not FreeTree throws; otherwise theHold would stay suspended.
    try {
        FreeTree(root_);
    } catch (...) {
        theHold.Resume();
        throw;
    }
    theHold.Resume();
    root_ = new Node(0, L"Scene Root");
    root_->inScene_ = true;
    nextHandle_ = 1;
}

void Scene::FreeTree(Node* n) {
    while (!n->children_.empty()) FreeTree(n->children_.back());
    n->Unlink();
    n->DeleteMe();
}

Scene& TheScene() {
    // Heap-allocated and never deleted, so no destructor runs at process exit.
    static Scene* scene = new Scene;
    return *scene;
}

void ResetScene() {
    TheScene().Reset();
}

// ---- class directory -------------------------------------------------------------------------------
namespace {

class TriObjectDesc : public ClassDesc2 {
  public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL loading) override {
        (void)loading;
        // loading is ignored; each call makes a new TriObject, answered as an Object*.
        return static_cast<Object*>(CreateNewTriObject());
    }
    const MCHAR* ClassName() override { return L"Editable Mesh"; }
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const MCHAR* NonLocalizedClassName() override {
        return L"Editable Mesh";
    }
#endif
    SClass_ID SuperClassID() override {
        return GEOMOBJECT_CLASS_ID;
    }
    Class_ID ClassID() override {
        return triObjectClassID;
    }
    const MCHAR* Category() override {
        return L"";
    }
    const MCHAR* InternalName() override {
        return L"EditableMesh";
    }
};

bool SameText(const MCHAR* a, const MCHAR* b) {
    // NULL never matches, not even against NULL.
    return a && b && std::wcscmp(a, b) == 0;
}

}  // namespace

void ClassDirectory::Add(ClassDesc* cd) {
    // NULL is ignored, and the same descriptor added twice is ignored; a different descriptor with
    // equal ids throws.
    if (!cd) return;
    if (std::find(classes_.begin(), classes_.end(), cd) != classes_.end()) return;
    if (Find(cd->SuperClassID(), cd->ClassID())) {
        throw RunTimeException(std::wstring(L"class directory: a class with the id of \"") +
                               (cd->ClassName() ? cd->ClassName() : L"") + L"\" is already known");
    }
    classes_.push_back(cd);
}

void ClassDirectory::Remove(ClassDesc* cd) {
    const auto it = std::find(classes_.begin(), classes_.end(), cd);
    if (it != classes_.end()) classes_.erase(it);
}

ClassDesc* ClassDirectory::Find(SClass_ID sclass, Class_ID cid) const {
    for (ClassDesc* cd : classes_) {
        // Linear scan; the first descriptor matching both ids wins.
        if (cd->SuperClassID() == sclass && cd->ClassID() == cid) return cd;
    }
    return nullptr;
}

ClassDesc* ClassDirectory::FindByName(const MCHAR* name) const {
    for (ClassDesc* cd : classes_) {
        // Classes are scanned in the order they were added, so the earlier one wins a shared name.
        if (SameText(cd->ClassName(), name) || SameText(cd->InternalName(), name)) return cd;
    }
    return nullptr;
}

ClassDesc2* TriObjectClassDesc() {
    // One descriptor for the whole process, shared by every caller.
    static TriObjectDesc desc;
    return &desc;
}

ClassDirectory& TheClassDirectory() {
    // The lambda runs once, on the first call, and registers the built-in TriObject descriptor;
    // the directory is never freed.
    static ClassDirectory* directory = [] {
        auto* d = new ClassDirectory;
        d->Add(TriObjectClassDesc());
        return d;
    }();
    return *directory;
}

}  // namespace standin

// ---- Control ---------------------------------------------------------------------------------------
void Control::MouseCycleCompleted(TimeValue t) {
    (void)t;
    // Passes the end of a mouse cycle on to every dependent.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_MOUSE_CYCLE_COMPLETED);
}

RefResult Control::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                    RefMessage message, BOOL propagate) {
    (void)changeInt, (void)hTarget, (void)partID, (void)message, (void)propagate;
    // The base controller ignores every message from its references.
    return REF_SUCCEED;
}
