// The fluffy-snow modifier as scene files reach it: every parameter set by its script name on a node's
// stack, kept by a saved scene, clamped to its range with a note, and refused with the file, the entry and
// the problem when its value has the wrong type or does not fit the type at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/scene_file.h"
#include "scene_runner.h"
#include "sdk/object.h"
#include "sdk/paramblock.h"

namespace {

namespace fs = std::filesystem;
using rfhosttest::Scenes;
using ::testing::HasSubstr;

// The block's ids (saved with scenes, so fixed).
enum : ParamID { kInflate = 0, kRelax = 1, kDirectional = 2, kPostrelax = 3 };

class FluffyScene : public rfhosttest::RunnerTest {
  protected:
    // The block of the stack's modifier `index` (0: the top) on the node.
    static IParamBlock2* ModifierBlock(const wchar_t* node, int index) {
        standin::DerivedObject* stack = standin::GetDerivedObject(standin::TheScene().FindByName(node));
        if (!stack || index >= stack->NumModifiers()) return nullptr;
        return stack->GetModifier(index)->GetParamBlock(0);
    }
    static std::vector<Point3> EvaluatedVerts(const wchar_t* node, TimeValue t) {
        Object* obj = standin::TheScene().FindByName(node)->EvalWorldState(t).obj;
        EXPECT_TRUE(obj && obj->IsSubClassOf(triObjectClassID));
        const Mesh& m = static_cast<TriObject*>(obj)->GetMesh();
        return std::vector<Point3>(m.verts, m.verts + m.numVerts);
    }
};

// Every parameter reaches the block by its script name, by display or internal class name, and shows in
// the mesh: with directional on and no relax a vertex only rises; the defaults relax sideways too. A saved
// scene keeps all four values.
TEST_F(FluffyScene, EveryParameterIsSetByItsScriptName) {
    const rfhost::RunResult r = Run(Scenes() / "fluffy_params.json");
    ASSERT_EQ(r.outputs.size(), 3u);

    IParamBlock2* raised = ModifierBlock(L"raised", 0);
    IParamBlock2* soft = ModifierBlock(L"soft", 0);
    ASSERT_TRUE(raised && soft);
    EXPECT_EQ(raised->GetFloat(kInflate), 2.5f);
    EXPECT_EQ(raised->GetInt(kRelax), 0);
    EXPECT_EQ(raised->GetInt(kDirectional), TRUE);
    EXPECT_EQ(raised->GetInt(kPostrelax), 0);
    EXPECT_EQ(soft->GetFloat(kInflate), 1.0f);
    EXPECT_EQ(soft->GetInt(kRelax), 10);
    EXPECT_EQ(soft->GetInt(kDirectional), FALSE);
    EXPECT_EQ(soft->GetInt(kPostrelax), 2);

    Mesh ground;
    rfhost::ReadObjMesh(Scenes() / "meshes" / "ground.obj", ground);
    const std::vector<Point3> up = EvaluatedVerts(L"raised", r.time);
    const std::vector<Point3> relaxed = EvaluatedVerts(L"soft", r.time);
    ASSERT_EQ(up.size(), static_cast<std::size_t>(ground.getNumVerts()));
    ASSERT_EQ(relaxed.size(), up.size());
    int moved = 0;
    for (std::size_t i = 0; i < up.size(); ++i) {
        const Point3 p = ground.verts[i];
        EXPECT_EQ(up[i].x, p.x) << i;
        EXPECT_EQ(up[i].y, p.y) << i;
        EXPECT_GT(up[i].z, p.z) << i;
        if (relaxed[i].x != p.x || relaxed[i].y != p.y) ++moved;
    }
    EXPECT_EQ(up[0].z, 2.5f);  // a corner of the flat part faces straight up
    EXPECT_GT(moved, 0);

    standin::ResetHost();
    standin::LoadScene(r.outputs[2].path);
    raised = ModifierBlock(L"raised", 0);
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->GetFloat(kInflate), 2.5f);
    EXPECT_EQ(raised->GetInt(kRelax), 0);
    EXPECT_EQ(raised->GetInt(kDirectional), TRUE);
    EXPECT_EQ(raised->GetInt(kPostrelax), 0);
    EXPECT_EQ(EvaluatedVerts(L"raised", r.time), up);
}

// Values outside a parameter's range are clamped to it, as the host does for scripts, each with a note
// naming the file and the entry.
TEST_F(FluffyScene, OutOfRangeValuesAreClampedWithANote) {
    Run(Scenes() / "fluffy_clamped.json");
    IParamBlock2* bottom = ModifierBlock(L"ground", 1);
    IParamBlock2* top = ModifierBlock(L"ground", 0);
    ASSERT_TRUE(bottom && top);
    EXPECT_EQ(bottom->GetFloat(kInflate), 0.001f);
    EXPECT_EQ(bottom->GetInt(kRelax), 0);
    EXPECT_EQ(bottom->GetInt(kPostrelax), 0);
    EXPECT_EQ(top->GetFloat(kInflate), 1e9f);

    const std::vector<std::string> notes = Notes();
    const std::string file = (Scenes() / "fluffy_clamped.json").string() + ": nodes[0].modifiers";
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_THAT(notes[0], HasSubstr(file + "[0].params.inflate: note: 0 clamped to 0.001"));
    EXPECT_THAT(notes[1], HasSubstr(file + "[0].params.relax: note: -4 clamped to 0 (range 0 to 999999999)"));
    EXPECT_THAT(notes[2], HasSubstr(file + "[0].params.postrelax: note: -1 clamped to 0"));
    EXPECT_THAT(notes[3], HasSubstr(file + "[1].params.inflate: note: 2e+09 clamped to 1e+09"));
}

// A value of the wrong type, or one no parameter of its type can hold, stops the run before anything is
// written.
TEST_F(FluffyScene, BadValuesAreRefusedWithFileEntryAndProblem) {
    struct Bad {
        const char* file;
        const char* param;
        const char* problem;
    };
    const Bad cases[] = {
        {"fluffy_wrong_type_inflate.json", "inflate", "expects a number, got the string \"thick\""},
        {"fluffy_wrong_type_relax.json", "relax", "expects an integer, got the number 2.5"},
        {"fluffy_wrong_type_directional.json", "directional", "expects true or false, got the integer 1"},
        {"fluffy_wrong_type_postrelax.json", "postrelax", "expects an integer, got the boolean true"},
        {"fluffy_int_out_of_range.json", "relax", "the integer 3000000000 is outside the integer range"},
        {"fluffy_float_out_of_range.json", "inflate", "is outside the single-precision range"},
        {"fluffy_unknown_parameter.json", "inflat",
         "unknown parameter of class \"RF[M] FluffySnow\" (its parameters: inflate, relax, directional, "
         "postrelax)"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path scene = Scenes() / c.file;
        const std::string entry = scene.string() + ": nodes[0].modifiers[1].params." + c.param + ": ";
        EXPECT_THAT(RunError(scene), HasSubstr(entry));
        EXPECT_THAT(RunError(scene), HasSubstr(c.problem));
        EXPECT_FALSE(fs::exists(Out())) << "something was written";
        EXPECT_TRUE(standin::TheScene().Nodes().empty()) << "the scene was left built";
    }
}

}  // namespace
