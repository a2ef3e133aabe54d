#include "core/SnowObjectBase.h"

int OneClickCreateCallBack::proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) {
    if (!vpt || !vpt->IsAlive()) return CREATE_STOP;
    switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point != 0) return CREATE_CONTINUE;
            ob->suspendSnap = TRUE;
            sp0 = m;
            p0 = vpt->SnapPoint(m, m, NULL, SNAP_IN_PLANE);
            mat.SetTrans(p0);
            return CREATE_STOP;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
    }
}

SnowObjectBase::SnowObjectBase(ClassDesc2* desc) : classDesc(desc) {
    pblock2 = NULL;
    classDesc->MakeAutoParamBlocks(this);
    ownNode = NULL;
}

IParamBlock2* SnowObjectBase::GetParamBlock(int /*i*/) { return pblock2; }

IParamBlock2* SnowObjectBase::GetParamBlockByID(BlockID id) {
    return pblock2 && pblock2->ID() == id ? pblock2 : NULL;
}

void SnowObjectBase::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) {
    GetLocalBoundBox(t, node, vpt, box);
    box = box * node->GetObjectTM(t);
}

void SnowObjectBase::SetGenUVW(BOOL /*sw*/) { HasUVW(); }

int SnowObjectBase::IntersectRay(TimeValue, Ray&, float&, Point3&) { return FALSE; }

void SnowObjectBase::GetCollapseTypes(Tab<Class_ID>& clist, Tab<TSTR*>& nlist) {
    Object::GetCollapseTypes(clist, nlist);
}

void SnowObjectBase::InvalidateUI() { pblock2->GetDesc()->InvalidateUI(); }

void SnowObjectBase::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    SimpleObjectBase::BeginEditParams(ip, flags, prev);
    classDesc->BeginEditParams(ip, this, flags, prev);
}

void SnowObjectBase::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    SimpleObjectBase::EndEditParams(ip, flags, next);
    classDesc->EndEditParams(ip, this, flags, next);
}

int NodeEnumProc::proc(ReferenceMaker* rm) {
    if (rm->SuperClassID() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
    INode* node = static_cast<INode*>(rm);
    nodes.Append(1, &node);
    return stopAtFirst ? DEP_ENUM_HALT : DEP_ENUM_CONTINUE;
}

void SnowObjectBase::FindOwnNode(bool whiten) {
    if (ownNode) return;
    NodeEnumProc dep;
    dep.stopAtFirst = true;
    DoEnumDependents(&dep);
    if (dep.nodes.Count() > 0) {
        ownNode = dep.nodes[0];
        if (whiten) ownNode->SetWireColor(0xFFFFFF);
    }
}

TriObject* GetTriObjectFromNode(INode* node, TimeValue t, bool& deleteIt) {
    deleteIt = false;
    Object* obj = node->EvalWorldState(t, TRUE).obj;
    if (!obj || !obj->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0))) return NULL;
    TriObject* tri = static_cast<TriObject*>(obj->ConvertToType(t, Class_ID(TRIOBJ_CLASS_ID, 0)));
    deleteIt = tri != obj;
    return tri;
}

void SnowObjectBase::MergeNodeList(ParamID listId, int count, TimeValue t, Mesh& out) {
    Matrix3 toOwn;  // identity: world space while the own node is unknown
    if (ownNode) toOwn = Inverse(ownNode->GetObjectTM(t));
    MeshDelta delta;
    for (int i = 0; i < count; ++i) {
        INode* node = NULL;
        pblock2->GetValue(listId, t, node, ivalid, i);
        if (!node) continue;
        bool deleteIt = false;
        TriObject* tri = GetTriObjectFromNode(node, t, deleteIt);
        if (!tri) continue;
        Matrix3 rel = node->GetObjectTM(t) * toOwn;
        delta.AttachMesh(out, tri->GetMesh(), rel, 0);
        delta.Apply(out);
        if (deleteIt) tri->DeleteThis();
    }
}
