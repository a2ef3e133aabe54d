// The scene file's chunk layer: ISave and ILoad over byte buffers, and file helpers.
//
// Byte layout (every integer little-endian):
//   file    := header body
//   header  := magic "RFSCENE\0" (8 bytes), format version u32 (kSceneFormatVersion),
//              body length u64, CRC-32 of the body u32                               (24 bytes)
//   body    := chunk*
//   chunk   := id u16, flags u16, payload length u64, payload                        (12 + length bytes)
//   flags   := bit 0 set: the payload is a sequence of chunks (a container); clear: the payload is data.
//              Other bits are reserved and must be 0.
//   string  := byte count u32, the bytes (no terminator). Wide strings are stored as UTF-8 of their code
//              points (MCHAR is 32 bits here, 16 on the host's own platform, so the file fixes the
//              encoding); C strings as their bytes.
// The body length and checksum let a reader refuse a truncated or damaged file before looking inside;
// every length is still checked against what remains of its parent, since a hostile file can carry a
// valid checksum. Limits: kMaxChunkDepth levels of nesting, kMaxStringBytes per string, kMaxSceneBytes
// per file. Error messages name what is wrong and the byte offset from the start of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/scenefile.h"

namespace standin {

inline constexpr char kSceneMagic[8] = {'R', 'F', 'S', 'C', 'E', 'N', 'E', '\0'};
inline constexpr std::uint32_t kSceneFormatVersion = 1;
inline constexpr std::size_t kSceneHeaderBytes = 24;
inline constexpr std::size_t kChunkHeaderBytes = 12;
inline constexpr int kMaxChunkDepth = 64;
inline constexpr std::uint32_t kMaxStringBytes = 64u << 20;
inline constexpr std::uint64_t kMaxSceneBytes = std::uint64_t{1} << 30;
inline constexpr USHORT kContainerFlag = 1;

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

// Writes a scene file into memory. Misuse throws std::logic_error (see ISave). A write that cannot be
// stored (invalid text, the file growing past kMaxSceneBytes) returns IO_ERROR and fails the writer:
// Bytes() then throws, so a plug-in that ignores the result cannot produce a file missing data.
class ChunkWriter final : public ISave {
  public:
    ChunkWriter() = default;

    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    // A null pointer is written as an empty string.
    IOResult WriteWString(const MCHAR* str) override;
    IOResult WriteCString(const char* str) override;

    // Values for the scene writer, into the open data chunk.
    IOResult WriteU8(std::uint8_t v);
    IOResult WriteU16(std::uint16_t v);
    IOResult WriteU32(std::uint32_t v);
    IOResult WriteI32(std::int32_t v);
    IOResult WriteU64(std::uint64_t v);
    IOResult WriteFloat(float v);  // bit pattern kept, NaN payloads included
    IOResult WriteDouble(double v);
    IOResult WriteString(std::wstring_view str);

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    // The complete file: header and body. Throws std::logic_error while chunks are open and
    // std::runtime_error (with the failure) when a write failed.
    std::vector<std::uint8_t> Bytes() const;

  private:
    struct Open {
        USHORT id;
        std::size_t header;  // offset of the chunk header in body_
        bool hasData;
        bool hasChildren;
    };
    Open& DataChunk(const char* call);
    IOResult Append(const void* data, std::size_t n, const char* call);
    template <class U>
    IOResult AppendLE(U v, const char* call);
    IOResult Fail(std::string message);

    std::vector<std::uint8_t> body_;
    std::vector<Open> open_;
    std::string error_;
};

// Reads a scene file from memory. The constructor checks the header, the checksum and the whole chunk
// structure; a file that fails leaves the reader failed from the start. See ILoad for how errors stick.
class ChunkReader final : public ILoad {
  public:
    explicit ChunkReader(std::vector<std::uint8_t> bytes);

    IOResult OpenChunk() override;
    USHORT CurChunkID() override;
    ULONGLONG CurChunkLength() override;
    IOResult CloseChunk() override;
    int CurChunkDepth() override { return static_cast<int>(frames_.size()) - 1; }
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    IOResult ReadWStringChunk(MCHAR*& buf) override;
    IOResult ReadWStringChunk(MSTR& str) override;
    IOResult ReadCStringChunk(char*& buf) override;

    // Values for the scene reader, from the open data chunk.
    IOResult ReadU8(std::uint8_t& v);
    IOResult ReadU16(std::uint16_t& v);
    IOResult ReadU32(std::uint32_t& v);
    IOResult ReadI32(std::int32_t& v);
    IOResult ReadU64(std::uint64_t& v);
    IOResult ReadFloat(float& v);
    IOResult ReadDouble(double& v);
    IOResult ReadString(std::wstring& str);
    // Reads a u32 item count and checks that count items of at least bytesPerItem bytes each fit in
    // what remains of the chunk, so the caller can size its storage from the count safely.
    IOResult ReadCount(std::uint32_t& count, std::uint64_t bytesPerItem);

    // Whether the open chunk holds sub-chunks; false outside any chunk.
    bool CurChunkIsContainer() const;
    // Bytes of the open chunk not yet read (data) or not yet opened (container).
    std::uint64_t CurChunkRemaining() const;
    // Offset from the start of the file where the next read or OpenChunk starts.
    std::uint64_t Offset() const { return frames_.back().cursor; }

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

  private:
    struct Frame {
        USHORT id;
        bool container;
        std::uint64_t header;  // offset of the chunk header; 0 for the file itself
        std::uint64_t begin;   // payload
        std::uint64_t end;
        std::uint64_t cursor;
    };
    struct ChunkHeader {
        USHORT id;
        USHORT flags;
        std::uint64_t length;
    };
    bool CheckHeader();
    bool CheckStructure();
    // Parses the chunk header at `at` within a parent ending at `end`; fails the reader on a bad one.
    bool ParseChunkHeader(std::uint64_t at, const Frame& parent, int depth, ChunkHeader& out);
    Frame* DataFrame(const char* call, std::uint64_t nbytes);
    IOResult ReadRaw(void* out, std::uint64_t n, const char* call);
    template <class U>
    IOResult ReadLE(U& v, const char* call);
    IOResult ReadStringBytes(std::string& out, std::uint64_t& at, const char* call);
    IOResult Fail(std::string message);
    std::string Where(const Frame& f) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Frame> frames_;
    std::wstring wideString_;
    std::string narrowString_;
    std::string error_;
};

// Whole-file helpers; failures throw std::runtime_error naming the path. Reading refuses what is not a
// regular file and files beyond kMaxSceneBytes. Writing goes to a temporary file beside the target,
// flushed to disk, then renamed over it, so the target is either the old or the complete new file.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace standin
