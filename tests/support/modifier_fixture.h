// A test base for the library's modifier classes: a fresh host and a new modifier of class M (made by its
// descriptor, as the host makes it) for every test. With it, the modifier applied as a stack applies it,
// to a triangle object or to an object that converts to one, and the checks of the conversion rule every
// modifier follows.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/threads.h"
#include "runtime/interface/host.h"
#include "runtime/scene/scene_runtime.h"
#include "sdk/object.h"
#include "support/meshes.h"
#include "support/scene_objects.h"

namespace testsupport {

// What a modifier made of a mesh: its vertices, and how long its geometry and topology hold.
struct ModifierResult {
    std::vector<Point3> verts;
    Interval geom, topo;
};

// The faces came out as they went in, corners and flags.
inline void ExpectSameFaces(const Mesh& out, const Mesh& in) {
    EXPECT_EQ(out.getNumFaces(), in.getNumFaces());
    for (int f = 0; f < out.getNumFaces() && f < in.getNumFaces(); ++f) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out.faces[f].getVert(j), in.faces[f].getVert(j)) << f;
        EXPECT_EQ(out.faces[f].flags, in.faces[f].flags) << f;
    }
}

// `mod` applied at t to a TriObject holding `in`: it works on that object in place and keeps the faces.
inline ModifierResult ApplyToTriObject(Modifier& mod, const Mesh& in, TimeValue t = 0) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh() = in;
    ObjectState os(tri);
    ModContext mc;
    mod.ModifyObject(t, mc, &os, nullptr);
    EXPECT_EQ(os.obj, tri);
    const Mesh& out = tri->GetMesh();
    ExpectSameFaces(out, in);
    ModifierResult r{Verts(out), tri->ChannelValidity(t, GEOM_CHAN_NUM),
                     tri->ChannelValidity(t, TOPO_CHAN_NUM)};
    tri->DeleteThis();
    return r;
}

// `mod` applied at t to an object that converts to a TriObject holding `in`: the input is converted once
// and left as it was, and the converted object, deformed, takes its place with the faces kept.
inline ModifierResult ApplyToConvertible(Modifier& mod, const Mesh& in, TimeValue t = 0) {
    auto* input = new testobjects::ConvertibleMesh(in);
    ObjectState os(input);
    ModContext mc;
    mod.ModifyObject(t, mc, &os, nullptr);
    ModifierResult r;
    if (os.obj && os.obj != input && os.obj->IsSubClassOf(triObjectClassID)) {
        const Mesh& out = static_cast<TriObject*>(os.obj)->GetMesh();
        ExpectSameFaces(out, in);
        r = {Verts(out), os.obj->ChannelValidity(t, GEOM_CHAN_NUM),
             os.obj->ChannelValidity(t, TOPO_CHAN_NUM)};
        os.obj->DeleteThis();
    } else {
        ADD_FAILURE() << "the input was not replaced by a TriObject";
    }
    EXPECT_EQ(input->conversions, 1);
    EXPECT_EQ(Verts(input->mesh), Verts(in));
    input->DeleteThis();
    return r;
}

// An object that cannot become a mesh passes `mod` unchanged, its validity as it was, and no TriObject is
// made for it.
inline void ExpectUnconvertiblePassesUnchanged(Modifier& mod) {
    auto* light = new testobjects::Unconvertible<LIGHT_CLASS_ID>();
    light->SetChannelValidity(GEOM_CHAN_NUM, Interval(0, 100));
    ObjectState os(light);
    ModContext mc;
    const long made = standin::TriObjectCount().made;
    mod.ModifyObject(0, mc, &os, nullptr);
    EXPECT_EQ(os.obj, light);
    EXPECT_EQ(light->ChannelValidity(0, GEOM_CHAN_NUM), Interval(0, 100));
    EXPECT_EQ(light->ChannelValidity(0, TOPO_CHAN_NUM), FOREVER);
    EXPECT_EQ(standin::TriObjectCount().made, made);
    light->DeleteThis();
}

// An empty TriObject passes `mod` at t as the same object with no validity narrowed (animate a parameter
// first to show it); an object that converts to an empty one stays in place, and the converted object is
// freed.
inline void ExpectEmptyMeshesLeftAlone(Modifier& mod, TimeValue t) {
    ModContext mc;
    TriObject* empty = CreateNewTriObject();
    ObjectState os(empty);
    mod.ModifyObject(t, mc, &os, nullptr);
    EXPECT_EQ(os.obj, empty);
    EXPECT_EQ(empty->GetMesh().getNumVerts(), 0);
    EXPECT_EQ(empty->ChannelValidity(t, GEOM_CHAN_NUM), FOREVER);
    EXPECT_EQ(empty->ChannelValidity(t, TOPO_CHAN_NUM), FOREVER);
    empty->DeleteThis();

    auto* input = new testobjects::ConvertibleMesh(Mesh());
    os.obj = input;
    const standin::TriObjectCounts before = standin::TriObjectCount();
    mod.ModifyObject(t, mc, &os, nullptr);
    EXPECT_EQ(os.obj, input);
    EXPECT_EQ(input->conversions, 1);
    EXPECT_EQ(standin::TriObjectCount().Alive(), before.Alive());
    input->DeleteThis();
}

template <class M>
class WithModifier : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        mod = static_cast<M*>(M::Descriptor()->Create(FALSE));
    }
    void TearDown() override {
        mod->DeleteThis();
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }

    ModifierResult Apply(const Mesh& in, TimeValue t = 0) { return ApplyToTriObject(*mod, in, t); }

    M* mod = nullptr;
};

}  // namespace testsupport
