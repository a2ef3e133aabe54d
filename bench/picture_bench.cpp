// Pictures on 1 and 8 threads: a whole picture of a scene as large as the sample's (its house meshes, a
// snow-sized terrain with vertex colours, a particle cloud), and the canvas alone filling that terrain's
// triangles, beside the same triangles filled by single calls, as one thread must.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/threads.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/picture.h"
#include "sdk/object.h"
#include "support/clouds.h"
#include "support/meshes.h"
#include "support/obj_files.h"
#include "support/paths.h"

namespace {

using standin::Camera;
using standin::Canvas;
using standin::CanvasTriangle;

constexpr int kW = 1280, kH = 720;
constexpr float kDegree = 3.14159265f / 180.0f;

Camera Street() {
    return Camera::Perspective(Point3(2300, -2600, 1500), Point3(50, -100, 250), Point3(0, 0, 1),
                               40.0f * kDegree);
}

// About 400 000 faces, under the house as the sample's snow lies around it.
Mesh Terrain() {
    return testsupport::ColouredSwell(450);
}

Matrix3 TerrainPlace() {
    Matrix3 tm = ScaleMatrix(Point3(8, 8, 10));
    tm.SetTrans(Point3(-1800, -1800, -25));
    return tm;
}

standin::Node* AddMesh(Mesh mesh, DWORD wire, const Matrix3& tm) {
    TriObject* tri = CreateNewTriObject();
    tri->mesh = std::move(mesh);
    tri->mesh.InvalidateTopologyCache();
    standin::Node* n = standin::TheScene().CreateNode(tri, L"part");
    n->SetWireColor(wire);
    Matrix3 world = tm;
    n->SetNodeTM(0, world);
    return n;
}

void BuildScene() {
    standin::ResetHost();
    const std::filesystem::path dir = std::filesystem::path(testsupport::SourceDir()) / "examples/meshes";
    Matrix3 awning = RotateZMatrix(15.0f * kDegree);
    awning.SetTrans(Point3(750, -550, 0));
    const std::pair<const char*, Matrix3> parts[] = {{"house", Matrix3()},      {"roof_main", Matrix3()},
                                                     {"roof_porch", Matrix3()}, {"awning", awning},
                                                     {"table", awning},         {"floor", Matrix3()}};
    for (const auto& [file, tm] : parts) {
        const testsupport::ObjFile obj = testsupport::ReadObj(dir / (std::string(file) + ".obj"));
        AddMesh(testsupport::MakeMesh(obj.verts, obj.faces), RGB(160, 130, 110), tm);
    }
    standin::Node* t = AddMesh(Terrain(), RGB(200, 200, 200), TerrainPlace());
    t->SetCVertMode(TRUE);
    t->SetVertexColorType(nvct_color);
    t->SetShadeCVerts(TRUE);
    Matrix3 over = ScaleMatrix(Point3(12, 12, 12));
    over.SetTrans(Point3(-600, -400, 300));
    AddMesh(testsupport::MakeMesh(testsupport::RoofLayer(40000), {}), RGB(250, 250, 255), over);
}

// The whole picture of the scene.
void BM_Picture(benchmark::State& state) {
    BuildScene();
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Canvas c = standin::RenderPicture(Street(), kW, kH, 0);
        benchmark::DoNotOptimize(c.RgbBytes().data());
    }
    standin::SetMaxThreads(0);
    standin::ResetHost();
}

// The terrain's faces on screen, flat-shaded in one grey each.
const std::vector<CanvasTriangle>& TerrainTriangles() {
    static const std::vector<CanvasTriangle> triangles = [] {
        const Mesh m = Terrain();
        const Camera camera = Street();
        const Matrix3 toView = TerrainPlace() * camera.WorldToView();
        std::vector<Point3> screen;
        for (int i = 0; i < m.getNumVerts(); ++i) {
            const Point3 v = m.verts[i] * toView;
            const Point2 s = camera.ViewToScreen(v, kW, kH);
            screen.emplace_back(s.x, s.y, -v.z);
        }
        std::vector<CanvasTriangle> out;
        for (int f = 0; f < m.getNumFaces(); ++f) {
            const DWORD* v = m.faces[f].v;
            const auto grey = static_cast<std::uint8_t>(60 + f % 160);
            const standin::Rgb8 c{grey, grey, grey};
            out.push_back({screen[v[0]], screen[v[1]], screen[v[2]], c, c, c});
        }
        return out;
    }();
    return triangles;
}

// The canvas filling the triangles in bands on the given number of threads.
void BM_FillTriangles(benchmark::State& state) {
    const std::vector<CanvasTriangle>& triangles = TerrainTriangles();
    standin::SetMaxThreads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Canvas c(kW, kH);
        c.FillTriangles(triangles);
        benchmark::DoNotOptimize(c.RgbBytes().data());
    }
    standin::SetMaxThreads(0);
    state.SetItemsProcessed(state.iterations() * std::int64_t(triangles.size()));
}

// The same by single calls, one after another.
void BM_FillTriangleEach(benchmark::State& state) {
    const std::vector<CanvasTriangle>& triangles = TerrainTriangles();
    for (auto _ : state) {
        Canvas c(kW, kH);
        for (const CanvasTriangle& t : triangles) c.FillTriangle(t.a, t.b, t.c, t.ca, t.cb, t.cc);
        benchmark::DoNotOptimize(c.RgbBytes().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(triangles.size()));
}

BENCHMARK(BM_Picture)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillTriangleEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillTriangles)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
