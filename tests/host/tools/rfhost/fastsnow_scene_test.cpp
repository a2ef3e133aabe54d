// The quick-snow object as scene files reach it: every parameter set by its script name, kept by a saved
// scene, clamped to its range with a note, and refused with the file, the entry and the problem when its
// value has the wrong type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "scene_runner.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"
#include "support/manifold.h"
#include "support/meshes.h"

namespace {

namespace fs = std::filesystem;
using rfhosttest::Scenes;
using ::testing::HasSubstr;
using testsupport::SameMesh;

// The block's ids (saved with scenes, so fixed).
enum : ParamID {
    kDisplayIcon = 0,
    kIconSize = 1,
    kNodeList = 2,
    kThickness = 3,
    kAngleThreshold = 4,
    kMelt = 5,
    kPreRelax = 6,
    kSubdivide = 7,
    kPostRelax = 8,
    kClearSMG = 9,
};

using FastSnowScene = rfhosttest::RunnerTest;

// Every parameter reaches the block by its script name, under the display and the internal class name; the
// slab covers both listed grounds, closed and facing out, and a saved scene keeps it all.
TEST_F(FastSnowScene, EveryParameterIsSetByItsScriptName) {
    const rfhost::RunResult r = Run(Scenes() / "fastsnow_params.json");
    ASSERT_EQ(r.outputs.size(), 3u);

    auto expectSet = [](IParamBlock2* pb) {
        ASSERT_NE(pb, nullptr);
        ASSERT_EQ(pb->Count(kNodeList), 2);
        EXPECT_EQ(pb->GetINode(kNodeList, 0, 0), standin::TheScene().FindByName(L"ground"));
        EXPECT_EQ(pb->GetINode(kNodeList, 0, 1), standin::TheScene().FindByName(L"roof"));
        EXPECT_EQ(pb->GetFloat(kThickness), 4.0f);
        EXPECT_EQ(pb->GetFloat(kAngleThreshold), 0.5f);
        EXPECT_EQ(pb->GetFloat(kMelt), 0.75f);
        EXPECT_EQ(pb->GetInt(kPreRelax), 2);
        EXPECT_EQ(pb->GetInt(kSubdivide), 2);
        EXPECT_EQ(pb->GetInt(kPostRelax), 0);
        EXPECT_EQ(pb->GetInt(kClearSMG), TRUE);
        EXPECT_EQ(pb->GetInt(kDisplayIcon), FALSE);
        EXPECT_EQ(pb->GetFloat(kIconSize), 12.5f);
    };
    expectSet(Block(L"slab"));
    IParamBlock2* plain = Block(L"plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFloat(kThickness), 10.0f);
    EXPECT_EQ(plain->GetInt(kSubdivide), 1);

    const Mesh slab = Evaluated(L"slab", r.time);
    ASSERT_GT(slab.getNumFaces(), 0);
    EXPECT_EQ(r.outputs[0].faces, slab.getNumFaces());
    EXPECT_EQ(testsupport::SolidProblem(slab), "");
    EXPECT_GT(slab.getBoundingBox().pmax.z, 30.0f);
    for (int f = 0; f < slab.getNumFaces(); ++f) ASSERT_EQ(slab.faces[f].smGroup, 0u);
    EXPECT_EQ(testsupport::SolidProblem(Evaluated(L"plain", r.time)), "");

    standin::ResetHost();
    standin::LoadScene(r.outputs[2].path);
    expectSet(Block(L"slab"));
    EXPECT_TRUE(SameMesh(Evaluated(L"slab", r.time), slab));
}

// Values outside a parameter's range are clamped to it, each with a note naming the file and the entry.
TEST_F(FastSnowScene, OutOfRangeValuesAreClampedWithANote) {
    const fs::path scene = Scenes() / "fastsnow_clamped.json";
    Run(scene);
    IParamBlock2* pb = Block(L"slab");
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetFloat(kThickness), 0.0f);
    EXPECT_EQ(pb->GetFloat(kAngleThreshold), 1.0f);
    EXPECT_EQ(pb->GetFloat(kMelt), 0.0f);
    EXPECT_EQ(pb->GetInt(kPreRelax), 0);
    EXPECT_EQ(pb->GetInt(kSubdivide), 99999);
    EXPECT_EQ(pb->GetInt(kPostRelax), 0);
    EXPECT_EQ(pb->GetFloat(kIconSize), 0.0f);

    ExpectNotes(scene.string() + ": nodes[0].params.",
                {
                    "thickness: note: -1 clamped to 0 (range 0 to 999999)",
                    "angleThreshold: note: 2 clamped to 1 (range 0 to 1)",
                    "melt: note: -0.5 clamped to 0 (range 0 to 1)",
                    "preRelax: note: -3 clamped to 0 (range 0 to 99999)",
                    "subdivide: note: 100000 clamped to 99999 (range 0 to 99999)",
                    "postRelax: note: -1 clamped to 0 (range 0 to 99999)",
                    "iconsize: note: -5 clamped to 0 (range 0 to 999999)",
                });
}

// A value of the wrong type, or a parameter the class does not have, stops the run before anything is
// written.
TEST_F(FastSnowScene, BadValuesAreRefusedWithFileEntryAndProblem) {
    struct Bad {
        const char* param;  // the key in "params"
        const char* value;  // its JSON text
        const char* problem;
    };
    const Bad cases[] = {
        {"thickness", R"("deep")", "thickness: expects a number, got the string \"deep\""},
        {"subdivide", "1.5", "subdivide: expects an integer, got the number 1.5"},
        {"clearSMG", "1", "clearSMG: expects true or false, got the integer 1"},
        {"melts", "1",
         "melts: unknown parameter of class \"RF FastSnow\" (its parameters: displayIcon, iconsize, "
         "nodeList, thickness, angleThreshold, melt, preRelax, subdivide, postRelax, clearSMG)"},
    };
    const fs::path folder = Dir() / "scene";
    fs::create_directories(folder / "meshes");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", folder / "meshes" / "ground.obj");
    const fs::path scene = folder / "fastsnow.json";
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.value);
        std::ofstream(scene, std::ios::trunc)
            << R"({ "nodes": [{ "name": "ground", "mesh": "meshes/ground.obj" },
                             { "name": "slab", "class": "RF FastSnow", "params": { "nodeList": ["ground"], ")"
            << c.param << "\": " << c.value << R"( } }],
                  "outputs": [{ "node": "slab", "obj": "slab.obj" }] })";
        EXPECT_THAT(RunError(scene), HasSubstr(scene.string() + ": nodes[1].params." + c.problem));
        EXPECT_FALSE(fs::exists(Out())) << "something was written";
    }
}

}  // namespace
