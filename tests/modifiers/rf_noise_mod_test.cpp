// The snow-noise modifier: its block and rollouts, and the displacement it gives a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "runtime/interface/core_interface.h"
#include "runtime/interface/host.h"
#include "modifiers/RFNoiseMod.h"
#include "runtime/modules/module_loader.h"
#include "resource.h"
#include "sdk/noise.h"
#include "support/meshes.h"
#include "support/paths.h"
#include "base/threads.h"
#include "runtime/ui/ui_runtime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, ULONG, LPVOID);

namespace {

using NM = RFNoiseMod;

// An n x n grid of unit cells over a gentle swell, so that the normals vary.
Mesh Terrain(int n) {
    std::vector<Point3> v;
    testsupport::FaceList f;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            v.push_back(
                Point3(float(x), float(y), 2.0f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y))));
    auto at = [n](int x, int y) { return DWORD(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            f.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            f.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    return testsupport::MakeMesh(v, f);
}

std::vector<Point3> Verts(const Mesh& m) {
    std::vector<Point3> out;
    for (int i = 0; i < m.getNumVerts(); ++i) out.push_back(m.getVert(i));
    return out;
}

struct Result {
    std::vector<Point3> verts;
    Interval geom, topo;
};

class NoiseMod : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::ResetHost();
        mod = static_cast<NM*>(GetRFNoiseModDesc()->Create(FALSE));
    }
    void TearDown() override {
        mod->DeleteThis();
        standin::SetMaxThreads(0);
        standin::ResetHost();
    }
    void Set(ParamID id, float v) { mod->pblock->SetValue(id, 0, v); }

    // The modifier applied at t to a TriObject holding `in`.
    Result Apply(const Mesh& in, TimeValue t = 0) {
        TriObject* tri = CreateNewTriObject();
        tri->GetMesh() = in;
        ObjectState os(tri);
        ModContext mc;
        mod->ModifyObject(t, mc, &os, nullptr);
        EXPECT_EQ(os.obj, tri);
        const Mesh& out = tri->GetMesh();
        EXPECT_EQ(out.getNumFaces(), in.getNumFaces());
        for (int f = 0; f < out.getNumFaces(); ++f)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(out.faces[f].getVert(j), in.faces[f].getVert(j));
        Result r{Verts(out), tri->ChannelValidity(t, GEOM_CHAN_NUM), tri->ChannelValidity(t, TOPO_CHAN_NUM)};
        tri->DeleteThis();
        return r;
    }
    NM* mod = nullptr;
};

// The block as the scene file stores it.
TEST_F(NoiseMod, BlockDeclaration) {
    ParamBlockDesc2* pbd = GetRFNoiseModDesc()->GetParamBlockDescByID(0);
    ASSERT_NE(pbd, nullptr);
    EXPECT_STREQ(pbd->int_name, L"params");
    EXPECT_EQ(pbd->flags, 0x26u);
    EXPECT_EQ(pbd->ref_no, 0);
    ASSERT_EQ(pbd->maps.size(), 3u);
    const int templates[] = {112, 113, 114}, titles[] = {19, 20, 21};
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(pbd->maps[m].map_id, m);
        EXPECT_EQ(pbd->maps[m].dlg_template, templates[m]);
        EXPECT_EQ(pbd->maps[m].title, titles[m]);
        EXPECT_EQ(pbd->maps[m].dlg_proc, nullptr);
    }
    struct Row {
        const MCHAR* name;
        float def;
        MapID map;
        int edit;
        StringResID local;
    };
    const Row rows[22] = {
        {L"scale", 10.0f, 0, 2096, 37},      {L"strength", 1.0f, 0, 2098, 36},
        {L"p_scale_1", 1.0f, 1, 2100, 66},   {L"p_strength_1", 1.0f, 1, 2102, 76},
        {L"p_scale_2", 0.5f, 1, 2104, 67},   {L"p_strength_2", 0.5f, 1, 2106, 77},
        {L"p_scale_3", 0.25f, 1, 2108, 68},  {L"p_strength_3", 0.25f, 1, 2110, 78},
        {L"p_scale_4", 0.125f, 1, 2112, 69}, {L"p_strength_4", 0.125f, 1, 2114, 79},
        {L"d_scale_1", 1.0f, 2, 2140, 71},   {L"d_strength_1", 1.0f, 2, 2142, 81},
        {L"d_scale_2", 0.5f, 2, 2144, 72},   {L"d_strength_2", 0.5f, 2, 2146, 82},
        {L"d_scale_3", 0.25f, 2, 2148, 73},  {L"d_strength_3", 0.25f, 2, 2150, 83},
        {L"d_scale_4", 0.125f, 2, 2152, 74}, {L"d_strength_4", 0.125f, 2, 2154, 84},
        {L"perlinScale", 1.0f, 0, 2180, 65}, {L"perlinStrength", 1.0f, 0, 2182, 75},
        {L"dotsScale", 1.0f, 0, 2184, 70},   {L"dotsStrength", 1.0f, 0, 2186, 80},
    };
    ASSERT_EQ(pbd->Count(), 22);
    for (int i = 0; i < 22; ++i) {
        const ParamDef& d = pbd->paramdefs[i];
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(d.ID, i);
        EXPECT_STREQ(d.int_name, r.name);
        EXPECT_EQ(d.type, TYPE_FLOAT);
        EXPECT_EQ(d.flags, P_ANIMATABLE);
        EXPECT_EQ(d.local_name, r.local);
        EXPECT_EQ(d.def.f, r.def);
        EXPECT_EQ(d.range_low.f, i == NM::pb_dotsStrength ? -99999.0f : 0.0001f);
        EXPECT_EQ(d.range_high.f, 99999.0f);
        EXPECT_EQ(d.map_id, r.map);
        EXPECT_EQ(d.ctrl_type, TYPE_SPINNER);
        EXPECT_EQ(d.spin_type, EDITTYPE_FLOAT);
        EXPECT_EQ(d.ctrl_IDs, (std::vector<int>{r.edit, r.edit + 1}));
        EXPECT_EQ(d.scale, 0.1f);
        EXPECT_EQ(mod->pblock->GetFloat(ParamID(i), 0), r.def);
    }
}

// The three rollouts come from the module's templates, and every spinner drives its own parameter.
TEST_F(NoiseMod, RolloutsDriveTheirParameters) {
    auto module = standin::PluginModule::Load(testsupport::ModulePath());
    DllMain(module->Handle(), DLL_PROCESS_ATTACH, nullptr);
    mod->BeginEditParams(&standin::TheInterface(), 0, nullptr);
    std::vector<standin::Rollout*> open = standin::OpenRollouts();
    ASSERT_EQ(open.size(), 3u);
    const wchar_t* titles[] = {L"Overall", L"Perlin noise", L"Dots noise"};
    const short heights[] = {132, 170, 170};
    const std::vector<std::wstring> groups[] = {
        {L"Overall", L"Perlin", L"Dots"},
        {L"Large Detail:", L"Medium Detail:", L"Fine Detail:", L"Extra Fine Detail:"},
        {L"Large Detail:", L"Medium Detail:", L"Fine Detail:", L"Extra Fine Detail:"}};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(open[m]->title, titles[m]);
        EXPECT_EQ(open[m]->width, 108);
        EXPECT_EQ(open[m]->height, heights[m]);
        std::vector<std::wstring> seen;
        int labels = 0;
        for (const standin::Control& c : open[m]->controls) {
            if (c.className == L"Button" && (c.style & 0xF) == 0x7) seen.push_back(c.templateText);
            if (c.className == L"Static") {
                EXPECT_TRUE(c.templateText == L"Scale: " || c.templateText == L"Strength: ")
                    << c.templateText;
                ++labels;
            }
        }
        EXPECT_EQ(seen, groups[m]);
        EXPECT_EQ(labels, 2 * int(groups[m].size()));
    }
    ParamBlockDesc2* pbd = GetRFNoiseModDesc()->GetParamBlockDescByID(0);
    for (int i = 0; i < 22; ++i) {
        const ParamDef& d = pbd->paramdefs[i];
        const float value = 2.5f + float(i);
        EXPECT_TRUE(standin::SetSpinner(open[d.map_id]->hwnd, d.ctrl_IDs[1], value)) << i;
        EXPECT_EQ(mod->pblock->GetFloat(d.ID, 0), value) << i;
    }
    // Only the dots strength goes below zero.
    standin::SetSpinner(open[0]->hwnd, IDC_NOISE_DOTS_STRENGTH_SPIN, -3.0f);
    EXPECT_EQ(mod->pblock->GetFloat(NM::pb_dotsStrength, 0), -3.0f);
    standin::SetSpinner(open[0]->hwnd, IDC_NOISE_SCALE_SPIN, -3.0f);
    EXPECT_EQ(mod->pblock->GetFloat(NM::pb_scale, 0), 0.0001f);
    mod->EndEditParams(&standin::TheInterface(), 0, nullptr);
    hInstance = NULL;
}

// Each vertex moves along its normal by the weighted sum of the eight layers.
TEST_F(NoiseMod, DisplacementFollowsTheLayers) {
    Set(NM::pb_scale, 4.0f);
    Set(NM::pb_strength, 1.5f);
    Set(NM::pb_pScale3, 0.3f);
    Set(NM::pb_dStrength2, 2.0f);
    Set(NM::pb_perlinStrength, 0.7f);
    Set(NM::pb_dotsScale, 0.6f);
    Mesh in = Terrain(40);
    const Result r = Apply(in);

    float pf[4], df[4], pw[4], dw[4];
    auto g = [&](ParamID id) { return mod->pblock->GetFloat(id, 0); };
    const float s = g(NM::pb_scale), st = g(NM::pb_strength);
    for (int k = 0; k < 4; ++k) {
        pf[k] = 1.0f / ((g(NM::pb_perlinScale) * s) * g(ParamID(2 + 2 * k)));
        pw[k] = g(ParamID(3 + 2 * k)) * (g(NM::pb_perlinStrength) * st);
        df[k] = 1.0f / ((g(NM::pb_dotsScale) * s) * g(ParamID(10 + 2 * k)));
        dw[k] = g(ParamID(11 + 2 * k)) * (g(NM::pb_dotsStrength) * st);
    }
    Mesh normals = in;
    normals.buildNormals();
    int dented = 0;
    for (int i = 0; i < in.getNumVerts(); ++i) {
        const Point3 v = in.getVert(i);
        float p[4], d[4];
        for (int k = 0; k < 4; ++k) {
            p[k] = noise3DS(v * pf[k]);
            float c;
            FractalCellFunction(v * df[k], 1.0f, 1.0f, 1, &c, NULL, NULL, 0.1f);
            d[k] = c > 0.1f ? 0.0f : c - 0.1f;
            if (d[k] < 0.0f) ++dented;
        }
        const float disp = (((p[1] * pw[1] + p[0] * pw[0]) + p[2] * pw[2]) + p[3] * pw[3]) +
                           (((d[0] * dw[0] + d[1] * dw[1]) + d[2] * dw[2]) + d[3] * dw[3]);
        const Point3 n = normals.getNormal(i);
        const Point3 want(v.x + n.x * disp, v.y + n.y * disp, v.z + n.z * disp);
        EXPECT_EQ(r.verts[i], want) << i;
    }
    EXPECT_GT(dented, 10);  // the dots layers took part
    EXPECT_EQ(r.geom, FOREVER);
    EXPECT_EQ(r.topo, FOREVER);
}

// Zero dots strength leaves the perlin layers alone; a negative one turns the dents into bumps.
TEST_F(NoiseMod, DotsStrengthZeroAndNegative) {
    Mesh in = Terrain(40);
    Set(NM::pb_dotsStrength, 0.0f);
    const Result none = Apply(in);
    Set(NM::pb_dotsStrength, 1.0f);
    const Result dents = Apply(in);
    Set(NM::pb_dotsStrength, -1.0f);
    const Result bumps = Apply(in);
    Mesh normals = in;
    normals.buildNormals();
    int moved = 0;
    for (int i = 0; i < in.getNumVerts(); ++i) {
        const Point3 n = normals.getNormal(i);
        auto along = [&](const Result& r) { return DotProd(r.verts[i] - in.getVert(i), n); };
        const float dotsPart = along(dents) - along(none);
        EXPECT_LE(dotsPart, 1e-5f) << i;  // a dent only ever presses in
        EXPECT_NEAR(along(bumps) - along(none), -dotsPart, 1e-5f) << i;
        if (dotsPart < -1e-3f) ++moved;
    }
    EXPECT_GT(moved, 10);
}

// A dent reaches zero depth at distance 0.1 from a cell point and stays zero beyond.
TEST_F(NoiseMod, DentEndsAtTheRadius) {
    auto cell = [](Point3 p) {
        float c;
        FractalCellFunction(p, 1.0f, 1.0f, 1, &c, NULL, NULL, 0.1f);
        return c;
    };
    // A feature point: the nearest sample of a fine lattice.
    Point3 best(0, 0, 0);
    for (float x = 0; x < 1; x += 0.02f)
        for (float y = 0; y < 1; y += 0.02f)
            for (float z = 0; z < 1; z += 0.02f)
                if (cell(Point3(x, y, z)) < cell(best)) best = Point3(x, y, z);
    ASSERT_LT(cell(best), 0.05f);
    // Bisect along +x for the crossing of 0.1.
    float lo = 0.0f, hi = 0.2f;
    ASSERT_GT(cell(best + Point3(hi, 0.0f, 0.0f)), 0.1f);
    for (int it = 0; it < 60; ++it) {
        const float mid = 0.5f * (lo + hi);
        (cell(best + Point3(mid, 0.0f, 0.0f)) <= 0.1f ? lo : hi) = mid;
    }
    const Point3 inside = best + Point3(lo, 0.0f, 0.0f), outside = best + Point3(hi, 0.0f, 0.0f),
                 centre = best, far = best + Point3(0.3f, 0.0f, 0.0f);
    ASSERT_GT(cell(far), 0.1f);

    // One dots layer at frequency 1 and weight 1 only, on isolated points with an upward normal.
    Mesh m = Terrain(1);
    m.setVert(0, centre);
    m.setVert(1, inside);
    m.setVert(2, outside);
    m.setVert(3, far);
    m.buildNormals();
    for (int i = 0; i < 4; ++i) m.getNormal(i) = Point3(0, 0, 1);
    NM::NoisePass pass;
    pass.mesh = &m;
    for (int k = 0; k < 4; ++k) pass.perlinFreq[k] = pass.dotsFreq[k] = 1.0f;
    pass.dotsWeight[0] = 1.0f;
    for (int i = 0; i < 4; ++i) pass.DisplaceVertexByNoise(i);
    EXPECT_NEAR(m.getVert(0).z - centre.z, cell(centre) - 0.1f, 1e-6f);
    EXPECT_LT(m.getVert(0).z, centre.z);
    EXPECT_LE(m.getVert(1).z, inside.z);
    EXPECT_NEAR(m.getVert(1).z, inside.z, 1e-5f);
    EXPECT_EQ(m.getVert(2), outside);
    EXPECT_EQ(m.getVert(3), far);
}

// The overall scale multiplies every frequency; the perlin scale only the perlin ones.
TEST_F(NoiseMod, ScaleVersusPerlinScale) {
    Mesh in = Terrain(30);
    const Result base = Apply(in);
    Set(NM::pb_scale, 20.0f);
    const Result scaled = Apply(in);
    Set(NM::pb_scale, 10.0f);
    Set(NM::pb_perlinScale, 2.0f);
    Set(NM::pb_dotsScale, 2.0f);
    EXPECT_EQ(Apply(in).verts, scaled.verts);

    Set(NM::pb_dotsScale, 1.0f);
    const Result perlinOnly = Apply(in);
    EXPECT_NE(perlinOnly.verts, base.verts);
    EXPECT_NE(perlinOnly.verts, scaled.verts);
    Set(NM::pb_perlinScale, 1.0f);
    Set(NM::pb_scale, 20.0f);
    Set(NM::pb_dotsScale, 0.5f);
    EXPECT_EQ(Apply(in).verts, perlinOnly.verts);
}

// An animated parameter bounds how long the result holds.
TEST_F(NoiseMod, AnimatedParameterNarrowsValidity) {
    Mesh in = Terrain(10);
    AnimateOn();
    mod->pblock->SetValue(NM::pb_pStrength2, 1600, 3.0f);
    AnimateOff();
    for (TimeValue t : {800, 3200}) {
        Interval expect = FOREVER;
        float v;
        mod->pblock->GetValue(NM::pb_pStrength2, t, v, expect);
        ASSERT_NE(expect, FOREVER);
        const Result r = Apply(in, t);
        EXPECT_EQ(r.geom, expect) << t;
        EXPECT_EQ(r.topo, expect) << t;
    }
    const Result a = Apply(in, 400), b = Apply(in, 1200);
    EXPECT_NE(a.verts, b.verts);
}

// No randomness and no dependence on the number of threads.
TEST_F(NoiseMod, RepeatableAndIndependentOfThreads) {
    Mesh in = Terrain(120);
    standin::SetMaxThreads(1);
    const Result one = Apply(in);
    EXPECT_EQ(Apply(in).verts, one.verts);
    standin::SetMaxThreads(8);
    EXPECT_EQ(Apply(in).verts, one.verts);
    EXPECT_EQ(Apply(in).verts, one.verts);
    EXPECT_NE(one.verts, Verts(in));

    // A lone vertex has no faces, so no normal: it stays where it is.
    Mesh single;
    single.setNumVerts(1);
    single.setVert(0, Point3(1, 2, 3));
    EXPECT_EQ(Apply(single).verts, Verts(single));
}

}  // namespace
