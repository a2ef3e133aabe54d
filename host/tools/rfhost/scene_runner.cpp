#include "scene_runner.h"

#include <climits>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "runner_support.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "scene_builder.h"
#include "scene_outputs.h"
#include "scene_reader.h"
#include "scene_spec.h"
#include "sdk/interface.h"

namespace rfhost {

namespace {

// Forwards what the prompt line shows to a callback while it lives.
class PromptForward {
  public:
    explicit PromptForward(const std::function<void(const std::string&)>& fn) {
        if (!fn) return;
        id_ = standin::TheInterface().AddPromptListener([fn](const standin::PromptEvent& e) {
            using standin::PromptAction;
            if (e.action == PromptAction::Push || e.action == PromptAction::Replace ||
                e.action == PromptAction::TempShow) {
                fn(standin::ToUtf8(e.text));
            }
        });
    }
    ~PromptForward() {
        if (id_) standin::TheInterface().RemovePromptListener(id_);
    }
    PromptForward(const PromptForward&) = delete;
    PromptForward& operator=(const PromptForward&) = delete;

  private:
    int id_ = 0;
};

RunResult Run(const RunOptions& options, SceneSpec& plan, const fs::path& sceneDir, const Errors& err) {
    const TimeValue t = options.time ? *options.time : plan.time.value_or(0);
    auto log = [&](const std::string& s) {
        if (options.log) options.log(s);
    };
    PromptForward forward(options.prompt);

    // Objects may read the host's time while they are set up, not only when evaluated.
    standin::TheInterface().SetTime(t, FALSE);
    log("building " + std::to_string(plan.nodes.size()) + " nodes");
    const std::vector<standin::Node*> nodes = BuildScene(plan, t, err, options.log);

    const std::vector<Produced> produced =
        ProduceOutputs(plan, nodes, options.scene.filename().string(), t, err, options.log);
    const fs::path outDir = options.outDir.empty() ? sceneDir / "out" : fs::absolute(options.outDir);
    RunResult result;
    result.time = t;
    result.outputs = WriteOutputs(plan, produced, outDir, err);
    return result;
}

}  // namespace

std::optional<TimeValue> FrameToTicks(long long frame) {
    const long long ticks = static_cast<long long>(GetTicksPerFrame());
    if (frame > INT_MAX / ticks || frame < INT_MIN / ticks) return std::nullopt;
    return static_cast<TimeValue>(frame * ticks);
}

RunResult RunScene(const RunOptions& options) {
    const Errors err(options.scene.string());
    std::string text;
    try {
        text = ReadRegularFile(options.scene, kMaxSceneFileBytes);
    } catch (const std::exception& e) {
        err.Fail("", std::string("the scene file ") + e.what());
    }
    std::error_code ec;
    const fs::path sceneDir = fs::canonical(fs::absolute(options.scene).parent_path(), ec);
    if (ec) err.Fail("", "the scene folder cannot be used: " + ec.message());

    const json doc = ParseSceneText(text, err);
    // Meshes are read and classes found before the scene changes.
    SceneSpec plan = ReadScene(doc, sceneDir, err);
    standin::ResetHost();
    try {
        return Run(options, plan, sceneDir, err);
    } catch (const SceneError&) {
        standin::ResetHost();
        throw;
    } catch (const MaxSDK::Util::Exception& e) {
        standin::ResetHost();
        err.Fail("", "the host failed: " + ExceptionText(e));
    } catch (const std::exception& e) {
        standin::ResetHost();
        err.Fail("", std::string("the host failed: ") + e.what());
    }
}

}  // namespace rfhost
