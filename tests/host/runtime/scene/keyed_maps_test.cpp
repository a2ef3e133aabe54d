// Keyed node transforms (interpolation, validity, undo, scene files) and mesh map channels as the scene
// carries them: up a modifier stack, through a saved scene and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/interface/host.h"
#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scene/transform_keys.h"
#include "runtime/scenefile/scene_file.h"
#include "sdk/interface.h"
#include "sdk/object.h"

namespace {

using standin::TransformKey;

// Moves every vertex up by one; the input becomes a triangle mesh first.
class LiftMod : public Modifier {
  public:
    void GetClassName(MSTR& s, bool localized = true) const override {
        (void)localized;
        s = L"LiftMod";
    }
    Interval LocalValidity(TimeValue) override { return FOREVER; }
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override {
        auto* tri = static_cast<TriObject*>(os->obj);
        for (int i = 0; i < tri->mesh.getNumVerts(); ++i) tri->mesh.verts[i].z += 1.0f;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
};

// One triangle with vertex colours, texture channel 1 and channel 3.
Mesh Painted() {
    Mesh m;
    m.setNumVerts(3);
    m.verts[1] = Point3(1, 0, 0);
    m.verts[2] = Point3(0, 1, 0);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    m.setNumVertCol(2);
    m.vertCol[0] = VertColor(1, 0, 0);
    m.vertCol[1] = VertColor(0.0f, 0.5f, 1.0f);
    m.setNumVCFaces(1);
    m.vcFace[0].setTVerts(0, 1, 1);
    m.setMapSupport(1);
    m.Map(1).setNumVerts(3);
    m.Map(1).tv[2] = UVVert(1, 1, 0);
    m.Map(1).tf[0].setTVerts(2, 1, 0);
    m.setMapSupport(3);
    m.Map(3).setNumVerts(1);
    m.Map(3).tv[0] = UVVert(0.25f, 0.5f, 0.75f);
    return m;
}

void ExpectSameChannels(const Mesh& got, const Mesh& want) {
    ASSERT_EQ(got.getNumMaps(), want.getNumMaps());
    for (int mp = 0; mp < want.getNumMaps(); ++mp) {
        SCOPED_TRACE(mp);
        ASSERT_EQ(got.mapSupport(mp), want.mapSupport(mp));
        if (!want.mapSupport(mp)) continue;
        const MeshMap& g = got.Map(mp);
        const MeshMap& w = want.Map(mp);
        ASSERT_EQ(g.getNumVerts(), w.getNumVerts());
        ASSERT_EQ(g.getNumFaces(), w.getNumFaces());
        for (int i = 0; i < w.getNumVerts(); ++i) EXPECT_EQ(g.tv[i], w.tv[i]);
        for (int f = 0; f < w.getNumFaces(); ++f)
            EXPECT_EQ(std::memcmp(g.tf[f].t, w.tf[f].t, sizeof g.tf[f].t), 0);
    }
}

class KeyedMaps : public ::testing::Test {
  protected:
    void SetUp() override { standin::ResetHost(); }
    void TearDown() override { standin::ResetHost(); }

    static std::vector<TransformKey> Keys() {
        TransformKey a, b, c;
        a.time = 0;
        a.parts.position = Point3(0, 0, 10);
        b.time = 10 * GetTicksPerFrame();
        b.parts.position = Point3(20, 0, 10);
        b.parts.rotation = Point3(0.0f, 0.0f, static_cast<float>(PI / 2));
        b.parts.scale = Point3(2, 2, 2);
        c = b;
        c.time = 20 * GetTicksPerFrame();
        return {a, b, c};
    }
};

// Between two keys each part runs linearly; before the first and after the last the end keys hold. The
// validity narrows to the instant between differing keys, to the span between equal ones and to the open
// ends outside them.
TEST_F(KeyedMaps, KeysInterpolateAndNarrowTheValidity) {
    standin::Node* n = standin::TheScene().CreateNode(CreateNewTriObject(), L"keyed");
    n->SetTransformKeys(Keys());
    const int tpf = GetTicksPerFrame();
    Interval v = FOREVER;
    const Matrix3 mid = n->GetNodeTM(5 * tpf, &v);
    EXPECT_EQ(v, Interval(5 * tpf, 5 * tpf));
    EXPECT_NEAR(mid.GetTrans().x, 10.0f, 1e-4f);
    const Point3 x = mid.GetRow(0);  // scale 1.5, turned by 45 degrees about z
    EXPECT_NEAR(x.x, 1.5f * std::cos(static_cast<float>(PI / 4)), 1e-4f);
    EXPECT_NEAR(x.y, 1.5f * std::sin(static_cast<float>(PI / 4)), 1e-4f);

    v = FOREVER;
    EXPECT_EQ(n->GetNodeTM(-100, &v).GetTrans(), Point3(0, 0, 10));
    EXPECT_EQ(v, Interval(TIME_NegInfinity, 0));
    v = FOREVER;
    n->GetNodeTM(15 * tpf, &v);
    EXPECT_EQ(v, Interval(10 * tpf, 20 * tpf));
    v = FOREVER;
    EXPECT_NEAR(n->GetNodeTM(99 * tpf, &v).GetTrans().x, 20.0f, 1e-4f);
    EXPECT_EQ(v, Interval(20 * tpf, TIME_PosInfinity));

    // A child follows its keyed parent, and its validity narrows with the parent's.
    standin::Node* child = standin::TheScene().CreateNode(CreateNewTriObject(), L"child");
    n->AttachChild(child, FALSE);
    v = FOREVER;
    child->GetNodeTM(5 * tpf, &v);
    EXPECT_EQ(v, Interval(5 * tpf, 5 * tpf));

    // Keyed nodes are moved by their keys only.
    Matrix3 tm;
    EXPECT_THROW(n->SetNodeTM(0, tm), MaxSDK::Util::RunTimeException);
}

TEST_F(KeyedMaps, BadKeysAreRefusedAndChangeNothing) {
    standin::Node* n = standin::TheScene().CreateNode(CreateNewTriObject(), L"keyed");
    std::vector<TransformKey> keys = Keys();
    std::swap(keys[0], keys[1]);
    EXPECT_THROW(n->SetTransformKeys(keys), std::invalid_argument);
    keys = Keys();
    keys[1].time = keys[0].time;
    EXPECT_THROW(n->SetTransformKeys(keys), std::invalid_argument);
    keys = Keys();
    keys[2].parts.position.y = std::nanf("");
    EXPECT_THROW(n->SetTransformKeys(keys), std::invalid_argument);
    EXPECT_TRUE(n->TransformKeys().empty());
}

// Setting keys is one undo step: undo brings the constant transform back, redo the keys; objects listing
// the node hear of both.
TEST_F(KeyedMaps, SettingKeysIsUndoable) {
    standin::Node* n = standin::TheScene().CreateNode(CreateNewTriObject(), L"keyed");
    Matrix3 at = TransMatrix(Point3(1, 2, 3));
    n->SetNodeTM(0, at);
    theHold.Begin();
    n->SetTransformKeys(Keys());
    theHold.Accept(L"Keys");
    EXPECT_EQ(n->GetNodeTM(0).GetTrans(), Point3(0, 0, 10));
    ASSERT_TRUE(standin::Undo());
    EXPECT_TRUE(n->TransformKeys().empty());
    EXPECT_EQ(n->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(n->TransformKeys(), Keys());
}

// Keys and map channels are saved with the scene and read back; a modifier stack hands the channels on.
TEST_F(KeyedMaps, KeysAndChannelsSurviveTheStackAndASavedScene) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = Painted();
    standin::Node* n = standin::TheScene().CreateNode(tri, L"painted");
    n->SetTransformKeys(Keys());
    standin::AddModifier(n, new LiftMod);
    const auto evaluated = [](INode* node) -> const Mesh& {
        return static_cast<TriObject*>(node->EvalWorldState(0).obj)->GetMesh();
    };
    const Mesh& up = evaluated(n);
    EXPECT_EQ(up.verts[1], Point3(1, 0, 1));
    ExpectSameChannels(up, Painted());

    // The modifier is not a saved class here: the scene keeps the plain node.
    standin::RemoveModifier(n, standin::GetDerivedObject(n)->GetModifier(0));
    const std::vector<std::uint8_t> bytes = standin::SaveSceneBytes();
    standin::ResetHost();
    standin::LoadSceneBytes(bytes);
    standin::Node* back = standin::TheScene().FindByName(L"painted");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TransformKeys(), Keys());
    ExpectSameChannels(static_cast<TriObject*>(back->GetObjectRef())->GetMesh(), Painted());
    EXPECT_EQ(standin::SaveSceneBytes(), bytes);
}

// A mesh without channels saves no channel chunk, as files written before channels existed, and a node
// without keys no keys chunk.
TEST_F(KeyedMaps, ScenesWithoutChannelsOrKeysKeepTheirFormerLayout) {
    TriObject* tri = CreateNewTriObject();
    Mesh plain = Painted();
    for (int mp = 0; mp < plain.getNumMaps(); ++mp) plain.setMapSupport(mp, FALSE);
    tri->GetMesh() = plain;
    standin::TheScene().CreateNode(tri, L"plain");
    const std::vector<std::uint8_t> bytes = standin::SaveSceneBytes();
    const auto holds = [&](USHORT id) {
        for (std::size_t i = std::size_t{24}; i + 4 <= bytes.size(); ++i) {
            if (bytes[i] == (id & 0xFF) && bytes[i + 1] == (id >> 8) && bytes[i + 2] == 0 &&
                bytes[i + 3] == 0)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(holds(standin::scenefile::kMeshMapChunk));
    EXPECT_FALSE(holds(standin::scenefile::kNodeKeysChunk));
    standin::ResetHost();
    standin::LoadSceneBytes(bytes);
    const Mesh& back =
        static_cast<TriObject*>(standin::TheScene().FindByName(L"plain")->GetObjectRef())->GetMesh();
    EXPECT_FALSE(back.mapSupport(0));
    EXPECT_FALSE(back.mapSupport(1));
}

}  // namespace
