// Local data of modifier contexts in scene files: saved per node and stack entry, given back to each
// node's context on load, and refused with the node and entry named when damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/interface/host.h"
#include "runtime/objects/derived_object.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_file.h"
#include "sdk/object.h"
#include "support/tally_modifier.h"

namespace {

using namespace standin::scenefile;
using Bytes = std::vector<std::uint8_t>;
using standin::Node;
using standin::SceneFileError;
using standin::TheScene;
using testobjects::TallyData;
using testobjects::TallyMod;

// ---- a scene file as a tree of chunks, to damage one part of a saved file ----------------------------

struct Chunk {
    // Id of the chunk as the reader reported it; WriteLevel writes it back unchanged.
    USHORT id = 0;
    // When set, `kids` holds the nested chunks and `data` stays empty; when clear, only `data` is
    // used.
    bool container = false;
    Bytes data;
    std::vector<Chunk> kids;
};

// Reads sibling chunks until OpenChunk returns anything but IO_OK, which ends the current level.
// Containers recurse, so the returned vector mirrors the file's nesting. Failed reads and closes
// are reported through EXPECT_EQ and do not stop the walk, so a damaged file still yields whatever
// could be read.
std::vector<Chunk> ReadLevel(standin::ChunkReader& r) {
    std::vector<Chunk> level;
    while (r.OpenChunk() == IO_OK) {
        Chunk c;
        c.id = r.CurChunkID();
        c.container = r.CurChunkIsContainer();
        if (c.container) {
            c.kids = ReadLevel(r);
        } else {
            // Sized to the chunk's length so that one Read takes exactly the payload; a
            // zero-length chunk gives an empty vector.
            c.data.resize(r.CurChunkLength());
            EXPECT_EQ(r.Read(c.data.data(), static_cast<ULONG>(c.data.size()), nullptr), IO_OK);
        }
        // Closing after the payload or the nested level is what moves the reader on to the next
        // sibling.
        EXPECT_EQ(r.CloseChunk(), IO_OK);
        level.push_back(std::move(c));
    }
    return level;
}

// Mirror of ReadLevel: each chunk is bracketed by BeginChunk/EndChunk, and no container flag is
// passed. A chunk is written either with its kids nested inside it or with its bytes, and an empty
// data chunk is written with nothing between the two calls.
void WriteLevel(standin::ChunkWriter& w, const std::vector<Chunk>& level) {
    for (const Chunk& c : level) {
        w.BeginChunk(c.id);
        if (c.container) {
            WriteLevel(w, c.kids);
        } else if (!c.data.empty()) {
            EXPECT_EQ(w.Write(c.data.data(), static_cast<ULONG>(c.data.size()), nullptr), IO_OK);
        }
        w.EndChunk();
    }
}

// The node list of a saved file: scene -> nodes.
std::vector<Chunk>& NodeList(std::vector<Chunk>& body) {
    // body[0] is the scene chunk and its first kid the node list; at() throws std::out_of_range if
    // a file has another shape.
    return body.at(0).kids.at(0).kids;
}

// Parses the whole file into a chunk tree and hands the node list to `change` to edit in place. It
// then writes the tree out again with a fresh ChunkWriter, so the result differs from the input
// only by the edit.
Bytes Rewrite(const Bytes& file, const std::function<void(std::vector<Chunk>& nodes)>& change) {
    standin::ChunkReader r(file);
    EXPECT_FALSE(r.Failed()) << r.Error();
    std::vector<Chunk> body = ReadLevel(r);
    change(NodeList(body));
    standin::ChunkWriter w;
    WriteLevel(w, body);
    return w.Bytes();
}

// Reads the first four bytes in host byte order; `b` must hold at least four bytes.
std::uint32_t U32(const Bytes& b) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data(), 4);
    return v;
}
Bytes U32Bytes(std::uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The (node, stack entry) of each local-data chunk, in file order.
std::vector<std::pair<int, std::uint32_t>> LocalDataChunks(const Bytes& file) {
    // Rewrite is used here only to parse the file: the lambda changes nothing and the rewritten
    // bytes are discarded.
    std::vector<std::pair<int, std::uint32_t>> out;
    Rewrite(file, [&](std::vector<Chunk>& nodes) {
        // Starts at -1 so that the first node chunk makes it 0; each local-data chunk is credited
        // to the last node chunk before it.
        int node = -1;
        for (const Chunk& c : nodes) {
            if (c.id == kNodeChunk) ++node;
            // The first kid of a local-data chunk holds the stack entry as a 32-bit number.
            if (c.id == kLocalDataChunk) out.push_back({node, U32(c.kids.at(0).data)});
        }
    });
    return out;
}

// The index in `nodes` of the first chunk with this id after the n-th node chunk (n from 0).
std::size_t Find(std::vector<Chunk>& nodes, int n, USHORT id) {
    // Same counting as LocalDataChunks: node chunks are numbered from 0 in order, and only chunks
    // between node n's chunk and the next node chunk match.
    int node = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id == kNodeChunk) ++node;
        if (node == n && nodes[i].id == id) return i;
    }
    // Reports the failure but still returns index 0, so the calling damage lambda goes on to edit
    // the first chunk instead of crashing.
    ADD_FAILURE() << "no chunk " << id << " after node " << n;
    return 0;
}

// ---- the scenes ----------------------------------------------------------------------------------------

class LocalDataTest : public ::testing::Test {
  protected:
    // The tally class must be in the directory before any load, since a file names modifiers by
    // class. The live count of TallyData must start at 0 for the leak checks below to mean
    // anything.
    void SetUp() override {
        standin::ResetHost();
        standin::TheClassDirectory().Add(&testobjects::tallyDesc);
        ASSERT_EQ(TallyData::live, 0);
    }
    // ResetHost comes before the check so the scene's contexts, and the local data they own, are
    // freed first. Any TallyData still alive afterwards was leaked by a save or a load.
    void TearDown() override {
        standin::ResetHost();
        standin::TheClassDirectory().Remove(&testobjects::tallyDesc);
        EXPECT_EQ(TallyData::live, 0) << "local data leaked";
    }

    static TallyMod* NewTally() {
        return static_cast<TallyMod*>(static_cast<Modifier*>(testobjects::tallyDesc.Create(FALSE)));
    }
    // One face over three vertices gives the node a mesh object that the tally modifier can sit
    // on.
    static Node* MeshNode(const MCHAR* name) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(3);
        tri->mesh.setNumFaces(1);
        tri->mesh.setVert(1, Point3(1.0f, 0.0f, 0.0f));
        tri->mesh.setVert(2, Point3(0.0f, 1.0f, 0.0f));
        tri->mesh.faces[0].setVerts(0, 1, 2);
        return TheScene().CreateNode(tri, name);
    }
    // Puts `mod` on top of the node's stack, its context holding `data` (none when NULL).
    static void Add(Node* node, Modifier* mod, LocalModData* data) {
        // The context is created here and handed to AddModifier together with its local data; a
        // node holds one context per stack entry.
        auto* mc = new ModContext;
        mc->localData = data;
        standin::AddModifier(node, mod, mc);
    }
    // The local data of the node's stack entry `k` from the bottom.
    static TallyData* DataOf(const MCHAR* node, int k) {
        Node* n = TheScene().FindByName(node);
        standin::DerivedObject* d = n ? standin::GetDerivedObject(n) : nullptr;
        if (!d) return nullptr;
        // The stack indexes its entries from the top, so entry k from the bottom is index
        // NumModifiers() - 1 - k. For node "a" with three tallies, k = 2 is index 0, the last one
        // added.
        ModContext* mc = d->GetModContext(d->NumModifiers() - 1 - k);
        // dynamic_cast gives null for local data of any other type, as well as for a context
        // without data.
        return mc ? dynamic_cast<TallyData*>(mc->localData) : nullptr;
    }
    static Modifier* ModOf(const MCHAR* node, int k) {
        // Unlike DataOf this does not check for null: the node must exist and have a stack.
        standin::DerivedObject* d = standin::GetDerivedObject(TheScene().FindByName(node));
        return d->GetModifier(d->NumModifiers() - 1 - k);
    }

    // "a": a tally with data, then one without, then another with data; "b": the first tally, shared,
    // with data of its own; "c": the shared tally without data.
    static void BuildScene() {
        // One TallyMod instance sits on all three nodes, while every Add gives it a context of its
        // own. Local data therefore belongs to the (node, entry) pair, not to the modifier.
        TallyMod* shared = NewTally();
        Node* a = MeshNode(L"a");
        Add(a, shared, new TallyData({1, -2, 3}, {0.5f}));
        Add(a, NewTally(), nullptr);
        Add(a, NewTally(), new TallyData({}, {}));
        Add(MeshNode(L"b"), shared, new TallyData({7}, {1.0f, -0.0f, 1e30f}));
        Add(MeshNode(L"c"), shared, nullptr);
    }
};

TEST_F(LocalDataTest, EachNodesContextsKeepTheirOwnData) {
    BuildScene();
    const Bytes saved = standin::SaveSceneBytes();
    // Contexts without local data write no chunk.
    const std::vector<std::pair<int, std::uint32_t>> expected{{0, 0}, {0, 2}, {1, 0}};
    EXPECT_EQ(LocalDataChunks(saved), expected);

    standin::ResetScene();
    // Resetting the scene frees the contexts and with them all three TallyData objects.
    ASSERT_EQ(TallyData::live, 0);
    standin::LoadSceneBytes(saved);
    // Three: one TallyData made per local-data chunk in the file.
    EXPECT_EQ(TallyData::live, 3);
    EXPECT_EQ(ModOf(L"a", 0), ModOf(L"b", 0)) << "the instance stays shared";
    EXPECT_EQ(ModOf(L"a", 0), ModOf(L"c", 0));
    ASSERT_TRUE(DataOf(L"a", 0) && DataOf(L"a", 2) && DataOf(L"b", 0));
    EXPECT_EQ(DataOf(L"a", 0)->ints, (std::vector<int>{1, -2, 3}));
    EXPECT_EQ(DataOf(L"a", 0)->floats, (std::vector<float>{0.5f}));
    EXPECT_EQ(DataOf(L"a", 1), nullptr);
    EXPECT_TRUE(DataOf(L"a", 2)->ints.empty() && DataOf(L"a", 2)->floats.empty());
    EXPECT_EQ(DataOf(L"b", 0)->ints, (std::vector<int>{7}));
    EXPECT_EQ(DataOf(L"b", 0)->floats, (std::vector<float>{1.0f, -0.0f, 1e30f}));
    EXPECT_NE(DataOf(L"a", 0), DataOf(L"b", 0));
    EXPECT_EQ(DataOf(L"c", 0), nullptr);
    // The byte-for-byte comparison shows that load puts each datum back on the same node and entry
    // it came from.
    EXPECT_EQ(standin::SaveSceneBytes(), saved) << "a loaded scene saves the same file";
}

TEST_F(LocalDataTest, FilesWithoutLocalDataLoadWithContextsWithoutIt) {
    BuildScene();
    const Bytes old = Rewrite(standin::SaveSceneBytes(), [](std::vector<Chunk>& nodes) {
        // Removing every local-data chunk gives a file as a writer without local data would have
        // made it.
        std::erase_if(nodes, [](const Chunk& c) { return c.id == kLocalDataChunk; });
    });
    standin::ResetScene();
    standin::LoadSceneBytes(old);
    EXPECT_EQ(TallyData::live, 0);
    for (const MCHAR* name : {L"a", L"b", L"c"}) {
        standin::DerivedObject* d = standin::GetDerivedObject(TheScene().FindByName(name));
        ASSERT_TRUE(d) << name;
        for (int k = 0; k < d->NumModifiers(); ++k) EXPECT_EQ(d->GetModContext(k)->localData, nullptr);
    }
}

TEST_F(LocalDataTest, SaveFailsWhenTheModifierCannotSaveItsData) {
    // Local data of a type the tally does not know: the expected message shows the tally's
    // SaveLocalData fails on it.
    struct Foreign : LocalModData {
        LocalModData* Clone() override { return new Foreign; }
    };
    Add(MeshNode(L"odd"), NewTally(), new Foreign);
    try {
        standin::SaveSceneBytes();
        FAIL() << "saved";
    } catch (const SceneFileError& e) {
        // The error names the node in quotes and the stack entry, so a user can find the broken
        // modifier.
        EXPECT_NE(std::string(e.what()).find("\"odd\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("modifier 0 local data: its SaveLocalData failed"),
                  std::string::npos)
            << e.what();
    }
}

// One damaged-file case: `damage` edits the node list of a good file, and `message` and `where`
// are two substrings the refusal must hold, the problem and the node it names.
struct DamageCase {
    const char* name;
    std::function<void(std::vector<Chunk>& nodes)> damage;
    const char* message;  // parts of the expected message
    const char* where;
};

// The good file is saved once from BuildScene. Each case then loads a damaged copy over a
// different open scene, to show that a refused load touches nothing.
TEST_F(LocalDataTest, DamagedLocalDataIsRefusedAndLeavesTheSceneAsItWas) {
    BuildScene();
    const Bytes good = standin::SaveSceneBytes();
    // Node "b"'s data: its local-data chunk is the one after its stack.
    const auto bData = [](std::vector<Chunk>& nodes) -> Chunk& {
        return nodes[Find(nodes, 1, kLocalDataChunk)];
    };
    // kids[0] of a local-data chunk is the stack-entry number and the later kids are the
    // modifier's own chunks, which the cases damage one by one.
    const DamageCase cases[] = {
        {"an entry outside the stack", [&](std::vector<Chunk>& n) { bData(n).kids[0].data = U32Bytes(1); },
         "stack entry 1, but the node's stack holds 1 modifiers", "\"b\""},
        {"a huge entry", [&](std::vector<Chunk>& n) { bData(n).kids[0].data = U32Bytes(0xFFFFFFFFu); },
         "stack entry 4294967295", "\"b\""},
        {"a second chunk for one entry",
         [&](std::vector<Chunk>& n) {
             const std::size_t at = Find(n, 1, kLocalDataChunk);
             // Inserting a copy in front of the original gives two local-data chunks for node "b",
             // entry 0.
             n.insert(n.begin() + static_cast<long>(at), n[at]);
         },
         "a second local data for this stack entry", "\"b\""},
        {"the modifier refuses its data", [&](std::vector<Chunk>& n) { bData(n).kids[1].data = U32Bytes(2); },
         "modifier 0 local data: its LoadLocalData refused its data", "\"b\""},
        {"the modifier reads past its chunk", [&](std::vector<Chunk>& n) { bData(n).kids[1].data.resize(2); },
         "its LoadLocalData failed", "\"b\""},
        {"the modifier's chunks swapped",
         [&](std::vector<Chunk>& n) { std::swap(bData(n).kids[1], bData(n).kids[2]); },
         "its LoadLocalData refused its data", "\"b\""},
        {"a data chunk",
         [&](std::vector<Chunk>& n) {
             // Turns the local-data container into a data chunk of four bytes, so the loader finds
             // bytes where it expects chunks.
             Chunk& c = bData(n);
             c.container = false;
             c.kids.clear();
             c.data = U32Bytes(0);
         },
         "the chunk holds data, not chunks", "\"b\""},
        {"the entry not first", [&](std::vector<Chunk>& n) { std::swap(bData(n).kids[0], bData(n).kids[1]); },
         "where the stack entry (chunk 0x5315) belongs", "\"b\""},
        {"before the stack",
         [&](std::vector<Chunk>& n) {
             const std::size_t at = Find(n, 1, kLocalDataChunk);
             // Swapping with node "b"'s stack chunk puts the local data ahead of the stack it
             // refers to.
             std::swap(n[at], n[Find(n, 1, kStackChunk)]);
         },
         "local data before the node's modifier stack", "\"b\""},
        {"on a node without a stack",
         [&](std::vector<Chunk>& n) {
             // Copied by value first: the push_back below may reallocate `n` and invalidate any
             // reference into it.
             Chunk moved = n[Find(n, 1, kLocalDataChunk)];
             n.push_back(n[Find(n, 0, kNodeChunk)]);  // a copy of "a" at the end, without a stack
             n.back().data[0] = 9;                    // handle 9
             n.push_back(moved);
         },
         "local data before the node's modifier stack", "(handle 9"},
    };
    // ResetScene frees the previous case's open scene, so the live count starts again from the one
    // TallyData made on the next line.
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::ResetScene();
        // The open scene holds a TallyData of its own; it must survive the failed load untouched.
        Add(MeshNode(L"open"), NewTally(), new TallyData({42}, {}));
        const Bytes before = standin::SaveSceneBytes();
        // Each case damages a fresh copy of the good file, so the cases do not affect one another.
        const Bytes bad = Rewrite(good, c.damage);
        try {
            standin::LoadSceneBytes(bad);
            ADD_FAILURE() << "loaded";
        } catch (const SceneFileError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_NE(what.find(c.where), std::string::npos) << what;
        }
        EXPECT_EQ(standin::SaveSceneBytes(), before) << "the open scene changed";
        // One: the open scene's datum. Anything the failed load made must already be freed.
        EXPECT_EQ(TallyData::live, 1) << "what the load made is freed; the open scene's data stays";
    }
}

}  // namespace
