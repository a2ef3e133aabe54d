#include "core/NodeHelpers.h"

int NodeEnumProc::proc(ReferenceMaker* rm) {
    if (rm->SuperClassID() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
    INode* node = static_cast<INode*>(rm);
    nodes.Append(1, &node);
    return stopAtFirst ? DEP_ENUM_HALT : DEP_ENUM_CONTINUE;
}

TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt) {
    deleteIt = false;
    Object* obj = node->EvalWorldState(t, TRUE).obj;
    if (!obj || !obj->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0))) return NULL;
    TriObject* tri = static_cast<TriObject*>(obj->ConvertToType(t, Class_ID(TRIOBJ_CLASS_ID, 0)));
    deleteIt = tri != obj;
    return tri;
}
