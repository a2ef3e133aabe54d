// The frame shared by the library's procedural objects: one parameter block (reference 0), one-click
// creation, discovery of the object's own scene node, and the merge of listed source nodes into the
// object's own space.
#pragma once

#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/scene.h"

// Places the object at the snapped point of a single click.
class OneClickCreateCallBack : public CreateMouseCallBack {
public:
    IPoint2 sp0;                        // screen point of the click
    SimpleObjectBase* ob = nullptr;     // the object being created
    Point3 p0;                          // the snapped point
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};

class SnowObjectBase : public SimpleObject2 {
public:
    void DeleteThis() override { delete this; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    unsigned long GetObjectDisplayRequirement() const override { return ObjectDisplayRequireLegacyDisplayMode; }
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    BOOL HasUVW() override { return TRUE; }
    void SetGenUVW(BOOL sw) override;
    int IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) override;
    void GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist) override;
    void InvalidateUI() override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;

    // The node this object was first found in; NULL until a build finds it.
    INode* OwnNode() const { return ownNode; }

protected:
    // Builds the block (reference 0) through the class's descriptor.
    explicit SnowObjectBase(ClassDesc2* desc);

    // Finds and caches the own node when not cached yet; whitens its wire colour when asked.
    void FindOwnNode(bool whiten);

    // Merges the meshes of the nodes of node list `listId` (count entries) into `out`, in list order and
    // in the own node's object space at time t (world space while the own node is unknown). Each entry
    // read narrows `ivalid`; empty and unconvertible entries are skipped.
    void MergeNodeList(ParamID listId, int count, TimeValue t, Mesh& out);

    // Shared body of the classes' Clone: a fresh instance with a clone of the block, built anew when
    // first evaluated.
    template <class T>
    static RefTargetHandle CloneAs(T* from, RemapDir& remap) {
        T* clone = new T();
        clone->ReplaceReference(0, remap.CloneRef(from->pblock2));
        clone->ivalid = NEVER;
        from->BaseClone(from, clone, remap);
        return clone;
    }

    ClassDesc2* const classDesc;
    INode* ownNode = nullptr;
};

// Collects the scene nodes that depend on a target; with stopAtFirst, the walk ends at the first.
class NodeEnumProc : public DependentEnumProc {
public:
    bool stopAtFirst = false;
    INodeTab nodes;
    int proc(ReferenceMaker* rm) override;
};

// Evaluates `node` at t and returns its world-state object as a TriObject: the object itself when it is
// one, else a new object made by conversion (deleteIt set: the caller deletes it), or NULL when the
// object cannot become a triangle mesh.
TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt);
