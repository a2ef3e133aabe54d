// Saving and loading the whole scene, on the chunk layer of chunks.h.
//
// Content. Every node but the root, parents before children and siblings in order (TheScene().Nodes()):
// its handle, parent, name, transform relative to its parent (and its transform keys, when it has any),
// object offset, wire colour, hidden and frozen state, vertex-colour display (when not the default), the
// index of its object (the base object, below any modifiers) and its modifier stack.
// Every object and modifier that nodes use is saved once, in the order nodes first use them, so instances
// shared by several nodes stay shared: its super class and class id, its parameter blocks, a TriObject's
// mesh with its supported map channels, and its own chunks (ReferenceMaker::Save). A block holds, per
// parameter, its id, type, entries and keys; node references are saved as node handles. Of a modifier
// context only its local data is saved, per node and stack entry, so a modifier shared by several nodes keeps
// one local data per node; nodes that share one modifier stack load as separate stacks on the shared object
// and modifiers, which evaluate alike.
//
// Layout (chunk ids; C: a container of chunks, D: data; integers little-endian, strings as the chunk
// layer stores them, kNoIndex for "none"):
//   kSceneChunk C, the body's only chunk
//     kNodesChunk C
//       kNodeChunk D, per node: handle u32, parent handle u32 (0: the root), object index u32, name,
//                 local transform 4 rows of 3 f32, object offset position 3 f32, offset scale 3 f32,
//                 wire colour u32, flags u32 (kNodeHidden, kNodeFrozen)
//       kNodeKeysChunk D, right after the node chunk of a keyed node: count u32 (at least 1), then per
//                  key in strictly ascending time: time i32, position 3 f32, rotation 3 f32 (radians),
//                  scale 3 f32 (transform_keys.h)
//       kNodeVertexColourChunk D, after the node's keys, for a node whose vertex-colour display is not the
//                  default (off, nvct_color, unshaded): flags u32 (kVertexColoursShown,
//                  kVertexColoursShaded), vertex colour type i32 (any value: it is kept as set). Older files
//                  hold none, and their nodes load with the default.
//       kStackChunk D, after the node's chunks, for a node with modifiers: count u32, then per modifier
//                  from the bottom of the stack up: object index u32, flags u32 (kModifierDisabled)
//       kLocalDataChunk C, after the stack chunk, per stack entry whose modifier context holds local data
//                  (none for the others; older files hold none, and their contexts get no local data)
//         kLocalDataEntryChunk D, first: the stack entry u32 (0: the bottom of the stack)
//         the modifier's chunks (Modifier::SaveLocalData), read back by its LoadLocalData
//     kObjectsChunk C
//       kObjectChunk C, per object or modifier
//         kClassChunk D, first: super class id u32, class id part A u32, part B u32
//         kBlockChunk C, per block
//           kBlockIdChunk D, first: block id i16
//           kParamChunk D, per parameter: id i16, type i32, entry count u32, entries, key count u32,
//                      keys (time i32, entry); an entry is its alternative (ValueTag, u8) and value:
//                      float f32 | int i32 | point 3 f32 | node handle u32 | texture map u32 |
//                      reference target u32 (the last two only kNoIndex so far)
//         kMeshChunk D, TriObjects only: vertex count u32, vertices (3 f32), face count u32,
//                   faces (3 vertex indices u32, smoothing groups u32, flags u32 with the material id)
//         kMeshMapChunk D, after the mesh chunk, per supported map channel in ascending order: channel
//                   u32, vertex count u32, vertices (3 f32), face count u32 (the mesh's), map faces
//                   (3 vertex indices u32). Files of meshes without channels hold none, as before.
//         kObjectDataChunk, last: the object's own chunks
//
// Loading is all-or-nothing. The whole file is parsed and checked first (every count against what
// remains, classes known to TheClassDirectory(), node handles defined once and referenced only when
// defined, no parent cycle, no reference loop, entries used only as objects or only as modifiers, values
// of the alternative their type takes, keys in ascending time, map faces naming vertices of their
// channel, local data for a stack entry the node has, once per entry), then the objects are made
// (ClassDesc::Create(TRUE)), given their values, meshes and own chunks, the modifiers read their contexts'
// local data (LoadLocalData, which must return IO_OK), and only then is the open scene replaced and the
// stacks built, each context with its local data. Any failure
// before that point deletes what was made and leaves the open scene as it was. A stored parameter whose id
// the class's block descriptor does not know, or whose type differs, is skipped (a file of another version of
// the class); a block the class does not describe is skipped; a parameter missing from the file keeps its
// default. The scene's API gives new nodes new handles, so loaded nodes get handles 1, 2, ... in file order;
// node references are remapped to them. A successful load starts a fresh undo history.
//
// Values (scene_values.h) are taken as the user interface and scene descriptions would take them. Each
// float or int entry and key of a parameter whose declaration gives a range is clamped to that range
// (ClampToDeclaredRange, as SetValueFromUI clamps), without a message. Refused as damage: a float that is
// not finite (NaN, +-infinity) in a parameter (point components included), a node's transform or object
// offset, or a mesh vertex; a boolean other than 0 or 1, and an index outside its parameter's radio
// buttons once clamped, which no control or description can give; a key value or map vertex that is not
// finite. Points are not clamped (the user
// interface does not clamp them either); finite values, however large, are kept.
//
// Errors throw SceneFileError naming the file, the entry (node, object, block, parameter, chunk and byte
// offset where the chunk layer tells it) and the problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "sdk/scenefile.h"

namespace standin {

class SceneFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace scenefile {
inline constexpr USHORT kSceneChunk = 0x5300;
inline constexpr USHORT kNodesChunk = 0x5310;
inline constexpr USHORT kNodeChunk = 0x5311;
inline constexpr USHORT kStackChunk = 0x5312;
inline constexpr USHORT kNodeKeysChunk = 0x5313;
inline constexpr USHORT kLocalDataChunk = 0x5314;
inline constexpr USHORT kLocalDataEntryChunk = 0x5315;
inline constexpr USHORT kNodeVertexColourChunk = 0x5316;
inline constexpr USHORT kObjectsChunk = 0x5320;
inline constexpr USHORT kObjectChunk = 0x5321;
inline constexpr USHORT kClassChunk = 0x5322;
inline constexpr USHORT kBlockChunk = 0x5330;
inline constexpr USHORT kBlockIdChunk = 0x5331;
inline constexpr USHORT kParamChunk = 0x5332;
inline constexpr USHORT kMeshChunk = 0x5340;
inline constexpr USHORT kMeshMapChunk = 0x5341;
inline constexpr USHORT kObjectDataChunk = 0x5350;

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
inline constexpr std::uint32_t kNodeHidden = 1u << 0;
inline constexpr std::uint32_t kNodeFrozen = 1u << 1;
inline constexpr std::uint32_t kVertexColoursShown = 1u << 0;
inline constexpr std::uint32_t kVertexColoursShaded = 1u << 1;
inline constexpr std::uint32_t kModifierDisabled = 1u << 0;

enum class ValueTag : std::uint8_t {
    kFloat = 0,
    kInt = 1,
    kPoint3 = 2,
    kNode = 3,
    kTexmap = 4,
    kRefTarg = 5
};

// Deeper hierarchies are refused (on save too): the scene walks its tree recursively.
inline constexpr int kMaxNodeDepth = 1000;
}  // namespace scenefile

// Writes the scene to `path` (through a temporary file, so the target is either the old or the new file).
// Throws SceneFileError for what cannot be saved so that it reads back: a texture map or other reference
// target in a parameter (not supported yet), a node reference outside the scene, a value loading would
// refuse (above; values outside their range are written as they are), a class missing from the class
// directory, a block its class does not describe, a face using a vertex the mesh lacks, a supported map
// channel whose face count differs from the mesh's or whose map face names a vertex it lacks, a hierarchy
// deeper than kMaxNodeDepth, an object's Save or a modifier's SaveLocalData failing, or a file the disk
// refuses.
void SaveScene(const std::filesystem::path& path);
std::vector<std::uint8_t> SaveSceneBytes();

// Replaces the open scene by the file's (see above); on any error the open scene stays as it was. Any
// bytes may be given: what is not a valid scene file throws SceneFileError.
void LoadScene(const std::filesystem::path& path);
void LoadSceneBytes(std::vector<std::uint8_t> bytes);

}  // namespace standin
