// The sculpt brush on a large snow mesh: strokes of 200 events over a rippled grid of 10^6 vertices seen
// from an orthographic top view, with 1 and 8 threads. Each event is timed on its own, since a drag must
// keep up with the mouse: the counters give the median, the 99th percentile and the slowest event
// (microseconds) over every event of the run; the iteration time is the whole stroke. Items are events.
// The kernel alone (one projection pass over every vertex, then the footprint), and the whole event as the
// user meets it: the mouse driver's press or drag through the brush's mode, the change notification, the
// redraw with the brush circle, and the evaluation of the sculpted node that the viewports then show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/threads.h"
#include "modifiers/BrushAlphaTable.h"
#include "modifiers/SculptStroke.h"
#include "modifiers/SnowSculptMod.h"
#include "resource.h"
#include "runtime/input/mouse_driver.h"
#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/viewport/viewport_runtime.h"
#include "support/event_times.h"
#include "support/meshes.h"

namespace {

using testsupport::EventTimes;
using testsupport::ThreadLimit;

constexpr int kEvents = 200;
constexpr float kRadius = 50.0f;
// 1000 x 1000 vertices, x and y from 0 to 999.
constexpr int kGridSide = 1000;

float Ripple(float x, float y) {
    return 3.0f * std::sin(0.011f * x) * std::cos(0.007f * y) + 0.5f * std::sin(0.05f * x + 0.03f * y);
}

// The mouse path of one stroke: a slow S across the window, one event every few pixels.
std::vector<IPoint2> StrokePath(int dx) {
    std::vector<IPoint2> path;
    for (int i = 0; i < kEvents; ++i) {
        const float s = float(i) / float(kEvents - 1);
        path.push_back(IPoint2(dx + 80 + static_cast<int>(480.0f * s),
                               240 + static_cast<int>(150.0f * std::sin(6.2831853f * s))));
    }
    return path;
}

// The snow mesh's world positions and normals as one evaluation of the modifier caches them, and a view
// that sees all of it.
struct StrokeScene {
    std::vector<Point3> world, normals;
    standin::Viewport view{L"Top", standin::Camera::Orthographic(Point3(500, 500, 500), Point3(500, 500, 0),
                                                                 Point3(0, 1, 0), 1100.0f)};
    std::vector<IPoint2> path = StrokePath(0);

    StrokeScene() {
        auto* mod = static_cast<SnowSculptMod*>(GetSnowSculptModDesc()->Create(FALSE));
        ModContext mc;
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = testsupport::Grid(kGridSide, kGridSide, Ripple);
        ObjectState os(tri);
        mod->ModifyObject(0, mc, &os, nullptr);
        world = mod->WorldPositions();
        normals = mod->VertexNormals();
        tri->DeleteThis();
        mod->DeleteThis();
    }
};

StrokeScene& Scene() {
    static StrokeScene scene;
    return scene;
}

// The stroke kernel alone, adding with the "Noisy" stamp. range(0): threads.
void BM_SculptStrokeKernel(benchmark::State& state) {
    StrokeScene& scene = Scene();
    ThreadLimit limit(static_cast<int>(state.range(0)));
    EventTimes events;
    std::vector<Point3> displacements(scene.world.size());
    SculptScratch scratch;
    const SculptSettings settings{kAlphaNoisy, 0.1f, 0.25f};
    const SculptSurface surface{scene.world, scene.normals};
    std::size_t under = 0;
    for (auto _ : state) {
        std::fill(displacements.begin(), displacements.end(), Point3(0.0f, 0.0f, 0.0f));
        double stroke = 0.0;
        IPoint2 last = scene.path.front();
        for (const IPoint2& m : scene.path) {
            float radius = kRadius;
            const auto start = std::chrono::steady_clock::now();
            ApplySculptStroke(scene.view, surface, settings, 0, m, last, radius, scratch, displacements);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            events.Add(t);
            stroke += t;
            under += scratch.footprint.size();
            last = m;
        }
        state.SetIterationTime(stroke);
        benchmark::DoNotOptimize(displacements.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["vertices_per_event"] =
        double(under) / double(std::max<std::int64_t>(1, state.iterations() * kEvents));
    events.Publish(state);
}

BENCHMARK(BM_SculptStrokeKernel)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole event: a snow node (the grid centred on the world origin) carries the sculpt modifier; the
// brush mode runs in the default Top view (2 pixels per unit, the origin at the window's centre), so the
// brush covers a few thousand vertices. Each stroke starts from no displacements. range(0): threads.
void BM_SculptStrokeEvent(benchmark::State& state) {
    standin::ResetHost();
    ThreadLimit limit(static_cast<int>(state.range(0)));
    TriObject* snow = CreateNewTriObject();
    snow->mesh = testsupport::Grid(kGridSide, kGridSide, Ripple);
    for (int i = 0; i < snow->mesh.getNumVerts(); ++i) snow->mesh.verts[i] -= Point3(500, 500, 0);
    INode* node = standin::TheScene().CreateNode(snow, L"snow");
    auto* mod = static_cast<SnowSculptMod*>(GetSnowSculptModDesc()->Create(FALSE));
    standin::AddModifier(node, mod);
    node->EvalWorldState(0);
    StartPaint([]() -> SnowCommandMode& { return GetSnowSculptCommandMode(); }, mod->Target(), true, NULL,
               IDC_SCULPT_START);
    const HWND top = standin::GetViewport(0).GetHWnd();
    const std::vector<IPoint2> path = StrokePath(0);

    EventTimes events;
    for (auto _ : state) {
        std::vector<Point3>& d = mod->LocalData()->points;
        std::fill(d.begin(), d.end(), Point3(0.0f, 0.0f, 0.0f));
        double stroke = 0.0;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (i == 0) {
                standin::MousePress(top, path[i]);
            } else {
                standin::MouseDrag(top, path[i]);
            }
            node->EvalWorldState(0);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            events.Add(t);
            stroke += t;
        }
        standin::MouseRelease(top, path.back());
        state.SetIterationTime(stroke);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    events.Publish(state);
    standin::ResetHost();
}

BENCHMARK(BM_SculptStrokeEvent)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
