/*
 * Finds the scene nodes that depend on a reference target and turns a node's evaluated object into
 * a triangle mesh merged into another mesh. MergeNodeMesh builds on GetTriObjectFromNode, whose
 * deleteIt flag tells whether the mesh object is a converted copy to be deleted.
 */
#include "core/NodeHelpers.h"

#include <memory>

int NodeEnumProc::proc(ReferenceMaker* rm) {
    // Dependents of any other superclass are skipped without ending the walk.
    if (rm->SuperClassID() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
    INode* node = static_cast<INode*>(rm);
    nodes.Append(1, &node);
    return stopAtFirst ? DEP_ENUM_HALT : DEP_ENUM_CONTINUE;
}

INode* FindFirstNode(ReferenceTarget* target) {
    NodeEnumProc dep;
    dep.stopAtFirst = true;
    target->DoEnumDependents(&dep);
    return dep.nodes.Count() > 0 ? dep.nodes[0] : NULL;
}

TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt) {
    deleteIt = false;
    Object* obj = node->EvalWorldState(t, TRUE).obj;
    if (!obj || !obj->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0))) return NULL;
    TriObject* tri = static_cast<TriObject*>(obj->ConvertToType(t, Class_ID(TRIOBJ_CLASS_ID, 0)));
    // Conversion may hand back the evaluated object itself; only a different pointer is a new
    // object the caller owns.
    deleteIt = tri != obj;
    return tri;
}

bool MergeNodeMesh(INode* node, TimeValue t, const Matrix3& toSpace, MeshDelta& delta,
                   const std::function<Mesh&(INode* node)>& target) {
    bool deleteIt = false;
    TriObject* tri = GetTriObjectFromNode(node, t, deleteIt);
    if (!tri) return false;
    // A converted copy is ours to delete, whatever happens on the way.
    std::unique_ptr<TriObject, void (*)(TriObject*)> owned(deleteIt ? tri : NULL,
                                                           [](TriObject* p) { p->DeleteThis(); });
    // The object transform comes first, then toSpace, so mesh points are placed by the node and
    // then carried into the target space.
    Matrix3 rel = node->GetObjectTM(t) * toSpace;
    Mesh& out = target(node);
    delta.AttachMesh(out, tri->GetMesh(), rel, 0);
    delta.Apply(out);
    return true;
}

bool MergeNodeMesh(INode* node, TimeValue t, const Matrix3& toSpace, MeshDelta& delta, Mesh& out) {
    return MergeNodeMesh(node, t, toSpace, delta, [&out](INode*) -> Mesh& { return out; });
}
