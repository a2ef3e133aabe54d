// Scene-file calls of published functions: the nodes' editable meshes passed, the first filled and shown by
// the node and what depends on it, the status logged and anything but success refused; and every mistake
// refused with the file, the entry and the problem.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runtime/scenefile/scene_file.h"
#include "sdk/function_publishing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The roof: a strip 512 long and 4 deep at height 3, facing up; the lattice of a call on it is 512 by 4
// points, one unit apart.
constexpr const char* kRoofObj = "v 0 0 3\nv 512 0 3\nv 512 4 3\nv 0 4 3\nf 1 2 3 4\n";
// What the output holds before a call: one triangle far away.
constexpr const char* kOutObj = "v 900 900 0\nv 901 900 0\nv 900 901 0\nf 1 2 3\n";

struct Vertex {
    float x, y, z;
};

std::vector<Vertex> ObjVertices(const std::string& obj) {
    std::vector<Vertex> out;
    std::istringstream in(obj);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream v(line.substr(2));
        Vertex p{};
        v >> p.x >> p.y >> p.z;
        out.push_back(p);
    }
    return out;
}

bool HasFaces(const std::string& obj) {
    return obj.find("\nf ") != std::string::npos;
}

// The nodes every scene here has: the output mesh "out", placed off the origin; the roof, placed elsewhere;
// a mesher snowing on "out"; and "plain", an editable mesh made by class.
std::string Scene(const std::string& actions, const std::string& outputs,
                  const std::string& extraNodes = "") {
    return R"({
        "nodes": [
            { "name": "out", "mesh": "out.obj", "position": [-50, 20, 7] },
            { "name": "roof", "mesh": "roof.obj", "position": [1000, 0, 0] },
            { "name": "snow", "class": "RF Mesher", "params": { "nodeList": ["out"], "resolution": 20 } },
            { "name": "plain", "class": "Editable Mesh" })" +
           extraNodes + R"( ],
        "actions": [)" +
           actions + R"(],
        "outputs": [)" +
           outputs + R"(]
    })";
}

constexpr const char* kGenerate =
    R"({ "do": "call", "interface": "RimefallUtils", "function": "GenerateParticles", "nodes": ["out", "roof"] })";

class CallActions : public rfhosttest::RunnerTest {
  protected:
    fs::path SceneFile() const { return Dir() / "scene.json"; }
    rfhost::RunResult RunText(const std::string& text, bool write = false) {
        WriteText(Dir() / "roof.obj", kRoofObj);
        WriteText(Dir() / "out.obj", kOutObj);
        WriteText(SceneFile(), text);
        rfhost::RunOptions o = Options(SceneFile());
        o.write = write;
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
    std::string Where(const std::string& entry) const { return SceneFile().string() + ": " + entry + ": "; }
};

// Particles on the roof, in its own coordinates: every lattice point off the strip's west and south rows
// lands on it (3 rows of 511), none more than 2048; all at the roof's height, within a jitter of 0.375 of
// the lattice. The output loses its triangle.
void ExpectRoofParticles(const std::string& obj) {
    const std::vector<Vertex> v = ObjVertices(obj);
    EXPECT_GE(v.size(), 3u * 511u);
    EXPECT_LE(v.size(), 2048u);
    EXPECT_FALSE(HasFaces(obj));
    for (const Vertex& p : v) {
        ASSERT_NEAR(p.z, 3.0f, 1e-4f);
        ASSERT_GE(p.x, 0.0f);
        ASSERT_LE(p.x, 511.375f);
        ASSERT_GE(p.y, 0.0f);
        ASSERT_LE(p.y, 3.375f);
    }
}

// The call through a scene file, written to disk: the OBJ of "out" (object space) holds the particles, the
// log gives the call and its status, the prompt line the function's progress. The same random state gives
// the same particles with 1 and with 8 threads.
TEST_F(CallActions, GenerateParticlesFillsTheFirstNodesMesh) {
    std::string first;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        standin::ResetHost();
        standin::SetMaxThreads(threads);
        log_.clear();
        prompts_.clear();
        std::srand(7);
        const rfhost::RunResult r =
            RunText(Scene(kGenerate, R"({ "node": "out", "obj": "out.obj", "space": "object" })"), true);
        ASSERT_EQ(r.outputs.size(), 1u);
        const std::string obj = ReadText(Out("out.obj"));
        ExpectRoofParticles(obj);
        EXPECT_EQ(r.outputs[0].faces, 0);
        EXPECT_EQ(static_cast<std::size_t>(r.outputs[0].vertices), ObjVertices(obj).size());
        EXPECT_THAT(log_,
                    Contains(R"(calling RimefallUtils.GenerateParticles with the meshes of "out", "roof")"));
        EXPECT_THAT(log_,
                    Contains("RimefallUtils.GenerateParticles answered FPS_OK (1); node \"out\" holds " +
                             std::to_string(r.outputs[0].vertices) + " vertices and 0 faces"));
        EXPECT_THAT(prompts_, Contains("Generated Particles"));
        if (first.empty()) first = obj.substr(obj.find('\n'));
        EXPECT_EQ(obj.substr(obj.find('\n')), first);
    }
}

// What depends on the output sees the filled mesh once the call is made: the mesher, evaluated before the
// call, snows on the particles after it; the world-space OBJ is the particles through the node's transform;
// the saved scene holds them; a picture through a default view is drawn without failing.
TEST_F(CallActions, TheNodeAndItsDependentsShowTheFilledMesh) {
    const rfhost::RunResult r = RunText(Scene(std::string(kGenerate).insert(1, R"("frame": 1, )"),
                                              R"({ "node": "snow", "obj": "before.obj", "frame": 0 },
                                                 { "node": "snow", "obj": "after.obj", "frame": 1 },
                                                 { "node": "out", "obj": "world.obj", "frame": 1 },
                                                 { "node": "out", "obj": "local.obj", "space": "object", "frame": 1 },
                                                 { "scene": "saved.rfscene", "frame": 1 })"));
    ASSERT_EQ(r.outputs.size(), 5u);
    const std::string before = r.outputs[0].contents, after = r.outputs[1].contents;
    // Before: on the triangle, near (850, 920); after: on the particles, from x = -50 to 462.
    auto onParticles = [](const std::string& obj) {
        const std::vector<Vertex> v = ObjVertices(obj);
        return !v.empty() && std::all_of(v.begin(), v.end(), [](const Vertex& p) { return p.x < 600.0f; });
    };
    EXPECT_FALSE(onParticles(before));
    EXPECT_TRUE(onParticles(after));
    EXPECT_TRUE(HasFaces(after));

    const std::vector<Vertex> world = ObjVertices(r.outputs[2].contents),
                              local = ObjVertices(r.outputs[3].contents);
    ExpectRoofParticles(r.outputs[3].contents);
    ASSERT_EQ(world.size(), local.size());
    for (std::size_t i = 0; i < world.size(); ++i) {
        ASSERT_FLOAT_EQ(world[i].x, local[i].x - 50.0f);
        ASSERT_FLOAT_EQ(world[i].z, local[i].z + 7.0f);
    }

    // The saved scene, opened again, shows the same mesh.
    WriteText(Dir() / "saved.rfscene", r.outputs[4].contents);
    rfhost::RunOptions o = Options(Dir() / "saved.rfscene");
    o.write = false;
    o.outputs.push_back({rfhost::OutputKind::kObj, "out", "again.obj", 0, 0, ""});
    o.outputs.push_back({rfhost::OutputKind::kPicture, "Top", "top.png", 32, 24, ""});
    const rfhost::RunResult again = rfhost::RunScene(o);
    ASSERT_EQ(again.outputs.size(), 2u);
    EXPECT_EQ(again.outputs[0].contents.substr(again.outputs[0].contents.find('\n')),
              r.outputs[2].contents.substr(r.outputs[2].contents.find('\n')));
}

// The roof passed as output and collision is filled from its own shape. An editable
// mesh made by class is a mesh too. The two functions that do nothing accept their meshes.
TEST_F(CallActions, EdgeCasesOfTheArguments) {
    const rfhost::RunResult r = RunText(Scene(
        R"({ "do": "call", "interface": "RimefallUtils", "function": "GenerateParticles", "nodes": ["roof", "roof"] },
           { "do": "call", "interface": "RimefallUtils", "function": "GenerateParticles", "nodes": ["plain", "out"] },
           { "do": "call", "interface": "RimefallUtils", "function": "StartSnowPaintMode", "nodes": ["out"] },
           { "do": "call", "interface": "RimefallUtils", "function": "GenerateMeshFromParticles", "nodes": ["out", "roof"] })",
        R"({ "node": "roof", "obj": "roof.obj", "space": "object" }, { "node": "out", "obj": "out.obj", "space": "object" },
           { "node": "plain", "obj": "plain.obj" })"));
    ExpectRoofParticles(r.outputs[0].contents);
    // Untouched: the triangle is still there.
    EXPECT_TRUE(HasFaces(r.outputs[1].contents));
    // The triangle's box is one unit across: 512 steps of 1/512 fill the half below its slant.
    const std::vector<Vertex> plain = ObjVertices(r.outputs[2].contents);
    EXPECT_GT(plain.size(), 0u);
    for (const Vertex& p : plain) ASSERT_NEAR(p.z, 0.0f, 1e-4f);
    EXPECT_EQ(std::count_if(
                  log_.begin(), log_.end(),
                  [](const std::string& s) { return s.find("answered FPS_OK (1)") != std::string::npos; }),
              4);
}

// An interface of the test's own, published while it lives: one function that fails, one that reads an
// argument beyond those declared, one that the dispatcher does not know, one that succeeds, and one that
// empties its first mesh and succeeds only when its second still has vertices.
class ProbeInterface : public FPInterfaceDesc {
  public:
    enum { kFails, kOverreaches, kUnknown, kSucceeds, kEmptiesFirst };
    ProbeInterface()
        : FPInterfaceDesc(Interface_ID(0x5EED0001, 0x5EED0002), L"RfhostProbe", 0, NULL, FP_CORE,   //
                          kFails, L"Fails", 0, TYPE_VOID, 0, 1, L"mesh", 0, TYPE_MESH,              //
                          kOverreaches, L"Overreaches", 0, TYPE_VOID, 0, 1, L"mesh", 0, TYPE_MESH,  //
                          kUnknown, L"Unknown", 0, TYPE_VOID, 0, 0,                                 //
                          kSucceeds, L"Succeeds", 0, TYPE_VOID, 0, 0,                               //
                          kEmptiesFirst, L"EmptiesFirst", 0, TYPE_VOID, 0, 2, L"out", 0, TYPE_MESH, L"in", 0,
                          TYPE_MESH, p_end) {}
    int calls = 0;

  protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p) override {
        ++calls;
        switch (fid) {
            case kFails:
                return FPS_FAIL;
            case kOverreaches:
                (void)p->params[1];
                return FPS_OK;
            case kSucceeds:
                return FPS_OK;
            case kEmptiesFirst:
                p->params[0].msh->setNumFaces(0);
                p->params[0].msh->setNumVerts(0);
                return p->params[1].msh->getNumVerts() > 0 ? FPS_OK : FPS_FAIL;
            default:
                return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// A status other than success, or an exception of the function, fails the run naming the action. A
// function without arguments is called with none; the output passed again is passed as it was before.
TEST_F(CallActions, WhatTheFunctionAnswersDecidesTheRun) {
    ProbeInterface probe;
    struct Case {
        const char* call;
        std::string problem;
    };
    const Case cases[] = {
        {R"("function": "Fails", "nodes": ["out"])",
         "RfhostProbe.Fails answered FPS_FAIL (0), not FPS_OK (1)"},
        {R"("function": "Unknown", "nodes": [])",
         "RfhostProbe.Unknown answered FPS_NO_SUCH_FUNCTION (-1), not FPS_OK (1)"},
        {R"("function": "Overreaches", "nodes": ["out"])",
         "RfhostProbe.Overreaches read an argument beyond the 1 it was given: Argument index out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string action =
            std::string(R"({ "do": "call", "interface": "RfhostProbe", )") + c.call + "}";
        EXPECT_THAT(
            ErrorOf(Scene(
                R"({ "do": "call", "interface": "RfhostProbe", "function": "Succeeds", "nodes": [] }, )" +
                    action,
                "")),
            HasSubstr(Where("actions[1]") + c.problem));
    }
    const int before = probe.calls;
    RunText(
        Scene(R"({ "do": "call", "interface": "RfhostProbe", "function": "Succeeds", "nodes": [] })", ""));
    EXPECT_EQ(probe.calls, before + 1);
    EXPECT_THAT(log_, Contains("calling RfhostProbe.Succeeds with no meshes"));
    EXPECT_THAT(log_, Contains("RfhostProbe.Succeeds answered FPS_OK (1)"));
    // The output passed again is passed as it was.
    const rfhost::RunResult r = RunText(Scene(
        R"({ "do": "call", "interface": "RfhostProbe", "function": "EmptiesFirst", "nodes": ["out", "out"] })",
        R"({ "node": "out", "obj": "out.obj" })"));
    EXPECT_EQ(r.outputs[0].vertices, 0);
}

TEST_F(CallActions, MistakesAreRefusedNamingTheEntry) {
    const std::string generates = R"("interface": "RimefallUtils", "function": "GenerateParticles")";
    struct Case {
        std::string action;  // inside { "do": "call", ... }
        const char* entry;
        const char* problem;
    };
    const Case cases[] = {
        {R"("function": "GenerateParticles", "nodes": ["out", "roof"])", "actions[0]",
         "a \"call\" action needs the published \"interface\" whose function it calls"},
        {R"("interface": 5, "function": "GenerateParticles", "nodes": ["out", "roof"])",
         "actions[0].interface", "expects a name, got the integer 5"},
        {R"("interface": "", "function": "GenerateParticles", "nodes": ["out", "roof"])",
         "actions[0].interface", "expects a name, got the string \"\""},
        {R"("interface": "Frostbite", "function": "GenerateParticles", "nodes": ["out", "roof"])",
         "actions[0].interface", "no interface \"Frostbite\" is published (published: \"RimefallUtils\")"},
        {R"("interface": "rimefallutils", "function": "GenerateParticles", "nodes": ["out", "roof"])",
         "actions[0].interface", "no interface \"rimefallutils\" is published"},
        {R"("interface": "RimefallUtils", "nodes": ["out", "roof"])", "actions[0]",
         "a \"call\" action needs the \"function\" to call"},
        {R"("interface": "RimefallUtils", "function": ["GenerateParticles"], "nodes": ["out"])",
         "actions[0].function", "expects a name, got an array"},
        {R"("interface": "RimefallUtils", "function": "Melt", "nodes": ["out"])", "actions[0].function",
         "interface \"RimefallUtils\" has no function \"Melt\" (its functions: \"StartSnowPaintMode\", "
         "\"GenerateParticles\", \"GenerateMeshFromParticles\")"},
        {generates, "actions[0]",
         "a \"call\" action needs its \"nodes\", whose meshes it passes to "
         "RimefallUtils.GenerateParticles(mesh: mesh, collision: mesh) -> void"},
        {generates + R"(, "nodes": "out")", "actions[0].nodes",
         "expects an array of node names, got the string \"out\""},
        {generates + R"(, "nodes": ["out"])", "actions[0].nodes",
         "RimefallUtils.GenerateParticles(mesh: mesh, collision: mesh) -> void takes 2 meshes, got 1 node"},
        {generates + R"(, "nodes": ["out", "roof", "plain"])", "actions[0].nodes",
         "RimefallUtils.GenerateParticles(mesh: mesh, collision: mesh) -> void takes 2 meshes, got 3 nodes"},
        {generates + R"(, "nodes": [])", "actions[0].nodes",
         "RimefallUtils.GenerateParticles(mesh: mesh, collision: mesh) -> void takes 2 meshes, got 0 nodes"},
        {R"("interface": "RimefallUtils", "function": "StartSnowPaintMode", "nodes": ["out", "roof"])",
         "actions[0].nodes",
         "RimefallUtils.StartSnowPaintMode(mesh: mesh) -> void takes 1 mesh, got 2 nodes"},
        {generates + R"(, "nodes": ["out", 3])", "actions[0].nodes[1]",
         "expects a node name, got the integer 3"},
        {generates + R"(, "nodes": ["out", "chimney"])", "actions[0].nodes[1]", "unknown node \"chimney\""},
        {generates + R"(, "nodes": ["snow", "roof"])", "actions[0].nodes[0]",
         "node \"snow\" (class \"RF Mesher\") is not an editable mesh; only meshes (\"mesh\" nodes) can be "
         "passed"},
        {generates + R"(, "nodes": ["out", "flakes"])", "actions[0].nodes[1]",
         "node \"flakes\" (class \"RF Flakes\") is not an editable mesh"},
        {generates + R"(, "nodes": ["out", "roof"], "node": "out")", "actions[0]", "unknown key \"node\""},
        {generates + R"(, "nodes": ["out", "roof"], "frame": 1.5)", "actions[0].frame", "expects an integer"},
    };
    const std::string flakes = R"(, { "name": "flakes", "class": "RF Flakes" })";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_THAT(ErrorOf(Scene(R"({ "do": "call", )" + c.action + " }", "", flakes)),
                    HasSubstr(Where(c.entry) + c.problem));
    }
}

}  // namespace
