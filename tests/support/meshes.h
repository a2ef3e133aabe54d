// Small meshes and scene objects several tests build.
#pragma once

#include <array>
#include <vector>

#include "sdk/mesh.h"
#include "sdk/object.h"

namespace testsupport {

using FaceList = std::vector<std::array<DWORD, 3>>;

// A mesh from vertex positions and faces given as three indices each.
Mesh MakeMesh(const std::vector<Point3>& verts, const FaceList& faces);

// [x0, x1] x [y0, y1] at height z appended as two triangles, counter-clockwise from above (facing up)
// unless `down`; the new vertex indices follow those already in `v`.
void AddQuad(std::vector<Point3>& v, FaceList& f, float x0, float y0, float x1, float y1, float z,
             bool down = false);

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

}  // namespace testsupport
