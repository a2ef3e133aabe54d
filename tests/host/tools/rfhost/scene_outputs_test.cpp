// OBJ outputs of meshes with vertex colours, and the reader taking them back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "scene_runner.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Two faces over vertices 0 to 3 and vertex 4, which no face uses; five colour vertices, colour faces
// given by `colourFaces` (three per face).
Mesh ColouredQuad(const std::vector<DWORD>& colourFaces) {
    // Vertices 0 to 3 are the corners of a unit square at z = 0, and vertex 4 sits at (2, 2, 2),
    // away from both faces. Face 1 reuses the square's diagonal (0, 2). The colour faces take
    // `colourFaces` six entries at a time, three per face, in face order.
    Mesh m;
    m.setNumVerts(5);
    m.setVert(0, 0.0f, 0.0f, 0.0f), m.setVert(1, 1.0f, 0.0f, 0.0f), m.setVert(2, 1.0f, 1.0f, 0.0f);
    m.setVert(3, 0.0f, 1.0f, 0.0f), m.setVert(4, 2.0f, 2.0f, 2.0f);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    // Five colour vertices, so every index from 0 to 4 that a case puts in `colourFaces` names a
    // colour.
    m.setNumVertCol(5);
    m.setNumVCFaces(2);
    const VertColor colours[5] = {
        {0.0f, 0.25f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f}};
    for (int i = 0; i < 5; ++i) m.vertCol[i] = colours[i];
    for (int f = 0; f < 2; ++f) {
        const DWORD* c = &colourFaces[static_cast<std::size_t>(3 * f)];
        m.vcFace[f].setTVerts(c[0], c[1], c[2]);
    }
    return m;
}

// One case of the colour rule. `firstFaceMaterial` goes on face 0 only, so the value 1 puts the
// two faces in different material groups.
struct ColourCase {
    const char* name;
    std::vector<DWORD> colourFaces;
    MtlID firstFaceMaterial;
    std::string vertexLines;  // what follows the count line, up to the faces
};

// Case 2: face 1's colour corners (4, 3, 3) give vertex 0 the grey of colour 4, but face 0 came
// first and gave it colour 0, so the line stays "0 0.25 0.5". Case 3: face 0 gives vertex 0 colour
// 4, which prints as "0.5 0.5 0.5". Face 1 is written first, but the colour still comes from face
// 0. Vertex 4 is used by no face in any case, so it comes out white, "1 1 1".
TEST(ObjColours, EachVertexTakesItsFirstCornersColourAndUnusedOnesAreWhite) {
    const std::vector<ColourCase> cases = {
        {"colour faces repeat the faces",
         {0, 1, 2, 0, 2, 3},
         0,
         "v 0 0 0 0 0.25 0.5\nv 1 0 0 1 0 0\nv 1 1 0 0 1 0\nv 0 1 0 0 0 1\nv 2 2 2 1 1 1\n"},
        {"corners of one vertex disagree: the first in face order wins",
         {0, 1, 2, 4, 3, 3},
         0,
         "v 0 0 0 0 0.25 0.5\nv 1 0 0 1 0 0\nv 1 1 0 0 1 0\nv 0 1 0 0 0 1\nv 2 2 2 1 1 1\n"},
        {"the first corner in mesh order, even when material groups write the faces in another",
         {4, 1, 2, 0, 2, 3},
         1,
         "v 0 0 0 0.5 0.5 0.5\nv 1 0 0 1 0 0\nv 1 1 0 0 1 0\nv 0 1 0 0 0 1\nv 2 2 2 1 1 1\n"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = ColouredQuad(c.colourFaces);
        m.faces[0].setMatID(c.firstFaceMaterial);
        // When face 0 has material 1, the writer emits the "usemtl 0" group first, which holds
        // face 1 ("f 1 3 4"), and then the "usemtl 1" group, which holds face 0.
        const std::string faces =
            c.firstFaceMaterial == 0 ? "f 1 2 3\nf 1 3 4\n" : "usemtl 0\nf 1 3 4\nusemtl 1\nf 1 2 3\n";
        EXPECT_EQ(rfhosttest::ObjText(m, Matrix3(), "h"),
                  "# h\n# 5 vertices with colours, 2 faces\n" + c.vertexLines + faces);
    }
}

TEST(ObjColours, ComponentsAreClampedAsPicturesShowThem) {
    Mesh m = ColouredQuad({0, 1, 2, 0, 2, 3});
    // Each component is held to 0 to 1, with NaN going to 0 and infinity to 1. So (2.5, -1, NaN)
    // is written "1 0 0", and (inf, 0.75, 1) is written "1 0.75 1".
    m.vertCol[0] = VertColor(2.5f, -1.0f, std::numeric_limits<float>::quiet_NaN());
    m.vertCol[1] = VertColor(std::numeric_limits<float>::infinity(), 0.75f, 1.0f);
    const std::string obj = rfhosttest::ObjText(m, Matrix3(), "");
    EXPECT_THAT(obj, HasSubstr("v 0 0 0 1 0 0\nv 1 0 0 1 0.75 1\n"));
}

TEST(ObjColours, ColoursOutOfStepWithTheFacesAreRefused) {
    struct Bad {
        const char* name;
        void (*damage)(Mesh&);
        const char* message;
    };
    // Each `damage` breaks one rule on an otherwise good quad. In the first, index 9 passes the
    // five colour vertices. In the second, map channel 0 (the colours) is left with one face for
    // the mesh's two.
    const Bad cases[] = {
        {"colour face beyond the colour vertices", [](Mesh& m) { m.vcFace[1].setTVerts(0, 9, 3); },
         "colour face 1 names colour vertex 9 of 5"},
        {"fewer colour faces than faces", [](Mesh& m) { m.Map(0).setNumFaces(1, TRUE); },
         "map channel 0 has 1 faces for the mesh's 2"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = ColouredQuad({0, 1, 2, 0, 2, 3});
        c.damage(m);
        // ADD_FAILURE is reached only when ObjText returns without throwing.
        try {
            rfhosttest::ObjText(m, Matrix3(), "");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(ObjColours, TheReaderTakesColouredVerticesBack) {
    const Mesh m = ColouredQuad({0, 1, 2, 0, 2, 3});
    const rfhosttest::TempDir dir;
    const fs::path file = dir.path() / "coloured.obj";
    // Written through the same text the runner produces. The reader is then checked for positions
    // and faces, and the colours only through the bad file below.
    std::ofstream(file) << rfhosttest::ObjText(m, Matrix3(), "coloured");
    Mesh back;
    rfhost::ReadObjMesh(file, back);
    ASSERT_EQ(back.getNumVerts(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back.verts[i], m.verts[i]) << i;
    ASSERT_EQ(back.getNumFaces(), 2);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(back.faces[f].v[k], m.faces[f].v[k]) << f << " " << k;
    }
    // The colours are checked as strictly as the coordinates.
    const fs::path bad = dir.path() / "bad.obj";
    std::ofstream(bad) << "v 0 0 0 1 nan 1\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    try {
        rfhost::ReadObjMesh(bad, back);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("line 1: the vertex coordinate \"nan\""));
    }
}

}  // namespace
