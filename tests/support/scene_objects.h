// Objects for the object, modifier and scene tests: a procedural box with one parameter block (its size,
// and a node list that makes it depend on other nodes), an object that cannot become a mesh (like a
// camera), one that becomes a mesh only by conversion, and a one-click creation callback of the shape the
// library's objects use.
#pragma once

#include <utility>

#include "runtime/scene/scene_runtime.h"
#include "sdk/interface.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"

namespace testobjects {

constexpr Class_ID kBoxClassID(0x7E570001, 0x00000001);
constexpr Class_ID kCameraClassID(0x7E570002, 0x00000002);
constexpr BlockID kBoxBlock = 0;
enum : ParamID { pSize = 0, pNodes = 1 };

class TestBox;

// Places the object at the snapped point of the first click.
class OneClickCallBack : public CreateMouseCallBack {
  public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override {
        (void)flags;
        ++calls;
        if (!vpt || !vpt->IsAlive()) return CREATE_STOP;
        if (msg == MOUSE_POINT || msg == MOUSE_MOVE) {
            if (point != 0) return CREATE_CONTINUE;
            mat.SetTrans(vpt->SnapPoint(m, m, NULL, SNAP_IN_PLANE));
            return CREATE_STOP;
        }
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        return CREATE_CONTINUE;
    }
    int calls = 0;
};

// The descriptor of a class made for a test: public, in the category "Tests", named `name` (localised or
// not), creating its objects through `make`.
class TestClassDesc : public ClassDesc2 {
  public:
    using Make = void* (*)(TestClassDesc* desc);
    TestClassDesc(const MCHAR* name, SClass_ID superClass, Class_ID id, Make make)
        : name_(name), superClass_(superClass), id_(id), make_(make) {}
    int IsPublic() override { return TRUE; }
    void* Create(BOOL loading) override {
        (void)loading;
        return make_(this);
    }
    const MCHAR* ClassName() override { return name_; }
#if FROSTMANTLE_HOST_RELEASE >= 2022
    const MCHAR* NonLocalizedClassName() override {
        return name_;
    }
#endif
    SClass_ID SuperClassID() override {
        return superClass_;
    }
    Class_ID ClassID() override {
        return id_;
    }
    const MCHAR* Category() override {
        return L"Tests";
    }

  private:
    const MCHAR* name_;
    SClass_ID superClass_;
    Class_ID id_;
    Make make_;
};

class TestBoxDesc : public TestClassDesc {
  public:
    TestBoxDesc();
};

inline TestBoxDesc boxDesc;
inline ParamBlockDesc2 boxBlock(kBoxBlock, L"params", 0, &boxDesc, P_AUTO_CONSTRUCT, 0, pSize, L"size",
                                TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 10.0f, p_range, 0.0f, 1000.0f, p_end,
                                pNodes, L"nodes", TYPE_INODE_TAB, 0, P_VARIABLE_SIZE, 0, p_end, p_end);

// A cube of edge `size` centred on the origin (its eight corners; no faces needed here). Its validity
// is the size's, narrowed further by `span`.
class TestBox : public SimpleObject2 {
  public:
    TestBox() { boxDesc.MakeAutoParamBlocks(this); }
    ~TestBox() override { ++destroyed; }

    Class_ID ClassID() override { return kBoxClassID; }
    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"TestBox";
    }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return withCallBack ? &callBack : NULL; }
    const MCHAR* GetObjectName(bool localized = true) const override {
        (void)localized;
        return L"TestBox";
    }
    void BuildMesh(TimeValue t) override {
        ++builds;
        ivalid = FOREVER;
        float size = 0.0f;
        pblock2->GetValue(pSize, t, size, ivalid);
        ivalid &= span;
        const float h = size / 2.0f;
        mesh.setNumVerts(8);
        for (int i = 0; i < 8; ++i) mesh.setVert(i, Point3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h));
    }
    void InvalidateUI() override { ++uiRefreshes; }

    int builds = 0;
    int uiRefreshes = 0;
    Interval span = FOREVER;
    bool withCallBack = true;
    OneClickCallBack callBack;
    static inline int destroyed = 0;
};

inline TestBoxDesc::TestBoxDesc()
    : TestClassDesc(L"TestBox", GEOMOBJECT_CLASS_ID, kBoxClassID,
                    [](TestClassDesc*) -> void* { return new TestBox; }) {}

// An object without a mesh, that converts to nothing but itself; its local box is a unit cube.
class TestCamera : public Object {
  public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    Class_ID ClassID() override { return kCameraClassID; }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    ObjectState Eval(TimeValue t) override {
        (void)t;
        return ObjectState(this);
    }
    int IntersectRay(TimeValue t, Ray& r, float& at, Point3& norm) override {
        (void)t, (void)r, (void)at, (void)norm;
        return FALSE;
    }
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override {
        (void)t, (void)inode, (void)vp;
        box = Box3(Point3(0, 0, 0), Point3(1, 1, 1));
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// Lists the nodes a box depends on.
inline void ListNodes(TestBox* box, std::initializer_list<INode*> nodes) {
    box->pblock2->ZeroCount(pNodes);
    for (INode* n : nodes) box->pblock2->Append(pNodes, 1, &n);
}

// A scene object of superclass `kSuperClass` that cannot become a triangle mesh, like a light or camera.
template <SClass_ID kSuperClass>
class Unconvertible : public Object {
  public:
    SClass_ID SuperClassID() override { return kSuperClass; }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    int IntersectRay(TimeValue, Ray&, float&, Point3&) override { return FALSE; }
    int CanConvertToType(Class_ID) override { return FALSE; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// A deformable object that is not a TriObject but converts to one holding its mesh, counting the
// conversions.
class ConvertibleMesh : public GeomObject {
  public:
    explicit ConvertibleMesh(Mesh m) : mesh(std::move(m)) {}
    Mesh mesh;
    int conversions = 0;
    CreateMouseCallBack* GetCreateMouseCallBack() override { return NULL; }
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    int IntersectRay(TimeValue, Ray&, float&, Point3&) override { return FALSE; }
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
    Object* ConvertToType(TimeValue, Class_ID id) override {
        if (id != triObjectClassID) return NULL;
        ++conversions;
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = mesh;
        return tri;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

}  // namespace testobjects
