// The paint brush on a large collision mesh: strokes of 200 drag events over a gently rippled grid of about
// 10^5 faces, seen from an orthographic top view, with 1 and 8 threads. Each event of a stroke is timed on
// its own, since a drag must keep up with the mouse: the counters give the median, the 99th percentile and
// the slowest event (microseconds) over every event of the run; the iteration time is the whole stroke.
// Items are drag events. The kernel alone, and the whole event as the user meets it: the mouse driver's
// drag through the brush's mode, the change notification, the redraw with the brush circle and its point
// markers, and the evaluation of the painted particle node that the viewports then show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/threads.h"
#include "modifiers/PaintStroke.h"
#include "modifiers/SnowBrush.h"
#include "modifiers/SnowPaintMod.h"
#include "particles/RFParticleObject.h"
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
constexpr int kDensity = 20;
constexpr float kRadius = 40.0f;
// 225 x 225 vertices: 2 x 224^2 = 100352 faces, x and y from 0 to 224.
constexpr int kGridSide = 225;

float Ripple(float x, float y) {
    return 1.5f * std::sin(0.11f * x) * std::cos(0.07f * y) + 0.3f * std::sin(0.5f * x + 0.3f * y);
}

// The collision mesh, the view that sees all of it and the mouse path of one stroke: a slow S across the
// window, one event every few pixels as a drag delivers them.
struct StrokeScene {
    Mesh collision = testsupport::Grid(kGridSide, kGridSide, Ripple);
    standin::Viewport view{L"Top", standin::Camera::Orthographic(Point3(112, 112, 500), Point3(112, 112, 0),
                                                                 Point3(0, 1, 0), 240.0f)};
    std::vector<IPoint2> path;

    StrokeScene() {
        for (int i = 0; i < kEvents; ++i) {
            const float s = float(i) / float(kEvents - 1);
            path.push_back(IPoint2(80 + static_cast<int>(480.0f * s),
                                   240 + static_cast<int>(150.0f * std::sin(6.2831853f * s))));
        }
    }
};

StrokeScene& Scene() {
    static StrokeScene scene;
    return scene;
}

// The stroke kernel alone: every drag event paints `density` rays onto the collision mesh. range(0):
// threads.
void BM_PaintStrokeKernel(benchmark::State& state) {
    StrokeScene& scene = Scene();
    ThreadLimit limit(static_cast<int>(state.range(0)));
    EventTimes events;
    std::vector<Point3> points;
    std::size_t painted = 0;
    srand(1);
    for (auto _ : state) {
        points.clear();
        double stroke = 0.0;
        for (const IPoint2& m : scene.path) {
            const auto start = std::chrono::steady_clock::now();
            PaintBrushSamples(scene.view, scene.collision, kDensity, kRadius, m, points);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            events.Add(t);
            stroke += t;
        }
        state.SetIterationTime(stroke);
        painted += points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["points_per_event"] =
        double(painted) / double(std::max<std::int64_t>(1, state.iterations() * kEvents));
    events.Publish(state);
}

BENCHMARK(BM_PaintStrokeKernel)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole drag event: a particle node carries the paint modifier, whose list holds the grid (centred on
// the world origin) as a node; the brush mode runs in the default Top view (2 pixels per unit, the origin
// at the window's centre). Each stroke starts from no points. range(0): threads.
void BM_PaintStrokeEvent(benchmark::State& state) {
    standin::ResetHost();
    ThreadLimit limit(static_cast<int>(state.range(0)));
    TriObject* ground = CreateNewTriObject();
    ground->mesh = testsupport::Grid(kGridSide, kGridSide, Ripple);
    for (int i = 0; i < ground->mesh.getNumVerts(); ++i) ground->mesh.verts[i] -= Point3(112, 112, 0);
    INode* groundNode = standin::TheScene().CreateNode(ground, L"ground");
    INode* particles = standin::TheScene().CreateNode(
        static_cast<RFParticleObject*>(GetRFParticleObjectDesc()->Create(FALSE)), L"particles");
    auto* mod = static_cast<SnowPaintMod*>(GetSnowPaintModDesc()->Create(FALSE));
    standin::AddModifier(particles, mod);
    mod->pblock->Append(SnowPaintMod::pb_meshList, 1, &groundNode);
    particles->EvalWorldState(0);
    StartPaint([]() -> SnowCommandMode& { return GetSnowPaintCommandMode(); }, mod->Target(), true, NULL,
               IDC_PAINT_START);
    SnowPaintBrushCallback().radius = kRadius;
    const HWND top = standin::GetViewport(0).GetHWnd();
    std::vector<IPoint2> path;
    for (const IPoint2& m : Scene().path) path.push_back(IPoint2(m.x + 40, m.y));  // over the centred grid

    EventTimes events;
    std::size_t painted = 0;
    srand(1);
    for (auto _ : state) {
        mod->LocalData()->points.clear();
        double stroke = 0.0;
        standin::MousePress(top, path.front());
        for (const IPoint2& m : path) {
            const auto start = std::chrono::steady_clock::now();
            standin::MouseDrag(top, m);
            particles->EvalWorldState(0);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            events.Add(t);
            stroke += t;
        }
        standin::MouseRelease(top, path.back());
        state.SetIterationTime(stroke);
        painted += mod->LocalData()->points.size();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["points_per_event"] =
        double(painted) / double(std::max<std::int64_t>(1, state.iterations() * kEvents));
    events.Publish(state);
    standin::ResetHost();
}

BENCHMARK(BM_PaintStrokeEvent)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
