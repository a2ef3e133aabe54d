// The host program's scene runner on untrusted scene files, with the built module's classes. Reading
// (ParseSceneText, ReadScene) throws SceneError or describes the scene, leaving the open scene alone; a
// small scene is then run in full (RunScene, writing nothing), which throws SceneError (leaving the scene
// as it was, or empty) or builds the scene and hands back every output. Meshes come from a copy of the tests'
// scene meshes beside the scene file ("meshes/ground.obj").
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/threads.h"
#include "fuzz_support.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/scene/scene_runtime.h"
#include "scene_reader.h"
#include "scene_runner.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using rfhost::json;

// Evaluation cost grows with the parameters (a mesher resolution of 10000 is legitimate, and slow), so only
// small scenes are run: few nodes, small pictures, and every number among the parameters small.
constexpr std::size_t kMaxRunNodes = 8;
constexpr int kMaxRunPictureSide = 64;
constexpr double kMaxRunNumber = 64.0;

bool SmallValues(const json& v, int depth = 0) {
    if (depth > 8) return false;
    if (v.is_number()) return std::fabs(v.get<double>()) <= kMaxRunNumber;
    if (v.is_structured()) {
        for (const json& e : v) {
            if (!SmallValues(e, depth + 1)) return false;
        }
    }
    return true;
}

bool Small(const rfhost::ScenePlan& plan) {
    if (plan.nodes.size() > kMaxRunNodes) return false;
    for (const rfhost::NodePlan& n : plan.nodes) {
        if (n.params && !SmallValues(*n.params)) return false;
        for (const rfhost::ModifierPlan& m : n.modifiers) {
            if (m.params && !SmallValues(*m.params)) return false;
        }
    }
    for (const rfhost::OutputPlan& o : plan.outputs) {
        if (o.kind == rfhost::OutputKind::kPicture &&
            (o.width > kMaxRunPictureSide || o.height > kMaxRunPictureSide)) {
            return false;
        }
    }
    return true;
}

fs::path sceneDir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::unique_ptr<standin::PluginModule> module =
        standin::PluginModule::Load(testsupport::ModulePath());
    module->Attach();
    module->DiscoverClasses();
    // One thread: a run's coverage, and so the fuzzer's choices, must not depend on scheduling.
    standin::SetMaxThreads(1);
    sceneDir = fs::canonical(fuzzsupport::ScratchDir());
    fs::copy(fs::path(testsupport::DataDir()) / "scenes" / "meshes", sceneDir / "meshes",
             fs::copy_options::recursive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const rfhost::Errors err("fuzz.json");
    json doc;
    if (!fuzzsupport::Accepted<rfhost::SceneError>([&] { doc = rfhost::ParseSceneText(text, err); }))
        return 0;
    // An open scene for the reader to leave alone, and for a run to replace.
    if (standin::TheScene().Nodes().empty()) standin::TheScene().CreateNode(nullptr, L"open");
    const std::vector<standin::Node*> before = standin::TheScene().Nodes();
    rfhost::ScenePlan plan;
    const bool read =
        fuzzsupport::Accepted<rfhost::SceneError>([&] { plan = rfhost::ReadScene(doc, sceneDir, err); });
    FUZZ_CHECK(standin::TheScene().Nodes() == before);
    if (!read || !Small(plan)) return 0;

    const fs::path file = sceneDir / "scene.json";
    fuzzsupport::WriteFile(file, text);
    rfhost::RunOptions options;
    options.scene = file;
    options.write = false;
    rfhost::RunResult result;
    if (!fuzzsupport::Accepted<rfhost::SceneError>([&] { result = rfhost::RunScene(options); })) {
        // A failed run leaves the scene as it was, or empties it once it began building.
        const std::vector<standin::Node*> after = standin::TheScene().Nodes();
        FUZZ_CHECK(after.empty() || after == before);
        return 0;
    }
    FUZZ_CHECK(standin::TheScene().Nodes().size() == plan.nodes.size());
    FUZZ_CHECK(result.outputs.size() == plan.outputs.size());
    for (const rfhost::WrittenOutput& o : result.outputs) FUZZ_CHECK(!o.contents.empty());
    standin::ResetHost();
    return 0;
}
