/*
 * Runs one scene. A scene file is read, planned and built into a freshly reset host, while a saved
 * scene is loaded from its bytes and its outputs are planned from the caller's requests; both
 * paths then end in Produce, which makes every output before writing any. RunScene picks the path
 * by file extension and turns every exception into a SceneError, sharing a Stage with the path so
 * that a failure without a place of its own names what the run was doing. Stage.touched is set
 * just before the host is reset, so the host is emptied again on failure only once it may hold a
 * partly built scene.
 */
#include "scene_runner.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "runner_support.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/scenefile/scene_messages.h"
#include "saved_scene.h"
#include "scene_builder.h"
#include "scene_outputs.h"
#include "scene_plan.h"
#include "scene_reader.h"
#include "sdk/interface.h"

namespace rfhost {

namespace {

// Forwards what the prompt line shows to a callback while it lives.
class PromptForward {
  public:
    explicit PromptForward(const std::function<void(const std::string&)>& fn) {
        if (!fn) return;
        // The listener keeps its own copy of fn and forwards only Push, Replace and TempShow
        // events; other prompt actions are not passed on.
        id_ = standin::TheInterface().AddPromptListener([fn](const standin::PromptEvent& e) {
            using standin::PromptAction;
            if (e.action == PromptAction::Push || e.action == PromptAction::Replace ||
                e.action == PromptAction::TempShow) {
                fn(standin::ToUtf8(e.text));
            }
        });
    }
    ~PromptForward() {
        // id_ stays 0 when no callback was given, so there is nothing to remove then.
        if (id_) standin::TheInterface().RemovePromptListener(id_);
    }
    // A copy would remove the same listener a second time when it is destroyed.
    PromptForward(const PromptForward&) = delete;
    PromptForward& operator=(const PromptForward&) = delete;

  private:
    int id_ = 0;
};

// What the run was doing, for failures that do not name their own place.
struct Stage {
    const char* doing = "reading the file";
    bool touched = false;  // the scene was changed: it is emptied on failure
};

RunResult Produce(const RunOptions& options, const ScenePlan& plan, const std::vector<standin::Node*>& nodes,
                  TimeValue t, const fs::path& outDir, DialogWatch& watch, const Errors& err, Stage& stage) {
    // Each step first updates stage.doing, so an exception that names no place of its own reports
    // the step it came from.
    stage.doing = "making the outputs";
    std::vector<Produced> produced =
        ProduceOutputs(plan, nodes, options.scene.filename().string(), t, err, watch, options.log);
    stage.doing = "writing the outputs";
    RunResult result;
    result.time = t;
    result.outputs = WriteOutputs(plan, produced, outDir, err, options.write);
    return result;
}

RunResult RunSceneFile(const RunOptions& options, const Errors& err, Stage& stage) {
    // Caller-named outputs are refused before anything is read.
    if (!options.outputs.empty())
        err.Fail("", "outputs named by the caller belong to saved scenes; a scene file names its own");
    std::string text;
    try {
        text = ReadRegularFile(options.scene, kMaxSceneFileBytes);
    } catch (const std::exception& e) {
        err.Fail("", std::string("the scene file ") + e.what());
    }
    std::error_code ec;
    // ReadScene expects an absolute, canonical folder; passing the error_code makes a failure here
    // go through err.Fail instead of throwing filesystem_error.
    const fs::path sceneDir = fs::canonical(fs::absolute(options.scene).parent_path(), ec);
    if (ec) err.Fail("", "the scene folder cannot be used: " + ec.message());

    const json doc = ParseSceneText(text, err);
    // Meshes are read and classes found before the scene changes.
    ScenePlan plan = ReadScene(doc, sceneDir, err);
    // From here on, a failure empties the host again through RunScene's handlers.
    stage = {"building the scene", true};
    standin::ResetHost();
    DialogWatch watch(options.dialog);
    PromptForward forward(options.prompt);
    // The caller's time wins, then the file's "time" or "frame", then 0.
    const TimeValue t = options.time ? *options.time : plan.time.value_or(0);
    // Objects may read the host's time while they are set up, not only when evaluated.
    standin::TheInterface().SetTime(t, FALSE);
    if (options.log) options.log("building " + std::to_string(plan.nodes.size()) + " nodes");
    const std::vector<standin::Node*> nodes = BuildScene(plan, t, err, options.log);
    FailOnBoxes(watch, err, "", "building the scene");
    const fs::path outDir = options.outDir.empty() ? sceneDir / "out" : fs::absolute(options.outDir);
    return Produce(options, plan, nodes, t, outDir, watch, err, stage);
}

RunResult RunSavedScene(const RunOptions& options, const Errors& err, Stage& stage) {
    CheckRequests(options.outputs, err);
    std::string text;
    try {
        text = ReadRegularFile(options.scene, kMaxSavedSceneBytes);
    } catch (const std::exception& e) {
        err.Fail("", std::string("the saved scene ") + e.what());
    }
    // This one folder is both the origin of the requested paths in PlanRequests and the folder the
    // outputs are written under.
    const fs::path base = options.outDir.empty() ? fs::current_path() : fs::absolute(options.outDir);
    stage = {"loading the saved scene", true};
    standin::ResetHost();
    DialogWatch watch(options.dialog);
    PromptForward forward(options.prompt);
    const TimeValue t = options.time.value_or(0);
    standin::TheInterface().SetTime(t, FALSE);
    // Swapping text with an empty string frees its buffer, so only the byte copy is still held
    // while the loader runs.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    std::string().swap(text);
    try {
        standin::LoadSceneBytes(std::move(bytes));
    } catch (const standin::SceneFileError& e) {
        // The loader names the bytes, not the file; the message names the file already.
        std::string why = e.what();
        const std::string prefix =
            std::string("cannot load the scene ") + standin::scenefile::kMemoryName + ": ";
        // The prefix is removed only when it is present. For example, "cannot load the scene
        // <memory name>: bad header" becomes "bad header".
        if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
        err.Fail("", "the saved scene cannot be loaded: " + why);
    }
    FailOnBoxes(watch, err, "", "loading the saved scene");
    std::vector<standin::Node*> nodes;
    // Planning happens after loading, so the nodes it fills in belong to the loaded scene.
    const ScenePlan plan = PlanRequests(options.outputs, base, err, nodes);
    return Produce(options, plan, nodes, t, base, watch, err, stage);
}

}  // namespace

bool IsSavedScene(const fs::path& file) {
    return file.extension() == ".rfscene";
}

std::optional<TimeValue> FrameToTicks(long long frame) {
    const long long ticks = static_cast<long long>(GetTicksPerFrame());
    // The bounds are checked before multiplying, so the product never overflows. For example, at
    // 160 ticks a frame INT_MAX / 160 is 13421772, so frame 13421773 gives nullopt. Truncating
    // division makes the negative bound exact as well.
    if (frame > INT_MAX / ticks || frame < INT_MIN / ticks) return std::nullopt;
    return static_cast<TimeValue>(frame * ticks);
}

RunResult RunScene(const RunOptions& options) {
    const Errors err(options.scene.string());
    Stage stage;
    // Every failure leaves as a SceneError naming the file and, where nothing more precise is known, the
    // stage the run was in.
    auto reset = [&] {
        // A failure while the file is still being read leaves the host as it was.
        if (stage.touched) standin::ResetHost();
    };
    try {
        return IsSavedScene(options.scene) ? RunSavedScene(options, err, stage)
                                           : RunSceneFile(options, err, stage);
    } catch (const SceneError&) {
        reset();
        throw;
    } catch (const MaxSDK::Util::Exception& e) {
        reset();
        err.Fail(stage.doing, "the host failed: " + ExceptionText(e));
    } catch (const std::bad_alloc&) {
        reset();
        err.Fail(stage.doing, "ran out of memory");
    } catch (const fs::filesystem_error& e) {
        reset();
        err.Fail(stage.doing, std::string("the file system failed: ") + e.what());
    } catch (const std::exception& e) {
        reset();
        err.Fail(stage.doing, std::string("the host failed: ") + e.what());
    } catch (...) {
        reset();
        err.Fail(stage.doing, "the host failed with an exception of unknown kind");
    }
}

}  // namespace rfhost
