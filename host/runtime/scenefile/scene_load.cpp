// Loading the whole scene (see scene_file.h): parse and check everything, make the objects, then replace
// the open scene.
#include "runtime/scenefile/scene_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "runtime/interface/undo.h"
#include "runtime/objects/derived_object.h"
#include "runtime/paramblock/param_types.h"
#include "runtime/paramblock/param_values.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_messages.h"
#include "runtime/scenefile/scene_values.h"
#include "sdk/interface.h"

namespace standin {

namespace {

using namespace scenefile;

// The file's value tags are the stored kinds of parameter types (param_types.h).
static_assert(static_cast<int>(ValueTag::kFloat) == static_cast<int>(StoredKind::kFloat) &&
              static_cast<int>(ValueTag::kInt) == static_cast<int>(StoredKind::kInt) &&
              static_cast<int>(ValueTag::kPoint3) == static_cast<int>(StoredKind::kPoint3) &&
              static_cast<int>(ValueTag::kNode) == static_cast<int>(StoredKind::kNode) &&
              static_cast<int>(ValueTag::kTexmap) == static_cast<int>(StoredKind::kTexmap) &&
              static_cast<int>(ValueTag::kRefTarg) == static_cast<int>(StoredKind::kRefTarg));

// Maps a parameter type to the tag its file entries must carry. The static_assert above lets the
// stored kind be cast straight to the tag. A type with no stored kind gives nullopt, which
// ParseParam turns into "cannot be loaded".
std::optional<ValueTag> TagFor(int type) {
    const StoredKind kind = StoredKindOf(type);
    if (kind == StoredKind::kNone) return std::nullopt;
    return static_cast<ValueTag>(kind);
}

// Names a tag byte read from the file, for messages. A byte past kRefTarg is no valid StoredKind,
// so it is reported by its number rather than cast.
std::string TagText(std::uint8_t tag) {
    if (tag <= static_cast<std::uint8_t>(ValueTag::kRefTarg))
        return StoredKindText(static_cast<StoredKind>(tag));
    return "unknown alternative " + std::to_string(tag);
}

// Keeps the objects a load makes alive (and frees them with it) until nodes reference them.
class ObjectHolder final : public ReferenceMaker {
  public:
    ObjectHolder() = default;
    // Runs on every exit from Run's inner block, on failure or success. After Commit has called
    // ReleaseAll, refs_ is empty and nothing is left to drop.
    ~ObjectHolder() override {
        try {
            ReleaseAll();
        } catch (...) {
            // A plug-in's destructor failing while an error is already on its way: the first error wins.
        }
    }

    // A null slot is added first so that ReplaceReference has an index in range for SetReference
    // to fill. If the host refuses the reference, the object is deleted here, because nothing else
    // holds it yet.
    void Hold(ReferenceTarget* o) {
        refs_.push_back(nullptr);
        if (ReplaceReference(static_cast<int>(refs_.size()) - 1, o) != REF_SUCCEED) {
            refs_.pop_back();
            o->DeleteMe();
            throw std::logic_error("scene loading: cannot hold a new object");
        }
    }
    // Drops every reference: objects nothing else references are deleted.
    void ReleaseAll() {
        DeleteAllRefsFromMe();
        // Clearing after the drop makes NumRefs zero, so a second ReleaseAll, such as the
        // destructor's, drops nothing.
        refs_.clear();
    }

    int NumRefs() override { return static_cast<int>(refs_.size()); }
    // Returns NULL for an index outside refs_ instead of reading past it.
    RefTargetHandle GetReference(int i) override {
        return i >= 0 && i < NumRefs() ? refs_[static_cast<std::size_t>(i)] : NULL;
    }
    // The holder only keeps the objects alive, so their changes need no reaction.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

  protected:
    // Filled through ReplaceReference and DeleteAllRefsFromMe. An index outside refs_ is ignored.
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i >= 0 && i < NumRefs()) refs_[static_cast<std::size_t>(i)] = rtarg;
    }

  private:
    std::vector<RefTargetHandle> refs_;
};

class HoldSuspender {
  public:
    // Undo recording is suspended while objects are made and the scene is rebuilt. The destructor
    // resumes it also when a failure throws out of Run. Copying is deleted so that each Suspend
    // pairs with exactly one Resume.
    HoldSuspender() { theHold.Suspend(); }
    ~HoldSuspender() { theHold.Resume(); }
    HoldSuspender(const HoldSuspender&) = delete;
    HoldSuspender& operator=(const HoldSuspender&) = delete;
};

// ---- loading ---------------------------------------------------------------------------------------
// What the first pass keeps. Messages are composed only on failure (from the chunk offsets), so that the
// memory a file costs stays close to its size.

struct ParsedNode {
    // Handles are the file's own; Commit maps them to the new nodes. A parent of 0 means the node
    // hangs under the root, and an object of kNoIndex means it holds no object.
    std::uint32_t handle = 0, parent = 0, object = kNoIndex;
    std::wstring name;
    Matrix3 local;
    Point3 offsetPos, offsetScale;
    DWORD wire = 0;
    bool hidden = false, frozen = false;
    // While this is false, the fields below keep their defaults and Commit leaves the node's
    // vertex-colour display as created.
    bool hasVertexColours = false;  // the file gave the vertex-colour display
    bool cvertMode = false, shadeCVerts = false;
    int vertexColorType = nvct_color;
    std::uint64_t at = 0;  // chunk offset
    bool hasStack = false;
    bool hasKeys = false;
    std::vector<TransformKey> keys;
    std::vector<std::uint32_t> modifiers;  // bottom of the stack first
    std::vector<std::uint32_t> modifierFlags;
    // One byte per stack entry, sized to the stack when the node's first local data arrives, so
    // that a second local data for the same entry is caught.
    std::vector<std::uint8_t> hasLocalData;  // per stack entry, once the file gives local data for it
    // Owned here, so a load that fails before Commit frees what the modifiers made. Commit
    // releases each entry into a ModContext.
    std::vector<std::unique_ptr<LocalModData>> localData;  // per stack entry, read once the modifiers exist
};

// What the nodes make of an entry of the object list.
enum class Role : std::uint8_t { kUnused, kObject, kModifier };

struct ParsedParam {
    ParamID id = 0;
    ParamValue value;                  // node entries empty here; `nodes` holds their handles
    std::vector<std::uint32_t> nodes;  // per entry of a node parameter: handle, or kNoIndex when empty
    // Set when any entry names a node, handle 0 (the root) included. Only such parameters are
    // stored a second time, in Commit.
    bool hasNodes = false;
    std::uint64_t at = 0;
};

struct ParsedBlock {
    BlockID id = 0;
    // ParseBlock keeps a block only when this is non-null. MakeObjects and Commit store into the
    // object's block only when that block has this same descriptor.
    ParamBlockDesc2* desc = nullptr;
    std::vector<ParsedParam> params;
    std::uint64_t at = 0;
};

struct ParsedMap {
    int channel = 0;
    std::vector<UVVert> verts;
    std::vector<TVFace> faces;
};

struct ParsedObject {
    ClassDesc* cd = nullptr;
    SClass_ID sclass = 0;
    Class_ID cid;
    std::vector<ParsedBlock> blocks;
    bool hasMesh = false;
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::vector<ParsedMap> maps;  // ascending channels
    std::uint64_t at = 0;
};

// Used by every message that names a chunk. The offset is that of the chunk header, not of its
// payload.
std::string ChunkText(USHORT id, std::uint64_t at) {
    return "chunk " + Hex(id, 4) + " at byte " + std::to_string(at);
}

// Runs one load. Parsing fills nodes_, objects_ and nodeIndex_; CheckNodes adds roles_ and order_;
// every later step reads these members. The file's bytes are walked up to three times, each time
// by a fresh ChunkReader.
class Loader {
  public:
    explicit Loader(std::string name) : name_(std::move(name)) {}

    void Run(std::vector<std::uint8_t> bytes) {
        // Parse gets a copy because the later passes reread the file from its start. The last pass
        // takes the buffer by move: with local data, LoadOwnData gets a copy and LoadLocalData the
        // original.
        Parse(std::vector<std::uint8_t>(bytes));
        CheckNodes();
        CheckReferenceLoops();
        {
            HoldSuspender suspend;
            // Declared after the suspender, so the holder is destroyed first. Objects freed after
            // a failure are therefore released while undo recording is still suspended.
            ObjectHolder holder;
            const std::vector<ReferenceTarget*> made = MakeObjects(holder);
            if (anyLocalData_) {
                LoadOwnData(bytes, made);
                LoadLocalData(std::move(bytes), made);
            } else {
                LoadOwnData(std::move(bytes), made);
            }
            // The first step that touches the open scene; every step before it can fail without
            // changing it.
            Commit(made, holder);
        }
        // Runs only when Commit returned, after the holder is gone and undo recording has resumed.
        ResetUndo();
    }

  private:
    // Every failure of the load ends here as a SceneFileError that starts with the file's name, so
    // callers see one exception type.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw SceneFileError("cannot load the scene " + name_ + ": " + where + ": " + what);
    }
    void Need(ChunkReader& r, IOResult res, const std::string& where) const {
        // A sticky reader error carries its own offset and is preferred. A result other than IO_OK
        // without such an error is reported as the data ending early.
        if (res != IO_OK || r.Failed()) Fail(where, r.Failed() ? r.Error() : "the data ends early");
    }
    // Opens the next chunk at this level: false when there is none.
    bool Next(ChunkReader& r, const std::string& where) const {
        // IO_END only means this level holds no further chunk; any other failure throws.
        const IOResult res = r.OpenChunk();
        if (res == IO_END) return false;
        Need(r, res, where);
        return true;
    }
    // Right after OpenChunk the reader stands at the payload, just past the chunk header.
    static std::uint64_t HeaderAt(ChunkReader& r) { return r.Offset() - kChunkHeaderBytes; }
    // Valid only right after OpenChunk, through HeaderAt. This is why callers take ChunkAt before
    // reading anything from the chunk.
    static std::string ChunkAt(ChunkReader& r) { return ChunkText(r.CurChunkID(), HeaderAt(r)); }
    void Expect(ChunkReader& r, USHORT id, const char* what, const std::string& where) const {
        if (r.CurChunkID() != id)
            Fail(where, "found " + ChunkAt(r) + " where " + what + " (chunk " + Hex(id, 4) + ") belongs");
    }
    // Leaves a data chunk that must have been read to its end.
    void EndData(ChunkReader& r, const std::string& where) const {
        // A data chunk must be read exactly to its end. Trailing bytes mean the layout does not
        // match what was expected, so they fail instead of being skipped.
        if (r.CurChunkRemaining() != 0)
            Fail(where, std::to_string(r.CurChunkRemaining()) + " unexpected bytes at byte " +
                            std::to_string(r.Offset()) + ", before the end of the chunk");
        Need(r, r.CloseChunk(), where);
    }
    // Reads a point whose components must be finite; `name(k)` names component k, only for a message.
    template <class Name>
    void ReadFinitePoint(ChunkReader& r, Point3& p, const std::string& where, const Name& name) const {
        for (int k = 0; k < 3; ++k) {
            // Taken before each component, so the message points at the float that fails.
            const std::uint64_t at = r.Offset();
            Need(r, r.ReadFloat(p[k]), where);
            if (!std::isfinite(p[k]))
                Fail(where, name(k) + " at byte " + std::to_string(at) + ": " + NonFiniteText(p[k]) +
                                " is not a finite number");
        }
    }
    // For k of 0, 1 and 2 this gives "x", "y" and "z".
    static std::string Axis(int k) { return std::string(1, static_cast<char>('x' + k)); }

    std::string NodeWhere(std::size_t i) const {
        // For example, node 2 named "Box" with handle 7 is described as node 2 "Box" (handle 7,
        // followed by its chunk text).
        const ParsedNode& n = nodes_[i];
        return "node " + std::to_string(i) + " \"" + ToUtf8(n.name) + "\" (handle " +
               std::to_string(n.handle) + ", " + ChunkText(kNodeChunk, n.at) + ")";
    }
    std::string ObjectWhere(std::size_t j) const {
        const ParsedObject& o = objects_[j];
        return "object " + std::to_string(j) + " (" + ChunkText(kObjectChunk, o.at) + ", " +
               ClassText(o.sclass, o.cid) + ")";
    }
    std::string BlockWhere(std::size_t j, const ParsedBlock& b) const {
        return ObjectWhere(j) + " block " + std::to_string(b.id) + " (" + ChunkText(kBlockChunk, b.at) + ")";
    }
    std::string ParamWhere(std::size_t j, const ParsedBlock& b, const ParsedParam& p) const {
        return BlockWhere(j, b) + " parameter " + std::to_string(p.id) + " (" + ChunkText(kParamChunk, p.at) +
               ")";
    }

    // ---- parsing (nothing is made) ----

    void Parse(std::vector<std::uint8_t> bytes) {
        ChunkReader r(std::move(bytes));
        // The constructor has already checked the header, the checksum and the whole chunk
        // structure. A failed reader therefore ends the load before any chunk is opened.
        if (r.Failed()) Fail("the file", r.Error());
        // The body must hold exactly one scene chunk, holding the node list and then the object
        // list and nothing more. Nodes come first, so every handle is known when the object list's
        // node parameters are checked.
        if (!Next(r, "the file")) Fail("the file", "it holds no scene chunk");
        Expect(r, kSceneChunk, "the scene", "the file");
        const std::string scene = "the scene (" + ChunkAt(r) + ")";
        if (!Next(r, scene)) Fail(scene, "the node list is missing");
        Expect(r, kNodesChunk, "the node list", scene);
        ParseNodes(r);
        Need(r, r.CloseChunk(), scene);
        if (!Next(r, scene)) Fail(scene, "the object list is missing");
        Expect(r, kObjectsChunk, "the object list", scene);
        ParseObjects(r);
        Need(r, r.CloseChunk(), scene);
        // Any chunk after the object list, inside the scene or after it, fails instead of being
        // ignored.
        if (Next(r, scene)) Fail(scene, "unexpected " + ChunkAt(r) + " after the object list");
        Need(r, r.CloseChunk(), "the file");
        if (Next(r, "the file")) Fail("the file", "unexpected " + ChunkAt(r) + " after the scene");
    }

    void ParseNodes(ChunkReader& r) {
        // The chunks handled first describe the node read last, and each handler attaches to
        // nodes_.back(). Any other chunk must be a node chunk, which Expect enforces.
        while (Next(r, "the node list")) {
            if (r.CurChunkID() == kStackChunk) {
                ParseStack(r);
                continue;
            }
            if (r.CurChunkID() == kNodeKeysChunk) {
                ParseKeys(r);
                continue;
            }
            if (r.CurChunkID() == kLocalDataChunk) {
                ParseLocalData(r);
                continue;
            }
            if (r.CurChunkID() == kNodeVertexColourChunk) {
                ParseVertexColours(r);
                continue;
            }
            ParsedNode n;
            // Taken before any read moves the cursor past the header.
            n.at = HeaderAt(r);
            std::string where = "node " + std::to_string(nodes_.size()) + " (" + ChunkAt(r) + ")";
            Expect(r, kNodeChunk, "a node", where);
            Need(r, r.ReadU32(n.handle), where);
            Need(r, r.ReadU32(n.parent), where);
            Need(r, r.ReadU32(n.object), where);
            Need(r, r.ReadString(n.name), where);
            // The node is pushed before its transform is read, so that NodeWhere, with the node's
            // name and handle, can describe failures in the rest of the chunk.
            nodes_.push_back(std::move(n));
            ParsedNode& node = nodes_.back();
            where = NodeWhere(nodes_.size() - 1);
            // Four rows of three floats, 48 bytes. Each component must be finite.
            for (int row = 0; row < 4; ++row) {
                ReadFinitePoint(r, node.local[row], where, [row](int k) {
                    return "local transform row " + std::to_string(row) + " column " + std::to_string(k);
                });
            }
            ReadFinitePoint(r, node.offsetPos, where,
                            [](int k) { return "object offset position " + Axis(k); });
            ReadFinitePoint(r, node.offsetScale, where,
                            [](int k) { return "object offset scale " + Axis(k); });
            std::uint32_t flags = 0;
            Need(r, r.ReadU32(node.wire), where);
            Need(r, r.ReadU32(flags), where);
            EndData(r, where);
            // Only the two defined bits may be set: flags 3 is a hidden, frozen node, while flags
            // 4 fails.
            if (flags & ~(kNodeHidden | kNodeFrozen)) Fail(where, "unknown node flags " + Hex(flags, 8));
            node.hidden = (flags & kNodeHidden) != 0;
            node.frozen = (flags & kNodeFrozen) != 0;
            // Handle 0 stands for the root, both as a parent and in node parameters, and kNoIndex
            // marks an empty node entry. Neither can therefore name a node of the file.
            if (node.handle == 0) Fail(where, "handle 0 belongs to the scene's root");
            if (node.handle == kNoIndex)
                Fail(where, "handle " + std::to_string(kNoIndex) + " is not a node handle");
            // On a duplicate, emplace keeps the first mapping, so the message names the earlier
            // node that holds the handle.
            const auto [it, fresh] = nodeIndex_.emplace(node.handle, nodes_.size() - 1);
            if (!fresh) Fail(where, "duplicate handle: " + NodeWhere(it->second) + " has it too");
        }
    }

    // A stack belongs to the node just before it.
    void ParseStack(ChunkReader& r) {
        const std::string chunk = ChunkAt(r);
        if (nodes_.empty()) Fail("the node list", "a modifier stack (" + chunk + ") before any node");
        ParsedNode& node = nodes_.back();
        const std::string where = NodeWhere(nodes_.size() - 1) + " modifier stack (" + chunk + ")";
        // A node has at most one stack. ParseLocalData relies on hasStack to accept local data for
        // the node.
        if (node.hasStack) Fail(where, "the node has a second modifier stack");
        node.hasStack = true;
        std::uint32_t count = 0;
        // Each modifier takes 8 bytes, its object index and flags. ReadCount refuses a count the
        // chunk cannot hold before resize allocates: a count of 3 needs at least 24 remaining
        // bytes.
        Need(r, r.ReadCount(count, 8), where);
        node.modifiers.resize(count);
        node.modifierFlags.resize(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            Need(r, r.ReadU32(node.modifiers[k]), where);
            Need(r, r.ReadU32(node.modifierFlags[k]), where);
            // Only kModifierDisabled is defined. Any other bit fails, naming the stack entry.
            if (node.modifierFlags[k] & ~kModifierDisabled)
                Fail(where + " modifier " + std::to_string(k),
                     "unknown modifier flags " + Hex(node.modifierFlags[k], 8));
        }
        EndData(r, where);
    }

    // Local data belongs to the stack just before it; the modifier's chunks are read once it exists.
    void ParseLocalData(ChunkReader& r) {
        const std::string chunk = ChunkAt(r);
        if (nodes_.empty()) Fail("the node list", "local data (" + chunk + ") before any node");
        ParsedNode& node = nodes_.back();
        std::string where = NodeWhere(nodes_.size() - 1) + " local data (" + chunk + ")";
        // Local data names an entry of the stack, so the stack chunk must come before it.
        if (!node.hasStack) Fail(where, "local data before the node's modifier stack");
        if (!r.CurChunkIsContainer()) Fail(where, "the chunk holds data, not chunks");
        if (!Next(r, where)) Fail(where, "the stack entry is missing");
        Expect(r, kLocalDataEntryChunk, "the stack entry", where);
        std::uint32_t entry = 0;
        Need(r, r.ReadU32(entry), where);
        // Closes the entry chunk, which leaves the reader at the modifier's own chunks inside the
        // local-data container.
        EndData(r, where);
        // With two modifiers on the stack, entries 0 and 1 are valid and entry 2 fails.
        if (entry >= node.modifiers.size())
            Fail(where, "stack entry " + std::to_string(entry) + ", but the node's stack holds " +
                            std::to_string(node.modifiers.size()) + " modifiers");
        where = NodeWhere(nodes_.size() - 1) + " modifier " + std::to_string(entry) + " local data (" +
                chunk + ")";
        // The first resize sizes the marks to the stack. Later calls keep the marks already set.
        node.hasLocalData.resize(node.modifiers.size(), 0);
        if (node.hasLocalData[entry]) Fail(where, "a second local data for this stack entry");
        node.hasLocalData[entry] = 1;
        // Tells Run whether the third pass over the file is needed at all.
        anyLocalData_ = true;
        // Closing skips the modifier's chunks unread. Their format belongs to the modifier, which
        // does not exist yet.
        Need(r, r.CloseChunk(), where);  // the modifier's chunks are left for LoadLocalData
    }

    // Keys belong to the node just before them.
    void ParseKeys(ChunkReader& r) {
        const std::string chunk = ChunkAt(r);
        if (nodes_.empty()) Fail("the node list", "transform keys (" + chunk + ") before any node");
        ParsedNode& node = nodes_.back();
        const std::string where = NodeWhere(nodes_.size() - 1) + " transform keys (" + chunk + ")";
        if (node.hasKeys) Fail(where, "the node has a second list of transform keys");
        node.hasKeys = true;
        // Each key holds a time i32 (4 bytes) and position, rotation and scale of three floats
        // each (36 bytes), 40 bytes in all.
        constexpr std::uint64_t kKeyBytes = 4 + 3 * 12;
        std::uint32_t count = 0;
        Need(r, r.ReadCount(count, kKeyBytes), where);
        // A keys chunk must hold at least one key; a node without keys has no keys chunk.
        if (count == 0) Fail(where, "a list of transform keys without a key");
        node.keys.resize(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            TransformKey& key = node.keys[k];
            const std::string kwhere = where + " key " + std::to_string(k);
            std::int32_t time = 0;
            Need(r, r.ReadI32(time), kwhere);
            key.time = time;
            ReadFinitePoint(r, key.parts.position, kwhere, [](int c) { return "position " + Axis(c); });
            ReadFinitePoint(r, key.parts.rotation, kwhere, [](int c) { return "rotation " + Axis(c); });
            ReadFinitePoint(r, key.parts.scale, kwhere, [](int c) { return "scale " + Axis(c); });
        }
        EndData(r, where);
        // CheckTransformKeys reports a problem as std::invalid_argument, and its text becomes the
        // message for this chunk.
        try {
            CheckTransformKeys(node.keys);
        } catch (const std::invalid_argument& e) {
            Fail(where, e.what());
        }
    }

    // The vertex-colour display belongs to the node just before it.
    void ParseVertexColours(ChunkReader& r) {
        const std::string chunk = ChunkAt(r);
        if (nodes_.empty()) Fail("the node list", "a vertex-colour display (" + chunk + ") before any node");
        ParsedNode& node = nodes_.back();
        const std::string where = NodeWhere(nodes_.size() - 1) + " vertex-colour display (" + chunk + ")";
        if (node.hasVertexColours) Fail(where, "the node has a second vertex-colour display");
        node.hasVertexColours = true;
        // The display is a data chunk; a container with this id is refused rather than read as
        // data.
        if (r.CurChunkIsContainer()) Fail(where, "the chunk holds chunks, not data");
        std::uint32_t flags = 0;
        std::int32_t type = 0;
        Need(r, r.ReadU32(flags), where);
        Need(r, r.ReadI32(type), where);
        EndData(r, where);
        if (flags & ~(kVertexColoursShown | kVertexColoursShaded))
            Fail(where, "unknown vertex-colour flags " + Hex(flags, 8));
        node.cvertMode = (flags & kVertexColoursShown) != 0;
        node.shadeCVerts = (flags & kVertexColoursShaded) != 0;
        // The type is kept as written, without checking its value.
        node.vertexColorType = type;
    }

    void ParseObjects(ChunkReader& r) {
        while (Next(r, "the object list")) {
            ParsedObject o;
            o.at = HeaderAt(r);
            // Built before the object is pushed, so failures in the class chunk name the object by
            // its index.
            const std::string where = "object " + std::to_string(objects_.size()) + " (" + ChunkAt(r) + ")";
            Expect(r, kObjectChunk, "an object", where);
            if (!Next(r, where)) Fail(where, "the class chunk is missing");
            Expect(r, kClassChunk, "the class", where);
            std::uint32_t a = 0, b = 0;
            Need(r, r.ReadU32(o.sclass), where);
            Need(r, r.ReadU32(a), where);
            Need(r, r.ReadU32(b), where);
            EndData(r, where);
            o.cid = Class_ID(a, b);
            objects_.push_back(std::move(o));
            // ParseObject walks the object's remaining chunks. The CloseChunk below then leaves
            // the object container.
            ParseObject(r, objects_.size() - 1);
            Need(r, r.CloseChunk(), where);
        }
    }

    void ParseObject(ChunkReader& r, std::size_t j) {
        ParsedObject& o = objects_[j];
        const std::string where = ObjectWhere(j);
        // An unknown class fails during parsing, before any object is made.
        o.cd = TheClassDirectory().Find(o.sclass, o.cid);
        if (!o.cd) Fail(where, "unknown class: the class directory holds no class with this id");
        // When the descriptor is no ClassDesc2, cd2 is null: no block descriptors exist, and every
        // block of the object is skipped.
        auto* cd2 = dynamic_cast<ClassDesc2*>(o.cd);

        bool ownData = false;
        std::unordered_set<BlockID> blockIds;
        while (Next(r, where)) {
            const std::string chunk = ChunkAt(r);
            // The object's own chunks come last. Any chunk after them fails.
            if (ownData) Fail(where, "unexpected " + chunk + " after the object's own chunks");
            switch (r.CurChunkID()) {
                case kBlockChunk:
                    ParseBlock(r, j, cd2, blockIds);
                    break;
                case kMeshChunk:
                    if (o.hasMesh) Fail(where, "a second mesh (" + chunk + ")");
                    ParseMesh(r, o, where + " mesh (" + chunk + ")");
                    // The mesh and map parsers close their own chunks through EndData, so these
                    // cases skip the CloseChunk below.
                    continue;  // closed by ParseMesh
                case kMeshMapChunk:
                    if (!o.hasMesh) Fail(where, "a map channel (" + chunk + ") before the mesh");
                    ParseMap(r, o, where + " map channel (" + chunk + ")");
                    continue;  // closed by ParseMap
                case kObjectDataChunk:
                    // The payload is read by LoadOwnData once the object exists. Here CloseChunk
                    // skips it.
                    ownData = true;  // read once the object exists
                    break;
                default:
                    Fail(where, "unexpected " + chunk);
            }
            Need(r, r.CloseChunk(), where);
        }
    }

    void ParseBlock(ChunkReader& r, std::size_t j, ClassDesc2* cd2, std::unordered_set<BlockID>& blockIds) {
        ParsedBlock block;
        block.at = HeaderAt(r);
        std::string where = ObjectWhere(j) + " block (" + ChunkAt(r) + ")";
        if (!Next(r, where)) Fail(where, "the block id is missing");
        Expect(r, kBlockIdChunk, "the block id", where);
        std::uint16_t raw = 0;
        Need(r, r.ReadU16(raw), where);
        EndData(r, where);
        // The id is stored as 16 bits and reinterpreted as the signed BlockID.
        block.id = static_cast<BlockID>(raw);
        where = BlockWhere(j, block);
        // Duplicate ids fail even for blocks that end up skipped.
        if (!blockIds.insert(block.id).second) Fail(where, "the object holds a second block with this id");
        // A block the class does not describe comes from another version of the class: skipped.
        block.desc = cd2 ? cd2->GetParamBlockDescByID(block.id) : nullptr;

        std::unordered_set<ParamID> seen;
        while (Next(r, where)) {
            ParsedParam p;
            p.at = HeaderAt(r);
            std::string pwhere = where + " parameter (" + ChunkAt(r) + ")";
            Expect(r, kParamChunk, "a parameter", pwhere);
            std::uint16_t rawId = 0;
            std::int32_t type = 0;
            Need(r, r.ReadU16(rawId), pwhere);
            Need(r, r.ReadI32(type), pwhere);
            p.id = static_cast<ParamID>(rawId);
            pwhere = ParamWhere(j, block, p);
            if (!seen.insert(p.id).second) Fail(pwhere, "the block holds this parameter twice");
            // With a null descriptor, di is -1 and the condition below never dereferences
            // block.desc.
            const int di = block.desc ? block.desc->IDtoIndex(p.id) : -1;
            if (di < 0 || block.desc->paramdefs[static_cast<std::size_t>(di)].type != type) {
                // Unknown to the class, or of another type: a parameter of another version, skipped.
                Need(r, r.CloseChunk(), pwhere);
                continue;
            }
            ParseParam(r, block.desc->paramdefs[static_cast<std::size_t>(di)], p, pwhere);
            // ParseParam must have used the whole payload. EndData fails on any bytes left over.
            EndData(r, pwhere);
            block.params.push_back(std::move(p));
        }
        // A skipped block's chunks have been walked and checked but are not kept.
        if (block.desc) objects_[j].blocks.push_back(std::move(block));
    }

    void ParseParam(ChunkReader& r, const ParamDef& def, ParsedParam& p, const std::string& where) {
        // The type comes from the class's definition, which the caller found equal to the stored
        // type.
        p.value.type = def.type;
        const std::optional<ValueTag> tag = TagFor(def.type);
        if (!tag) Fail(where, ParamTypeName(def.type) + " cannot be loaded");
        const bool table = is_tab(def.type);
        // The smallest entry: its alternative and a 32-bit value.
        constexpr std::uint64_t kMinEntryBytes = 5;
        std::uint32_t count = 0;
        // Counts are checked against the remaining bytes before reserve: 10 entries need at least
        // 50 bytes.
        Need(r, r.ReadCount(count, kMinEntryBytes), where);
        // A table parameter may hold any count, 0 included.
        if (!table && count != 1)
            Fail(where, "a plain parameter holds exactly one entry; the file gives " + std::to_string(count));
        p.value.entries.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k)
            p.value.entries.push_back(ReadScalar(r, *tag, def, where, "entry", k, &p));
        std::uint32_t keys = 0;
        // Each key needs its time (4 bytes) plus at least one entry (5 bytes).
        Need(r, r.ReadCount(keys, 4 + kMinEntryBytes), where);
        // Keys are allowed only on a plain, animatable parameter whose kind is not a reference.
        if (keys > 0 && (table || IsReference(StoredKindOf(def.type)) || !(def.flags & P_ANIMATABLE)))
            Fail(where, "keys on a parameter that cannot be animated");
        p.value.keys.reserve(keys);
        for (std::uint32_t k = 0; k < keys; ++k) {
            ParamKey key;
            Need(r, r.ReadI32(key.time), where);
            // Key values pass no ParsedParam, so no node handles are collected. Node parameters
            // cannot hold keys anyway, by the check above.
            key.value = ReadScalar(r, *tag, def, where, "key", k, nullptr);
            p.value.keys.push_back(std::move(key));
        }
        // Sorting a copy of the times puts any duplicates next to each other: times 10, 0, 10 sort
        // to 0, 10, 10 and fail at time 10.
        std::vector<TimeValue> times;
        times.reserve(keys);
        for (const ParamKey& k : p.value.keys) times.push_back(k.time);
        std::sort(times.begin(), times.end());
        if (const auto dup = std::adjacent_find(times.begin(), times.end()); dup != times.end())
            Fail(where, "two keys at time " + std::to_string(*dup));
    }

    // Reads one entry of the alternative `want`, checked and clamped as CheckAndClamp does; node handles go
    // to `p` (entries: the empty node).
    ParamScalar ReadScalar(ChunkReader& r, ValueTag want, const ParamDef& def, const std::string& param,
                           const char* what, std::uint32_t k, ParsedParam* p) {
        // The location text is composed only when a failure needs it.
        const auto where = [&] { return param + " " + what + " " + std::to_string(k); };
        const std::uint64_t at = r.Offset();
        std::uint8_t tag = 0;
        // Need with IO_ERROR always throws: with the reader's sticky error when there is one, or
        // else as the data ending early.
        if (r.ReadU8(tag) != IO_OK) Need(r, IO_ERROR, where());
        if (tag != static_cast<std::uint8_t>(want))
            Fail(where(), "holds " + TagText(tag) + ", but a parameter of " + ParamTypeName(def.type) +
                              " takes " + TagText(static_cast<std::uint8_t>(want)));
        // Passes the value through CheckAndClamp. A non-empty problem fails the load with the
        // entry's byte offset; otherwise the value is returned as CheckAndClamp leaves it, clamped
        // to the declared range where one is given.
        const auto checked = [&](ParamScalar v) {
            if (const std::string problem = CheckAndClamp(def, v); !problem.empty())
                Fail(where() + " at byte " + std::to_string(at), problem);
            return v;
        };
        switch (want) {
            case ValueTag::kFloat: {
                float f = 0;
                if (r.ReadFloat(f) != IO_OK) Need(r, IO_ERROR, where());
                return checked(f);
            }
            case ValueTag::kInt: {
                std::int32_t i = 0;
                if (r.ReadI32(i) != IO_OK) Need(r, IO_ERROR, where());
                return checked(static_cast<int>(i));
            }
            case ValueTag::kPoint3: {
                Point3 v;
                for (int c = 0; c < 3; ++c) {
                    if (r.ReadFloat(v[c]) != IO_OK) Need(r, IO_ERROR, where());
                }
                return checked(v);
            }
            case ValueTag::kNode: {
                std::uint32_t h = 0;
                if (r.ReadU32(h) != IO_OK) Need(r, IO_ERROR, where());
                // Handles 0 (the root) and kNoIndex (empty) are accepted without a lookup.
                // nodeIndex_ is already complete, because the node list was parsed first.
                if (h != kNoIndex && h != 0 && !nodeIndex_.count(h))
                    Fail(where(), "node handle " + std::to_string(h) + " names no node of the file");
                if (p) {
                    p->nodes.push_back(h);
                    p->hasNodes = p->hasNodes || h != kNoIndex;
                }
                // An empty placeholder. Commit fills the entry once the node exists.
                return static_cast<INode*>(nullptr);
            }
            case ValueTag::kTexmap:
            case ValueTag::kRefTarg: {
                std::uint32_t x = 0;
                if (r.ReadU32(x) != IO_OK) Need(r, IO_ERROR, where());
                // Only the empty value is accepted for these kinds.
                if (x != kNoIndex)
                    Fail(where(), want == ValueTag::kTexmap
                                      ? "a texture map: texture maps are not supported yet"
                                      : "a reference target: they are not supported yet");
                if (want == ValueTag::kTexmap) return static_cast<Texmap*>(nullptr);
                return static_cast<ReferenceTarget*>(nullptr);
            }
        }
        // Reached only for a tag outside the switch. Fail does not return, so no value is returned
        // here.
        Fail(where(), "unknown alternative");
    }

    void ParseMesh(ChunkReader& r, ParsedObject& o, const std::string& where) {
        o.hasMesh = true;
        std::uint32_t nv = 0, nf = 0;
        // Each vertex takes 12 bytes, three floats.
        Need(r, r.ReadCount(nv, 12), where);
        // Mesh counts are int (setNumVerts takes a static_cast<int>), so larger counts fail here.
        if (nv > static_cast<std::uint32_t>(INT_MAX)) Fail(where, "too many vertices");
        o.verts.resize(nv);
        for (std::uint32_t i = 0; i < nv; ++i)
            ReadFinitePoint(r, o.verts[i], where,
                            [i](int k) { return "vertex " + std::to_string(i) + " " + Axis(k); });
        // Each face takes 20 bytes: three vertex indices, the smoothing groups and the flags.
        Need(r, r.ReadCount(nf, 20), where);
        if (nf > static_cast<std::uint32_t>(INT_MAX)) Fail(where, "too many faces");
        o.faces.resize(nf);
        for (std::uint32_t f = 0; f < nf; ++f) {
            Face& face = o.faces[f];
            for (DWORD& v : face.v) Need(r, r.ReadU32(v), where);
            Need(r, r.ReadU32(face.smGroup), where);
            Need(r, r.ReadU32(face.flags), where);
            // Indices are checked only after the whole face is read. With 8 vertices, an index of
            // 8 fails.
            for (const DWORD v : face.v) {
                if (v >= nv)
                    Fail(where + " face " + std::to_string(f),
                         "uses vertex " + std::to_string(v) + ", the mesh has " + std::to_string(nv));
            }
        }
        EndData(r, where);
    }

    void ParseMap(ChunkReader& r, ParsedObject& o, const std::string& where) {
        std::uint32_t channel = 0, nv = 0, nf = 0;
        Need(r, r.ReadU32(channel), where);
        // Valid channels run from 0 to MAX_MESHMAPS - 1.
        if (channel >= static_cast<std::uint32_t>(MAX_MESHMAPS))
            Fail(where, "channel " + std::to_string(channel) + " is not a map channel (0 to " +
                            std::to_string(MAX_MESHMAPS - 1) + ")");
        // Channels must be strictly ascending: 0 then 2 passes, while 1 then 1 or 2 then 1 fails.
        if (!o.maps.empty() && channel <= static_cast<std::uint32_t>(o.maps.back().channel))
            Fail(where, "channel " + std::to_string(channel) + " after channel " +
                            std::to_string(o.maps.back().channel) + ": channels come once each, ascending");
        ParsedMap map;
        map.channel = static_cast<int>(channel);
        Need(r, r.ReadCount(nv, 12), where);
        if (nv > static_cast<std::uint32_t>(INT_MAX)) Fail(where, "too many vertices");
        map.verts.resize(nv);
        for (std::uint32_t i = 0; i < nv; ++i)
            ReadFinitePoint(r, map.verts[i], where,
                            [i](int k) { return "vertex " + std::to_string(i) + " " + Axis(k); });
        // Each map face takes 12 bytes. The count must equal the mesh's face count, which
        // MakeObjects relies on when it copies the map faces.
        Need(r, r.ReadCount(nf, 12), where);
        if (nf != o.faces.size())
            Fail(where, std::to_string(nf) + " map faces for the mesh's " + std::to_string(o.faces.size()) +
                            " faces");
        map.faces.resize(nf);
        for (std::uint32_t f = 0; f < nf; ++f) {
            for (DWORD& v : map.faces[f].t) {
                Need(r, r.ReadU32(v), where);
                if (v >= nv)
                    Fail(where + " face " + std::to_string(f),
                         "uses vertex " + std::to_string(v) + ", the channel has " + std::to_string(nv));
            }
        }
        EndData(r, where);
        o.maps.push_back(std::move(map));
    }

    // ---- checks across the file ----

    // Parents defined and acyclic, objects used and defined; fills order_ (parents before children,
    // siblings in file order).
    void CheckNodes() {
        const std::size_t n = nodes_.size();
        std::vector<std::vector<std::size_t>> children(n);
        std::vector<std::size_t> roots;
        // Each object starts unused. A node's use fixes its role, and a later use in the other
        // role fails.
        roles_.assign(objects_.size(), Role::kUnused);
        const auto as = [](Role role) { return role == Role::kObject ? "as its object" : "as a modifier"; };
        const auto use = [&](std::size_t i, std::uint32_t j, Role role) {
            // The index must name an entry of the object list: with 3 objects, index 3 fails.
            if (j >= objects_.size())
                Fail(NodeWhere(i),
                     "uses object " + std::to_string(j) + (role == Role::kModifier ? " as a modifier" : "") +
                         ", but the file holds " + std::to_string(objects_.size()) + " objects");
            if (roles_[j] != Role::kUnused && roles_[j] != role)
                Fail(NodeWhere(i),
                     "uses " + ObjectWhere(j) + " " + as(role) + ", but a node uses it " + as(roles_[j]));
            roles_[j] = role;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const ParsedNode& node = nodes_[i];
            if (node.object != kNoIndex) use(i, node.object, Role::kObject);
            // A stack is built on the node's object, so modifiers without an object fail.
            if (!node.modifiers.empty() && node.object == kNoIndex)
                Fail(NodeWhere(i), "a modifier stack on a node without an object");
            for (const std::uint32_t m : node.modifiers) use(i, m, Role::kModifier);
            // Parent 0 puts the node directly under the root, so it starts the walk below.
            if (node.parent == 0) {
                roots.push_back(i);
                continue;
            }
            const auto it = nodeIndex_.find(node.parent);
            if (it == nodeIndex_.end())
                Fail(NodeWhere(i),
                     "parent handle " + std::to_string(node.parent) + " names no node of the file");
            children[it->second].push_back(i);
        }
        // Every object must be used by some node. Commit's release of the holder relies on this to
        // leave no object unowned.
        for (std::size_t j = 0; j < objects_.size(); ++j) {
            if (roles_[j] == Role::kUnused) Fail(ObjectWhere(j), "no node uses the object");
        }
        // Walking down from the root reaches every node unless some lie on a parent cycle.
        std::vector<int> depth(n, -1);
        // The roots are pushed in reverse so that they pop in file order: roots a and b give the
        // stack b, a, and a is walked first.
        std::vector<std::size_t> stack(roots.rbegin(), roots.rend());
        for (const std::size_t i : roots) depth[i] = 1;
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            order_.push_back(i);
            // Depth is checked when a node is popped. In a chain of 1001 nodes, the last one
            // fails.
            if (depth[i] > kMaxNodeDepth)
                Fail(NodeWhere(i), "the node lies " + std::to_string(depth[i]) +
                                       " levels deep; files hold at most " + std::to_string(kMaxNodeDepth));
            // Children are pushed in reverse so that the first child pops first. order_ is
            // therefore a preorder walk with siblings in file order.
            for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) {
                depth[*c] = depth[i] + 1;
                stack.push_back(*c);
            }
        }
        // Nodes never reached lie on a parent cycle or below one. The first such node in file
        // order is reported.
        if (order_.size() != n) {
            for (std::size_t i = 0; i < n; ++i) {
                if (depth[i] < 0) Fail(NodeWhere(i), "the node is its own ancestor: a parent cycle");
            }
        }
    }

    // Nodes reference their objects and objects the nodes their blocks list: a file whose references
    // would form a loop cannot be built (the host refuses such references).
    struct Edge {
        // Index into the combined vertex list: node i is vertex i and object j is vertex n + j.
        std::size_t to;
        const ParsedBlock* block = nullptr;  // object -> node edges: where the object lists the node
        const ParsedParam* param = nullptr;
    };

    void CheckReferenceLoops() const {
        const std::size_t n = nodes_.size();
        // Edges run from each node to its object and modifiers, and from each object to the nodes
        // named in its kept parameters.
        std::vector<std::vector<Edge>> edges(n + objects_.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (nodes_[i].object != kNoIndex) edges[i].push_back({n + nodes_[i].object});
            for (const std::uint32_t m : nodes_[i].modifiers) edges[i].push_back({n + m});
        }
        for (std::size_t j = 0; j < objects_.size(); ++j) {
            for (const ParsedBlock& b : objects_[j].blocks) {
                for (const ParsedParam& p : b.params) {
                    for (const std::uint32_t h : p.nodes) {
                        // at cannot miss: ReadScalar accepted only handles present in nodeIndex_,
                        // apart from 0 and kNoIndex, which are excluded here.
                        if (h != kNoIndex && h != 0) edges[n + j].push_back({nodeIndex_.at(h), &b, &p});
                    }
                }
            }
        }
        // An iterative depth-first search. A vertex stays in state 1 while it is on the current
        // path, and state 2 means it was fully explored without finding a loop.
        std::vector<std::uint8_t> state(edges.size(), 0);       // 0 new, 1 on the path, 2 done
        std::vector<std::pair<std::size_t, std::size_t>> path;  // vertex, next edge
        for (std::size_t s = 0; s < edges.size(); ++s) {
            if (state[s]) continue;
            state[s] = 1;
            path.push_back({s, 0});
            while (!path.empty()) {
                // e is the index of the next edge to try from v. It is incremented in place before
                // the edge is followed.
                auto& [v, e] = path.back();
                if (e == edges[v].size()) {
                    state[v] = 2;
                    path.pop_back();
                    continue;
                }
                const Edge& edge = edges[v][e++];
                // An edge back to a vertex on the current path closes a loop. An edge to a
                // finished vertex needs nothing more.
                if (state[edge.to] == 1) FailLoop(path, edge, edges);
                if (state[edge.to] == 0) {
                    state[edge.to] = 1;
                    path.push_back({edge.to, 0});
                }
            }
        }
    }

    [[noreturn]] void FailLoop(const std::vector<std::pair<std::size_t, std::size_t>>& path,
                               const Edge& closing, const std::vector<std::vector<Edge>>& edges) const {
        // The loop is the part of the path from closing.to onward. For each vertex on it except
        // the last, the edge taken is the one just before its stored index, because the walk
        // increments e before following; the last vertex uses the closing edge.
        const std::size_t n = nodes_.size();
        const auto name = [&](std::size_t v) {
            return v < n ? NodeText(nodes_[v].handle, nodes_[v].name) : "object " + std::to_string(v - n);
        };
        const auto step = [&](std::size_t from, const Edge& edge) {
            // Example: node 0 uses object 0, whose block lists node 0. The path is (0, 1), (n, 1)
            // and closing leads to 0, so the text reads as the node using object 0 followed by
            // object 0 listing the node in block b parameter p.
            if (from < n) return name(from) + " uses " + name(edge.to);
            return name(from) + " lists " + name(edge.to) + " in block " + std::to_string(edge.block->id) +
                   " parameter " + std::to_string(edge.param->id);
        };
        std::size_t first = 0;
        while (path[first].first != closing.to) ++first;
        std::string text;
        for (std::size_t k = first; k < path.size(); ++k) {
            const std::size_t v = path[k].first;
            const Edge& edge = k + 1 < path.size() ? edges[v][path[k].second - 1] : closing;
            text += (text.empty() ? "" : ", ") + step(v, edge);
        }
        Fail(closing.to < n ? NodeWhere(closing.to) : ObjectWhere(closing.to - n),
             "a reference loop: " + text);
    }

    // ---- making (the open scene is untouched until Commit) ----

    std::vector<ReferenceTarget*> MakeObjects(ObjectHolder& holder) {
        // Objects are made in file order, so made[j] matches objects_[j] and the indices the nodes
        // hold.
        std::vector<ReferenceTarget*> made;
        made.reserve(objects_.size());
        for (std::size_t j = 0; j < objects_.size(); ++j) {
            const ParsedObject& po = objects_[j];
            void* raw = nullptr;
            try {
                // Create(TRUE) as for loading. An SDK exception is turned into a SceneFileError
                // naming the object.
                raw = po.cd->Create(TRUE);
            } catch (const MaxSDK::Util::Exception& e) {
                Fail(ObjectWhere(j), "creating the object failed: " + SdkText(e));
            }
            if (!raw) Fail(ObjectWhere(j), "the class descriptor created nothing");
            auto* a = static_cast<Animatable*>(raw);
            const bool modifier = roles_[j] == Role::kModifier;
            // The role found by CheckNodes chooses the cast: a modifier entry must make a Modifier
            // and an object entry an Object.
            ReferenceTarget* o = modifier ? static_cast<ReferenceTarget*>(dynamic_cast<Modifier*>(a))
                                          : static_cast<ReferenceTarget*>(dynamic_cast<Object*>(a));
            if (!o) {
                // The object is not held yet, so it is deleted directly: through DeleteMe for a
                // reference maker and DeleteThis otherwise.
                if (auto* rm = dynamic_cast<ReferenceMaker*>(a))
                    rm->DeleteMe();
                else
                    a->DeleteThis();
                Fail(ObjectWhere(j), modifier ? "the class does not make a modifier"
                                              : "the class does not make an object a node can hold");
            }
            // Held before the class check, so a mismatch below frees the object together with the
            // holder.
            holder.Hold(o);
            made.push_back(o);
            if (o->SuperClassID() != po.sclass || o->ClassID() != po.cid)
                Fail(ObjectWhere(j), "the class descriptor created an object of " +
                                         ClassText(o->SuperClassID(), o->ClassID()));
            for (const ParsedBlock& b : po.blocks) {
                IParamBlock2* pb = o->GetParamBlockByID(b.id);
                // The object's own block is skipped when it is missing or made from a descriptor
                // other than the one the file was parsed against.
                if (!pb || pb->GetDesc() != b.desc) continue;
                // Node entries stay empty until the nodes exist (Commit); this already checks the rest.
                for (const ParsedParam& p : b.params) Store(pb, p.value, j, b, p);
            }
            if (po.hasMesh) {
                auto* tri = dynamic_cast<TriObject*>(o);
                if (!tri) Fail(ObjectWhere(j), "a mesh for an object that is not a triangle mesh");
                Mesh& m = tri->mesh;
                // The parse pass limited both counts to INT_MAX, so these casts keep their values.
                m.setNumVerts(static_cast<int>(po.verts.size()));
                m.setNumFaces(static_cast<int>(po.faces.size()));
                std::copy(po.verts.begin(), po.verts.end(), m.verts);
                std::copy(po.faces.begin(), po.faces.end(), m.faces);
                for (const ParsedMap& pm : po.maps) {
                    // Channels are set up in the ascending order they were parsed. The map faces
                    // copied below number exactly the mesh's faces, as ParseMap required.
                    m.setMapSupport(pm.channel);
                    MeshMap& map = m.Map(pm.channel);
                    map.setNumVerts(static_cast<int>(pm.verts.size()));
                    std::copy(pm.verts.begin(), pm.verts.end(), map.tv);
                    std::copy(pm.faces.begin(), pm.faces.end(), map.tf);
                }
                // The arrays were written directly, so the mesh's caches are invalidated.
                m.InvalidateGeomCache();
                m.InvalidateTopologyCache();
            }
        }
        return made;
    }

    void Store(IParamBlock2* pb, const ParamValue& v, std::size_t j, const ParsedBlock& b,
               const ParsedParam& p) const {
        try {
            // SDK errors from storing are reported with the object, block and parameter.
            SetStoredValue(pb, p.id, v);
        } catch (const MaxSDK::Util::Exception& e) {
            Fail(ParamWhere(j, b, p), SdkText(e));
        }
    }

    // Hands each object its own chunks, from a second pass over the file.
    void LoadOwnData(std::vector<std::uint8_t> bytes, const std::vector<ReferenceTarget*>& made) const {
        // The file was fully checked in the first pass, so this pass only navigates. Object
        // containers are counted by j in the same order as made.
        ChunkReader r(std::move(bytes));
        Need(r, r.OpenChunk(), "the file");  // the scene
        // The node list, and any other chunk of the scene, is closed unread.
        while (Next(r, "the scene")) {
            if (r.CurChunkID() == kObjectsChunk) {
                for (std::size_t j = 0; Next(r, "the object list"); ++j) {
                    while (Next(r, ObjectWhere(j))) {
                        // Only the own-data chunk is handed over. The class, block, mesh and map
                        // chunks are skipped.
                        if (r.CurChunkID() == kObjectDataChunk) LoadOne(r, made[j], ObjectWhere(j));
                        Need(r, r.CloseChunk(), ObjectWhere(j));
                    }
                    Need(r, r.CloseChunk(), ObjectWhere(j));
                }
            }
            Need(r, r.CloseChunk(), "the scene");
        }
    }

    void LoadOne(ChunkReader& r, ReferenceTarget* o, const std::string& where) const {
        // The chunk text is taken before the plug-in reads, while ChunkAt is still valid.
        CallReader(r, "Load", " (" + ChunkAt(r) + ")", where, [&] { return o->Load(&r); });
    }

    // Calls a plug-in's reader (named `call`) inside the open container chunk `chunk`, which it must leave
    // open and read without failing.
    template <class Read>
    void CallReader(ChunkReader& r, const char* call, const std::string& chunk, const std::string& where,
                    const Read& read) const {
        const std::string its = std::string("its ") + call;
        // The depth before the call; the plug-in must leave the reader at the same depth.
        const int depth = r.CurChunkDepth();
        IOResult res = IO_OK;
        try {
            res = read();
        } catch (const MaxSDK::Util::Exception& e) {
            Fail(where, its + " failed" + chunk + ": " + SdkText(e));
        } catch (const std::bad_alloc&) {
            // Out of memory passes through unchanged. Other standard exceptions become a
            // SceneFileError with their text.
            throw;
        } catch (const std::exception& e) {
            Fail(where, its + " failed" + chunk + ": " + e.what());
        }
        // A sticky reader error raised during the plug-in's read fails the load even when the
        // plug-in returned IO_OK.
        if (r.Failed()) Fail(where, its + " failed" + chunk + ": " + r.Error());
        if (res != IO_OK) Fail(where, its + " refused its data" + chunk);
        // A plug-in that left a chunk open or closed its container would make the caller's
        // CloseChunk act on the wrong chunk, so this fails instead.
        if (r.CurChunkDepth() != depth)
            Fail(where, its + " did not leave its chunks as it found them" + chunk);
    }

    // Hands each modifier the local data of its contexts, from another pass over the node list; the data
    // waits in nodes_ until Commit gives it to the contexts (or the loader frees it).
    void LoadLocalData(std::vector<std::uint8_t> bytes, const std::vector<ReferenceTarget*>& made) {
        ChunkReader r(std::move(bytes));
        Need(r, r.OpenChunk(), "the file");   // the scene
        Need(r, r.OpenChunk(), "the scene");  // the node list
        std::size_t i = 0;
        bool first = true;
        while (Next(r, "the node list")) {
            // i names the node the next chunks belong to. It advances at every node chunk except
            // the first: node, stack, local data, node, local data gives 0, 0, 0, 1, 1.
            if (r.CurChunkID() == kNodeChunk && !std::exchange(first, false)) ++i;
            if (r.CurChunkID() == kLocalDataChunk) LoadContextData(r, nodes_[i], i, made);
            Need(r, r.CloseChunk(), "the node list");
        }
    }

    void LoadContextData(ChunkReader& r, ParsedNode& node, std::size_t i,
                         const std::vector<ReferenceTarget*>& made) {
        const std::string chunk = " (" + ChunkAt(r) + ")";
        // Reopens the stack entry chunk. The first pass already checked that it comes first and
        // names an entry of the stack.
        Need(r, r.OpenChunk(), NodeWhere(i));  // the stack entry, checked by the first pass
        std::uint32_t entry = 0;
        Need(r, r.ReadU32(entry), NodeWhere(i));
        Need(r, r.CloseChunk(), NodeWhere(i));
        const std::string where = NodeWhere(i) + " modifier " + std::to_string(entry) + " local data";
        // Non-null: the entry is below the stack's size, and MakeObjects made every modifier entry
        // a Modifier.
        auto* mod = dynamic_cast<Modifier*>(made[node.modifiers[entry]]);
        // Whatever the modifier made is freed here unless it is kept: also when it fails or throws.
        LocalModData* data = nullptr;
        // The guard deletes whatever data points to on every exit. After a successful read the
        // exchange below nulls it, so the guard deletes nothing.
        const std::unique_ptr<LocalModData*, void (*)(LocalModData**)> guard(
            &data, [](LocalModData** p) { delete *p; });
        CallReader(r, "LoadLocalData", chunk, where, [&] { return mod->LoadLocalData(&r, &data); });
        node.localData.resize(node.modifiers.size());
        // Ownership moves into the node's slot for this entry; Commit hands it to the entry's
        // ModContext.
        node.localData[entry].reset(std::exchange(data, nullptr));
    }

    void Commit(const std::vector<ReferenceTarget*>& made, ObjectHolder& holder) {
        Scene& scene = TheScene();
        // From here on, a failure leaves the scene empty rather than as it was.
        scene.Reset();
        try {
            // Maps file handles to the new nodes. Handle 0 maps to the root, for parents and for
            // node parameters.
            std::unordered_map<std::uint32_t, Node*> byHandle{{0u, scene.Root()}};
            std::vector<Node*> created(nodes_.size(), nullptr);
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                const ParsedNode& pn = nodes_[i];
                Node* node =
                    scene.CreateNode(pn.object == kNoIndex ? nullptr : dynamic_cast<Object*>(made[pn.object]),
                                     pn.name.c_str());
                created[i] = node;
                byHandle[pn.handle] = node;
                // Under the root, the world transform is the local one.
                Matrix3 tm = pn.local;
                node->SetNodeTM(0, tm);
                node->SetObjOffsetPos(pn.offsetPos);
                node->SetObjOffsetScale(pn.offsetScale);
                node->SetWireColor(pn.wire);
                // Keys are set only when the file gave them.
                if (!pn.keys.empty()) node->SetTransformKeys(pn.keys);
                node->Hide(pn.hidden ? TRUE : FALSE);
                node->Freeze(pn.frozen ? TRUE : FALSE);
                // Without the chunk, the node keeps the display it was created with.
                if (pn.hasVertexColours) {
                    node->SetCVertMode(pn.cvertMode ? TRUE : FALSE);
                    node->SetVertexColorType(pn.vertexColorType);
                    node->SetShadeCVerts(pn.shadeCVerts ? TRUE : FALSE);
                }
            }
            // Attached in order_, so each parent has joined its own parent before its children are
            // attached to it.
            for (const std::size_t i : order_) {
                if (nodes_[i].parent != 0) byHandle.at(nodes_[i].parent)->AttachChild(created[i], FALSE);
            }
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                ParsedNode& pn = nodes_[i];
                // Modifiers are added from the bottom of the stack up, as stored.
                for (std::size_t k = 0; k < pn.modifiers.size(); ++k) {
                    auto* mod = dynamic_cast<Modifier*>(made[pn.modifiers[k]]);
                    ModContext* mc = nullptr;
                    // localData is sized only when some entry of the node had local data, so both
                    // the size and the slot are checked.
                    if (k < pn.localData.size() && pn.localData[k]) {
                        mc = new ModContext;
                        mc->localData = pn.localData[k].release();
                    }
                    AddModifier(created[i], mod, mc);  // owns mc from here, also when it throws
                    // Disabled after it is on the stack, as the stored flag says.
                    if (pn.modifierFlags[k] & kModifierDisabled) mod->DisableMod();
                }
            }
            // A second store for node parameters, now that the nodes exist. byHandle.at cannot
            // miss, because every handle was checked against the file's nodes.
            for (std::size_t j = 0; j < objects_.size(); ++j) {
                for (const ParsedBlock& b : objects_[j].blocks) {
                    IParamBlock2* pb = made[j]->GetParamBlockByID(b.id);
                    if (!pb || pb->GetDesc() != b.desc) continue;
                    for (const ParsedParam& p : b.params) {
                        if (!p.hasNodes) continue;
                        ParamValue v = p.value;
                        for (std::size_t k = 0; k < p.nodes.size(); ++k) {
                            if (p.nodes[k] != kNoIndex)
                                v.entries[k] = static_cast<INode*>(byHandle.at(p.nodes[k]));
                        }
                        Store(pb, v, j, b, p);
                    }
                }
            }
            // Every object is now referenced by a node or a stack, so dropping the holder's
            // references leaves them owned by the scene.
            holder.ReleaseAll();
        } catch (const SceneFileError& e) {
            scene.Reset();
            // The scene has been reset, so the message says that it was left empty.
            throw SceneFileError(std::string(e.what()) + " (the scene was left empty)");
        } catch (const MaxSDK::Util::Exception& e) {
            scene.Reset();
            Fail("building the scene", SdkText(e) + " (the scene was left empty)");
        } catch (...) {
            scene.Reset();
            // Any other exception is passed on unchanged after the scene is reset.
            throw;
        }
    }

    std::string name_;
    std::vector<ParsedNode> nodes_;
    // Built while parsing. The object list's node parameters and the parent check read it.
    std::unordered_map<std::uint32_t, std::size_t> nodeIndex_;  // handle -> index in nodes_
    std::vector<ParsedObject> objects_;
    // Set by CheckNodes. It decides which cast MakeObjects applies and which kind an entry must
    // make.
    std::vector<Role> roles_;         // per entry of objects_, from the nodes
    std::vector<std::size_t> order_;  // nodes_, parents before children
    // Set when any node gives local data. It tells Run whether LoadLocalData needs a third pass.
    bool anyLocalData_ = false;
};

}  // namespace

void LoadSceneBytes(std::vector<std::uint8_t> bytes) {
    // kMemoryName stands in messages where a path would otherwise be named.
    Loader(kMemoryName).Run(std::move(bytes));
}

void LoadScene(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const std::runtime_error& e) {
        // Failures to read the file become SceneFileError too, so callers catch a single exception
        // type.
        throw SceneFileError(std::string("cannot load the scene: ") + e.what());
    }
    Loader(PathName(path)).Run(std::move(bytes));
}

}  // namespace standin
