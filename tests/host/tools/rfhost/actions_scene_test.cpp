// Scene-file actions: the command panel opened on an object or a modifier, buttons pressed, the active
// viewport set from a camera, picks and right clicks through the mouse driver and the real hit test, undo
// and redo; the scene settled before each output; and the mistakes of each refused with the file, the entry
// and the problem.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runtime/input/command_modes.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/undo.h"
#include "runtime/viewport/viewport_runtime.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Snow: a 200 x 200 field at height 10 in 5-unit cells, facing up.
std::string SnowObj() {
    std::string s;
    constexpr int n = 40;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            s += "v " + std::to_string(-100 + 5 * i) + " " + std::to_string(-100 + 5 * j) + " 10\n";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            s += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) +
                 " " + std::to_string(a + n + 1) + "\n";
        }
    }
    return s;
}

// A closed box from (-20, -20, 2) to (20, 20, 40): its lowest faces lie 8 below the snow.
constexpr const char* kBoxObj =
    "v -20 -20 2\nv 20 -20 2\nv 20 20 2\nv -20 20 2\nv -20 -20 40\nv 20 -20 40\nv 20 20 40\nv -20 20 40\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

float Lowest(const std::string& obj) {
    const std::vector<float> h = rfhosttest::ObjHeights(obj);
    return h.empty() ? 1e9f : *std::min_element(h.begin(), h.end());
}
float Highest(const std::string& obj) {
    const std::vector<float> h = rfhosttest::ObjHeights(obj);
    return h.empty() ? -1e9f : *std::max_element(h.begin(), h.end());
}

// The snow (a mesh: the track works on triangle meshes) with the track modifier, the box,
// a flakes object out of the view from above, and a camera looking straight down on the field, 1 unit per
// pixel at 200 x 200 pixels (the box's top fills pixels 80 to 120).
std::string Scene(const std::string& trackParams, const std::string& actions, const std::string& outputs) {
    return R"({
        "nodes": [
            { "name": "snow", "mesh": "snow.obj", "modifiers": [
                { "class": "RF[M] Treadmark", "params": {)" +
           trackParams + R"(} } ] },
            { "name": "box", "mesh": "box.obj" },
            { "name": "flakes", "class": "RF Flakes", "params": { "density": 5, "nodeList": ["box"] },
              "position": [300, 300, 0] } ],
        "cameras": [
            { "name": "above", "position": [0, 0, 500], "target": [0, 0, 0], "up": [0, 1, 0], "width": 200 },
            { "name": "side", "position": [300, -300, 200], "target": [0, 0, 0], "fov": 40 } ],
        "actions": [)" +
           actions + R"(],
        "outputs": [)" +
           outputs + R"(]
    })";
}

// The pick of the box through the track's "Add" button (1601), the view from above and a click on the box.
constexpr const char* kPick =
    R"({ "do": "open", "node": "snow", "modifier": 0 }, { "do": "press", "control": 1601 },
       { "do": "view", "camera": "above", "size": [200, 200] }, { "do": "click", "at": [100, 100] })";

class ActionsScene : public rfhosttest::RunnerTest {
  protected:
    rfhost::RunResult RunText(const std::string& text) {
        WriteText(Dir() / "snow.obj", SnowObj());
        WriteText(Dir() / "box.obj", kBoxObj);
        WriteText(Dir() / "scene.json", text);
        rfhost::RunOptions o = Options(Dir() / "scene.json");
        o.write = false;
        return rfhost::RunScene(o);
    }
    std::string ErrorOf(const std::string& text) {
        try {
            RunText(text);
        } catch (const rfhost::SceneError& e) {
            return e.what();
        }
        return "";
    }
    std::vector<std::string> LogWith(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& s : log_)
            if (s.find(part) != std::string::npos) lines.push_back(s);
        return lines;
    }
};

// The Must-show pick through a scene-file action: the click reaches the track's pick mode through the mouse
// driver and the viewport's hit test, the box joins the list as one undo step, and the output shows the
// box's track (dropped to 2) with its rim (raised above 10).
TEST_F(ActionsScene, PickThroughASceneFilePickActionAddsTheColliderToTheTrack) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        standin::SetMaxThreads(threads);
        log_.clear();
        const rfhost::RunResult r = RunText(Scene("", std::string(kPick) + R"(, { "do": "rightClick" })",
                                                  R"({ "node": "snow", "obj": "s.obj" })"));
        EXPECT_NEAR(Lowest(r.outputs[0].contents), 2.0f, 1e-4f);
        EXPECT_GT(Highest(r.outputs[0].contents), 10.5f);
        EXPECT_EQ(LogWith("picked node \"box\"").size(), 1u);
        ASSERT_FALSE(standin::UndoStepNames().empty());
        EXPECT_EQ(standin::UndoStepNames().back(), L"meshlist");
        // The right click ended the pick mode; the run closed the panel.
        EXPECT_EQ(standin::TheInterface().GetCommandMode(), &standin::SelectMode());
        // The view stays as the action set it.
        EXPECT_EQ(standin::ActiveViewport().GW().WinSizeX(), 200);
        EXPECT_FALSE(standin::ActiveViewport().GetCamera().IsPerspective());
    }
}

// Undo takes the pick back (no track), redo brings it again; with nothing to take back, both are refused.
TEST_F(ActionsScene, UndoAndRedoActionsStepThroughThePick) {
    struct Case {
        const char* after;
        bool track;
    };
    const Case cases[] = {
        {"", true},
        {R"(, { "do": "undo" })", false},
        {R"(, { "do": "undo" }, { "do": "redo" })", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const rfhost::RunResult r =
            RunText(Scene("", std::string(kPick) + c.after, R"({ "node": "snow", "obj": "s.obj" })"));
        EXPECT_EQ(Lowest(r.outputs[0].contents) < 5.0f, c.track);
    }
    EXPECT_THAT(LogWith("undoing"), ::testing::Contains(HasSubstr("undoing \"meshlist\"")));
}

// Frame 0 simulates and asks for the evaluation that draws the rim: the output waits for it, and a second
// output of the same node at the same time finds nothing left to change.
TEST_F(ActionsScene, EachOutputSeesTheSettledScene) {
    const rfhost::RunResult r =
        RunText(Scene(R"("meshList": ["box"], "edgeHeight": 3)", "",
                      R"({ "node": "snow", "obj": "a.obj" }, { "node": "snow", "obj": "b.obj" },
                                                 { "picture": "p.png", "camera": "side", "size": [64, 48] })"));
    EXPECT_NEAR(Lowest(r.outputs[0].contents), 2.0f, 1e-4f);
    EXPECT_NEAR(Highest(r.outputs[0].contents), 13.0f, 1e-4f);
    const auto body = [](const std::string& obj) { return obj.substr(obj.find("\nv ")); };
    EXPECT_EQ(body(r.outputs[0].contents), body(r.outputs[1].contents));
    EXPECT_EQ(LogWith("settled after 2 evaluations").size(), 1u);
    EXPECT_THAT(prompts_, ::testing::Contains("[Treadmark] Simulating frame:0/0"));
}

// A press written as an action does what the same press in "presses" does, which stays accepted: the flakes'
// "Refresh Collisions" (1753) shows its prompt, once for each.
TEST_F(ActionsScene, PressesAndPressActionsPressTheSameButton) {
    struct Case {
        const char* presses;
        const char* actions;
    };
    const Case cases[] = {
        {R"("presses": [{ "node": "flakes", "control": 1753 }],)", ""},
        {"", R"({ "do": "press", "node": "flakes", "control": 1753 })"},
        {"", R"({ "do": "open", "node": "flakes" }, { "do": "press", "control": 1753 })"},
        {"", R"({ "do": "open", "node": "flakes" }, { "do": "press", "node": "flakes", "control": 1753 })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.presses) + c.actions);
        prompts_.clear();
        std::string text = Scene("", c.actions, R"({ "node": "flakes", "obj": "f.obj" })");
        text.insert(text.find("\"actions\""), c.presses);
        RunText(text);
        EXPECT_EQ(std::count(prompts_.begin(), prompts_.end(), "[RFFlakes] Refreshed collisions."), 1);
    }
}

TEST_F(ActionsScene, MistakesAreRefusedNamingTheEntry) {
    // The box picked again: the list has it already.
    const std::string pickTwice = std::string(kPick) + R"(, { "do": "click", "at": [100, 100] })";
    struct Case {
        const char* actions;
        const char* entry;
        const char* problem;
    };
    const Case cases[] = {
        {R"({ "node": "snow" })", "actions[0]", "an action needs \"do\""},
        {R"({ "do": "jump" })", "actions[0].do", "expects \"open\", \"press\""},
        {R"({ "do": 3 })", "actions[0].do",
         "expects \"open\", \"press\", \"view\", \"click\", \"rightClick\", \"stroke\", \"undo\", "
         "\"redo\" or \"call\", got the integer 3"},
        {R"(7)", "actions[0]", "expects an object"},
        {R"({ "do": "undo", "node": "snow" })", "actions[0]", "unknown key \"node\""},
        {R"({ "do": "open" })", "actions[0]", "an \"open\" action needs the \"node\" to open"},
        {R"({ "do": "open", "node": "nope" })", "actions[0].node", "unknown node \"nope\""},
        {R"({ "do": "open", "node": "box" })", "actions[0].node",
         "node \"box\" is a mesh; it has no rollouts"},
        {R"({ "do": "open", "node": "snow", "modifier": 1 })", "actions[0].modifier",
         "expects an index into the 1 modifiers of node \"snow\" (0 to 0), got the integer 1"},
        {R"({ "do": "open", "node": "flakes", "modifier": 0 })", "actions[0].modifier",
         "node \"flakes\" has no modifiers"},
        {R"({ "do": "press" })", "actions[0]", "a press needs the \"control\" id"},
        {R"({ "do": "press", "control": 1601 })", "actions[0]", "the command panel shows nothing to press"},
        {R"({ "do": "press", "modifier": 0, "control": 1601 })", "actions[0].modifier",
         "a \"modifier\" belongs to the \"node\""},
        {R"({ "do": "open", "node": "snow", "modifier": 0 }, { "do": "press", "control": 4321 })",
         "actions[1]",
         "modifier \"RF[M] Treadmark\" of node \"snow\": the open rollouts have no button 4321"},
        {R"({ "do": "open", "node": "snow", "modifier": 0 }, { "do": "press", "node": "flakes", "control": 1753 })",
         "actions[1].node", "the command panel shows modifier \"RF[M] Treadmark\" of node \"snow\""},
        {R"({ "do": "view" })", "actions[0]", "a \"view\" action needs the \"camera\""},
        {R"({ "do": "view", "camera": "below" })", "actions[0].camera", "unknown camera \"below\""},
        {R"({ "do": "view", "camera": "above", "size": [0, 10] })", "actions[0].size[0]",
         "expects a whole number of pixels from 1 to 8192"},
        {R"({ "do": "click" })", "actions[0]", "a \"click\" action needs the point \"at\""},
        {R"({ "do": "click", "at": [1, -1] })", "actions[0].at[1]",
         "expects a whole number of pixels from 0 to 8191"},
        {R"({ "do": "click", "at": [1] })", "actions[0].at", "expects [x, y] in pixels"},
        {R"({ "do": "click", "at": [700, 10] })", "actions[0].at",
         "[700, 10] lies outside the active viewport's window of 640 by 480 pixels"},
        {R"({ "do": "click", "at": [10, 10] })", "actions[0]",
         "nothing takes the click at [10, 10]: no command mode is active"},
        {R"({ "do": "click", "at": [10, 10], "keys": ["meta"] })", "actions[0].keys[0]",
         "expects \"shift\", \"ctrl\" or \"alt\""},
        {R"({ "do": "click", "at": [10, 10], "keys": ["alt", "alt"] })", "actions[0].keys[1]",
         "the string \"alt\" is given twice"},
        {R"({ "do": "open", "node": "snow", "modifier": 0 }, { "do": "press", "control": 1601 },
            { "do": "view", "camera": "above", "size": [200, 200] }, { "do": "click", "at": [5, 5] })",
         "actions[3]", "the click at [5, 5] picks no node the pick mode accepts"},
        {pickTwice.c_str(), "actions[4]", "the click at [100, 100] picks no node the pick mode accepts"},
        {R"({ "do": "undo" })", "actions[0]", "there is nothing to undo"},
        {R"({ "do": "redo" })", "actions[0]", "there is nothing to redo"},
        {R"({ "do": "redo", "frame": "one" })", "actions[0].frame", "expects an integer"},
        {R"({ "do": "rightClick", "at": [1, 1], "comment": 5 })", "actions[0].comment", "expects a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions);
        EXPECT_THAT(ErrorOf(Scene("", c.actions, R"({ "node": "snow", "obj": "s.obj" })")),
                    HasSubstr((Dir() / "scene.json").string() + ": " + c.entry + ": " + c.problem));
    }
    EXPECT_THAT(ErrorOf(R"({ "actions": {} })"), HasSubstr("actions: expects an array of actions"));
}

}  // namespace
