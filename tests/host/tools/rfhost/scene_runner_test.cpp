#include "scene_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/threads.h"
#include "output_files.h"
#include "plugin_dialogs.h"
#include "runner_fixture.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "runtime/modules/module_loader.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "runtime/viewport/canvas.h"
#include "scene_outputs.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "sdk/platform.h"
#include "sdk/script.h"
#include "support/manifold.h"
#include "support/obj_files.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;
using rfhosttest::EvaluatedMesh;
using rfhosttest::Scenes;
using rfhosttest::TempDir;
using ::testing::HasSubstr;
using testsupport::ObjFile;
using testsupport::ReadObj;

// Reads the whole file as raw bytes. Binary mode keeps the byte counts exact, and a file that
// cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packs each pixel into one 24-bit key (r << 16 | g << 8 | b) and counts the distinct keys. A
// picture of the background alone counts 1, so the tests below use a larger count to show that
// something was drawn.
std::size_t DistinctColours(const standin::Canvas& c) {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            const standin::Rgb8 p = c.Pixel(x, y);
            colours.insert(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
        }
    }
    return colours.size();
}

// Creates the parent folders first, so a test can put an old file in an output folder that does
// not exist yet.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file and folder below `dir`, relative to it, sorted.
std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir));
    std::sort(names.begin(), names.end());
    return names;
}

// An OBJ file as rfhost writes it, without its first comment line (which names the scene file).
std::string ObjBody(const fs::path& p) {
    const std::string text = ReadText(p);
    // Without a newline, find gives npos, and npos + 1 wraps to 0, so the whole text comes back
    // unchanged.
    return text.substr(std::min(text.find('\n') + 1, text.size()));
}

// The mesher's out-of-memory box as the runner shows it, after the script that shows it in the builds
// that use one.
std::vector<std::string> OutOfMemoryShown() {
    // The script line is listed first, and only when FROSTMANTLE_HOST_RELEASE is below the value
    // the #if tests. The box line is listed in every build.
    std::vector<std::string> shown;
#if FROSTMANTLE_HOST_RELEASE < 2022
    shown.push_back(
        "script: messageBox \"Out of memory!\\nPlease try with lower resolution.\" title:\"RF Mesher Error\" "
        "beep:true");
#endif
    shown.push_back("message box \"RF Mesher Error\": Out of memory!\nPlease try with lower resolution.");
    return shown;
}
// The message a failed run reports. It joins the box's two text lines with a space, where the
// dialog line above keeps the newline.
constexpr const char* kOutOfMemoryFailure =
    "evaluating node \"snow\" failed: the plug-in showed the message box \"RF Mesher Error\": Out of memory! "
    "Please try with lower resolution.";

// Brace-initialises OutputRequest in the order kind, name, path, width, height, entry. A non-empty
// `entry` replaces "outputs[i]" as the label in error messages, as the "--obj nobody=a.obj" case
// shows.
rfhost::OutputRequest Request(rfhost::OutputKind kind, const std::string& name, const fs::path& path,
                              int width = rfhost::kDefaultPictureWidth,
                              int height = rfhost::kDefaultPictureHeight, const std::string& entry = "") {
    return {kind, name, path, width, height, entry};
}

using SceneRunner = rfhosttest::RunnerTest;

// ---- a good scene ------------------------------------------------------------------------------------

TEST_F(SceneRunner, GoodSceneWritesTheEvaluatedMeshes) {
    const rfhost::RunResult r = Run(Scenes() / "good.json");
    // Frame 2 at the 160 ticks per frame that FrameToTicks uses below.
    EXPECT_EQ(r.time, 2 * 160);
    ASSERT_EQ(r.outputs.size(), 4u);
    // The runner reports resolved paths, so the expected ones go through weakly_canonical too.
    // Out() does not have to exist for this.
    EXPECT_EQ(r.outputs[0].path, fs::weakly_canonical(Out("snow.obj")));
    EXPECT_EQ(r.outputs[1].path, fs::weakly_canonical(Out("local/snow_object.obj")));
    EXPECT_EQ(r.outputs[3].kind, rfhost::OutputKind::kScene);

    standin::Node* snow = standin::TheScene().FindByName(L"snow");
    standin::Node* ground = standin::TheScene().FindByName(L"ground");
    standin::Node* dots = standin::TheScene().FindByName(L"dots");
    ASSERT_TRUE(snow && ground && dots);
    // The mesher lists nodes declared after it, and dots hangs below ground.
    IParamBlock2* pb = snow->GetObjectRef()->GetParamBlock(0);
    // Parameter 0 is the node list and 1 the resolution, as the clamp test below labels them. The
    // list keeps the file's order even though both nodes are declared after the mesher.
    ASSERT_EQ(pb->Count(0), 2);
    EXPECT_EQ(pb->GetINode(0, 0, 0), ground);
    EXPECT_EQ(pb->GetINode(0, 0, 1), dots);
    EXPECT_EQ(dots->GetParentNode(), ground);
    EXPECT_EQ(pb->GetInt(1), 40);
    EXPECT_EQ(pb->GetInt(6), 2);
    EXPECT_EQ(pb->GetInt(7), FALSE);
    EXPECT_EQ(pb->GetFloat(8), 12.5f);

    const Mesh& mesh = EvaluatedMesh(snow, r.time);
    ASSERT_GT(mesh.getNumFaces(), 0);
    const ObjFile world = ReadObj(Out("snow.obj"));
    const ObjFile local = ReadObj(Out("local/snow_object.obj"));
    ASSERT_EQ(world.verts.size(), static_cast<size_t>(mesh.getNumVerts()));
    ASSERT_EQ(world.faces.size(), static_cast<size_t>(mesh.getNumFaces()));
    EXPECT_EQ(r.outputs[0].vertices, mesh.getNumVerts());
    EXPECT_EQ(r.outputs[0].faces, mesh.getNumFaces());
    ASSERT_EQ(local.verts.size(), world.verts.size());
    const Matrix3 tm = snow->GetObjectTM(r.time);
    // Samples the first, a middle and the last vertex. The local file holds object-space
    // positions, while the world file holds them multiplied by the node's object transform.
    for (int i : {0, mesh.getNumVerts() / 2, mesh.getNumVerts() - 1}) {
        EXPECT_EQ(local.verts[i], mesh.verts[i]) << i;
        EXPECT_EQ(world.verts[i], mesh.verts[i] * tm) << i;
    }
    // A direct comparison with the mesh's faces, so ReadObj must hand the OBJ's one-based indices
    // back zero-based.
    for (int i : {0, mesh.getNumFaces() - 1}) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(world.faces[i][c], mesh.faces[i].v[c]);
    }

    // A mesh without faces is written as vertices only; placement: scale, rotation about z, position,
    // then the parent's transform.
    const ObjFile points = ReadObj(Out("dots.obj"));
    // Checked twice: through the reader, and in the raw text, which must hold no face line at all.
    EXPECT_TRUE(points.faces.empty());
    EXPECT_EQ(ReadText(Out("dots.obj")).find("\nf "), std::string::npos);
    ASSERT_EQ(points.verts.size(), 4u);
    // A 1e-4 tolerance absorbs the rounding of the composed scale, rotation and parent transforms.
    EXPECT_LT(Length(points.verts[0] - Point3(-10.0f, 10.0f, 21.0f)), 1e-4f);
    EXPECT_LT(Length(points.verts[3] - Point3(-11.0f, 11.0f, 26.0f)), 1e-4f);

    // The saved scene reads back with the same nodes.
    standin::LoadScene(r.outputs[3].path);
    std::vector<std::wstring> names;
    for (standin::Node* n : standin::TheScene().Nodes()) names.emplace_back(n->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"snow", L"ground", L"dots"}));
}

// Two noise modifiers on a scene mesh move its vertices and keep its faces; the first listed is the
// bottom of the stack, and each gets its own parameters.
TEST_F(SceneRunner, ModifiersGoOnTheStackBottomFirstAndMoveVertices) {
    // The same mesh without a modifier, as the baseline. The reset empties the scene before the
    // second run, which overwrites ground.obj in the same out folder.
    Run(Scenes() / "modifier_none.json");
    const ObjFile plain = ReadObj(Out("ground.obj"));
    standin::ResetHost();

    const rfhost::RunResult r = Run(Scenes() / "modifier_noise.json");
    ASSERT_EQ(r.outputs.size(), 1u);
    const ObjFile noisy = ReadObj(Out("ground.obj"));
    ASSERT_EQ(noisy.verts.size(), plain.verts.size());
    // Equal face lists and equal vertex counts, so the noise only moves vertices.
    ASSERT_EQ(plain.verts.size(), 25u);
    EXPECT_EQ(noisy.faces, plain.faces);
    int moved = 0;
    for (std::size_t i = 0; i < plain.verts.size(); ++i) {
        if (Length(noisy.verts[i] - plain.verts[i]) > 1e-3f) ++moved;
    }
    // More than 20 of the 25 vertices must move by over 1e-3. A few may stay where the noise
    // happens to be near zero.
    EXPECT_GT(moved, 20);

    INode* ground = standin::TheScene().FindByName(L"ground");
    ASSERT_NE(ground, nullptr);
    standin::DerivedObject* stack = standin::GetDerivedObject(ground);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->NumModifiers(), 2);
    // Index 0 is the top: the second entry, left at its defaults.
    IParamBlock2* top = stack->GetModifier(0)->GetParamBlock(0);
    IParamBlock2* bottom = stack->GetModifier(1)->GetParamBlock(0);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(bottom->GetFloat(0), 2.5f);  // scale
    EXPECT_EQ(bottom->GetFloat(1), 4.0f);  // strength
    EXPECT_EQ(top->GetFloat(0), 10.0f);
    EXPECT_EQ(top->GetFloat(1), 1.0f);
}

// The noise modifier asks to run at every evaluation, yet the outputs of one time (meshes, the saved
// scene, pictures that evaluate each node several times) share one run of the stack; another time runs
// it again.
TEST_F(SceneRunner, TheOutputsOfOneTimeRunAStackOnce) {
    // The scene is written into the test's own folder, with a copy of the mesh beside it, so that
    // "meshes/ground.obj" resolves relative to scene.json.
    const fs::path scene = Dir() / "scene.json";
    fs::create_directories(Dir() / "meshes");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", Dir() / "meshes" / "ground.obj");
    WriteText(scene, R"({ "nodes": [{ "name": "ground", "mesh": "meshes/ground.obj",
            "modifiers": [{ "class": "RF[M] SnowNoise", "params": { "strength": 4 } }] }],
        "cameras": [{ "name": "c", "position": [0, -100, 40], "target": [0, 0, 0], "fov": 60 }],
        "outputs": [{ "node": "ground", "obj": "a.obj" }, { "picture": "p.png", "camera": "c", "size": [8, 8] },
            { "scene": "s.rfscene" }, { "node": "ground", "obj": "b.obj" },
            { "node": "ground", "obj": "c.obj", "frame": 12 },
            { "picture": "q.png", "camera": "c", "size": [8, 8], "frame": 12 }] })");
    Run(scene);
    standin::DerivedObject* stack = standin::GetDerivedObject(Node(L"ground"));
    ASSERT_NE(stack, nullptr);
    // Six outputs at two times. a.obj, p.png, s.rfscene and b.obj share the file's time, and c.obj
    // and q.png use frame 12. That gives two runs of the stack, however many times the pictures
    // evaluate the node.
    EXPECT_EQ(stack->EvalCount(), 2);
    // The same cached evaluation gives byte-identical files.
    EXPECT_EQ(ReadBytes(Out("a.obj")), ReadBytes(Out("b.obj")));
    // The stack ran again for frame 12, yet the vertices match the first time's.
    EXPECT_EQ(ReadObj(Out("c.obj")).verts, ReadObj(Out("a.obj")).verts);
    // Outside a run, the stack runs at every evaluation again.
    Node(L"ground")->EvalWorldState(0);
    Node(L"ground")->EvalWorldState(0);
    EXPECT_EQ(stack->EvalCount(), 4);
}

// A saved scene keeps the stack: loaded back, the node evaluates to the mesh the run wrote.
TEST_F(SceneRunner, SavedSceneKeepsTheModifierStack) {
    // outputs[0] is ground.obj, and outputs[1] is the saved scene.
    const rfhost::RunResult r = Run(Scenes() / "modifier_saved.json");
    ASSERT_EQ(r.outputs.size(), 2u);
    const ObjFile written = ReadObj(Out("ground.obj"));
    standin::ResetHost();
    standin::LoadScene(r.outputs[1].path);
    INode* ground = standin::TheScene().FindByName(L"ground");
    ASSERT_NE(ground, nullptr);
    standin::DerivedObject* stack = standin::GetDerivedObject(ground);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->NumModifiers(), 1);
    EXPECT_EQ(stack->GetModifier(0)->GetParamBlock(0)->GetFloat(1), 3.0f);  // strength
    // A node with a modifier stack evaluates to a triangle object. Anything else makes the cast
    // null and stops the test.
    auto* tri = dynamic_cast<TriObject*>(ground->EvalWorldState(0).obj);
    ASSERT_NE(tri, nullptr);
    const Mesh& m = tri->GetMesh();
    ASSERT_EQ(static_cast<std::size_t>(m.getNumVerts()), written.verts.size());
    const Matrix3 tm = ground->GetObjectTM(0);
    // The OBJ holds world-space positions, so each evaluated vertex is multiplied by the object
    // transform. The 1e-4 tolerance covers the decimals the OBJ rounds to.
    for (int i = 0; i < m.getNumVerts(); ++i)
        EXPECT_LT(Length(m.getVert(i) * tm - written.verts[static_cast<std::size_t>(i)]), 1e-4f) << i;
}

// The object's parameters are set on the object itself, not on the derived object the node then holds.
TEST_F(SceneRunner, ObjectUnderAModifierKeepsItsParameters) {
    // With a modifier on it, the node holds a derived object. The mesher's own block must be read
    // through GetObjRef, not through the node's object reference.
    const rfhost::RunResult r = Run(Scenes() / "modifier_on_object.json");
    standin::DerivedObject* stack = standin::GetDerivedObject(standin::TheScene().FindByName(L"snow"));
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->NumModifiers(), 1);
    // Id 1 of the modifier is its strength.
    EXPECT_EQ(stack->GetModifier(0)->GetParamBlock(0)->GetFloat(1), 0.5f);
    IParamBlock2* pb = stack->GetObjRef()->GetParamBlock(0);
    EXPECT_EQ(pb->GetInt(1), 40);
    ASSERT_EQ(pb->Count(0), 1);
    EXPECT_GT(r.outputs[0].faces, 0);
}

TEST_F(SceneRunner, ScriptValuesAreClampedWithANote) {
    Run(Scenes() / "clamped.json");
    INode* snow = standin::TheScene().FindByName(L"snow");
    ASSERT_NE(snow, nullptr);
    IParamBlock2* pb = snow->GetObjectRef()->GetParamBlock(0);
    EXPECT_EQ(pb->GetInt(1), 32);      // resolution 5, range 32 to 10000
    EXPECT_EQ(pb->GetInt(5), 70);      // threshold 999, range 2 to 70
    EXPECT_EQ(pb->GetFloat(8), 0.0f);  // iconsize -5, range 0 to 999999
    EXPECT_EQ(pb->GetInt(2), 3);       // thickness 3, in range
    // Only values that were changed make a note. The in-range thickness makes none, so there are
    // three notes, in the order of the parameters' entries.
    const std::vector<std::string> notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    const std::string file = (Scenes() / "clamped.json").string();
    EXPECT_THAT(notes[0], HasSubstr(file + ": nodes[1].params.resolution: note: 5 clamped to 32"));
    EXPECT_THAT(notes[1], HasSubstr("nodes[1].params.threshold: note: 999 clamped to 70"));
    EXPECT_THAT(notes[2], HasSubstr("nodes[1].params.iconsize: note: -5 clamped to 0"));
}

TEST_F(SceneRunner, TimeFromTheCallerOverridesTheFile) {
    // 7 * 160 + 3 = 1123 ticks, which falls between frames 7 and 8. The caller's time is used as
    // it is and is not rounded to a frame.
    const rfhost::RunResult r = Run(Scenes() / "good.json", 7 * 160 + 3);
    EXPECT_EQ(r.time, 7 * 160 + 3);
    // The run leaves the interface's current time at the run's time.
    EXPECT_EQ(standin::TheInterface().GetTime(), 7 * 160 + 3);
    EXPECT_THAT(ReadText(Out("snow.obj")), HasSubstr("at time 1123, world space"));
}

TEST_F(SceneRunner, PromptLineIsForwardedWhileRunning) {
    Run(Scenes() / "good.json");
    // The interface keeps every prompt that was pushed during the run. The runner's prompt
    // callback must have received exactly those texts, converted to UTF-8 and in the same order.
    const std::vector<std::wstring> pushed = standin::TheInterface().PromptTexts(standin::PromptAction::Push);
    ASSERT_FALSE(pushed.empty());
    std::vector<std::string> expected;
    for (const std::wstring& w : pushed) expected.push_back(standin::ToUtf8(w));
    EXPECT_EQ(prompts_, expected);
    // The forwarding ends with the run.
    standin::TheInterface().PushPrompt(L"after");
    EXPECT_EQ(prompts_.size(), expected.size());
}

TEST(PromptListener, SeesEveryChangeInOrderUntilRemoved) {
    // A free test, without the fixture, so it resets the host itself at the start and at the end.
    standin::ResetHost();
    standin::CoreInterfaceImpl& ip = standin::TheInterface();
    std::vector<standin::PromptEvent> seen;
    const int id = ip.AddPromptListener([&](const standin::PromptEvent& e) {
        seen.push_back(e);
        ip.CurrentPrompt();  // called outside the lock: may call back
    });
    ip.PushPrompt(L"one");
    ip.ReplacePrompt(L"two");
    ip.DisplayTempPrompt(L"temp", 500);
    ip.RemoveTempPrompt();
    ip.PopPrompt();
    ip.PopPrompt();  // empty: ignored, nothing told
    ip.RemovePromptListener(id);
    ip.PushPrompt(L"unheard");
    using A = standin::PromptAction;
    // TempRemove reports the prompt shown again afterwards ("two"). Pop reports what remains once
    // the only prompt is gone (""). The push after the removal is missing, as is the second Pop on
    // an empty stack.
    EXPECT_EQ(seen, (std::vector<standin::PromptEvent>{{A::Push, L"one"},
                                                       {A::Replace, L"two"},
                                                       {A::TempShow, L"temp", 500},
                                                       {A::TempRemove, L"two"},
                                                       {A::Pop, L""}}));
    standin::ResetHost();
}

// ---- bad scene files ---------------------------------------------------------------------------------

struct BadScene {
    // `file` is relative to Scenes(), and `problem` is matched as a substring of the message.
    const char* file;
    const char* entry;  // "" for the file as a whole
    const char* problem;
};

TEST_F(SceneRunner, BadScenesNameFileEntryAndProblemAndWriteNothing) {
    // The cases cover JSON syntax and depth, keys, value types, references and loops, mesh and
    // output paths, and a failure while evaluating. Where a message goes on with a list of classes
    // or parameters, only its start is given.
    const BadScene cases[] = {
        {"unknown_class.json", "nodes[1] \"snow\"", "unknown class \"RF Snow\" (classes: "},
        {"missing_mesh.json", "nodes[0] \"ground\"", "mesh file \"meshes/nothere.obj\" not found"},
        {"mesh_is_folder.json", "nodes[0] \"ground\"", "mesh file \"meshes\": is not a regular file"},
        {"bad_obj.json", "nodes[0] \"ground\"",
         "mesh file \"meshes/bad_index.obj\": line 7: face index 9 names no vertex"},
        {"wrong_type_int.json", "nodes[1].params.resolution", "expects an integer, got the string \"high\""},
        {"wrong_type_float_for_int.json", "nodes[1].params.resolution",
         "expects an integer, got the number 64.5"},
        {"wrong_type_bool.json", "nodes[1].params.displayIcon", "expects true or false, got the integer 1"},
        {"wrong_type_float.json", "nodes[1].params.iconsize", "expects a number, got the string \"big\""},
        {"out_of_int_range.json", "nodes[1].params.resolution",
         "the integer 3000000000 is outside the integer range"},
        {"node_list_not_array.json", "nodes[1].params.nodeList", "expects an array of node names"},
        {"unknown_parameter.json", "nodes[1].params.resolutoin",
         "unknown parameter of class \"RF Mesher\" (its parameters: nodeList, resolution,"},
        {"unknown_node.json", "nodes[1].params.nodeList[1]", "unknown node \"grond\""},
        {"self_reference.json", "nodes[1].params.nodeList[1]", "\"snow\" is the node itself"},
        {"loop.json", "nodes[3].params.nodeList[0]",
         "\"a\" closes a loop of references: \"c\" -> \"a\" -> \"b\" -> \"c\""},
        {"mesh_escapes.json", "nodes[0].mesh",
         "the path \"meshes/../../scenes/../secret.obj\" leads outside the scene folder"},
        {"mesh_absolute.json", "nodes[0].mesh", "the path \"/etc/hostname\" is absolute"},
        {"output_escapes.json", "outputs[1].obj",
         "the path \"sub/../../ground.obj\" leads outside the output folder"},
        {"output_absolute.json", "outputs[0].scene", "the path \"/tmp/ground.rfscene\" is absolute"},
        {"output_twice.json", "outputs[1]", "writes \"a/./ground.obj\", as outputs[0] does"},
        {"output_unknown_node.json", "outputs[0].node", "unknown node \"snow\""},
        {"bad_json.json", "line 4, column 3", "bad JSON: syntax error"},
        {"duplicate_names.json", "nodes[1] \"ground\"", "the name is already used by nodes[0] \"ground\""},
        {"duplicate_key.json", "nodes[1].params", "the key \"resolution\" is given twice"},
        {"unknown_key.json", "nodes[0] \"ground\"", "unknown key \"positon\""},
        {"unknown_top_key.json", "", "unknown key \"output\""},
        {"params_on_mesh.json", "nodes[0] \"ground\"", "\"params\" belong to \"class\" nodes"},
        {"mesh_and_class.json", "nodes[0] \"ground\"", "give either \"mesh\""},
        {"time_and_frame.json", "", "give \"time\" or \"frame\", not both"},
        {"frame_out_of_range.json", "frame", "frame 20000000 is outside the host's time range"},
        {"parent_loop.json", "nodes[1].parent", "\"b\" closes a loop of parents: \"a\" -> \"b\" -> \"a\""},
        {"unknown_parent.json", "nodes[0].parent", "unknown node \"world\""},
        {"bad_position.json", "nodes[0].position[1]", "expects a number"},
        {"not_an_object.json", "", "the scene must be a JSON object"},
        {"modifier_unknown_class.json", "nodes[1].modifiers[1]",
         "unknown modifier class \"RF[M] SnowNoize\" (modifier classes: "},
        {"modifier_object_class.json", "nodes[1].modifiers[1]",
         "class \"RF Mesher\" is not a modifier class"},
        {"modifier_unknown_parameter.json", "nodes[1].modifiers[1].params.scael",
         "unknown parameter of class \"RF[M] SnowNoise\" (its parameters: scale, strength,"},
        {"modifier_wrong_type.json", "nodes[1].modifiers[1].params.scale",
         "expects a number, got the string \"large\""},
        {"modifier_unknown_key.json", "nodes[1].modifiers[1]", "unknown key \"param\""},
        {"modifiers_not_array.json", "nodes[0].modifiers", "expects an array of modifiers, got an object"},
        {"nothere.json", "", "the scene file cannot be opened"},
        {"number_overflow.json", "line 2, column 11",
         "bad JSON: the number \"1e999\" is beyond the range of double"},
        {"too_deep.json", "line 1, column 122", "bad JSON: arrays and objects nest deeper than 64 levels"},
        {"mesher_out_of_memory.json", "outputs[1]", kOutOfMemoryFailure},
    };
    for (const BadScene& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path scene = Scenes() / c.file;
        // An empty entry drops the "entry: " part, as for problems with the file as a whole.
        const std::string entry = *c.entry ? std::string(c.entry) + ": " : "";
        EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": " + entry + c.problem));
        // Out("") is the out folder itself. It must not exist afterwards, so a failed run does not
        // even create the folder.
        EXPECT_FALSE(fs::exists(Out(""))) << "something was written";
        EXPECT_TRUE(standin::TheScene().Nodes().empty()) << "the scene was left built";
    }
    // The list of modifier classes names the one meant.
    EXPECT_THAT(RunError(Scenes() / "modifier_unknown_class.json"), HasSubstr("\"RF[M] SnowNoise\""));
}

// Symbolic links are followed where they stay in their folder and refused where they leave it.
TEST_F(SceneRunner, SymbolicLinksLeavingTheirFolderAreRefused) {
    // A folder of the test's own, with the scene one level down, so that a file outside the scene
    // folder can sit beside it.
    TempDir dir;
    const fs::path scene = dir.path() / "scene" / "scene.json";
    fs::create_directories(dir.path() / "scene" / "meshes");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", dir.path() / "outside.obj");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", dir.path() / "scene" / "meshes" / "ground.obj");
    // Seen from meshes/, "../../outside.obj" reaches dir/outside.obj, outside the scene folder,
    // while "ground.obj" stays in meshes/. The paths written in the scene look harmless, so only
    // following the links can tell the two apart.
    fs::create_symlink("../../outside.obj", dir.path() / "scene" / "meshes" / "away.obj");
    fs::create_symlink("ground.obj", dir.path() / "scene" / "meshes" / "alias.obj");

    WriteText(scene, R"({ "nodes": [{ "name": "g", "mesh": "meshes/away.obj" }] })");
    EXPECT_THAT(
        RunError(scene),
        HasSubstr(scene.string() +
                  ": nodes[0] \"g\": mesh file \"meshes/away.obj\" leads outside the scene folder through a "
                  "symbolic link"));

    // An output folder holding a link to elsewhere: the second output is refused, so not even the first
    // is written.
    fs::create_directories(Out(""));
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_symlink(dir.path() / "elsewhere", Out("sub"));
    WriteText(scene, R"({ "nodes": [{ "name": "g", "mesh": "meshes/alias.obj" }],
                          "outputs": [{ "node": "g", "obj": "g.obj" }, { "node": "g", "obj": "sub/g.obj" }] })");
    EXPECT_THAT(RunError(scene),
                HasSubstr(scene.string() + ": outputs[1].obj: the path \"sub/g.obj\" leads outside "
                                           "the output folder through a symbolic link"));
    // The paths are checked before anything is written, so the valid first output is missing too,
    // and nothing reached the linked folder.
    EXPECT_FALSE(fs::exists(Out("g.obj")));
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

    // A link that stays inside is fine.
    WriteText(scene, R"({ "nodes": [{ "name": "g", "mesh": "meshes/alias.obj" }],
                          "outputs": [{ "node": "g", "obj": "g.obj" }] })");
    const rfhost::RunResult r = Run(scene);
    ASSERT_EQ(r.outputs.size(), 1u);
    // ground.obj read through the link: 25 vertices and 32 faces.
    EXPECT_EQ(r.outputs[0].vertices, 25);
    EXPECT_EQ(r.outputs[0].faces, 32);
}

// The out folder starts with an old p.obj. After the run, the file is the new mesh (4 vertices),
// and the folder holds only p.obj, with no temporary left next to it.
TEST_F(SceneRunner, OutputsReplaceOldFilesAndLeaveNoTemporaries) {
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    fs::create_directories(dir.path() / "meshes");
    fs::copy_file(Scenes() / "meshes" / "points.obj", dir.path() / "meshes" / "points.obj");
    WriteText(scene, R"({ "nodes": [{ "name": "p", "mesh": "meshes/points.obj" }],
                          "outputs": [{ "node": "p", "obj": "p.obj" }] })");
    WriteText(Out("p.obj"), "old");
    Run(scene);
    EXPECT_EQ(ReadObj(Out("p.obj")).verts.size(), 4u);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(Out(""))) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"p.obj"});
}

// ---- the plug-in's message boxes ---------------------------------------------------------------------

// The library shows a box only when something failed: the mesher's out-of-memory box, for a lattice that
// does not fit (a fine resolution or a large stamp over the sample's roof and floor, points spread over
// the whole float range). The run fails naming the node and the box, writes nothing, and shows the box
// as it comes. The same with 1 and 8 threads.
TEST_F(SceneRunner, AMessageBoxWhileANodeEvaluatesFailsTheRun) {
    // The roof and floor samples and a mesh with huge coordinates give the mesher lattices too
    // large to fit, the last with only a modest resolution.
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    fs::create_directories(dir.path() / "meshes");
    const fs::path samples = fs::path(testsupport::SourceDir()) / "examples" / "meshes";
    fs::copy_file(samples / "roof_main.obj", dir.path() / "meshes" / "roof_main.obj");
    fs::copy_file(samples / "floor.obj", dir.path() / "meshes" / "floor.obj");
    fs::copy_file(Scenes() / "meshes" / "huge_coordinates.obj", dir.path() / "meshes" / "far.obj");
    struct Case {
        const char* sources;
        const char* params;
    };
    const Case cases[] = {
        {R"("roof", "floor")", R"("resolution": 3000)"},
        {R"("roof", "floor")", R"("resolution": 10000)"},
        {R"("roof", "floor")", R"("size": 10000)"},
        {R"("far")", R"("resolution": 100)"},
    };
    // The thread count stays set across the cases, and TearDown sets it back to 0.
    for (int threads : {1, 8}) {
        standin::SetMaxThreads(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.params) + " over " + c.sources + ", threads " +
                         std::to_string(threads));
            // roof.obj is requested before the failing snow.obj. The error must name outputs[1],
            // and no file may appear, not even the roof that evaluated without trouble.
            WriteText(scene, std::string(R"({ "nodes": [{ "name": "roof", "mesh": "meshes/roof_main.obj" },
                { "name": "floor", "mesh": "meshes/floor.obj" }, { "name": "far", "mesh": "meshes/far.obj" },
                { "name": "snow", "class": "RF Mesher", "params": { "nodeList": [)") +
                                 c.sources + "], " + c.params + R"( } }],
                "outputs": [{ "node": "roof", "obj": "roof.obj" }, { "node": "snow", "obj": "snow.obj" }] })");
            // Cleared for each case, so each run's boxes are compared on their own.
            dialogs_.clear();
            EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": outputs[1]: " + kOutOfMemoryFailure));
            // An exact match, so the box is shown once per run at either thread count.
            EXPECT_EQ(dialogs_, OutOfMemoryShown());
            EXPECT_FALSE(fs::exists(Out(""))) << "something was written";
            EXPECT_TRUE(standin::TheScene().Nodes().empty()) << "the scene was left built";
        }
    }
}

// A picture evaluates what it draws node by node first, so that the node whose box fails it is named.
TEST_F(SceneRunner, AMessageBoxWhileAPictureIsDrawnNamesTheNode) {
    // The scene output comes first and the picture second. The error names outputs[1] and, through
    // kOutOfMemoryFailure, the node "snow".
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    fs::create_directories(dir.path() / "meshes");
    fs::copy_file(Scenes() / "meshes" / "huge_coordinates.obj", dir.path() / "meshes" / "far.obj");
    WriteText(scene, R"({ "nodes": [{ "name": "far", "mesh": "meshes/far.obj" },
        { "name": "snow", "class": "RF Mesher", "params": { "nodeList": ["far"] } }],
        "cameras": [{ "name": "c", "position": [0, -100, 10], "target": [0, 0, 0], "fov": 60 }],
        "outputs": [{ "scene": "s.rfscene" }, { "picture": "p.png", "camera": "c", "size": [8, 8] }] })");
    EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": outputs[1]: " + kOutOfMemoryFailure));
    EXPECT_FALSE(fs::exists(Out("")));
}

// Boxes shown through the script command (the 2016 to 2020 builds) count as boxes; every script and box
// is shown as it comes; the host's listener is restored when the watch ends.
TEST(DialogWatch, ShowsScriptsAndBoxesAndCountsTheBoxes) {
    // A free test, so it resets the host itself at the start and at the end.
    standin::ResetHost();
    std::vector<std::string> shown;
    {
        // The watch replaces the host's listener until the end of this block and forwards every
        // script and box to `shown`.
        rfhost::DialogWatch watch([&](const std::string& s) { shown.push_back(s); });
        EXPECT_EQ(watch.Take().count, 0u);
        ExecuteMAXScriptScript(
            L"messageBox \"Out of memory!\\nPlease try with lower resolution.\" title:\"RF Mesher Error\" "
            L"beep:true");
        ExecuteMAXScriptScript(L"print 1");
        MessageBoxW(NULL, L"second", L"Other", MB_OK);
        const rfhost::ShownBoxes boxes = watch.Take();
        // Two boxes: the messageBox script and the direct MessageBoxW. "print 1" is shown, but it
        // counts as no box. Take hands back the count since the last Take and starts again from 0.
        EXPECT_EQ(boxes.count, 2u);
        EXPECT_EQ(boxes.first.source, standin::MessageBoxSource::Script);
        // The first box in full, with its two lines joined by a space, and the others only
        // counted.
        EXPECT_EQ(
            rfhost::DescribeBoxes(boxes),
            "the message box \"RF Mesher Error\": Out of memory! Please try with lower resolution. (and 1 "
            "more)");
        EXPECT_EQ(watch.Take().count, 0u) << "taken";
    }
    // Outside the block the watch is gone, so "after" is not added to `shown`.
    MessageBoxW(NULL, L"after", L"Other", MB_OK);
    EXPECT_EQ(shown,
              (std::vector<std::string>{
                  "script: messageBox \"Out of memory!\\nPlease try with lower resolution.\" title:\"RF "
                  "Mesher Error\" beep:true",
                  "message box \"RF Mesher Error\": Out of memory!\nPlease try with lower resolution.",
                  "script: print 1\n(the script failed: unsupported command \"print\")",
                  "message box \"Other\": second"}));
    standin::ResetHost();
}

// ---- writing all outputs or none -----------------------------------------------------------------------

// A failed run leaves the output folder as it was: not made when it was missing, its old files kept when
// it was there. Here the disk refuses the second output after the first was written (a file-size limit
// stands in for a full disk), and a name is longer than the folder allows.
TEST_F(SceneRunner, AFailedWriteLeavesTheOutputFolderAsItWas) {
    // Two outputs: sub/p.obj is the small point mesh, and g.obj is the larger ground mesh.
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    fs::create_directories(dir.path() / "meshes");
    fs::copy_file(Scenes() / "meshes" / "points.obj", dir.path() / "meshes" / "points.obj");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", dir.path() / "meshes" / "ground.obj");
    WriteText(
        scene,
        R"({ "nodes": [{ "name": "p", "mesh": "meshes/points.obj" }, { "name": "g", "mesh": "meshes/ground.obj" }],
                          "outputs": [{ "node": "p", "obj": "sub/p.obj" }, { "node": "g", "obj": "g.obj" }] })");
    // What the outputs hold, without writing them.
    rfhost::RunOptions dry = Options(scene);
    // With write off, the run builds every output's contents and creates no folder. That gives the
    // sizes the limit below is based on.
    dry.write = false;
    const rfhost::RunResult sizes = rfhost::RunScene(dry);
    EXPECT_FALSE(fs::exists(Out("")));
    ASSERT_EQ(sizes.outputs.size(), 2u);
    // The limit is one byte more than the first output. For example, a 120-byte first output gives
    // a limit of 121, so the first file fits and the larger second one cannot.
    const rlim_t limit = sizes.outputs[0].contents.size() + 1;
    ASSERT_GT(sizes.outputs[1].contents.size(), limit);

    // RLIMIT_FSIZE makes a write past the limit fail with "File too large". SIGXFSZ, whose default
    // action ends the process, is ignored for as long as the limit is set. The limit and the
    // handler are restored before the expectations are checked, and an ASSERT inside the lambda
    // returns only from the lambda.
    auto failToWrite = [&] {
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = limit;
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string error = RunError(scene);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_THAT(error, HasSubstr(scene.string() + ": outputs[1]: cannot write"));
        EXPECT_THAT(error, HasSubstr("File too large"));
    };
    // First attempt, with no out folder: it stays missing, even though sub/p.obj had been written
    // before the second output failed.
    failToWrite();
    EXPECT_FALSE(fs::exists(Out(""))) << "the output folder was made";

    // Second attempt, with an old file in place: it keeps its contents, and no temporary is left
    // beside it.
    WriteText(Out("sub/p.obj"), "old p");
    failToWrite();
    EXPECT_EQ(ReadText(Out("sub/p.obj")), "old p");
    EXPECT_EQ(Files(Out("")), (std::vector<std::string>{"sub", "sub/p.obj"}));

    // A 300-character name plus ".obj" makes 304 bytes, longer than the folder allows. The path
    // check refuses it as outputs[1].obj, before anything is staged.
    WriteText(scene, R"({ "nodes": [{ "name": "p", "mesh": "meshes/points.obj" }],
                          "outputs": [{ "node": "p", "obj": "sub/p.obj" }, { "node": "p", "obj": ")" +
                         std::string(300, 'n') + R"(.obj" }] })");
    EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": outputs[1].obj: the path \"nnn"));
    EXPECT_EQ(ReadText(Out("sub/p.obj")), "old p");
    EXPECT_EQ(Files(Out("")), (std::vector<std::string>{"sub", "sub/p.obj"}));
    // With the folder removed, the same failure leaves it missing.
    fs::remove_all(Out(""));
    EXPECT_FALSE(RunError(scene).empty());
    EXPECT_FALSE(fs::exists(Out("")));
}

// Without writing, a run makes and checks everything and hands back what it would have written.
TEST_F(SceneRunner, ARunWithoutWritingHandsBackTheContents) {
    rfhost::RunOptions o = Options(Scenes() / "good.json");
    o.write = false;
    // The dry run hands each output's bytes back in `contents`. The written run hands back empty
    // contents, with the bytes in the files instead.
    const rfhost::RunResult dry = rfhost::RunScene(o);
    EXPECT_FALSE(fs::exists(Out("")));
    // The same scene runs again from an empty host, so the two runs can be compared output by
    // output.
    standin::ResetHost();
    const rfhost::RunResult wet = Run(Scenes() / "good.json");
    ASSERT_EQ(dry.outputs.size(), wet.outputs.size());
    for (std::size_t i = 0; i < dry.outputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dry.outputs[i].contents, ReadText(wet.outputs[i].path));
        EXPECT_TRUE(wet.outputs[i].contents.empty());
        // Written paths are already weakly canonical, as the first test shows, so the dry ones are
        // put through the same step before comparing.
        EXPECT_EQ(fs::weakly_canonical(dry.outputs[i].path), wet.outputs[i].path);
    }
}

// Staged files change nothing until committed; abandoned, they leave nothing, not even the folders made
// for them; a commit that fails midway puts back what it had replaced.
TEST(StagedFiles, AllOrNothing) {
    TempDir dir;
    const fs::path a = dir.path() / "a.obj";
    WriteText(a, "old a");
    {
        // Stage writes the contents to a temporary beside the target and creates the folders it
        // needs. The target keeps its old contents until Commit.
        rfhost::StagedFiles staged;
        staged.Stage(a, "new a");
        staged.Stage(dir.path() / "made" / "deeper" / "b.obj", "new b");
        EXPECT_EQ(ReadText(a), "old a");
        // Refused while staging, not when renaming: the temporary's name is short.
        try {
            // 300 'c' plus ".obj" is 304 bytes.
            staged.Stage(dir.path() / "made" / (std::string(300, 'c') + ".obj"), "c");
            ADD_FAILURE() << "a name longer than the folder allows was staged";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("the file name is 304 bytes long; its folder allows "));
        }
        try {
            // `a` is a regular file, so no path can pass through it.
            staged.Stage(a / "x.obj", "x");
            ADD_FAILURE() << "a path through a file was staged";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(),
                        HasSubstr("passes through " + a.string() + ", a file that is not a folder"));
        }
    }
    // `staged` was destroyed without a Commit. Its temporaries and the made/deeper folders are
    // gone, and only the original a.obj remains.
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"a.obj"});

    // The third rename fails (its temporary is gone): the first target gets its old contents back, the
    // second goes, with its folder.
    {
        rfhost::StagedFiles staged;
        staged.Stage(a, "new a");
        staged.Stage(dir.path() / "made" / "b.obj", "new b");
        staged.Stage(dir.path() / "c.obj", "new c");
        // Finds c.obj's temporary in `dir` by its contents and deletes it. The third rename then
        // has nothing to move, while a's temporary, which is in the same folder, stays.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path().extension() == ".tmp" && ReadText(e.path()) == "new c") fs::remove(e.path());
        }
        try {
            staged.Commit();
            ADD_FAILURE() << "committed";
        } catch (const rfhost::CommitError& e) {
            // The index is zero-based: 2 is c.obj, the third file staged.
            EXPECT_EQ(e.Index(), 2u);
            EXPECT_THAT(e.what(), HasSubstr("cannot replace " + (dir.path() / "c.obj").string()));
        }
        // The rollback: a.obj has its old contents again, and made/b.obj is gone together with the
        // "made" folder.
        EXPECT_EQ(ReadText(a), "old a");
        EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"a.obj"});
    }

    // A folder where a file goes fails the commit before anything is replaced.
    fs::create_directories(dir.path() / "c.obj" / "inside");
    {
        rfhost::StagedFiles staged;
        staged.Stage(a, "new a");
        staged.Stage(dir.path() / "c.obj", "new c");
        EXPECT_THROW(staged.Commit(), rfhost::CommitError);
        EXPECT_EQ(ReadText(a), "old a");
        // The commit left a.obj as it was and did not touch the blocking folder.
        EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"a.obj", "c.obj", "c.obj/inside"}));
    }
    fs::remove_all(dir.path() / "c.obj");

    // The successful case: both files replaced, and the "made" folder kept because it now holds
    // b.obj.
    rfhost::StagedFiles staged;
    staged.Stage(a, "new a");
    staged.Stage(dir.path() / "made" / "b.obj", "new b");
    staged.Commit();
    staged.Abort();  // nothing once committed
    EXPECT_EQ(ReadText(a), "new a");
    EXPECT_EQ(ReadText(dir.path() / "made" / "b.obj"), "new b");
    EXPECT_EQ(Files(dir.path()), (std::vector<std::string>{"a.obj", "made", "made/b.obj"}));
}

// ---- saved scenes --------------------------------------------------------------------------------------

// The output a run wrote to a file of this name.
const rfhost::WrittenOutput& Output(const rfhost::RunResult& r, const std::string& fileName) {
    // Returns the first output whose file name matches. It throws when none does, so a missing
    // output fails the test with that name.
    for (const rfhost::WrittenOutput& o : r.outputs) {
        if (o.path.filename() == fileName) return o;
    }
    throw std::runtime_error("the run wrote no " + fileName);
}

// The sample scene saved, then reopened with the outputs named by the caller: the same snow, byte for byte
// (at 8 threads, then at 1), the same scene saved again, and a picture through a default view.
TEST_F(SceneRunner, ASavedSceneReopensWithTheOutputsTheCallerNames) {
    // Eight threads for the first run and one for the reopened scene, so equal snow bodies show
    // that the thread count does not change the mesh.
    standin::SetMaxThreads(8);
    const rfhost::RunResult first = Run(fs::path(testsupport::SourceDir()) / "examples" / "house.json");
    ASSERT_EQ(Output(first, "house.rfscene").kind, rfhost::OutputKind::kScene);
    const fs::path saved = Output(first, "house.rfscene").path;
    standin::ResetHost();

    standin::SetMaxThreads(1);
    TempDir dir;
    rfhost::RunOptions o = Options(saved);
    // Caller-named outputs go to their own folder, and an absolute path in such a request is
    // written where it points.
    o.outDir = dir.path() / "again";
    o.outputs = {Request(rfhost::OutputKind::kObj, "snow", "snow.obj"),
                 Request(rfhost::OutputKind::kPicture, "Perspective", "views/p.png", 64, 48),
                 Request(rfhost::OutputKind::kScene, "", dir.path() / "absolute.rfscene")};
    const rfhost::RunResult r = rfhost::RunScene(o);
    ASSERT_EQ(r.outputs.size(), 3u);
    EXPECT_EQ(r.outputs[0].path, dir.path() / "again" / "snow.obj");
    // ObjBody drops the first comment line, which names the scene file: house.json in one run and
    // house.rfscene in the other.
    EXPECT_EQ(ObjBody(r.outputs[0].path), ObjBody(Output(first, "house_snow.obj").path));
    EXPECT_THAT(ReadText(r.outputs[0].path), HasSubstr("of house.rfscene at time 0 (frame 0), world space"));
    // Saving the loaded scene again gives the same bytes as the first save.
    EXPECT_EQ(ReadBytes(dir.path() / "absolute.rfscene"), ReadBytes(saved));
    // The saved scene holds no cameras, so the picture uses the built-in "Perspective" view, at
    // the 64 × 48 asked for.
    const standin::Canvas picture = standin::Canvas::DecodePng(ReadBytes(r.outputs[1].path));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    EXPECT_GT(DistinctColours(picture), 10u) << "the scene is in view";
}

TEST_F(SceneRunner, SavedSceneMistakesAreRefusedAndWriteNothing) {
    TempDir dir;
    const fs::path saved = dir.path() / "twins.rfscene";
    // Two nodes share the name "twin", to produce the ambiguous-name error below.
    standin::TheScene().CreateNode(CreateNewTriObject(), L"twin");
    standin::TheScene().CreateNode(CreateNewTriObject(), L"twin");
    standin::TheScene().CreateNode(CreateNewTriObject(), L"single");
    standin::SaveScene(saved);
    // The reset leaves only the saved file. Each case must then load it itself and leave the scene
    // empty when it fails.
    standin::ResetHost();
    using K = rfhost::OutputKind;
    struct Case {
        fs::path file;
        rfhost::OutputRequest request;
        const char* problem;
    };
    // A valid single.obj request always comes first, so a mistake is labelled outputs[1], unless
    // the request carries its own entry, as "--obj nobody=a.obj" does. Asking for single.obj again
    // runs into outputs[0]'s file. The last two cases are a saved scene that cannot load and a
    // JSON scene, which takes no caller-named outputs.
    const Case cases[] = {
        {saved, Request(K::kObj, "nobody", "a.obj", 1, 1, "--obj nobody=a.obj"),
         "--obj nobody=a.obj: the saved scene has no node \"nobody\""},
        {saved, Request(K::kObj, "twin", "a.obj"),
         "outputs[1]: the saved scene has several nodes named \"twin\""},
        {saved, Request(K::kPicture, "Side", "a.png"),
         "outputs[1]: unknown view \"Side\" (a saved scene holds no cameras; views: \"Top\", \"Front\", "
         "\"Left\", \"Perspective\")"},
        {saved, Request(K::kPicture, "Top", "a.png", 0, 10),
         "outputs[1]: a picture is 1 to 8192 pixels on each side, not 0 x 10"},
        {saved, Request(K::kScene, "", "sub/"), "outputs[1]: the path \"sub/\" names a folder, not a file"},
        {saved, Request(K::kScene, "", ""), "outputs[1]: no path given"},
        {saved, Request(K::kObj, "single", "single.obj"),
         "outputs[1]: the path \"single.obj\" reaches the file outputs[0] writes"},
        {Scenes() / "truncated.rfscene", Request(K::kObj, "snow", "b.obj"),
         "the saved scene cannot be loaded: "},
        {Scenes() / "good.json", Request(K::kObj, "snow", "b.obj"),
         "outputs named by the caller belong to saved scenes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        rfhost::RunOptions o = Options(c.file);
        o.outputs = {Request(K::kObj, "single", "single.obj"), c.request};
        // The file named is the one RunScene was given: the saved scene, or the JSON file in the
        // last case.
        EXPECT_THAT(RunError(o), HasSubstr(c.file.string() + ": " + c.problem));
        EXPECT_FALSE(fs::exists(Out(""))) << "something was written";
        EXPECT_TRUE(standin::TheScene().Nodes().empty()) << "the scene was left loaded";
    }
}

// ---- the sample scenes -------------------------------------------------------------------------------

TEST_F(SceneRunner, SampleMesherSceneRuns) {
    const rfhost::RunResult r = Run(fs::path(testsupport::SourceDir()) / "examples" / "mesher_only.json");
    ASSERT_EQ(r.outputs.size(), 2u);
    // The mesher's evaluated mesh must match the OBJ the run wrote, vertex for vertex and face for
    // face in count.
    const Mesh& mesh = EvaluatedMesh(standin::TheScene().FindByName(L"snow"), r.time);
    EXPECT_GT(mesh.getNumFaces(), 0);
    const ObjFile obj = ReadObj(r.outputs[0].path);
    EXPECT_EQ(obj.verts.size(), static_cast<size_t>(mesh.getNumVerts()));
    EXPECT_EQ(obj.faces.size(), static_cast<size_t>(mesh.getNumFaces()));
}

// The sample scene: particles on the house, the mesher's snow with fluffy snow and noise on its stack,
// icicles under the porch roof, flakes falling, four pictures, and the saved scene, which loads back with
// that stack.
TEST_F(SceneRunner, SampleHouseSceneRuns) {
    const fs::path scene = fs::path(testsupport::SourceDir()) / "examples" / "house.json";
    const rfhost::RunResult r = Run(scene);
    ASSERT_EQ(r.outputs.size(), 9u);
    // A derived object shows that the snow node got its modifier stack.
    ASSERT_NE(standin::GetDerivedObject(standin::TheScene().FindByName(L"snow")), nullptr);
    const Mesh& snow = EvaluatedMesh(standin::TheScene().FindByName(L"snow"), r.time);
    EXPECT_GT(snow.getNumFaces(), 0);
    // The face count the run reports matches the stack's evaluated result, not only the mesher's
    // own mesh.
    EXPECT_EQ(Output(r, "house_snow.obj").faces, snow.getNumFaces());
    const ObjFile particles = ReadObj(Output(r, "house_particles.obj").path);
    EXPECT_GT(particles.verts.size(), 0u);
    EXPECT_TRUE(particles.faces.empty());
    EXPECT_GT(Output(r, "house_icicles.obj").faces, 0);
    EXPECT_GT(Output(r, "house_flakes.obj").faces, 0);

    // The pictures: their size, and more than the background (the snow alone covers much of each).
    for (const char* name : {"house.png", "porch.png", "flakes_f12.png", "flakes_f24.png"}) {
        EXPECT_EQ(Output(r, name).kind, rfhost::OutputKind::kPicture);
        const standin::Canvas picture = standin::Canvas::DecodePng(ReadBytes(Output(r, name).path));
        // The pictures come out 1280 × 720, and more than 100 distinct colours means far more than
        // the background was drawn.
        ASSERT_EQ(picture.Width(), 1280);
        ASSERT_EQ(picture.Height(), 720);
        EXPECT_GT(DistinctColours(picture), 100u) << name;
    }

    standin::LoadScene(Output(r, "house.rfscene").path);
    standin::DerivedObject* stack = standin::GetDerivedObject(standin::TheScene().FindByName(L"snow"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->NumModifiers(), 2);
    // The flakes fall between the frames.
    EXPECT_NE(ReadBytes(Output(r, "flakes_f12.png").path), ReadBytes(Output(r, "flakes_f24.png").path));
}

// The paint sample: three strokes through "Start Paint" leave a line of particles on the floor in front of
// the porch, thinned where the erasing stroke crossed it; the mesher closes them; the saved scene brings the
// same particles back.
TEST_F(SceneRunner, SamplePaintSceneRuns) {
    const rfhost::RunResult r = Run(fs::path(testsupport::SourceDir()) / "examples" / "paint.json");
    // Four outputs: the particles, the drift, the saved scene and one more. Only the first three
    // are looked at here.
    ASSERT_EQ(r.outputs.size(), 4u);
    const ObjFile particles = ReadObj(Output(r, "paint_particles.obj").path);
    ASSERT_GT(particles.verts.size(), 200u);
    EXPECT_TRUE(particles.faces.empty());
    int erased = 0, kept = 0;  // particles in two equally wide bands across the line
    // Every particle lies on the floor (z = 0), within x 380 to 560. Two bands 60 units wide are
    // counted: |y| < 30 and 100 < y < 160.
    for (const Point3& p : particles.verts) {
        EXPECT_EQ(p.z, 0.0f) << "painted on the floor";
        EXPECT_GT(p.x, 380.0f);
        EXPECT_LT(p.x, 560.0f);
        if (std::abs(p.y) < 30.0f) ++erased;
        if (p.y > 100.0f && p.y < 160.0f) ++kept;
    }
    // The erased band must hold fewer than a quarter of the kept band. For example, with 40 kept,
    // at most 9 may remain where the erasing stroke passed.
    EXPECT_LT(erased * 4, kept) << "the erasing stroke thinned the middle";
    EXPECT_GT(Output(r, "paint_drift.obj").faces, 0);

    standin::LoadScene(Output(r, "paint.rfscene").path);
    const Mesh& reloaded = EvaluatedMesh(standin::TheScene().FindByName(L"drift_particles"), r.time);
    // The reloaded particle node must give back one vertex per particle in the OBJ.
    ASSERT_EQ(static_cast<std::size_t>(reloaded.getNumVerts()), particles.verts.size());
    // The OBJ holds the positions rounded to its decimals.
    for (int i = 0; i < reloaded.getNumVerts(); ++i) {
        const Point3 v = reloaded.getVert(i), w = particles.verts[static_cast<std::size_t>(i)];
        EXPECT_NEAR(v.x, w.x, 1e-3f);
        EXPECT_NEAR(v.y, w.y, 1e-3f);
        EXPECT_NEAR(v.z, w.z, 1e-3f);
    }
}

// The paint sample's strokes on a stack that turns the particles into flakes: four corners and two faces
// for each particle the paint sample paints (each run starts the process's random sequence afresh).
TEST_F(SceneRunner, SamplePaintFlakesSceneRuns) {
    // Both runs start the random sequence from the same seed, so paint_flakes paints the same n
    // particles that paint does.
    std::srand(1);
    const rfhost::RunResult painted = Run(fs::path(testsupport::SourceDir()) / "examples" / "paint.json");
    const std::size_t n = ReadObj(Output(painted, "paint_particles.obj").path).verts.size();
    ASSERT_GT(n, 200u);
    standin::ResetHost();
    std::srand(1);
    const rfhost::RunResult r = Run(fs::path(testsupport::SourceDir()) / "examples" / "paint_flakes.json");
    ASSERT_EQ(r.outputs.size(), 2u);
    // Each particle becomes a quad: 4 vertices and 2 faces, so 4n and 2n in all.
    EXPECT_EQ(ReadObj(Output(r, "paint_flakes.obj").path).verts.size(), 4 * n);
    EXPECT_EQ(static_cast<std::size_t>(Output(r, "paint_flakes.obj").faces), 2 * n);
}

// A published function fills an empty editable mesh with particles on the main roof; the mesher closes them.
TEST_F(SceneRunner, SampleScriptParticlesSceneRuns) {
    const rfhost::RunResult r =
        Run(fs::path(testsupport::SourceDir()) / "examples" / "script_particles.json");
    ASSERT_EQ(r.outputs.size(), 3u);
    const ObjFile particles = ReadObj(Output(r, "script_particles.obj").path);
    ASSERT_GT(particles.verts.size(), 100000u);
    EXPECT_TRUE(particles.faces.empty());
    // Init empties the box, and each += grows it to take in a roof vertex.
    Box3 roof;
    roof.Init();
    for (const Point3& p :
         ReadObj(fs::path(testsupport::SourceDir()) / "examples" / "meshes" / "roof_main.obj").verts)
        roof += p;
    for (const Point3& p : particles.verts) {
        // Every particle must lie within the roof's bounding box, on all three axes.
        ASSERT_TRUE(p.x >= roof.pmin.x && p.x <= roof.pmax.x && p.y >= roof.pmin.y && p.y <= roof.pmax.y)
            << "a particle outside the roof's extent";
        ASSERT_TRUE(p.z >= roof.pmin.z && p.z <= roof.pmax.z) << "a particle off the roof";
    }
    EXPECT_GT(Output(r, "script_roof_snow.obj").faces, 0);
}

// The sculpt sample: a trough lowered along the path and its edges raised, grey vertex colours shown on the
// node, and the saved scene brings the same snow back.
TEST_F(SceneRunner, SampleSculptSceneRuns) {
    const rfhost::RunResult r = Run(fs::path(testsupport::SourceDir()) / "examples" / "sculpt.json");
    ASSERT_EQ(r.outputs.size(), 3u);
    INode* node = standin::TheScene().FindByName(L"snow");
    // The node is set to show vertex colours, and its mesh has map channel 0, which holds them.
    EXPECT_TRUE(node->GetCVertMode());
    const Mesh& snow = EvaluatedMesh(node, r.time);
    ASSERT_TRUE(snow.mapSupport(0));
    // The top of the slab (15 units thick) across the path, against the untouched snow far from it.
    auto highest = [&](float x0, float x1) {
        float z = -1e30f;
        for (int i = 0; i < snow.getNumVerts(); ++i) {
            const Point3& v = snow.verts[i];
            if (v.x >= x0 && v.x <= x1 && v.y >= -650.0f && v.y <= -450.0f) z = std::max(z, v.z);
        }
        return z;
    };
    EXPECT_LT(highest(-215, -185), 14.0f) << "the path is lowered";
    EXPECT_GT(highest(-265, -245), 16.0f) << "its left edge is raised";
    EXPECT_GT(highest(-155, -135), 16.0f) << "its right edge is raised";
    // Far from the path the top stays at the slab's 15 units, within 1.
    EXPECT_NEAR(highest(400, 600), 15.0f, 1.0f) << "the snow away from the path";
    const std::string obj = ReadText(Output(r, "sculpt_snow.obj").path);
    EXPECT_THAT(obj, HasSubstr("vertices with colours"));

    // The copy keeps the positions independent of the scene that LoadScene replaces.
    std::vector<Point3> before(snow.verts, snow.verts + snow.getNumVerts());
    standin::LoadScene(Output(r, "sculpt.rfscene").path);
    const Mesh& again = EvaluatedMesh(standin::TheScene().FindByName(L"snow"), r.time);
    ASSERT_EQ(static_cast<std::size_t>(again.getNumVerts()), before.size());
    for (int i = 0; i < again.getNumVerts(); ++i) {
        // An exact comparison: these are evaluated meshes, not the rounded OBJ text the paint test
        // compares against.
        ASSERT_EQ(again.verts[i], before[static_cast<std::size_t>(i)]) << "vertex " << i;
    }
}

// The quick-snow sample: one closed slab, outward, on the porch roof and the table, and two pictures.
TEST_F(SceneRunner, SampleQuickSnowSceneRuns) {
    const rfhost::RunResult r = Run(fs::path(testsupport::SourceDir()) / "examples" / "quick_snow.json");
    ASSERT_EQ(r.outputs.size(), 3u);
    const Mesh& slab = EvaluatedMesh(standin::TheScene().FindByName(L"quick_snow"), r.time);
    EXPECT_GT(slab.getNumFaces(), 0);
    EXPECT_EQ(Output(r, "quick_snow.obj").faces, slab.getNumFaces());
    // SolidProblem describes what keeps a mesh from being a closed, outward solid. An empty
    // description means the slab is one.
    EXPECT_EQ(testsupport::SolidProblem(slab), "");
    for (const char* name : {"quick_snow.png", "quick_snow_table.png"})
        EXPECT_EQ(Output(r, name).kind, rfhost::OutputKind::kPicture);
}

// A picture of the ground through a camera: written at the asked size, the ground in its middle.
TEST_F(SceneRunner, PicturesAreTakenThroughNamedCameras) {
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    fs::create_directories(dir.path() / "meshes");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", dir.path() / "meshes" / "ground.obj");
    // "above" is orthographic, 1000 units wide, with y as its up. "side" is a 60-degree
    // perspective. Without a "size", side.png gets the default picture size.
    WriteText(scene, R"({ "nodes": [{ "name": "g", "mesh": "meshes/ground.obj" }],
        "cameras": [{ "name": "above", "position": [0, 0, 100], "target": [0, 0, 0], "up": [0, 1, 0], "width": 1000 },
                    { "name": "side", "position": [0, -100, 10], "target": [0, 0, 0], "fov": 60 }],
        "outputs": [{ "picture": "top.png", "camera": "above", "size": [40, 30] },
                    { "picture": "side.png", "camera": "side" }] })");
    const rfhost::RunResult r = Run(scene);
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(r.outputs[0].kind, rfhost::OutputKind::kPicture);
    EXPECT_EQ(r.outputs[0].width, 40);
    const standin::Canvas top = standin::Canvas::DecodePng(ReadBytes(r.outputs[0].path));
    EXPECT_EQ(top.Width(), 40);
    EXPECT_EQ(top.Height(), 30);
    // The centre pixel (20, 15) shows the ground, so it differs from the background in the corner.
    EXPECT_NE(top.Pixel(20, 15), top.Pixel(0, 0)) << "the ground under the camera";
    const standin::Canvas side = standin::Canvas::DecodePng(ReadBytes(r.outputs[1].path));
    EXPECT_EQ(side.Width(), rfhost::kDefaultPictureWidth);
    EXPECT_EQ(side.Height(), rfhost::kDefaultPictureHeight);
}

// Pictures are held and encoded together, a batch at a time once they fill the held bytes: every file
// still gets its own picture. The sizes differ, and three of them pass the budget.
TEST_F(SceneRunner, PicturesPastTheHeldBytesKeepTheirOwnFiles) {
    constexpr int kWidth = 2048;
    // This height makes each 3-byte-per-pixel picture just over a seventh of kHeldPictureBytes.
    // Picture i then shrinks by i pixels on each side, and the frame alternates between 0 and 1,
    // so no two pictures are alike.
    const int height = int(rfhost::kHeldPictureBytes / (7 * kWidth * 3)) + 1;
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    std::string outputs;
    for (int i = 0; i < 5; ++i) {
        outputs += std::string(i ? ", " : "") + R"({ "picture": "p)" + std::to_string(i) +
                   R"(.png", "camera": "c", "size": [)" + std::to_string(kWidth - i) + ", " +
                   std::to_string(height - i) + "], \"frame\": " + std::to_string(i % 2) + " }";
    }
    // The scene has no nodes, so each picture shows the background alone. The only thing the test
    // looks at is the size written into each file.
    WriteText(scene, R"({ "nodes": [],
        "cameras": [{ "name": "c", "position": [0, -100, 10], "target": [0, 0, 0], "fov": 60 }],
        "outputs": [)" + outputs +
                         "] }");
    const rfhost::RunResult r = Run(scene);
    ASSERT_EQ(r.outputs.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The size from the PNG's header, big-endian after the signature and the header's length and tag.
        const std::vector<std::uint8_t> png = ReadBytes(r.outputs[i].path);
        // More than 24 bytes, so the width at 16 and the height at 20 can both be read.
        ASSERT_GT(png.size(), 24u) << i;
        const auto word = [&png](std::size_t at) {
            return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]);
        };
        // Each output keeps its own file name, and its header has its own size, so no picture of
        // one batch ended up in another's file.
        EXPECT_EQ(r.outputs[i].path.filename(), "p" + std::to_string(i) + ".png");
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << i;
        EXPECT_EQ(word(16), kWidth - i) << i;
        EXPECT_EQ(word(20), height - i) << i;
    }
}

TEST_F(SceneRunner, CameraAndPictureMistakesAreRefused) {
    struct Case {
        const char* cameras;
        const char* output;
        const char* entry;
        const char* problem;
    };
    // Each case is a scene with only "cameras" and "outputs". An empty `output` gives an empty
    // output list, so those cases fail on the cameras alone.
    const Case cases[] = {
        {R"([{ "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])", "", "cameras[0]",
         "a camera needs a \"name\""},
        {R"([{ "name": "c", "target": [0, 0, 0], "fov": 45 }])", "", "cameras[0] \"c\"",
         "a camera needs its \"position\""},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45, "width": 9 }])", "",
         "cameras[0] \"c\"", "give \"fov\" (perspective, degrees) or \"width\" (orthographic), not both"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0] }])", "", "cameras[0] \"c\"",
         "give \"fov\""},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 180 }])", "",
         "cameras[0] \"c\".fov", "expects an angle between 0 and 180 degrees"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "width": -1 }])", "",
         "cameras[0] \"c\".width", "expects a positive width"},
        {R"([{ "name": "c", "position": [1, 2, 3], "target": [1, 2, 3], "fov": 45 }])", "",
         "cameras[0] \"c\".target", "the target is the camera's position"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": "wide" }])", "",
         "cameras[0] \"c\".fov", "expects a number"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45, "zoom": 2 }])", "",
         "cameras[0]", "unknown key \"zoom\""},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 },
             { "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])",
         "", "cameras[1] \"c\"", "the name is already used by cameras[0] \"c\""},
        {R"({ "name": "c" })", "", "cameras", "expects an array of cameras"},
        {"[]", R"({ "picture": "p.png" })", "outputs[0]", "a \"picture\" output needs the \"camera\""},
        {"[]", R"({ "picture": "p.png", "camera": "nope" })", "outputs[0].camera", "unknown camera \"nope\""},
        {"[]", R"({ "picture": "p.png", "scene": "s.rfscene" })", "outputs[0]", "give one of"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])",
         R"({ "picture": "p.png", "camera": "c", "size": [0, 10] })", "outputs[0].size[0]",
         "expects a whole number of pixels from 1 to 8192"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])",
         R"({ "picture": "p.png", "camera": "c", "size": [10, 100000] })", "outputs[0].size[1]",
         "expects a whole number of pixels from 1 to 8192"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])",
         R"({ "picture": "p.png", "camera": "c", "size": 100 })", "outputs[0].size",
         "expects [width, height]"},
        {R"([{ "name": "c", "position": [0, 0, 9], "target": [0, 0, 0], "fov": 45 }])",
         R"({ "picture": "../p.png", "camera": "c" })", "outputs[0].picture",
         "the path \"../p.png\" leads outside the output folder"},
    };
    TempDir dir;
    const fs::path scene = dir.path() / "scene.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cameras) + " " + c.output);
        const std::string outputs = *c.output ? std::string("[") + c.output + "]" : "[]";
        // The camera and output text is pasted into the JSON as it is.
        WriteText(scene, std::string(R"({ "cameras": )") + c.cameras + R"(, "outputs": )" + outputs + "}");
        EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": " + c.entry + ": " + c.problem));
        EXPECT_FALSE(fs::exists(Out(""))) << "something was written";
    }
}

// ---- OBJ files ---------------------------------------------------------------------------------------

TEST(ObjMesh, ReadsPolygonsAsTrianglesAndPointsAsVertices) {
    Mesh m;
    rfhost::ReadObjMesh(Scenes() / "meshes" / "polygons.obj", m);
    ASSERT_EQ(m.getNumVerts(), 6);
    // The pentagon becomes three triangles, all on its vertices 0 to 4. The last face is the
    // separate triangle, given zero-based as 5, 2, 3.
    ASSERT_EQ(m.getNumFaces(), 4);  // the pentagon in three triangles, then the triangle
    EXPECT_EQ(m.verts[5], Point3(5.0f, 5.0f, 1.0f));
    const Face& last = m.faces[3];
    EXPECT_EQ((std::array<DWORD, 3>{last.v[0], last.v[1], last.v[2]}), (std::array<DWORD, 3>{5, 2, 3}));
    for (int f = 0; f < 3; ++f) {
        for (DWORD v : m.faces[f].v) EXPECT_LT(v, 5u);
    }

    Mesh points;
    rfhost::ReadObjMesh(Scenes() / "meshes" / "points.obj", points);
    EXPECT_EQ(points.getNumVerts(), 4);
    // A file with only "v" lines reads as vertices without faces.
    EXPECT_EQ(points.getNumFaces(), 0);
}

TEST(ObjMesh, BadFilesGiveAClearError) {
    struct Case {
        const char* file;
        const char* problem;
    };
    const Case cases[] = {
        {"bad_index.obj", "line 7: face index 9 names no vertex: 6 vertices are defined before it"},
        {"forward_index.obj", "line 3: face index 3 names no vertex: 2 vertices are defined before it"},
        {"zero_index.obj", "line 4: face index 0 names no vertex (indices start at 1)"},
        {"huge_index.obj", "line 4: face index 99999999999 names no vertex"},
        {"relative_index.obj", "line 4: face index -4 names no vertex"},
        {"word_index.obj", "line 4: the face corner \"x\" does not start with a vertex index"},
        {"short_face.obj", "line 3: a face needs at least three corners"},
        {"short_vertex.obj", "line 2: a vertex needs three coordinates"},
        // A lone carriage return ends a line for the reader, so the checks must see "v `" there.
        {"lone_cr.obj", "line 2: a vertex needs three coordinates"},
        {"lone_cr_index.obj", "line 4: face index 4 names no vertex: 3 vertices are defined before it"},
        {"nan.obj", "line 2: the vertex coordinate \"nan\" is not a finite number"},
        {"inf.obj", "line 2: the vertex coordinate \"inf\" is not a finite number"},
        {"overflow.obj",
         "line 2: the vertex coordinate \"1e39\" is not a finite number of the single-precision"},
        {"comma.obj", "line 4: the vertex coordinate \"1,5\""},
        {"missing.obj", "cannot be opened"},
    };
    // Every file must make ReadObjMesh throw a runtime_error whose message contains the problem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Mesh m;
        try {
            rfhost::ReadObjMesh(Scenes() / "meshes" / c.file, m);
            ADD_FAILURE() << "read without error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.problem));
        }
    }
}

TEST(ObjMesh, OversizedFilesAndPipesAreRefusedWithoutReading) {
    TempDir dir;
    const fs::path big = dir.path() / "big.obj";
    { std::ofstream(big) << "v 0 0 0\n"; }
    // The file is only one byte over kMaxMeshFileBytes, and the reader refuses it by its size
    // without reading it.
    fs::resize_file(big, rfhost::kMaxMeshFileBytes + 1);  // sparse: costs no disk
    Mesh m;
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception's
    // type and fails when nothing is thrown.
    EXPECT_THROW(
        try { rfhost::ReadObjMesh(big, m); } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("is larger than the 256 MiB allowed"));
            throw;
        },
        std::runtime_error);

    // A pipe would block a reader waiting for a writer.
    const fs::path fifo = dir.path() / "pipe.obj";
    // The reader refuses anything that is not a regular file before opening it. Opening a FIFO
    // would otherwise wait for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(
        try { rfhost::ReadObjMesh(fifo, m); } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("is not a regular file"));
            throw;
        },
        std::runtime_error);
}

TEST(ObjMesh, WritesTransformedVerticesAndOneBasedFaces) {
    Mesh m;
    m.setNumVerts(3);
    m.setVert(0, 0.0f, 0.0f, 0.0f);
    m.setVert(1, 1.0f, 0.0f, 0.0f);
    m.setVert(2, 0.0f, 0.5f, 0.0f);
    // A translation by (1, 2, 3): (0, 0, 0) becomes "1 2 3", (1, 0, 0) becomes "2 2 3" and (0,
    // 0.5, 0) becomes "1 2.5 3". Each header line gets its own "# ".
    EXPECT_EQ(rfhosttest::ObjText(m, TransMatrix(Point3(1.0f, 2.0f, 3.0f)), "head\nsecond"),
              "# head\n# second\n# 3 vertices, 0 faces\nv 1 2 3\nv 2 2 3\nv 1 2.5 3\n");
    m.setNumFaces(1);
    m.faces[0].setVerts(2, 1, 0);
    // Zero-based corners 2, 1, 0 are written one-based as "f 3 2 1".
    EXPECT_EQ(rfhosttest::ObjText(m, Matrix3(), ""),
              "# 3 vertices, 1 faces\nv 0 0 0\nv 1 0 0\nv 0 0.5 0\nf 3 2 1\n");
    // Index 3 names no vertex of a three-vertex mesh, so the writer throws.
    m.faces[0].setVerts(0, 1, 3);
    EXPECT_THROW(rfhosttest::ObjText(m, Matrix3(), ""), std::runtime_error);
}

TEST(ObjMesh, FramesBecomeTicksWithinRange) {
    // At 160 ticks per frame, 13421772 * 160 = 2147483520 still fits an int (limit 2147483647),
    // while 13421773 * 160 = 2147483680 does not. On the negative side, -2147483680 passes
    // -2147483648, so it gives no value as well.
    EXPECT_EQ(rfhost::FrameToTicks(3), 480);
    EXPECT_EQ(rfhost::FrameToTicks(-2), -320);
    EXPECT_EQ(rfhost::FrameToTicks(13421772), 13421772 * 160);
    EXPECT_EQ(rfhost::FrameToTicks(13421773), std::nullopt);
    EXPECT_EQ(rfhost::FrameToTicks(-13421773), std::nullopt);
}

}  // namespace
