/*
 * Finds the scene nodes under a viewport pixel and how far along the pick ray each lies.
 * HitTestScene asks HitTestNode about every node in scene order. HitTestNode drops the root,
 * hidden nodes and, unless asked, frozen ones, then lets the evaluated object's own HitTest decide
 * the hit. Only a hit gets a depth: the nearest mesh face the camera's screen ray meets, else the
 * bounding-box centre projected onto the ray.
 */
#include "runtime/viewport/node_hit.h"

#include <cmath>
#include <limits>

#include "runtime/scene/scene_runtime.h"

namespace standin {

namespace {

// Distance along `ray` (unit direction) to triangle abc, or nothing (Moller-Trumbore, double precision).
std::optional<double> RayTriangle(const Ray& ray, const Point3& a, const Point3& b, const Point3& c) {
    const double ox = ray.p.x, oy = ray.p.y, oz = ray.p.z;
    const double dx = ray.dir.x, dy = ray.dir.y, dz = ray.dir.z;
    const double e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const double e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
    const double px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const double det = e1x * px + e1y * py + e1z * pz;
    // A near-zero determinant means the ray runs parallel to the triangle's plane or the triangle
    // is degenerate, so dividing by it would blow up; it counts as a miss.
    if (std::abs(det) < 1e-12) return std::nullopt;
    const double inv = 1.0 / det;
    const double tx = ox - a.x, ty = oy - a.y, tz = oz - a.z;
    const double u = (tx * px + ty * py + tz * pz) * inv;
    // u and v are the barycentric weights of b and c; the bounds are inclusive, so a ray through
    // an edge or corner still hits.
    if (u < 0.0 || u > 1.0) return std::nullopt;
    const double qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
    const double v = (dx * qx + dy * qy + dz * qz) * inv;
    if (v < 0.0 || u + v > 1.0) return std::nullopt;
    const double t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    // The negated test also rejects a NaN distance, as well as faces behind the ray's origin.
    if (!(t >= 0.0)) return std::nullopt;
    return t;
}

std::optional<double> NearestFace(const Mesh& mesh, const Matrix3& tm, const Ray& ray) {
    const int nv = mesh.getNumVerts();
    std::optional<double> best;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[f];
        // Faces naming a vertex index past the vertex count are skipped rather than read.
        if (face.v[0] >= DWORD(nv) || face.v[1] >= DWORD(nv) || face.v[2] >= DWORD(nv)) continue;
        const auto d = RayTriangle(ray, mesh.getVert(int(face.v[0])) * tm, mesh.getVert(int(face.v[1])) * tm,
                                   mesh.getVert(int(face.v[2])) * tm);
        // Keeps the smallest distance; on a tie the earlier face stays.
        if (d && (!best || *d < *best)) best = d;
    }
    return best;
}

float Depth(INode* node, Object* obj, TimeValue t, Viewport& vp, IPoint2 pt) {
    const Camera& cam = vp.GetCamera();
    const Ray ray = cam.ScreenRay(Point2(float(pt.x), float(pt.y)), vp.GW().WinSizeX(), vp.GW().WinSizeY());
    const Matrix3 tm = node->GetObjectTM(t);
    std::optional<double> d;
    if (obj->IsSubClassOf(triObjectClassID)) {
        d = NearestFace(static_cast<TriObject*>(obj)->mesh, tm, ray);
    } else if (obj->CanConvertToType(triObjectClassID)) {
        Object* converted = obj->ConvertToType(t, triObjectClassID);
        if (auto* tri = dynamic_cast<TriObject*>(converted)) d = NearestFace(tri->mesh, tm, ray);
        // Conversion may hand back obj itself, which must not be deleted; only a new object is.
        if (converted != nullptr && converted != obj) converted->DeleteThis();
    }
    if (d && std::isfinite(*d)) return static_cast<float>(*d);
    Box3 box;
    obj->GetWorldBoundBox(t, node, &vp, box);
    // An empty box gives the largest float, so such hits sort last.
    if (box.IsEmpty()) return std::numeric_limits<float>::max();
    const Point3 c = box.Center() - ray.p;
    // The centre's projection onto the unit ray direction, negative when the centre lies behind
    // the eye.
    const float along = c.x * ray.dir.x + c.y * ray.dir.y + c.z * ray.dir.z;
    return std::isfinite(along) ? along : std::numeric_limits<float>::max();
}

}  // namespace

std::optional<float> HitTestNode(INode* node, TimeValue t, Viewport& vp, IPoint2 pt, bool frozenToo) {
    if (node == nullptr || node->IsRootNode() || node->IsHidden()) return std::nullopt;
    if (node->IsFrozen() && !frozenToo) return std::nullopt;
    Object* obj = node->EvalWorldState(t).obj;
    if (obj == nullptr) return std::nullopt;
    if (!obj->HitTest(t, node, HITTYPE_POINT, 0, 0, &pt, &vp)) return std::nullopt;
    return Depth(node, obj, t, vp, pt);
}

std::vector<NodeHit> HitTestScene(TimeValue t, Viewport& vp, IPoint2 pt, bool frozenToo) {
    std::vector<NodeHit> hits;
    for (Node* n : TheScene().Nodes()) {
        if (const auto depth = HitTestNode(n, t, vp, pt, frozenToo)) hits.push_back({n, *depth});
    }
    return hits;
}

}  // namespace standin
