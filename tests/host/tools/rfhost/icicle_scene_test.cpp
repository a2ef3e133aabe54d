// The icicle object as scene files reach it: every parameter set by its script name, kept by a saved scene,
// clamped to its range with a note, and refused with the file, the entry and the problem when its value has
// the wrong type or does not fit the type at all.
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
#include "support/meshes.h"

namespace {

namespace fs = std::filesystem;
using rfhosttest::Scenes;
using ::testing::HasSubstr;
using testsupport::SameMesh;

// The block's ids (saved with scenes, so fixed).
enum : ParamID {
    kNodeList = 0,
    kResolution = 1,
    kOccluded = 2,
    kPreRelax = 3,
    kPostRelax = 4,
    kStrength = 5,
    kScale = 6,
    kIterations = 7,
    kSharpness = 8,
    kDisplayIcon = 9,
    kIconSize = 10,
};

using IcicleScene = rfhosttest::RunnerTest;

// Every parameter reaches the block by its script name, under the display and the internal class name; the
// snow comes from the listed surface and the particle object alike, and a saved scene keeps it all.
TEST_F(IcicleScene, EveryParameterIsSetByItsScriptName) {
    const rfhost::RunResult r = Run(Scenes() / "icicle_params.json");
    ASSERT_EQ(r.outputs.size(), 3u);

    auto expectSet = [](IParamBlock2* pb) {
        ASSERT_NE(pb, nullptr);
        ASSERT_EQ(pb->Count(kNodeList), 2);
        EXPECT_EQ(pb->GetINode(kNodeList, 0, 0), standin::TheScene().FindByName(L"ground"));
        EXPECT_EQ(pb->GetINode(kNodeList, 0, 1), standin::TheScene().FindByName(L"dots"));
        EXPECT_EQ(pb->GetInt(kResolution), 80);
        EXPECT_EQ(pb->GetInt(kOccluded), FALSE);
        EXPECT_EQ(pb->GetInt(kPreRelax), 2);
        EXPECT_EQ(pb->GetInt(kPostRelax), 0);
        EXPECT_EQ(pb->GetFloat(kIterations), 3.5f);
        EXPECT_EQ(pb->GetFloat(kStrength), 4.0f);
        EXPECT_EQ(pb->GetFloat(kScale), 5.0f);
        EXPECT_EQ(pb->GetFloat(kSharpness), 2.0f);
        EXPECT_EQ(pb->GetInt(kDisplayIcon), FALSE);
        EXPECT_EQ(pb->GetFloat(kIconSize), 12.5f);
    };
    expectSet(Block(L"icicles"));
    IParamBlock2* plain = Block(L"plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetInt(kResolution), 64);
    EXPECT_EQ(plain->GetInt(kOccluded), TRUE);

    // Not occluded, the upward-facing ground gives nothing: the particles make the snow, about the roof.
    const Mesh icicles = Evaluated(L"icicles", r.time);
    ASSERT_GT(icicles.getNumFaces(), 0);
    EXPECT_EQ(r.outputs[0].faces, icicles.getNumFaces());
    EXPECT_GT(icicles.getBoundingBox().pmin.z, 10.0f);
    // Occluded, the ground has snow underneath.
    const Mesh& under = Evaluated(L"plain", r.time);
    ASSERT_GT(under.getNumFaces(), 0);
    EXPECT_LT(under.getBoundingBox().pmin.z, -1.0f);

    standin::ResetHost();
    standin::LoadScene(r.outputs[2].path);
    expectSet(Block(L"icicles"));
    EXPECT_TRUE(SameMesh(Evaluated(L"icicles", r.time), icicles));
}

// Values outside a parameter's range are clamped to it, as the host does for scripts, each with a note
// naming the file and the entry.
TEST_F(IcicleScene, OutOfRangeValuesAreClampedWithANote) {
    const fs::path scene = Scenes() / "icicle_clamped.json";
    Run(scene);
    IParamBlock2* pb = Block(L"icicles");
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetInt(kResolution), 64);
    EXPECT_EQ(pb->GetInt(kPreRelax), 0);
    EXPECT_EQ(pb->GetInt(kPostRelax), 10000);
    EXPECT_EQ(pb->GetFloat(kIterations), 10.0f);
    EXPECT_EQ(pb->GetFloat(kStrength), 0.0f);
    EXPECT_EQ(pb->GetFloat(kScale), 0.001f);
    EXPECT_EQ(pb->GetFloat(kSharpness), 0.0f);
    EXPECT_EQ(pb->GetFloat(kIconSize), 0.0f);

    ExpectNotes(scene.string() + ": nodes[0].params.",
                {
                    "resolution: note: 5 clamped to 64 (range 64 to 10000)",
                    "preRelax: note: -3 clamped to 0 (range 0 to 10000)",
                    "postRelax: note: 20000 clamped to 10000 (range 0 to 10000)",
                    "iterations: note: 20 clamped to 10 (range 1 to 10)",
                    "strength: note: -1 clamped to 0 (range 0 to 999999)",
                    "scale: note: 0 clamped to 0.001 (range 0.001 to 999999)",
                    "sharpness: note: -2 clamped to 0 (range 0 to 999999)",
                    "iconsize: note: -5 clamped to 0 (range 0 to 999999)",
                });
}

// A value of the wrong type, one no parameter of its type can hold, or a node list naming what it may not,
// stops the run before anything is written.
TEST_F(IcicleScene, BadValuesAreRefusedWithFileEntryAndProblem) {
    struct Bad {
        const char* param;  // the key in "params"
        const char* value;  // its JSON text
        const char* entry;  // below nodes[1].params
        const char* problem;
    };
    const Bad cases[] = {
        {"nodeList", R"("ground")", "nodeList", "expects an array of node names"},
        {"nodeList", R"(["ground", 3])", "nodeList[1]", "expects a node name, got the integer 3"},
        {"nodeList", R"(["nowhere"])", "nodeList[0]", "unknown node \"nowhere\""},
        {"nodeList", R"(["icicles"])", "nodeList[0]", "\"icicles\" is the node itself"},
        {"resolution", R"("high")", "resolution", "expects an integer, got the string \"high\""},
        {"resolution", "64.5", "resolution", "expects an integer, got the number 64.5"},
        {"resolution", "3000000000", "resolution", "the integer 3000000000 is outside the integer range"},
        {"occluded", "1", "occluded", "expects true or false, got the integer 1"},
        {"preRelax", "true", "preRelax", "expects an integer, got the boolean true"},
        {"postRelax", "1.5", "postRelax", "expects an integer, got the number 1.5"},
        {"iterations", R"("six")", "iterations", "expects a number, got the string \"six\""},
        {"strength", "1e39", "strength", "the number 1e+39 is outside the single-precision range"},
        {"scale", "[1]", "scale", "expects a number, got"},
        {"sharpness", "null", "sharpness", "expects a number, got"},
        {"displayIcon", R"("yes")", "displayIcon", "expects true or false, got the string \"yes\""},
        {"iconsize", "false", "iconsize", "expects a number, got the boolean false"},
        {"sharpnes", "1", "sharpnes",
         "unknown parameter of class \"RF Icicle\" (its parameters: nodeList, resolution, occluded, "
         "preRelax, "
         "postRelax, iterations, strength, scale, sharpness, displayIcon, iconsize)"},
    };
    const fs::path folder = Dir() / "scene";
    fs::create_directories(folder / "meshes");
    fs::copy_file(Scenes() / "meshes" / "ground.obj", folder / "meshes" / "ground.obj");
    const fs::path scene = folder / "icicle.json";
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.value);
        std::ofstream(scene, std::ios::trunc)
            << R"({ "nodes": [{ "name": "ground", "mesh": "meshes/ground.obj" },
                             { "name": "icicles", "class": "RF Icicle", "params": { ")"
            << c.param << "\": " << c.value << R"( } }],
                  "outputs": [{ "node": "icicles", "obj": "icicles.obj" }] })";
        EXPECT_THAT(RunError(scene),
                    HasSubstr(scene.string() + ": nodes[1].params." + c.entry + ": " + c.problem));
        EXPECT_FALSE(fs::exists(Out())) << "something was written";
        EXPECT_TRUE(standin::TheScene().Nodes().empty()) << "the scene was left built";
    }
}

}  // namespace
