// Map channels of a mesh: support and sizes, the vertex-colour mirrors of channel 0, what copies, FreeAll,
// setNumFaces and FlipNormal do with them, and how an attachment joins them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sdk/mesh.h"
#include "support/meshes.h"

namespace {

using testsupport::MakeMesh;

// Copies exactly vnum texture vertices out of channel mp so that whole channels can be compared
// with ==. An empty channel gives an empty vector, even when its tv is null.
std::vector<UVVert> MapVerts(const Mesh& m, int mp) {
    const MeshMap& map = m.Map(mp);
    return std::vector<UVVert>(map.tv, map.tv + map.vnum);
}

// Turns each of the channel's fnum map faces into its three texture-vertex indices, in face order,
// so that expected channels can be written as nested brace lists.
std::vector<std::vector<DWORD>> MapFaces(const Mesh& m, int mp) {
    const MeshMap& map = m.Map(mp);
    std::vector<std::vector<DWORD>> faces;
    for (int f = 0; f < map.fnum; ++f) faces.push_back({map.tf[f].t[0], map.tf[f].t[1], map.tf[f].t[2]});
    return faces;
}

// Checks the invariants every channel must keep after any operation. The public vnum and fnum
// fields must agree with the getters, and a pointer must be null exactly when its count is zero.
// The mesh's vertex-colour fields must be channel 0's own count and pointers.
void ExpectMapMirrors(const Mesh& m) {
    for (int mp = 0; mp < m.getNumMaps(); ++mp) {
        const MeshMap& map = m.Map(mp);
        EXPECT_EQ(map.vnum, map.getNumVerts()) << "channel " << mp;
        EXPECT_EQ(map.fnum, map.getNumFaces()) << "channel " << mp;
        EXPECT_EQ(map.tv == nullptr, map.vnum == 0) << "channel " << mp;
        EXPECT_EQ(map.tf == nullptr, map.fnum == 0) << "channel " << mp;
    }
    // These compare pointers, not contents: vertCol and vcFace must alias channel 0's arrays, so a
    // write through either side shows in the other.
    EXPECT_EQ(m.numCVerts, m.Map(0).vnum);
    EXPECT_EQ(m.vertCol, m.Map(0).tv);
    EXPECT_EQ(m.vcFace, m.Map(0).tf);
}

// Two triangles with channel 1 on: four texture vertices, one map face per face.
Mesh Textured() {
    Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    // Support is switched on before anything is sized. It gives channel 1 one map face per mesh
    // face, here two, which the setTVerts calls below fill.
    m.setMapSupport(1);
    MeshMap& uv = m.Map(1);
    // Support sizes the faces but not the vertices, so channel 1 is given four vertices here, one
    // per corner of the square.
    uv.setNumVerts(4);
    uv.tv[0] = UVVert(0, 0, 0), uv.tv[1] = UVVert(1, 0, 0), uv.tv[2] = UVVert(1, 1, 0),
    uv.tv[3] = UVVert(0, 1, 0);
    uv.tf[0].setTVerts(0, 1, 2);
    uv.tf[1].setTVerts(0, 2, 3);
    return m;
}

TEST(MeshMaps, ANewMeshHasTheTwoDefaultChannelsUnsupportedAndEmpty) {
    const Mesh m;
    EXPECT_EQ(m.getNumMaps(), DEFAULT_MESHMAPS);
    // Channels -1 and MAX_MESHMAPS lie outside the allowed range, yet mapSupport simply answers
    // false for them.
    for (int mp : {-1, 0, 1, 2, MAX_MESHMAPS}) EXPECT_FALSE(m.mapSupport(mp)) << mp;
    EXPECT_EQ(m.Map(0).vnum, 0);
    EXPECT_FALSE(m.Map(1).IsUsed());
    // Map is bounded by getNumMaps, which is DEFAULT_MESHMAPS here, not by MAX_MESHMAPS. Channel 2
    // is allowed but does not exist yet, so Map(2) throws.
    EXPECT_THROW(m.Map(2), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(m.Map(-1), MaxSDK::Util::OutOfRangeException);
    ExpectMapMirrors(m);
}

TEST(MeshMaps, SupportSizesTheFacesToTheMeshKeepsVerticesAndOffReleases) {
    Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    // The vertices are set while the channel is still unsupported, so the checks below show that
    // switching support on keeps them.
    m.Map(1).setNumVerts(3);
    m.Map(1).tv[2] = UVVert(7, 8, 9);
    // Switching support on gives the channel two zero-filled map faces, one per mesh face, and
    // leaves its three vertices, (7,8,9) at index 2 included, as they were.
    m.setMapSupport(1);
    EXPECT_TRUE(m.mapSupport(1));
    EXPECT_EQ(m.Map(1).fnum, 2);
    EXPECT_EQ(MapFaces(m, 1), (std::vector<std::vector<DWORD>>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(MapVerts(m, 1)[2], UVVert(7, 8, 9));

    // A higher channel makes those below it exist, unsupported.
    m.setMapSupport(5);
    // Supporting channel 5 grows the list to six channels. Channels 2 to 4 come into being
    // unsupported, while channel 5 gets two map faces like channel 1.
    EXPECT_EQ(m.getNumMaps(), 6);
    EXPECT_FALSE(m.mapSupport(4));
    EXPECT_EQ(m.Map(5).fnum, 2);
    EXPECT_THROW(m.setMapSupport(MAX_MESHMAPS), MaxSDK::Util::OutOfRangeException);
    EXPECT_THROW(m.setMapSupport(-1), MaxSDK::Util::OutOfRangeException);

    // Switching support off releases both arrays, unlike switching it on, which leaves the
    // vertices alone.
    m.setMapSupport(1, FALSE);
    EXPECT_FALSE(m.mapSupport(1));
    EXPECT_EQ(m.Map(1).vnum, 0);
    EXPECT_EQ(m.Map(1).fnum, 0);
    ExpectMapMirrors(m);
    EXPECT_THROW(m.Map(1).setNumVerts(-1), MaxSDK::Util::OutOfRangeException);
}

// The mesh's face count drives its supported channels' (kept with `keep`), not the unsupported ones'.
TEST(MeshMaps, SetNumFacesResizesSupportedChannelsKeepingTheirFaces) {
    Mesh m = Textured();
    // Channel 0 is sized while unsupported, so the setNumFaces calls below can show that they pass
    // it by: it stays at 7.
    m.Map(0).setNumFaces(7);  // unsupported: left alone
    // Growing from two faces to three with keep holds both old map faces and zero-fills the new
    // one.
    m.setNumFaces(3, TRUE);
    EXPECT_EQ(MapFaces(m, 1), (std::vector<std::vector<DWORD>>{{0, 1, 2}, {0, 2, 3}, {0, 0, 0}}));
    EXPECT_EQ(m.Map(0).fnum, 7);
    m.setNumFaces(1, TRUE);
    EXPECT_EQ(MapFaces(m, 1), (std::vector<std::vector<DWORD>>{{0, 1, 2}}));
    // With keep FALSE both faces come back zeroed, even though both existed before the call.
    m.setNumFaces(2, FALSE);
    EXPECT_EQ(MapFaces(m, 1), (std::vector<std::vector<DWORD>>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(m.Map(1).vnum, 4);  // vertices are the channel's own business
    // Growth far past the old room, kept.
    m.Map(1).tf[1].setTVerts(3, 2, 1);
    m.setNumFaces(100000, TRUE);
    EXPECT_EQ(m.Map(1).fnum, 100000);
    EXPECT_EQ(m.Map(1).tf[1].t[0], 3u);
    EXPECT_EQ(m.Map(1).tf[99999].t[2], 0u);
    ExpectMapMirrors(m);
    // The negative count throws before any channel is resized, so channel 1 still holds 100000
    // faces.
    EXPECT_THROW(m.setNumFaces(-1), MaxSDK::Util::OutOfRangeException);
    EXPECT_EQ(m.Map(1).fnum, 100000);
}

TEST(MeshMaps, VertexColoursAreChannelZeroThroughTheirMirrors) {
    Mesh m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // Sizing the vertex colours switches channel 0's support on and gives it three vertices.
    m.setNumVertCol(3);
    EXPECT_TRUE(m.mapSupport(0));
    EXPECT_EQ(m.getNumVertCol(), 3);
    // The colour is written through vertCol and read back through channel 0's tv, showing they are
    // one array.
    m.vertCol[1] = VertColor(0.5f, 0.25f, 1.0f);
    EXPECT_EQ(m.Map(0).tv[1], VertColor(0.5f, 0.25f, 1.0f));
    m.setNumVCFaces(1);
    m.vcFace[0].setTVerts(2, 1, 0);
    EXPECT_EQ(m.Map(0).tf[0].t[0], 2u);
    // Sized through the channel itself, the mirrors follow.
    m.Map(0).setNumVerts(5, TRUE);
    EXPECT_EQ(m.numCVerts, 5);
    EXPECT_EQ(m.vertCol[1], VertColor(0.5f, 0.25f, 1.0f));
    ExpectMapMirrors(m);
    // A higher channel moving the channel list leaves them right.
    m.setMapSupport(40);
    ExpectMapMirrors(m);
    EXPECT_EQ(m.vertCol[1], VertColor(0.5f, 0.25f, 1.0f));
}

// Copies own their channels; a move leaves the source without any; FreeAll goes back to the defaults.
TEST(MeshMaps, CopiesMovesAndFreeAllCarryTheChannels) {
    Mesh a = Textured();
    // Vertex colours are added so that the copies below carry channel 0 and its mirrors as well as
    // channel 1.
    a.setNumVertCol(2);
    a.vertCol[0] = VertColor(1, 0, 0);

    Mesh copy(a);
    EXPECT_TRUE(copy.mapSupport(1));
    EXPECT_EQ(MapVerts(copy, 1), MapVerts(a, 1));
    EXPECT_EQ(MapFaces(copy, 1), MapFaces(a, 1));
    // Equal contents in different arrays: the copy owns its channels, and its vertCol points into
    // its own channel 0.
    EXPECT_NE(copy.Map(1).tv, a.Map(1).tv);
    EXPECT_NE(copy.vertCol, a.vertCol);
    EXPECT_EQ(copy.vertCol[0], VertColor(1, 0, 0));
    ExpectMapMirrors(copy);

    Mesh assigned;
    // assigned starts with more channels than a, channel 3 supported. Assignment takes a's channel
    // list, so the counts match and channel 3 is no longer supported.
    assigned.setMapSupport(3);
    assigned = a;
    EXPECT_EQ(assigned.getNumMaps(), a.getNumMaps());
    EXPECT_FALSE(assigned.mapSupport(3));
    EXPECT_EQ(MapFaces(assigned, 1), MapFaces(a, 1));
    ExpectMapMirrors(assigned);

    Mesh moved(std::move(copy));
    EXPECT_EQ(MapVerts(moved, 1), MapVerts(a, 1));
    EXPECT_EQ(moved.vertCol[0], VertColor(1, 0, 0));
    // The moved-from mesh has no supported channel 1, and its mirrors must still be consistent.
    EXPECT_FALSE(copy.mapSupport(1));  // NOLINT(bugprone-use-after-move): a moved-from mesh is empty
    ExpectMapMirrors(moved);
    ExpectMapMirrors(copy);  // NOLINT(bugprone-use-after-move)
    Mesh target;
    target = std::move(moved);
    EXPECT_EQ(target.vertCol[0], VertColor(1, 0, 0));
    ExpectMapMirrors(target);

    // FreeAll returns to the DEFAULT_MESHMAPS channels with neither supported, dropping channel
    // 1's data and the colours.
    a.FreeAll();
    EXPECT_EQ(a.getNumMaps(), DEFAULT_MESHMAPS);
    EXPECT_FALSE(a.mapSupport(0));
    EXPECT_FALSE(a.mapSupport(1));
    ExpectMapMirrors(a);
}

TEST(MeshMaps, FlipNormalTurnsTheMapFacesWithTheFace) {
    Mesh m = Textured();
    // Flipping face 1 turns it from (0,2,3) into (0,3,2). Map face 1 must turn the same way so
    // that each corner keeps its texture vertex, while face 0's map face stays.
    m.FlipNormal(1);
    EXPECT_EQ(m.faces[1].v[1], 3u);
    EXPECT_EQ(MapFaces(m, 1), (std::vector<std::vector<DWORD>>{{0, 1, 2}, {0, 3, 2}}));
}

// ---- attachments ---------------------------------------------------------------------------------------

struct AttachCase {
    const char* name;
    // Whether channel 1 stays supported on each side. Textured supports it on both, and false
    // switches it off before attaching.
    bool baseUV, attUV;
    std::vector<UVVert> verts;              // channel 1 of the result
    std::vector<std::vector<DWORD>> faces;  // its map faces
};

TEST(MeshMaps, AnAttachmentJoinsEveryChannelEitherSideSupports) {
    const UVVert o(0, 0, 0), u(1, 0, 0), uv(1, 1, 0), v(0, 1, 0);
    // A supported side contributes its four vertices; an unsupported side contributes one zero
    // vertex, and all its map faces point at it. The attachment's map faces are offset by the
    // base's channel-1 vertex count. In "both", (0,1,2) becomes (4,5,6). In "attachment only", the
    // base's single vertex moves the attachment's faces to (1,2,3) and (1,3,4).
    const AttachCase cases[] = {
        {"both", true, true, {o, u, uv, v, o, u, uv, v}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}},
        {"base only", true, false, {o, u, uv, v, o}, {{0, 1, 2}, {0, 2, 3}, {4, 4, 4}, {4, 4, 4}}},
        {"attachment only", false, true, {o, o, u, uv, v}, {{0, 0, 0}, {0, 0, 0}, {1, 2, 3}, {1, 3, 4}}},
    };
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh base = Textured(), att = Textured();
        if (!c.baseUV) base.setMapSupport(1, FALSE);
        if (!c.attUV) att.setMapSupport(1, FALSE);
        // The translation moves the geometry only; texture vertices are compared as they were.
        Matrix3 tm = TransMatrix(Point3(10, 0, 0));
        MeshDelta delta;
        delta.AttachMesh(base, att, tm, 0);
        delta.Apply(base);
        EXPECT_EQ(base.getNumFaces(), 4);
        // The result supports channel 1 whenever either side did.
        ASSERT_TRUE(base.mapSupport(1));
        EXPECT_EQ(MapVerts(base, 1), c.verts);  // not transformed
        EXPECT_EQ(MapFaces(base, 1), c.faces);
        // Neither side has vertex colours, so channel 0 stays off.
        EXPECT_FALSE(base.mapSupport(0));
        ExpectMapMirrors(base);
    }
}

// A side without vertex colours shows white; a side without faces adds no filler.
TEST(MeshMaps, MissingVertexColoursJoinAsWhiteAndEmptySidesAddNothing) {
    Mesh base = Textured();
    // Channel 1 is off, so only channel 0 is joined, and att is a copy of base with the same two
    // faces.
    base.setMapSupport(1, FALSE);
    Mesh att = base;
    att.setNumVertCol(1);
    att.vertCol[0] = VertColor(0.2f, 0.3f, 0.4f);
    // att's two colour faces are zero-filled, so both point at colour 0.
    att.setNumVCFaces(2);
    Matrix3 tm;
    MeshDelta delta;
    delta.AttachMesh(base, att, tm, 0);
    delta.Apply(base);
    // The colourless base adds one white vertex at index 0, and its two faces point at it. The
    // attachment's colour follows at index 1, with its faces offset from (0,0,0) to (1,1,1).
    EXPECT_EQ(MapVerts(base, 0), (std::vector<UVVert>{VertColor(1, 1, 1), VertColor(0.2f, 0.3f, 0.4f)}));
    EXPECT_EQ(MapFaces(base, 0),
              (std::vector<std::vector<DWORD>>{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}}));
    ExpectMapMirrors(base);

    Mesh empty;
    // The delta is recorded anew against an empty base. With no faces there, no white filler is
    // added, so channel 0 equals the attachment's.
    delta.AttachMesh(empty, att, tm, 0);
    delta.Apply(empty);
    EXPECT_EQ(MapVerts(empty, 0), MapVerts(att, 0));
    EXPECT_EQ(MapFaces(empty, 0), MapFaces(att, 0));
}

TEST(MeshMaps, ChannelsOutOfStepOrChangedSinceRecordingAreRefused) {
    Mesh base = Textured(), att = Textured();
    // One map face for two mesh faces puts the channel out of step, and AttachMesh refuses it
    // while recording.
    att.Map(1).setNumFaces(1, TRUE);  // one map face short
    Matrix3 tm;
    MeshDelta delta;
    EXPECT_THROW(delta.AttachMesh(base, att, tm, 0), MaxSDK::Util::RunTimeException);

    att = Textured();
    delta.AttachMesh(base, att, tm, 0);
    // The delta was recorded against four channel-1 vertices. With five, Apply throws, and the
    // unchanged face counts show nothing was applied.
    base.Map(1).setNumVerts(5, TRUE);
    EXPECT_THROW(delta.Apply(base), MaxSDK::Util::RunTimeException);
    EXPECT_EQ(base.getNumFaces(), 2);
    EXPECT_EQ(base.Map(1).fnum, 2);
    base.Map(1).setNumVerts(4, TRUE);
    // A channel switched off since recording is refused even though its vertex count matches
    // again.
    base.setMapSupport(1, FALSE);
    EXPECT_THROW(delta.Apply(base), MaxSDK::Util::RunTimeException);
}

}  // namespace
