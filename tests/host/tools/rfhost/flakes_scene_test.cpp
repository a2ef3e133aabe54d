// Scene files over time: nodes moved by keys, outputs at frames of their own produced in ascending time in
// one run, and the flakes object's "Refresh Collisions" pressed by its id between them; the mistakes of each
// refused with the file, the entry and the problem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "runner_fixture.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "scene_runner.h"
#include "sdk/interface.h"
#include "sdk/object.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Binary mode keeps the text byte for byte, with no newline translation, and the default open mode
// truncates, so each call replaces the whole file.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A square plate, side 400, at height 0, facing up (two triangles).
constexpr const char* kPlateObj =
    "v -200 -200 0\nv 200 -200 0\nv 200 200 0\nv -200 200 0\nf 1 2 3\nf 1 3 4\n";

// Each helper rewrites both the plate mesh and the scene file in Dir(), so every case starts from
// the same files; log_ and prompts_ collect what the run reports and are read after it.
class FlakesScene : public rfhosttest::RunnerTest {
  protected:
    // Runs `text` as a scene file beside the plate mesh, without writing; the outputs' contents come back.
    rfhost::RunResult RunText(const std::string& text) {
        // The plate is written beside the scene because the scenes name it by the relative path
        // "plate.obj".
        WriteText(Dir() / "plate.obj", kPlateObj);
        WriteText(Dir() / "scene.json", text);
        rfhost::RunOptions o = Options(Dir() / "scene.json");
        // With write off, each output's text comes back in RunResult::outputs[i].contents instead
        // of going to disk.
        o.write = false;
        return rfhost::RunScene(o);
    }
    std::string ErrorOf(const std::string& text) {
        WriteText(Dir() / "plate.obj", kPlateObj);
        WriteText(Dir() / "scene.json", text);
        return RunError(Dir() / "scene.json");
    }
    // Lines keep the log's order, which lets the tests check the order in which the runner did its
    // steps.
    std::vector<std::string> LogWith(const std::string& part) const {
        std::vector<std::string> lines;
        for (const std::string& s : log_)
            if (s.find(part) != std::string::npos) lines.push_back(s);
        return lines;
    }
};

// Keys move a node between them (before the first and after the last it stays put); outputs at frames of
// their own come back in the file's order, made in ascending time; the saved scene keeps the keys.
TEST_F(FlakesScene, KeysMoveANodeAndOutputsTakeTheirOwnFrames) {
    // Position keys are linear in z here: frame 0 at 50 and frame 10 at 10, so frame 5 gives 50 -
    // 40 * 0.5 = 30 and frame 3 gives 50 - 40 * 0.3 = 38. The plate lies at z 0, so the rotation
    // about z and the z scale leave every vertex height equal to the node's z.
    const rfhost::RunResult r = RunText(R"({
        "frame": 3,
        "nodes": [{ "name": "plate", "mesh": "plate.obj", "keys": [
            { "frame": 0, "position": [0, 0, 50] },
            { "frame": 10, "position": [0, 0, 10], "rotation": [0, 0, 90], "scale": [1, 1, 2] } ] }],
        "outputs": [
            { "node": "plate", "obj": "f10.obj", "frame": 10 },
            { "node": "plate", "obj": "f5.obj", "frame": 5 },
            { "node": "plate", "obj": "now.obj" },
            { "node": "plate", "obj": "before.obj", "time": -800 },
            { "node": "plate", "obj": "after.obj", "frame": 40 },
            { "scene": "keys.rfscene" } ]
    })");
    // Five mesh outputs plus the saved scene.
    ASSERT_EQ(r.outputs.size(), 6u);
    // The scene's "frame": 3 becomes the run's time in ticks.
    EXPECT_EQ(r.time, 3 * GetTicksPerFrame());
    // True only when the OBJ has the plate's four vertices, all at height z.
    const auto allAt = [](const std::string& obj, float z) {
        const std::vector<float> h = rfhosttest::ObjHeights(obj);
        return h.size() == 4 &&
               std::all_of(h.begin(), h.end(), [&](float v) { return std::fabs(v - z) < 1e-3f; });
    };
    EXPECT_TRUE(allAt(r.outputs[0].contents, 10.0f));
    EXPECT_TRUE(allAt(r.outputs[1].contents, 30.0f));
    EXPECT_TRUE(allAt(r.outputs[2].contents, 38.0f));
    // Time -800 lies before the first key, and frame 40 lies after the last, so they hold 50 and
    // 10.
    EXPECT_TRUE(allAt(r.outputs[3].contents, 50.0f));
    EXPECT_TRUE(allAt(r.outputs[4].contents, 10.0f));
    // 800 ticks is frame 5, so a frame here is 160 ticks; the refused cases below use the same
    // scale (frame 2 is time 320).
    EXPECT_THAT(r.outputs[1].contents, HasSubstr("at time 800 (frame 5)"));
    // Made in ascending time, in one scene.
    const std::vector<std::string> steps = LogWith("evaluating \"plate\"");
    // The five mesh outputs are each evaluated once; the scene output is not an evaluation. They
    // come in ascending time (-800, 3, 5, 10, 40), not in the file's order.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_THAT(steps[0], HasSubstr("time -800"));
    EXPECT_THAT(steps[1], HasSubstr("frame 3"));
    EXPECT_THAT(steps[2], HasSubstr("frame 5"));
    EXPECT_THAT(steps[3], HasSubstr("frame 10"));
    EXPECT_THAT(steps[4], HasSubstr("frame 40"));

    const std::string& saved = r.outputs[5].contents;
    standin::ResetHost();
    // Loading from the returned bytes checks the saved scene without any file on disk.
    standin::LoadSceneBytes(std::vector<std::uint8_t>(saved.begin(), saved.end()));
    INode* plate = standin::TheScene().FindByName(L"plate");
    ASSERT_NE(plate, nullptr);
    EXPECT_NEAR(plate->GetNodeTM(5 * GetTicksPerFrame()).GetTrans().z, 30.0f, 1e-4f);
    Interval valid = FOREVER;
    // Starting from FOREVER, the keyed transform narrows the validity to the single instant asked
    // for, which shows that the keys were kept as animation.
    plate->GetNodeTM(5 * GetTicksPerFrame(), &valid);
    EXPECT_EQ(valid, Interval(5 * GetTicksPerFrame(), 5 * GetTicksPerFrame()));
}

// Flakes over a plate that sinks from 50 to 10: with the table cached, frame 10 still hides the flakes
// below 50 until "Refresh Collisions" (control 1753) is pressed there; the press shows its prompt.
TEST_F(FlakesScene, RefreshCollisionsPressedByIdRebuildsTheCachedTable) {
    // PRESSES marks where the presses array goes; each run replaces it, either with nothing or
    // with the array.
    const std::string scene = R"({
        "nodes": [
            { "name": "plate", "mesh": "plate.obj", "keys": [
                { "frame": 0, "position": [0, 0, 50] }, { "frame": 10, "position": [0, 0, 10] } ] },
            { "name": "flakes", "class": "RF Flakes",
              "params": { "density": 12, "size": 0, "nodeList": ["plate"] } } ],
        "outputs": [
            { "node": "flakes", "obj": "f0.obj", "frame": 0 },
            { "node": "flakes", "obj": "f10.obj", "frame": 10 } ]PRESSES
    })";
    const auto lowest = [](const std::string& obj) {
        const std::vector<float> h = rfhosttest::ObjHeights(obj);
        // An OBJ with no vertices gives 1e9.
        return h.empty() ? 1e9f : *std::min_element(h.begin(), h.end());
    };
    std::string plain = scene;
    // 7 is the length of "PRESSES".
    plain.replace(plain.find("PRESSES"), 7, "");
    const rfhost::RunResult cached = RunText(plain);
    // Without a press, the collision table built while the plate was at 50 is still used at frame
    // 10, so no flake drops below 50 even though the plate has sunk.
    EXPECT_GT(lowest(cached.outputs[0].contents), 50.0f);
    EXPECT_GT(lowest(cached.outputs[1].contents), 50.0f);
    EXPECT_TRUE(LogWith("pressing").empty());

    std::string pressed = scene;
    pressed.replace(pressed.find("PRESSES"), 7,
                    R"(, "presses": [{ "node": "flakes", "control": 1753, "frame": 10 }])");
    // Cleared so that the check below sees only prompts from the pressed run.
    prompts_.clear();
    const rfhost::RunResult refreshed = RunText(pressed);
    // The press happens at frame 10, so the frame 0 output must match the run without it.
    EXPECT_EQ(refreshed.outputs[0].contents, cached.outputs[0].contents);
    const float low = lowest(refreshed.outputs[1].contents);
    // With the table rebuilt at frame 10, flakes reach below 50 but stay above the plate at 10.
    EXPECT_GT(low, 10.0f);
    EXPECT_LT(low, 50.0f);
    EXPECT_THAT(prompts_, ::testing::Contains("[RFFlakes] Refreshed collisions."));
    const std::vector<std::string> steps = LogWith(" at ");
    ASSERT_GE(steps.size(), 3u);
    // The press is logged at 10 * 160 = 1600 ticks. Being second to last, it comes after the frame
    // 0 evaluation and before the frame 10 one, so the rebuild is in place when frame 10 is made.
    EXPECT_THAT(steps[steps.size() - 2],
                HasSubstr("pressing button 1753 of \"flakes\" at time 1600 (frame 10)"));
}

// The flakes' texture channel and material ids reach the OBJ ("vt", corners v/vt, one "usemtl" group per
// id) and come back from it: the same corners, texture corners and ids, the faces grouped by id.
TEST_F(FlakesScene, TextureAndMaterialIdsMakeTheObjRoundTrip) {
    const rfhost::RunResult r = RunText(R"({
        "nodes": [{ "name": "flakes", "class": "RF Flakes", "params": { "density": 5, "matidcount": 3 } }],
        "outputs": [{ "node": "flakes", "obj": "f.obj", "space": "object" }]
    })");
    // The run leaves its scene loaded, so the flakes node can be evaluated again here at time 0
    // for comparison.
    const Mesh& built = rfhosttest::EvaluatedMesh(standin::TheScene().FindByName(L"flakes"), 0);
    // Density 5 yields 250 faces.
    ASSERT_EQ(built.getNumFaces(), 250);
    EXPECT_THAT(r.outputs[0].contents, HasSubstr("\nusemtl 1\n"));
    WriteText(Dir() / "back.obj", r.outputs[0].contents);
    Mesh back;
    rfhost::ReadObjMesh(Dir() / "back.obj", back);
    ASSERT_EQ(back.getNumVerts(), built.getNumVerts());
    ASSERT_EQ(back.getNumFaces(), built.getNumFaces());
    // Channel 1 is the texture channel written as "vt" lines; reading it back must create it.
    ASSERT_TRUE(back.mapSupport(1));
    ASSERT_EQ(back.Map(1).getNumVerts(), built.Map(1).getNumVerts());
    // Each face as its material id and corners (vertex, texture vertex), in the file's order.
    using Corners = std::vector<std::tuple<int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD>>;
    // Each face becomes a tuple of its material id, its three vertex indices and its three texture
    // vertex indices, in mesh order.
    const auto faces = [](const Mesh& m) {
        Corners c;
        for (int f = 0; f < m.getNumFaces(); ++f) {
            const Face& x = m.faces[f];
            const TVFace& t = m.Map(1).tf[f];
            c.emplace_back(x.getMatID(), x.v[0], x.v[1], x.v[2], t.t[0], t.t[1], t.t[2]);
        }
        return c;
    };
    Corners want = faces(built);
    // The OBJ groups faces under one "usemtl" per id, so the read-back order is the built order
    // sorted by id; the sort is stable because file order is kept inside each group.
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    EXPECT_EQ(faces(back), want);
    // Indices must match one for one, texture vertices exactly and positions within the OBJ's
    // rounding.
    for (int i = 0; i < back.getNumVerts(); ++i) {
        EXPECT_EQ(back.Map(1).tv[i], built.Map(1).tv[i]);
        EXPECT_LT(Length(back.verts[i] - built.verts[i]), 1e-4f);
    }
}

TEST_F(FlakesScene, KeyFrameAndPressMistakesAreRefused) {
    struct Case {
        // Each text field is spliced into a fixed scene, and an empty field adds nothing.
        const char* node;     // the plate's extra keys
        const char* outputs;  // extra fields of its output
        const char* presses;
        const char* entry;
        // The expected text after "<scene path>: <entry>: ".
        const char* problem;
    };
    // Time checks use 160 ticks per frame: frame 5 is time 800, so a following key at frame 2
    // (320) or at time 800 is refused, because equal times count as not coming after. The last
    // case names only the start of the problem, since the button list that follows is not fixed
    // here.
    const Case cases[] = {
        {R"("keys": {})", "", "", "nodes[0].keys", "expects a non-empty array of keys"},
        {R"("keys": [])", "", "", "nodes[0].keys", "expects a non-empty array of keys"},
        {R"("keys": [3])", "", "", "nodes[0].keys[0]", "expects an object"},
        {R"("keys": [{ "position": [0, 0, 1] }])", "", "", "nodes[0].keys[0]",
         "a key needs its \"frame\" (or \"time\")"},
        {R"("keys": [{ "frame": 1, "time": 160 }])", "", "", "nodes[0].keys[0]",
         "give \"time\" or \"frame\", not both"},
        {R"("keys": [{ "frame": 1.5 }])", "", "", "nodes[0].keys[0].frame", "expects an integer"},
        {R"("keys": [{ "frame": 99999999 }])", "", "", "nodes[0].keys[0].frame",
         "frame 99999999 is outside the host's time range"},
        {R"("keys": [{ "frame": 5 }, { "frame": 2 }])", "", "", "nodes[0].keys[1]",
         "the key at time 320 does not come after the one before (time 800)"},
        {R"("keys": [{ "frame": 5 }, { "time": 800 }])", "", "", "nodes[0].keys[1]",
         "the key at time 800 does not come after the one before (time 800)"},
        {R"("keys": [{ "frame": 0, "scale": [1, 0, 1] }])", "", "", "nodes[0].keys[0].scale",
         "a scale of 0 flattens the node"},
        {R"("keys": [{ "frame": 0, "rotation": [0, "x", 0] }])", "", "", "nodes[0].keys[0].rotation[1]",
         "expects a number of the single-precision range"},
        {R"("keys": [{ "frame": 0, "speed": 3 }])", "", "", "nodes[0].keys[0]", "unknown key \"speed\""},
        {R"("position": [0, 0, 1], "keys": [{ "frame": 0 }])", "", "", "nodes[0] \"plate\"",
         "give \"keys\" or \"position\", not both"},
        {"", R"(, "frame": "ten")", "", "outputs[0].frame", "expects an integer"},
        {"", R"(, "time": 1.25)", "", "outputs[0].time", "expects an integer number of ticks"},
        {"", R"(, "frame": 1, "time": 160)", "", "outputs[0]", "give \"time\" or \"frame\", not both"},
        {"", R"(, "frame": -99999999)", "", "outputs[0].frame",
         "frame -99999999 is outside the host's time range"},
        {"", "", R"({ "control": 1753 })", "presses[0]", "a press needs the \"node\""},
        {"", "", R"({ "node": "nope", "control": 1753 })", "presses[0].node", "unknown node \"nope\""},
        {"", "", R"({ "node": "plate", "control": 1753 })", "presses[0].node",
         "node \"plate\" is a mesh; it has no rollouts"},
        {"", "", R"({ "node": "flakes" })", "presses[0]", "a press needs the \"control\""},
        {"", "", R"({ "node": "flakes", "control": 0 })", "presses[0].control",
         "expects a control id from 1"},
        {"", "", R"({ "node": "flakes", "control": 1753, "frame": 0.5 })", "presses[0].frame",
         "expects an integer"},
        {"", "", R"({ "node": "flakes", "control": 4321 })", "presses[0]",
         "node \"flakes\": the object's rollouts have no button 4321 (buttons: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + c.outputs + c.presses);
        // The comma is added only when there is an extra field, which keeps the JSON well formed
        // for the empty cases.
        const std::string node = *c.node ? std::string(", ") + c.node : "";
        const std::string presses = *c.presses ? std::string(R"(, "presses": [)") + c.presses + "]" : "";
        const std::string text =
            std::string(R"({ "nodes": [{ "name": "plate", "mesh": "plate.obj")") + node +
            R"( }, { "name": "flakes", "class": "RF Flakes", "params": { "density": 5 } }],
                                    "outputs": [{ "node": "plate", "obj": "p.obj")" +
            c.outputs + " }]" + presses + "}";
        EXPECT_THAT(ErrorOf(text),
                    HasSubstr((Dir() / "scene.json").string() + ": " + c.entry + ": " + c.problem));
        // Each refusal must happen before any output is written.
        EXPECT_FALSE(fs::exists(Out(""))) << "something was written";
    }
}

}  // namespace
