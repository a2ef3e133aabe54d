// Mesh::IntersectRay: every face against the ray, in double so that thin and distant faces keep their
// hits.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sdk/mesh.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec V(const Point3& p) {
    return {p.x, p.y, p.z};
}
Vec operator-(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
bool Finite(const Vec& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Barycentric slack: a ray through an edge two faces share meets at least one of them despite rounding.
constexpr double kEdgeSlack = 1e-9;
// Faces whose corners lie on a line (sine of their angle below this) have no area.
constexpr double kFlatSine = 1e-12;

}  // namespace

BOOL Mesh::IntersectRay(Ray& ray, float& at, Point3& norm) {
    const Vec o = V(ray.p);
    const Vec d = V(ray.dir);
    if (!Finite(o) || !Finite(d) || Dot(d, d) == 0.0) return FALSE;
    const auto nv = static_cast<DWORD>(getNumVerts());
    const int nf = getNumFaces();
    double best = INFINITY;
    Vec bestNormal{0, 0, 0};
    for (int f = 0; f < nf; ++f) {
        const Face& face = faces[f];
        if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv) continue;
        const Vec a = V(verts[face.v[0]]);
        const Vec e1 = V(verts[face.v[1]]) - a;
        const Vec e2 = V(verts[face.v[2]]) - a;
        // Möller-Trumbore, both sides: det's sign only tells which side the ray comes from. The cheap
        // rejections come first; the area and plane tests run only for faces the ray would meet. Every
        // test is written to fail on NaN.
        const Vec p = Cross(d, e2);
        const double det = Dot(e1, p);
        if (det == 0.0) continue;
        const double inv = 1.0 / det;
        const Vec s = o - a;
        const double u = Dot(s, p) * inv;
        if (!(u >= -kEdgeSlack && u <= 1.0 + kEdgeSlack)) continue;
        const Vec q = Cross(s, e1);
        const double v = Dot(d, q) * inv;
        if (!(v >= -kEdgeSlack && u + v <= 1.0 + kEdgeSlack)) continue;
        // An origin on the face (within rounding of its plane) meets it at 0.
        const double raw = Dot(e2, q) * inv;
        if (!(raw >= -1e-9 * std::sqrt(Dot(s, s) / Dot(d, d)))) continue;
        const double t = std::max(raw, 0.0);
        // The nearest wins; of equally near faces, the first. `at` is a float.
        if (!(t < best) || t > std::numeric_limits<float>::max()) continue;
        const Vec n = Cross(e1, e2);
        const double area2 = Dot(n, n);
        // Faces without area never meet a ray (also false for non-finite corners).
        if (!(area2 > kFlatSine * kFlatSine * Dot(e1, e1) * Dot(e2, e2))) continue;
        // A ray in the face's plane (det near 0 against the sizes involved) never meets it.
        if (std::fabs(det) <= 1e-12 * std::sqrt(area2 * Dot(d, d))) continue;
        best = t;
        bestNormal = n;
    }
    if (!(best < INFINITY)) return FALSE;
    at = static_cast<float>(best);
    const double len = std::sqrt(Dot(bestNormal, bestNormal));
    norm = Point3(static_cast<float>(bestNormal.x / len), static_cast<float>(bestNormal.y / len),
                  static_cast<float>(bestNormal.z / len));
    return TRUE;
}
