// The frame shared by the library's procedural objects: one parameter block (reference 0), one-click
// creation, discovery of the object's own scene node, the merge of listed source nodes into the object's
// own space, and the viewport badge that draws and picks the object. The per-class glue on top of it is
// core/SnowObject.h.
#pragma once

#include <functional>

#include "core/ObjectIcon.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/scene.h"

// Places the object at the snapped point of a single click.
class OneClickCreateCallBack : public CreateMouseCallBack {
  public:
    IPoint2 sp0;                     // screen point of the click
    SimpleObjectBase* ob = nullptr;  // the object being created
    Point3 p0;                       // the snapped point
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};

class SnowObjectBase : public SimpleObject2 {
  public:
    void DeleteThis() override { delete this; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    unsigned long GetObjectDisplayRequirement() const override {
        return ObjectDisplayRequireLegacyDisplayMode;
    }
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    BOOL HasUVW() override { return TRUE; }
    void SetGenUVW(BOOL sw) override;
    int IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) override;
    void GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist) override;
    void InvalidateUI() override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = NULL) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = NULL) override;

    // The badge tried first: a hit on it wins without testing the mesh; otherwise the host's mesh test
    // (with the hit flags, which the badge ignores) while the mesh is pickable. A missing or dead viewport
    // hits nothing. Leaves the graphics window's transform at the node's object transform.
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    // Draws the badge in wireframe; the host draws the mesh. Always 0.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    // The mesh's box united with the cube of half-side iconsize / 2 about the origin (0.01 while the
    // badge is off), so that the badge is never culled with an empty mesh.
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // Draws the badge at the node under the render limits the caller set, so that the same drawing
    // displays and picks: the class's outline and label word, scaled by its icon size and the
    // viewport's world width at the node, in grey when the node is frozen; a single dot while the
    // badge is off.
    void DrawObjectIcon(ViewExp* vpt, INode* inode, TimeValue t);

    // The node this object was first found in; NULL until a build finds it.
    INode* OwnNode() const { return ownNode; }
    // The class's badge; NULL for a class without one, which keeps the host's display, hit test and box.
    const ObjectIconStyle* IconStyle() const { return iconStyle; }

  protected:
    // Builds the block (reference 0) through the class's descriptor. `icon` (static, not owned) names the
    // badge's colour, parameters and label word.
    explicit SnowObjectBase(ClassDesc2* desc, const ObjectIconStyle* icon = NULL);

    // Whether a click beside the badge may pick the object by its mesh at t.
    virtual bool MeshPickable(TimeValue t) {
        (void)t;
        return true;
    }

    // Finds and caches the own node when not cached yet; whitens its wire colour when asked.
    void FindOwnNode(bool whiten);

    // Merges the meshes of the nodes of node list `listId` (count entries) into `out`, in list order and
    // in the own node's object space at time t (world space while the own node is unknown). Each entry
    // read narrows `ivalid`; empty and unconvertible entries are skipped.
    void MergeNodeList(ParamID listId, int count, TimeValue t, Mesh& out);

    // The mesh a listed node's evaluated mesh joins.
    using MergeTarget = std::function<Mesh&(INode* node)>;
    // The same walk, each entry that converts merged into the mesh `target` picks for its node.
    void MergeNodeList(ParamID listId, int count, TimeValue t, const MergeTarget& target);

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
    const ObjectIconStyle* const iconStyle;
    INode* ownNode = nullptr;
};
