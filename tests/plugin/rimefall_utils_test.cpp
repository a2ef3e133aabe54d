// The library's published script interface as the host reaches it through the loaded module: its
// declaration (with the type codes of the host release), its withdrawal at unload, the dispatcher's
// statuses and argument checks, and the particles GenerateParticles lays, checked point for point against
// the lattice and the jitter the calling thread's random sequence gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/threads.h"
#include "plugin/RimefallUtils.h"
#include "runtime/interface/core_interface.h"
#include "runtime/interface/published_interfaces.h"
#include "support/loaded_module.h"
#include "support/meshes.h"

namespace {

using testsupport::AddQuad;
using testsupport::FaceList;
using testsupport::MakeMesh;
using testsupport::Verts;

const wchar_t* const kRangeText = L"Argument index out of bounds, passed into a MaxSDK::Array::operator[]";

class RimefallUtils : public testsupport::WithLoadedModule<> {
  protected:
    void TearDown() override {
        standin::SetMaxThreads(0);
        testsupport::WithLoadedModule<>::TearDown();
    }

    // The module's interface: this program links the library's code too, and its own copy is the one
    // published before the module was loaded.
    FPInterface* Published() {
        FPInterface* fp = GetCOREInterface(RF_UTILS_INTERFACE_ID);
        EXPECT_NE(fp, nullptr);
        EXPECT_NE(fp, &theRFUtils);
        return fp;
    }

    FPStatus Call(FunctionID fid, std::vector<Mesh*> meshes) {
        FPParams params;
        for (Mesh* m : meshes) params.params.append(FPValue(TYPE_MESH, m));
        FPValue result;
        return Published()->Invoke(fid, 0, result, &params);
    }

    Mesh Generate(Mesh& collision) {
        Mesh out;
        EXPECT_EQ(Call(rfu_GenerateParticles, {&out, &collision}), FPS_OK);
        return out;
    }
};

// A square of two triangles over [x0, x1] x [y0, y1], its plane rising along x from z0 with `slope`.
Mesh Ramp(float x0, float y0, float x1, float y1, float z0, float slope) {
    std::vector<Point3> v;
    FaceList f;
    AddQuad(v, f, x0, y0, x1, y1, z0);
    for (Point3& p : v) p.z = z0 + slope * (p.x - x0);
    return MakeMesh(v, f);
}

// Where the lattice point k lands once jittered, as the generator computes it, for the random draws
// following `seed`: nx x ny points over a box with min corner `min`, row-major, x then y per point.
std::vector<Point3> JitteredLattice(const Point3& min, float cell, int nx, int ny, unsigned seed,
                                    int skipCalls) {
    srand(seed);
    const int count = nx * ny;
    for (int i = 0; i < 2 * count * skipCalls; ++i) rand();
    const float s = 0.75f * cell;
    std::vector<Point3> q;
    for (int row = 0; row < ny; ++row) {
        for (int col = 0; col < nx; ++col) {
            const float jx = (static_cast<float>(rand()) / 32767.0f - 0.5f) * s;
            const float jy = (static_cast<float>(rand()) / 32767.0f - 0.5f) * s;
            q.emplace_back(static_cast<float>(col) * cell + min.x + jx,
                           static_cast<float>(row) * cell + min.y + jy, min.z);
        }
    }
    return q;
}

// The particles must be the lattice points in order, with exactly their x and y, at the surface's height:
// every point inside the square [x0, x1] x [y0, y1] by a margin present, every one outside by it absent.
void ExpectLattice(const Mesh& out, const std::vector<Point3>& lattice, float x0, float y0, float x1,
                   float y1, const std::function<float(float)>& heightAtX) {
    ASSERT_EQ(out.getNumFaces(), 0);
    constexpr float kMargin = 1e-3f;
    const std::vector<Point3> got = Verts(out);
    std::size_t j = 0;
    int wrong = 0, offSurface = 0;
    for (const Point3& q : lattice) {
        const bool inside =
            q.x > x0 + kMargin && q.x < x1 - kMargin && q.y > y0 + kMargin && q.y < y1 - kMargin;
        const bool outside =
            q.x < x0 - kMargin || q.x > x1 + kMargin || q.y < y0 - kMargin || q.y > y1 + kMargin;
        const bool present = j < got.size() && got[j].x == q.x && got[j].y == q.y;
        if ((inside && !present) || (outside && present)) ++wrong;
        if (present) {
            offSurface += !(std::fabs(got[j].z - heightAtX(q.x)) <= 1e-3f);
            ++j;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(offSurface, 0);
    EXPECT_EQ(j, got.size()) << "particles off the lattice or out of order";
}

TEST_F(RimefallUtils, PublishedByTheModuleWithItsDeclaration) {
    FPInterface* fp = Published();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(standin::FindCoreInterface(L"RimefallUtils"), fp);
    FPInterfaceDesc* d = fp->GetDesc();
    EXPECT_EQ(d->ID, Interface_ID(0x7187054F, 0x0BD07374));
    EXPECT_EQ(d->internal_name, L"RimefallUtils");
    EXPECT_EQ(d->description, 0);
    EXPECT_EQ(d->cd, nullptr);
    EXPECT_EQ(d->flags, 4u);

    struct Fn {
        FunctionID id;
        const wchar_t* name;
        std::vector<std::wstring> args;
    };
    const Fn expected[] = {{0, L"StartSnowPaintMode", {L"mesh"}},
                           {1, L"GenerateParticles", {L"mesh", L"collision"}},
                           {2, L"GenerateMeshFromParticles", {L"mesh", L"particleMesh"}}};
    // The host release's codes for no value and for a mesh.
    const int resultType = FROSTMANTLE_HOST_RELEASE >= 2018 ? 46 : 25;
    const int argType = FROSTMANTLE_HOST_RELEASE >= 2018 ? 53 : 33;
    ASSERT_EQ(d->functions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FPFunctionDef& f = d->functions[i];
        EXPECT_EQ(f.ID, expected[i].id);
        EXPECT_EQ(f.internal_name, expected[i].name);
        EXPECT_EQ(f.local_name, 0);
        EXPECT_EQ(f.flags, 0u);
        EXPECT_EQ(static_cast<int>(f.result_type), resultType) << expected[i].name;
        ASSERT_EQ(f.params.size(), expected[i].args.size());
        for (std::size_t a = 0; a < f.params.size(); ++a) {
            EXPECT_EQ(f.params[a].internal_name.str(), expected[i].args[a]);
            EXPECT_EQ(f.params[a].local_name, 0);
            EXPECT_EQ(static_cast<int>(f.params[a].type), argType) << expected[i].name << " " << a;
        }
    }
}

TEST_F(RimefallUtils, WithdrawnWhenTheModuleUnloads) {
    ASSERT_NE(Published(), nullptr);
    module_.reset();
    // This program's own copy answers again.
    EXPECT_EQ(GetCOREInterface(RF_UTILS_INTERFACE_ID), &theRFUtils);
    EXPECT_EQ(standin::FindCoreInterface(L"RimefallUtils"), &theRFUtils);
}

TEST_F(RimefallUtils, UnknownFunctionIds) {
    Mesh a, b;
    const FunctionID unknown[] = {3, -1, 100};
    for (FunctionID fid : unknown) EXPECT_EQ(Call(fid, {&a, &b}), FPS_NO_SUCH_FUNCTION) << fid;
}

TEST_F(RimefallUtils, DeclaredNoOpsChangeNothingAndSucceed) {
    Mesh collision = Ramp(0, 0, 4, 4, 1, 0);
    Mesh particles = MakeMesh({Point3(1, 2, 3), Point3(4, 5, 6)}, {});
    const Mesh collisionBefore = collision, particlesBefore = particles;
    const std::size_t prompts = standin::TheInterface().PromptHistory().size();
    srand(5);
    const int nextDraw = rand();
    srand(5);
    struct Case {
        FunctionID fid;
        std::vector<Mesh*> args;
    };
    const Case cases[] = {{rfu_StartSnowPaintMode, {&particles}},
                          {rfu_StartSnowPaintMode, {&particles, &collision}},
                          {rfu_GenerateMeshFromParticles, {&particles, &collision}},
                          {rfu_GenerateMeshFromParticles, {nullptr, nullptr}}};
    for (const Case& c : cases) EXPECT_EQ(Call(c.fid, c.args), FPS_OK) << c.fid;
    EXPECT_TRUE(testsupport::SameMesh(collision, collisionBefore));
    EXPECT_TRUE(testsupport::SameMesh(particles, particlesBefore));
    EXPECT_EQ(standin::TheInterface().PromptHistory().size(), prompts);
    EXPECT_EQ(rand(), nextDraw);
}

TEST_F(RimefallUtils, TooFewArgumentsThrowBeforeAnythingHappens) {
    Mesh collision = Ramp(0, 0, 4, 4, 1, 0);
    Mesh out = MakeMesh({Point3(1, 2, 3)}, {});
    const Mesh outBefore = out;
    struct Case {
        FunctionID fid;
        std::vector<Mesh*> args;
    };
    const Case cases[] = {{rfu_StartSnowPaintMode, {}},
                          {rfu_GenerateParticles, {}},
                          {rfu_GenerateParticles, {&out}},
                          {rfu_GenerateMeshFromParticles, {&out}}};
    for (const Case& c : cases) {
        try {
            Call(c.fid, c.args);
            ADD_FAILURE() << c.fid << " with " << c.args.size() << ": no exception";
        } catch (const MaxSDK::Util::OutOfRangeException& e) {
            EXPECT_EQ(e.GetMessage(), kRangeText) << c.fid << " with " << c.args.size();
        }
    }
    // No parameters at all count as none.
    FPValue result;
    EXPECT_THROW(Published()->Invoke(rfu_GenerateParticles, 0, result, nullptr),
                 MaxSDK::Util::OutOfRangeException);
    EXPECT_TRUE(testsupport::SameMesh(out, outBefore));
    EXPECT_TRUE(standin::TheInterface().PromptHistory().empty());
}

TEST_F(RimefallUtils, NullMeshesOnlyAnnounce) {
    Mesh collision = Ramp(0, 0, 4, 4, 1, 0);
    Mesh out = MakeMesh({Point3(1, 2, 3)}, {});
    const Mesh outBefore = out;
    for (auto args : {std::vector<Mesh*>{nullptr, &collision}, std::vector<Mesh*>{&out, nullptr}}) {
        standin::TheInterface().Reset();
        EXPECT_EQ(Call(rfu_GenerateParticles, args), FPS_OK);
        EXPECT_EQ(standin::TheInterface().PromptTexts(standin::PromptAction::Push),
                  std::vector<std::wstring>{L"Generating Particles"});
    }
    EXPECT_TRUE(testsupport::SameMesh(out, outBefore));
}

// 512 units square, away from the origin, on a ramp: one cell per unit, 512 x 512 lattice points at 0 to
// 511 units from the min corner, the same with 1 and 8 threads.
TEST_F(RimefallUtils, SquareOf512GivesTheFullLatticeWithoutTheFarEdges) {
    const float x0 = -300, y0 = 40;
    Mesh collision = Ramp(x0, y0, x0 + 512, y0 + 512, 2, 0.01f);
    const Box3 box = collision.getBoundingBox();
    const std::vector<Point3> lattice = JitteredLattice(box.pmin, 1.0f, 512, 512, 12345, 0);
    ASSERT_EQ(lattice.size(), 262144u);
    std::vector<Point3> first;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        standin::SetMaxThreads(threads);
        srand(12345);
        standin::TheInterface().Reset();
        const Mesh out = Generate(collision);
        ExpectLattice(out, lattice, x0, y0, x0 + 512, y0 + 512,
                      [x0](float x) { return 2 + 0.01f * (x - x0); });
        // Every lattice point off the west and south borders hits; none lies within 0.625 cell of the
        // east or north edge.
        int interior = 0;
        for (const Point3& p : Verts(out)) {
            EXPECT_LE(p.x, x0 + 512 - 0.625f);
            EXPECT_LE(p.y, y0 + 512 - 0.625f);
            interior += p.x > x0 + 0.5f && p.y > y0 + 0.5f;
        }
        EXPECT_EQ(interior, 511 * 511);
        EXPECT_LE(out.getNumVerts(), 262144);
        EXPECT_EQ(standin::TheInterface().PromptTexts(standin::PromptAction::Push),
                  (std::vector<std::wstring>{L"Generating Particles", L"Building Accelerator",
                                             L"Calculating positions", L"Generating Mesh",
                                             L"Generated Particles"}));
        if (threads == 1)
            first = Verts(out);
        else
            EXPECT_EQ(Verts(out), first);
    }
}

TEST_F(RimefallUtils, HundredByFiftyGives512By256) {
    Mesh collision = Ramp(10, 20, 110, 70, 1.5f, 0);
    const float cell = 100.0f / 512.0f;
    const std::vector<Point3> lattice = JitteredLattice(Point3(10.0f, 20.0f, 1.5f), cell, 512, 256, 777, 0);
    srand(777);
    const Mesh out = Generate(collision);
    ExpectLattice(out, lattice, 10, 20, 110, 70, [](float) { return 1.5f; });
    // The far lattice column and row are the 512th and the 256th.
    float maxX = -1e9f, maxY = -1e9f;
    for (const Point3& p : Verts(out)) maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    EXPECT_EQ(std::lround((maxX - 10) / cell), 511);
    EXPECT_EQ(std::lround((maxY - 20) / cell), 255);
}

TEST_F(RimefallUtils, TwoCallsJitterTheSameLatticeDifferently) {
    Mesh collision = Ramp(0, 0, 64, 32, 0, 0);
    const float cell = 64.0f / 512.0f;
    srand(99);
    const Mesh once = Generate(collision);
    const Mesh twice = Generate(collision);
    EXPECT_NE(Verts(once), Verts(twice));
    // Each call continues the sequence where the previous left it.
    ExpectLattice(once, JitteredLattice(Point3(0.0f, 0.0f, 0.0f), cell, 512, 256, 99, 0), 0, 0, 64, 32,
                  [](float) { return 0.0f; });
    ExpectLattice(twice, JitteredLattice(Point3(0.0f, 0.0f, 0.0f), cell, 512, 256, 99, 1), 0, 0, 64, 32,
                  [](float) { return 0.0f; });
}

TEST_F(RimefallUtils, CollisionMeshesWithoutASurfaceGiveNoParticles) {
    std::vector<Point3> wallVerts;
    FaceList wallFaces;
    AddQuad(wallVerts, wallFaces, 0, 0, 4, 4, 0);
    for (Point3& p : wallVerts) p = Point3(p.x, 0.5f * p.x, p.y);  // the quad stood up: x-z, leaning in y
    struct Case {
        const char* what;
        Mesh collision;
    };
    const Case cases[] = {
        {"points without faces", MakeMesh({Point3(0, 0, 0), Point3(5, 3, 1)}, {})},
        {"vertical faces", MakeMesh(wallVerts, wallFaces)},
        {"no XY extent", MakeMesh({Point3(2, 2, 0), Point3(2, 2, 5), Point3(2, 2, 9)}, {{0, 1, 2}})},
        {"nothing", Mesh()},
    };
    for (const Case& c : cases) {
        Mesh collision = c.collision;
        Mesh out = MakeMesh({Point3(1, 2, 3)}, {{0, 0, 0}});
        EXPECT_EQ(Call(rfu_GenerateParticles, {&out, &collision}), FPS_OK) << c.what;
        EXPECT_EQ(out.getNumVerts(), 0) << c.what;
        EXPECT_EQ(out.getNumFaces(), 0) << c.what;
    }
}

}  // namespace
