/*
 * Builds one two-triangle quad per flake. FlakeAxes and FlakeHalfSize derive each quad's half-axes
 * and size from noise keyed on its id, or turn it toward a target, and FlakeMaterialId picks its
 * material id. BuildFlakeQuads sizes the mesh and map channel 1 once, then fills them in parallel
 * chunks. Flake j writes only vertex and texture-vertex slots 4j to 4j + 3 and face slots 2j and
 * 2j + 1, so the order of the tasks does not change the mesh.
 */
#include "objects/FlakeQuads.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "sdk/noise.h"
#include "sdk/ppl.h"

namespace {

// A float truncated toward zero; outside the int range (and for NaN) the platform's conversion gives
// INT_MIN, which is kept here so that every id has one defined answer.
int TruncToInt(float f) {
    // NaN fails both comparisons and also returns INT_MIN.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(f);
}

// The noise times 4 in single precision, times pi in double, back to single.
float Turn(float noise) {
    return static_cast<float>(static_cast<double>(noise * 4.0f) * PI);
}

constexpr std::size_t kFlakesPerTask = 4096;

}  // namespace

float FlakeHalfSize(int id, const FlakeQuadSettings& settings) {
    const float f = static_cast<float>(id);
    // Ids above 2^24 do not all survive the trip through float: 16777217 becomes 16777216, so such
    // neighbours can share a size.
    const float n = noise1(static_cast<float>(Perm(TruncToInt(f))) * 382.5837f);
    // For example n = 0, variation 0 and size 1 give a half size of 0.05, a side of 0.1.
    return (n * settings.variation + 0.5f) * 0.1f * settings.size;
}

MtlID FlakeMaterialId(int id, int matIdCount) {
    return static_cast<MtlID>(
        static_cast<int>(static_cast<float>(Perm(id)) * 0.001953125f * static_cast<float>(matIdCount)));
}

void FlakeAxes(int id, const Point3& position, const FlakeQuadSettings& settings, Point3& axis0,
               Point3& axis1) {
    const float f = static_cast<float>(id);
    const float q1 = noise1(f * 11.7382f), q2 = noise1(f * 7.4675f), q3 = noise1(f * 3.2465f);
    if (settings.lookAt) {
        Matrix3 o;
        // The half-axes are rows 0 and 1 of the matrix built from the flake's position toward the
        // target, with the noise vector as the up hint.
        o.SetFromToUp(position, settings.target, Point3(q1, q2, q3));
        axis0 = o.GetRow(0);
        axis1 = o.GetRow(1);
        return;
    }
    // Rows 0 and 1 of the identity turned by RotateZ, RotateY and RotateX in turn: each turn takes a row
    // through the rotation exactly as the matrix product does, without the rows the quads do not use.
    axis0 = Point3::XAxis;
    axis1 = Point3::YAxis;
    for (const Matrix3& r : {RotateZMatrix(Turn(q1)), RotateYMatrix(Turn(q2)), RotateXMatrix(Turn(q3))}) {
        axis0 = r.VectorTransform(axis0);
        axis1 = r.VectorTransform(axis1);
    }
}

void BuildFlakeQuads(Mesh& mesh, std::span<const Point3> positions, std::span<const int> ids,
                     const FlakeQuadSettings& settings) {
    const std::size_t n = positions.size();
    // Both checks run before the mesh is touched, so a throw here leaves it as it was.
    if (ids.size() != n) throw std::invalid_argument("BuildFlakeQuads: one id per position");
    // 4n vertices must fit an int; for example n = 600,000,000 would need 2.4e9 vertices.
    if (n > static_cast<std::size_t>(INT_MAX / 4)) throw std::bad_alloc();
    const int nv = static_cast<int>(4 * n), nf = static_cast<int>(2 * n);
    mesh.setNumVerts(nv);
    mesh.setNumFaces(nf);
    // Channel 1 has to be switched on before Map(1) is read and sized.
    mesh.setMapSupport(1);
    MeshMap& uv = mesh.Map(1);
    uv.setNumVerts(nv);
    uv.setNumFaces(nf);

    Point3* verts = mesh.verts;
    Face* faces = mesh.faces;
    UVVert* tv = uv.tv;
    TVFace* tf = uv.tf;
    // When this is false, setMatID is never called, so the faces keep the material id their Face
    // objects start with.
    const bool matIds = settings.matIdCount > 1;
    concurrency::parallel_for(std::size_t(0), (n + kFlakesPerTask - 1) / kFlakesPerTask,
                              [&](std::size_t task) {
                                  // Chunks of kFlakesPerTask flakes; the last chunk stops at n.
                                  const std::size_t end = std::min(n, (task + 1) * kFlakesPerTask);
                                  for (std::size_t j = task * kFlakesPerTask; j < end; ++j) {
                                      const Point3& p = positions[j];
                                      const int id = ids[j];
                                      Point3 axis0, axis1;
                                      FlakeAxes(id, p, settings, axis0, axis1);
                                      const float h = FlakeHalfSize(id, settings);
                                      const Point3 a = axis0 * h, b = axis1 * h;
                                      Point3* v = verts + 4 * j;
                                      // Corners go round the square in this order, so faces (0, 1,
                                      // 2) and (0, 2, 3) share the diagonal from 0 to 2.
                                      v[0] = p - a - b;
                                      v[1] = p - a + b;
                                      v[2] = p + a + b;
                                      v[3] = p + a - b;
                                      UVVert* t = tv + 4 * j;
                                      t[0] = UVVert(0.0f, 0.0f, 0.0f);
                                      t[1] = UVVert(0.0f, 1.0f, 0.0f);
                                      t[2] = UVVert(1.0f, 1.0f, 0.0f);
                                      t[3] = UVVert(1.0f, 0.0f, 0.0f);

                                      const DWORD first = static_cast<DWORD>(4 * j);
                                      // Each face is built whole in a local object and then
                                      // assigned, so all of its fields replace what the slot held.
                                      Face f0, f1;
                                      f0.setVerts(first, first + 1, first + 2);
                                      f1.setVerts(first, first + 2, first + 3);
                                      // The diagonal is edge 2 of f0 (corner 2 back to 0) and edge
                                      // 0 of f1 (corner 0 to 2), so both triangles hide it.
                                      f0.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
                                      f1.setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
                                      f0.setSmGroup(1);
                                      f1.setSmGroup(1);
                                      if (matIds) {
                                          const MtlID mid = FlakeMaterialId(id, settings.matIdCount);
                                          f0.setMatID(mid);
                                          f1.setMatID(mid);
                                      }
                                      faces[2 * j] = f0;
                                      faces[2 * j + 1] = f1;
                                      // The texture faces use the same indices as the geometry
                                      // faces, because the texture vertices are laid out four per
                                      // flake just like the vertices.
                                      tf[2 * j] = TVFace(first, first + 1, first + 2);
                                      tf[2 * j + 1] = TVFace(first, first + 2, first + 3);
                                  }
                              });
}
