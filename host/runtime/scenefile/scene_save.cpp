// Saving the whole scene (see scene_file.h).
#include "runtime/scenefile/scene_file.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/objects/derived_object.h"
#include "runtime/paramblock/param_values.h"
#include "runtime/scene/scene_runtime.h"
#include "runtime/scenefile/chunks.h"
#include "runtime/scenefile/scene_messages.h"
#include "runtime/scenefile/scene_values.h"
#include "sdk/interface.h"

namespace standin {

namespace {

using namespace scenefile;

// Turns the current scene into one chunked byte image. Run first fills handles_, objects_ and
// objectIndex_ from every node and only then writes chunks, because the writers look nodes and
// objects up in those tables. Each problem is thrown as SceneFileError carrying name_, so a Saver
// is built for one Run.
class Saver {
  public:
    // name_ is the file as messages show it: kMemoryName or a quoted path.
    explicit Saver(std::string name) : name_(std::move(name)) {}

    std::vector<std::uint8_t> Run() {
        Scene& scene = TheScene();
        const std::vector<Node*> nodes = scene.Nodes();
        // The root maps to handle 0, so a top-level node writes 0 as its parent; that is why a
        // node's own handle may not be 0.
        handles_[scene.Root()] = 0;
        // The root has depth 0 and each node lies one below its parent, so a child of a top-level
        // node has depth 2.
        std::unordered_map<INode*, int> depth{{scene.Root(), 0}};
        for (Node* n : nodes) {
            const ULONG h = n->GetHandle();
            // Handle 0 is the root's and kNoIndex marks "none" in node and object fields, so a
            // node holding either could not be told apart when read back.
            if (h == 0 || h == kNoIndex) Fail(NodeText(h, n->GetName()), "the handle cannot be saved");
            handles_[n] = h;
            // Nodes() lists parents first.
            const int d = depth.at(n->GetParentNode()) + 1;
            if (d > kMaxNodeDepth)
                Fail(NodeText(h, n->GetName()), "the node lies " + std::to_string(d) +
                                                    " levels deep; files hold at most " +
                                                    std::to_string(kMaxNodeDepth));
            depth[n] = d;
            // Gives each distinct object or modifier the next index in first-seen order. An
            // instance shared by two nodes is stored once, and both nodes write index 0 if it came
            // first.
            const auto keep = [this](ReferenceTarget* o) {
                if (objectIndex_.emplace(o, objects_.size()).second) objects_.push_back(o);
            };
            // The base object is kept before the modifiers, bottom first, which fixes the order of
            // the objects chunk.
            if (Object* o = BaseOf(n)) keep(o);
            for (Modifier* m : StackOf(n)) keep(m);
        }
        {
            // handles_ is keyed by node pointer, so two nodes sharing a handle would pass
            // unnoticed without this separate pass. It runs after the first loop, so depth and
            // handle problems are reported first.
            std::unordered_set<ULONG> seen;
            for (Node* n : nodes) {
                if (!seen.insert(n->GetHandle()).second)
                    Fail(NodeText(n->GetHandle(), n->GetName()), "two nodes have this handle");
            }
        }

        // The nodes chunk comes before the objects chunk but refers to objects by index, which is
        // why indices were given out beforehand.
        w_.BeginChunk(kSceneChunk);
        w_.BeginChunk(kNodesChunk);
        for (Node* n : nodes) WriteNode(n);
        w_.EndChunk();
        w_.BeginChunk(kObjectsChunk);
        for (std::size_t i = 0; i < objects_.size(); ++i) WriteObject(i);
        w_.EndChunk();
        w_.EndChunk();
        // EndChunk results are not checked one by one, so the writer's error state is checked once
        // after the last chunk closes.
        if (w_.Failed()) Fail("the file", w_.Error());
        return w_.Bytes();
    }

  private:
    // The message is the scene name, then where, then what, for example "cannot save the scene
    // '(path)': node "Box" (handle 3): ...".
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw SceneFileError("cannot save the scene " + name_ + ": " + where + ": " + what);
    }
    void Check(IOResult r, const std::string& where) {
        // Prefers the writer's own error text when it has one; a bare non-OK result gets the
        // generic text.
        if (r != IO_OK || w_.Failed()) Fail(where, w_.Failed() ? w_.Error() : "a write failed");
    }
    void WritePoint(const Point3& p, const std::string& where) {
        for (int k = 0; k < 3; ++k) Check(w_.WriteFloat(p[k]), where);
    }
    // Loading refuses what is not finite; `name(k)` names component k, only for a message.
    template <class Name>
    void WriteFinitePoint(const Point3& p, const std::string& where, const Name& name) {
        // All three components are checked before any is written, and the name callable builds its
        // text only on failure.
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(p[k]))
                Fail(where, name(k) + ": " + NonFiniteText(p[k]) +
                                " is not a finite number, so the file could not be loaded back");
        }
        WritePoint(p, where);
    }
    // Maps 0, 1, 2 to "x", "y", "z".
    static std::string Axis(int k) { return std::string(1, static_cast<char>('x' + k)); }

    // A node's object below its modifiers, and its modifiers from the bottom of the stack up.
    static Object* BaseOf(Node* n) {
        // With a derived object the base lies under its modifiers; otherwise the node's object
        // reference is the base, which may be null.
        if (DerivedObject* d = GetDerivedObject(n)) return d->GetObjRef();
        return n->GetObjectRef();
    }
    static std::vector<Modifier*> StackOf(Node* n) {
        std::vector<Modifier*> mods;
        if (DerivedObject* d = GetDerivedObject(n)) {
            // The last index comes out first: with three modifiers the list holds indices 2, 1, 0.
            for (int i = d->NumModifiers() - 1; i >= 0; --i) mods.push_back(d->GetModifier(i));
        }
        return mods;
    }

    void WriteNode(Node* n) {
        const std::string where = NodeText(n->GetHandle(), n->GetName());
        Object* o = BaseOf(n);
        w_.BeginChunk(kNodeChunk);
        // The node record holds its handle, its parent's handle (0 at top level) and its object
        // index, or kNoIndex when it has no object.
        Check(w_.WriteU32(n->GetHandle()), where);
        Check(w_.WriteU32(handles_.at(n->GetParentNode())), where);
        Check(w_.WriteU32(o ? static_cast<std::uint32_t>(objectIndex_.at(o)) : kNoIndex), where);
        // A name the writer cannot store fails with the writer's reason.
        if (w_.WriteString(n->GetName()) != IO_OK) Fail(where, "the name cannot be stored: " + w_.Error());
        const Matrix3& tm = n->LocalTM();
        // Four rows of three floats each, checked one row at a time so the message names the row
        // and the column.
        for (int r = 0; r < 4; ++r) {
            WriteFinitePoint(tm[r], where, [r](int k) {
                return "local transform row " + std::to_string(r) + " column " + std::to_string(k);
            });
        }
        WriteFinitePoint(n->GetObjOffsetPos(), where,
                         [](int k) { return "object offset position " + Axis(k); });
        WriteFinitePoint(n->GetObjOffsetScale(), where,
                         [](int k) { return "object offset scale " + Axis(k); });
        Check(w_.WriteU32(n->GetWireColor()), where);
        // Of the node's display states only hidden and frozen are kept, as bits.
        const std::uint32_t flags = (n->IsHidden() ? kNodeHidden : 0u) | (n->IsFrozen() ? kNodeFrozen : 0u);
        Check(w_.WriteU32(flags), where);
        w_.EndChunk();
        // Keys, vertex colour display, stack and local data follow as sibling chunks after the
        // node chunk, each written only when present.
        WriteKeys(n->TransformKeys(), where);
        WriteVertexColourDisplay(n, where);
        const std::vector<Modifier*> mods = StackOf(n);
        // A node without modifiers writes neither a stack chunk nor any local data.
        if (mods.empty()) return;
        w_.BeginChunk(kStackChunk);
        Check(w_.WriteU32(static_cast<std::uint32_t>(mods.size())), where);
        for (Modifier* m : mods) {
            // Per modifier: its index in objects_, then 0 when enabled or kModifierDisabled.
            Check(w_.WriteU32(static_cast<std::uint32_t>(objectIndex_.at(m))), where);
            Check(w_.WriteU32(m->IsEnabled() ? 0u : kModifierDisabled), where);
        }
        w_.EndChunk();
        WriteLocalData(n, mods, where);
    }

    // Only a node that differs from the default gets the chunk, so that files without vertex colours stay
    // as they were.
    void WriteVertexColourDisplay(Node* n, const std::string& where) {
        const std::uint32_t flags = (n->GetCVertMode() ? kVertexColoursShown : 0u) |
                                    (n->GetShadeCVerts() ? kVertexColoursShaded : 0u);
        const int type = n->GetVertexColorType();
        // Nothing shown, nothing shaded and the nvct_color type is the default, so such a node
        // writes no chunk.
        if (flags == 0 && type == nvct_color) return;
        w_.BeginChunk(kNodeVertexColourChunk);
        Check(w_.WriteU32(flags), where);
        Check(w_.WriteI32(type), where);
        w_.EndChunk();
    }

    // One chunk per stack entry whose context holds local data, in the entries' order.
    void WriteLocalData(Node* n, const std::vector<Modifier*>& mods, const std::string& where) {
        DerivedObject* d = GetDerivedObject(n);
        const int count = static_cast<int>(mods.size());
        for (int k = 0; k < count; ++k) {
            // k counts bottom-up like mods while the derived object's contexts count the other
            // way: with three modifiers, k = 0 reads context 2.
            const ModContext* mc = d->GetModContext(count - 1 - k);
            // Entries are skipped here, so the index stored just below tells which stack entry
            // each chunk belongs to.
            if (!mc || !mc->localData) continue;
            const std::string ewhere = where + " modifier " + std::to_string(k) + " local data";
            w_.BeginChunk(kLocalDataChunk);
            w_.BeginChunk(kLocalDataEntryChunk);
            Check(w_.WriteU32(static_cast<std::uint32_t>(k)), ewhere);
            w_.EndChunk();
            // The depth is noted so that a modifier which leaves its own chunks open is caught
            // before EndChunk closes the wrong chunk.
            const int depth = w_.CurChunkDepth();
            IOResult r = IO_OK;
            // Only SDK exceptions and std::logic_error become scene messages; any other exception
            // passes through unchanged.
            try {
                r = mods[static_cast<std::size_t>(k)]->SaveLocalData(&w_, mc->localData);
            } catch (const MaxSDK::Util::Exception& e) {
                Fail(ewhere, "its SaveLocalData failed: " + SdkText(e));
            } catch (const std::logic_error& e) {
                Fail(ewhere, std::string("its SaveLocalData failed: ") + e.what());
            }
            // The writer's state is checked before r, so its more specific error wins.
            if (w_.Failed()) Fail(ewhere, "its SaveLocalData failed: " + w_.Error());
            if (r != IO_OK) Fail(ewhere, "its SaveLocalData failed");
            if (w_.CurChunkDepth() != depth) Fail(ewhere, "its SaveLocalData left chunks open");
            w_.EndChunk();
        }
    }

    // The node keeps its keys checked (finite, ascending), as loading wants them.
    void WriteKeys(const std::vector<TransformKey>& keys, const std::string& where) {
        // No keys, no chunk. Each key is its time, then position, rotation and scale as three
        // floats each, written unchecked since the node already holds them checked.
        if (keys.empty()) return;
        w_.BeginChunk(kNodeKeysChunk);
        Check(w_.WriteU32(static_cast<std::uint32_t>(keys.size())), where);
        for (const TransformKey& k : keys) {
            Check(w_.WriteI32(k.time), where);
            WritePoint(k.parts.position, where);
            WritePoint(k.parts.rotation, where);
            WritePoint(k.parts.scale, where);
        }
        w_.EndChunk();
    }

    void WriteObject(std::size_t index) {
        ReferenceTarget* o = objects_[index];
        const SClass_ID sclass = o->SuperClassID();
        const Class_ID cid = o->ClassID();
        // For example "object 3 (class 0x... of super class 0x...)", built from the same index the
        // nodes wrote.
        const std::string where = "object " + std::to_string(index) + " (" + ClassText(sclass, cid) + ")";
        ClassDesc* cd = TheClassDirectory().Find(sclass, cid);
        // An object whose class is missing from the directory could not be recreated, so saving
        // refuses it.
        if (!cd) Fail(where, "the class is not in the class directory, so the file could not be loaded back");
        // cd2 may be null; that matters only once the object has a parameter block.
        auto* cd2 = dynamic_cast<ClassDesc2*>(cd);

        w_.BeginChunk(kObjectChunk);
        w_.BeginChunk(kClassChunk);
        Check(w_.WriteU32(sclass), where);
        Check(w_.WriteU32(cid.PartA()), where);
        Check(w_.WriteU32(cid.PartB()), where);
        w_.EndChunk();

        // A block chunk carries only its id, so two blocks with one id could not be told apart.
        std::unordered_set<BlockID> blockIds;
        for (int b = 0; b < o->NumParamBlocks(); ++b) {
            IParamBlock2* pb = o->GetParamBlock(b);
            if (!pb) continue;
            const BlockID id = pb->ID();
            const std::string bwhere = where + " block " + std::to_string(id);
            if (!blockIds.insert(id).second) Fail(bwhere, "two blocks of the object have this id");
            ParamBlockDesc2* desc = pb->GetDesc();
            // The block must use the very descriptor the class registers under that id; a class
            // without ClassDesc2 cannot satisfy this, so any block of it fails.
            if (!cd2 || !desc || cd2->GetParamBlockDescByID(id) != desc)
                Fail(bwhere, "the class does not describe this block, so it could not be loaded back");
            w_.BeginChunk(kBlockChunk);
            w_.BeginChunk(kBlockIdChunk);
            Check(w_.WriteU16(static_cast<std::uint16_t>(id)), bwhere);
            w_.EndChunk();
            // The block is the descriptor's: its parameters are the declaration's, in order.
            for (const ParamDef& def : desc->paramdefs) {
                if (def.flags & P_TRANSIENT) continue;
                WriteParam(pb, def, bwhere + " parameter " + std::to_string(def.ID));
            }
            w_.EndChunk();
        }

        // A triangle mesh object writes its mesh between its blocks and its own data.
        if (auto* tri = dynamic_cast<TriObject*>(o)) WriteMesh(tri->mesh, where);

        // The object's own Save writes inside its data chunk, and the two EndChunks close that
        // chunk and then the object chunk.
        w_.BeginChunk(kObjectDataChunk);
        const int depth = w_.CurChunkDepth();
        IOResult r = IO_OK;
        try {
            r = o->Save(&w_);
        } catch (const MaxSDK::Util::Exception& e) {
            Fail(where, "its Save failed: " + SdkText(e));
        } catch (const std::logic_error& e) {
            Fail(where, std::string("its Save failed: ") + e.what());
        }
        if (w_.Failed()) Fail(where, "its Save failed: " + w_.Error());
        if (r != IO_OK) Fail(where, "its Save failed");
        if (w_.CurChunkDepth() != depth) Fail(where, "its Save left chunks open");
        w_.EndChunk();
        w_.EndChunk();
    }

    void WriteParam(IParamBlock2* pb, const ParamDef& def, const std::string& where) {
        const ParamID id = def.ID;
        ParamValue v;
        try {
            // An SDK exception while reading the stored value ends the save with its text.
            v = GetStoredValue(pb, id);
        } catch (const MaxSDK::Util::Exception& e) {
            Fail(where, SdkText(e));
        }
        w_.BeginChunk(kParamChunk);
        // Layout: parameter id, value type, entry count and entries, then key count and keys, each
        // key a time followed by a value.
        Check(w_.WriteU16(static_cast<std::uint16_t>(id)), where);
        Check(w_.WriteI32(v.type), where);
        Check(w_.WriteU32(static_cast<std::uint32_t>(v.entries.size())), where);
        for (std::size_t k = 0; k < v.entries.size(); ++k) WriteScalar(v.entries[k], def, where, "entry", k);
        Check(w_.WriteU32(static_cast<std::uint32_t>(v.keys.size())), where);
        for (std::size_t k = 0; k < v.keys.size(); ++k) {
            Check(w_.WriteI32(v.keys[k].time), where);
            WriteScalar(v.keys[k].value, def, where, "key", k);
        }
        w_.EndChunk();
    }

    void WriteTag(ValueTag tag, const std::string& where) {
        Check(w_.WriteU8(static_cast<std::uint8_t>(tag)), where);
    }

    // `param` names the parameter; the entry or key is named only in a message. Values outside the
    // declared range are written as they are: loading clamps them.
    void WriteScalar(const ParamScalar& s, const ParamDef& def, const std::string& param, const char* what,
                     std::size_t k) {
        const auto fail = [&](const std::string& problem) {
            Fail(param + " " + what + " " + std::to_string(k), problem);
        };
        // The copy is discarded and only the verdict counts: a boolean of 2 fails, and an int
        // radio index fails only if still outside the buttons after clamping.
        ParamScalar clamped = s;
        if (const std::string problem = CheckAndClamp(def, clamped); !problem.empty())
            fail(problem + ", so the file could not be loaded back");
        // Each value is a one-byte tag followed by its payload: a float, an int, three floats, or
        // a 32-bit node handle or index.
        if (const float* f = std::get_if<float>(&s)) {
            WriteTag(ValueTag::kFloat, param);
            Check(w_.WriteFloat(*f), param);
        } else if (const int* i = std::get_if<int>(&s)) {
            WriteTag(ValueTag::kInt, param);
            Check(w_.WriteI32(*i), param);
        } else if (const Point3* p = std::get_if<Point3>(&s)) {
            WriteTag(ValueTag::kPoint3, param);
            WritePoint(*p, param);
        } else if (INode* const* n = std::get_if<INode*>(&s)) {
            // A null node is written as kNoIndex; any other must be in handles_, where the root
            // counts with handle 0.
            std::uint32_t h = kNoIndex;
            if (*n) {
                const auto it = handles_.find(*n);
                if (it == handles_.end()) fail("refers to a node that is not in the scene");
                h = it->second;
            }
            WriteTag(ValueTag::kNode, param);
            Check(w_.WriteU32(h), param);
        } else if (Texmap* const* t = std::get_if<Texmap*>(&s)) {
            // Only an empty texture map can be written, as the tag and kNoIndex.
            if (*t) fail("holds a texture map: texture maps are not supported yet (only none can be saved)");
            WriteTag(ValueTag::kTexmap, param);
            Check(w_.WriteU32(kNoIndex), param);
        } else {
            // std::get picks the last alternative here; only a null reference target passes,
            // written as kNoIndex.
            if (std::get<ReferenceTarget*>(s))
                fail(
                    "holds a reference target: reference targets are not supported yet (only none can be "
                    "saved)");
            WriteTag(ValueTag::kRefTarg, param);
            Check(w_.WriteU32(kNoIndex), param);
        }
    }

    void WriteMesh(const Mesh& m, const std::string& where) {
        const int nv = m.getNumVerts();
        const int nf = m.getNumFaces();
        // All face indices are checked before the mesh chunk opens, so a bad face fails before any
        // mesh bytes are written.
        for (int f = 0; f < nf; ++f) {
            for (int k = 0; k < 3; ++k) {
                if (m.faces[f].v[k] >= static_cast<DWORD>(nv))
                    Fail(where, "mesh face " + std::to_string(f) + " uses vertex " +
                                    std::to_string(m.faces[f].v[k]) + ", the mesh has " + std::to_string(nv) +
                                    " vertices");
            }
        }
        // Vertex count and vertices, then face count and per face three vertex indices, smoothing
        // group and flags.
        w_.BeginChunk(kMeshChunk);
        Check(w_.WriteU32(static_cast<std::uint32_t>(nv)), where);
        for (int i = 0; i < nv; ++i)
            WriteFinitePoint(m.verts[i], where,
                             [i](int k) { return "mesh vertex " + std::to_string(i) + " " + Axis(k); });
        Check(w_.WriteU32(static_cast<std::uint32_t>(nf)), where);
        for (int f = 0; f < nf; ++f) {
            const Face& face = m.faces[f];
            for (int k = 0; k < 3; ++k) Check(w_.WriteU32(face.v[k]), where);
            Check(w_.WriteU32(face.smGroup), where);
            Check(w_.WriteU32(face.flags), where);
        }
        w_.EndChunk();
        // Each supported map channel gets its own chunk after the mesh chunk, tagged with its
        // channel number.
        for (int mp = 0; mp < m.getNumMaps(); ++mp) {
            if (m.mapSupport(mp)) WriteMap(m, mp, where);
        }
    }

    void WriteMap(const Mesh& m, int mp, const std::string& where) {
        const MeshMap& map = m.Map(mp);
        const std::string what = "map channel " + std::to_string(mp);
        // Each map face pairs with the mesh face at the same position, so the counts must match.
        if (map.fnum != m.getNumFaces())
            Fail(where, what + " has " + std::to_string(map.fnum) + " faces, the mesh " +
                            std::to_string(m.getNumFaces()));
        for (int f = 0; f < map.fnum; ++f) {
            for (const DWORD v : map.tf[f].t) {
                // Map faces index the channel's own vertices, not the mesh's, so they are checked
                // against vnum.
                if (v >= static_cast<DWORD>(map.vnum))
                    Fail(where, what + " face " + std::to_string(f) + " uses vertex " + std::to_string(v) +
                                    ", the channel has " + std::to_string(map.vnum) + " vertices");
            }
        }
        w_.BeginChunk(kMeshMapChunk);
        Check(w_.WriteU32(static_cast<std::uint32_t>(mp)), where);
        Check(w_.WriteU32(static_cast<std::uint32_t>(map.vnum)), where);
        for (int i = 0; i < map.vnum; ++i)
            WriteFinitePoint(map.tv[i], where,
                             [&](int k) { return what + " vertex " + std::to_string(i) + " " + Axis(k); });
        Check(w_.WriteU32(static_cast<std::uint32_t>(map.fnum)), where);
        for (int f = 0; f < map.fnum; ++f) {
            for (const DWORD v : map.tf[f].t) Check(w_.WriteU32(v), where);
        }
        w_.EndChunk();
    }

    std::string name_;
    ChunkWriter w_;
    // The root maps to 0; every other node maps to its own handle.
    std::unordered_map<INode*, ULONG> handles_;  // every node of the scene, the root included
    std::vector<ReferenceTarget*> objects_;      // objects and modifiers
    // Maps each kept object or modifier back to its position in objects_.
    std::unordered_map<ReferenceTarget*, std::size_t> objectIndex_;
};

}  // namespace

std::vector<std::uint8_t> SaveSceneBytes() {
    // A scene kept in memory is named "(in memory)" in messages.
    return Saver(kMemoryName).Run();
}

void SaveScene(const std::filesystem::path& path) {
    // The whole image is built before the file is touched, so a failing Run never reaches
    // WriteFileBytes.
    const std::vector<std::uint8_t> bytes = Saver(PathName(path)).Run();
    try {
        WriteFileBytes(path, bytes);
    } catch (const std::runtime_error& e) {
        // A write error is turned into SceneFileError with the writer's text.
        throw SceneFileError(std::string("cannot save the scene: ") + e.what());
    }
}

}  // namespace standin
