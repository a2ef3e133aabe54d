/*
 * Writes a scene as a tree of little-endian chunks behind a fixed file header, and reads it back.
 * The header holds the magic, a format version, the body length and a checksum of the body.
 * ChunkWriter builds the body in memory with a stack of open chunks: each header is reserved at
 * BeginChunk and completed at EndChunk, and Bytes() prepends the file header. ChunkReader takes
 * the whole file, checks the header and walks every chunk once in its constructor; OpenChunk,
 * CloseChunk and the reads then move through a stack of frames, each with its own cursor. Both
 * classes keep the first error message, and the writer throws logic_error when chunks are nested
 * or mixed wrongly. ReadFileBytes and WriteFileBytes move the bytes to and from disk, writing to a
 * temporary file that is renamed over the target.
 */
#include "runtime/scenefile/chunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/text.h"

namespace standin {

namespace {

// Each table entry is the byte value put through eight shift-right steps, with the constant XORed
// in whenever the bit shifted out is 1; this lets Crc32 handle a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Hex(std::uint64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

std::string ChunkName(USHORT id) {
    return "chunk " + Hex(id, 4);
}

template <class U>
void PutLE(std::uint8_t* out, U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class U>
U GetLE(const std::uint8_t* in) {
    U v = 0;
    // Byte i becomes bits 8i to 8i+7, so the first byte is the least significant, whatever the
    // host byte order.
    for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | static_cast<U>(in[i]) << (8 * i));
    return v;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    // Each byte is folded into the low 8 bits of the running value to pick a table entry; the
    // value starts at all ones and is inverted at the end.
    for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- ChunkWriter -----------------------------------------------------------------------------------

IOResult ChunkWriter::Fail(std::string message) {
    // Only the first message is kept, so the earliest cause is reported even when later calls fail
    // as a result.
    if (error_.empty()) error_ = std::move(message);
    return IO_ERROR;
}

void ChunkWriter::BeginChunk(USHORT id) {
    // Writer levels count from 1 for a top-level chunk. The check runs before the push, so at most
    // kMaxChunkDepth levels are open, which matches the limit ParseChunkHeader enforces on read.
    if (open_.size() >= static_cast<std::size_t>(kMaxChunkDepth))
        throw std::logic_error("ISave::BeginChunk: " + ChunkName(id) + " would be nested deeper than " +
                               std::to_string(kMaxChunkDepth) + " levels");
    if (!open_.empty()) {
        Open& parent = open_.back();
        if (parent.hasData)
            throw std::logic_error("ISave::BeginChunk: " + ChunkName(parent.id) +
                                   " already holds data; a chunk holds either data or sub-chunks");
        parent.hasChildren = true;
    }
    if (kSceneHeaderBytes + body_.size() + kChunkHeaderBytes > kMaxSceneBytes)
        Fail("ISave::BeginChunk: the scene would grow past the limit of " + std::to_string(kMaxSceneBytes) +
             " bytes");
    // The Open record holds the id, the body offset of the header, and whether data or sub-chunks
    // have been added; the header bytes are zeroed here and only the id is filled in.
    open_.push_back({id, body_.size(), false, false});
    body_.resize(body_.size() + kChunkHeaderBytes, 0);
    PutLE<std::uint16_t>(&body_[open_.back().header], id);
}

void ChunkWriter::EndChunk() {
    if (open_.empty()) throw std::logic_error("ISave::EndChunk: no chunk is open");
    const Open o = open_.back();
    open_.pop_back();
    std::uint8_t* h = &body_[o.header];
    // Flags and payload length are known only once the chunk is closed. Example: a chunk whose
    // header starts at offset 0 and that holds 8 data bytes has length (0 + header + 8) - 0 -
    // header = 8.
    PutLE<std::uint16_t>(h + 2, o.hasChildren ? kContainerFlag : USHORT{0});
    PutLE<std::uint64_t>(h + 4, body_.size() - o.header - kChunkHeaderBytes);
}

ChunkWriter::Open& ChunkWriter::DataChunk(const char* call) {
    if (open_.empty()) throw std::logic_error(std::string(call) + ": no chunk is open");
    Open& o = open_.back();
    // DataChunk only checks the chunk; hasData is set by Append, and only for a non-empty write.
    if (o.hasChildren)
        throw std::logic_error(std::string(call) + ": " + ChunkName(o.id) +
                               " already holds sub-chunks; a chunk holds either data or sub-chunks");
    return o;
}

IOResult ChunkWriter::Append(const void* data, std::size_t n, const char* call) {
    Open& o = DataChunk(call);
    // A null buffer is accepted when n is 0. Nesting errors throw before the failed state is
    // consulted.
    if (n > 0 && data == nullptr) throw std::logic_error(std::string(call) + ": null buffer");
    if (Failed()) return IO_ERROR;
    // The limit is tested by subtracting from it rather than by adding n to the size, so a very
    // large n cannot wrap the sum.
    if (n > kMaxSceneBytes - kSceneHeaderBytes - body_.size())
        return Fail(std::string(call) + ": the scene would grow past the limit of " +
                    std::to_string(kMaxSceneBytes) + " bytes");
    // A zero-length write succeeds without setting hasData, so a sub-chunk can still be begun in
    // this chunk afterwards.
    if (n == 0) return IO_OK;
    o.hasData = true;
    const auto* p = static_cast<const std::uint8_t*>(data);
    body_.insert(body_.end(), p, p + n);
    return IO_OK;
}

template <class U>
IOResult ChunkWriter::AppendLE(U v, const char* call) {
    std::uint8_t buf[sizeof(U)];
    PutLE(buf, v);
    return Append(buf, sizeof(U), call);
}

IOResult ChunkWriter::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    // nwrit is zeroed first so that a failed write reports zero bytes written.
    if (nwrit) *nwrit = 0;
    const IOResult r = Append(buf, nbytes, "ISave::Write");
    if (r == IO_OK && nwrit) *nwrit = nbytes;
    return r;
}

IOResult ChunkWriter::WriteString(std::wstring_view str) {
    constexpr const char* call = "ISave::WriteWString";
    // Called only for its nesting checks, which throw.
    DataChunk(call);
    if (Failed()) return IO_ERROR;
    // U+0000 is refused: a string is read back as a NUL-terminated MCHAR* too.
    std::string utf8;
    TextError error;
    if (!EncodeUtf8(str, utf8, error, Nul::kReject))
        return Fail(std::string(call) + ": the string holds " + error.why + " (" +
                    Hex(static_cast<std::uint32_t>(str[error.at]), 4) + " at index " +
                    std::to_string(error.at) + ")");
    if (utf8.size() > kMaxStringBytes)
        return Fail(std::string(call) + ": the string takes " + std::to_string(utf8.size()) +
                    " bytes; the limit is " + std::to_string(kMaxStringBytes));
    // The string is stored as a 32-bit byte count followed by the UTF-8 bytes, with no terminator.
    if (AppendLE(static_cast<std::uint32_t>(utf8.size()), call) != IO_OK) return IO_ERROR;
    return Append(utf8.data(), utf8.size(), call);
}

IOResult ChunkWriter::WriteWString(const MCHAR* str) {
    // A null pointer is written as the empty string, with a length of 0.
    return WriteString(str ? std::wstring_view(str) : std::wstring_view());
}

IOResult ChunkWriter::WriteCString(const char* str) {
    constexpr const char* call = "ISave::WriteCString";
    DataChunk(call);
    if (Failed()) return IO_ERROR;
    // The bytes are written as they are, with no encoding check; ReadCStringChunk later refuses
    // any zero byte inside.
    const std::size_t n = str ? std::strlen(str) : 0;
    if (n > kMaxStringBytes)
        return Fail(std::string(call) + ": the string takes " + std::to_string(n) + " bytes; the limit is " +
                    std::to_string(kMaxStringBytes));
    if (AppendLE(static_cast<std::uint32_t>(n), call) != IO_OK) return IO_ERROR;
    return Append(str, n, call);
}

IOResult ChunkWriter::WriteU8(std::uint8_t v) {
    return AppendLE(v, "WriteU8");
}
IOResult ChunkWriter::WriteU16(std::uint16_t v) {
    return AppendLE(v, "WriteU16");
}
IOResult ChunkWriter::WriteU32(std::uint32_t v) {
    return AppendLE(v, "WriteU32");
}
IOResult ChunkWriter::WriteI32(std::int32_t v) {
    // The cast keeps the two's-complement bits, so -1 is written as 0xFFFFFFFF.
    return AppendLE(static_cast<std::uint32_t>(v), "WriteI32");
}
IOResult ChunkWriter::WriteU64(std::uint64_t v) {
    return AppendLE(v, "WriteU64");
}
IOResult ChunkWriter::WriteFloat(float v) {
    // bit_cast writes the exact IEEE bits, NaN payloads included.
    return AppendLE(std::bit_cast<std::uint32_t>(v), "WriteFloat");
}
IOResult ChunkWriter::WriteDouble(double v) {
    return AppendLE(std::bit_cast<std::uint64_t>(v), "WriteDouble");
}

std::vector<std::uint8_t> ChunkWriter::Bytes() const {
    if (!open_.empty())
        throw std::logic_error("ChunkWriter::Bytes: " + std::to_string(open_.size()) +
                               " chunk(s) still open, innermost " + ChunkName(open_.back().id));
    // A failed writer yields no bytes at all; the first recorded message becomes the exception
    // text.
    if (Failed()) throw std::runtime_error(error_);
    std::vector<std::uint8_t> out(kSceneHeaderBytes + body_.size());
    std::memcpy(out.data(), kSceneMagic, sizeof kSceneMagic);
    // Layout: the magic at byte 0, the version at byte 8, the body length at byte 12 and the body
    // checksum at byte 20, followed by the body.
    PutLE<std::uint32_t>(&out[8], kSceneFormatVersion);
    PutLE<std::uint64_t>(&out[12], body_.size());
    PutLE<std::uint32_t>(&out[20], Crc32(body_));
    if (!body_.empty()) std::memcpy(&out[kSceneHeaderBytes], body_.data(), body_.size());
    return out;
}

// ---- ChunkReader -----------------------------------------------------------------------------------

ChunkReader::ChunkReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    const std::uint64_t size = bytes_.size();
    const std::uint64_t start = std::min<std::uint64_t>(size, kSceneHeaderBytes);
    // The root frame spans the whole body and has header 0, which Where uses to name the file.
    // start is clamped to the size so that a file shorter than the header still gets begin <= end.
    frames_.push_back({0, true, 0, start, size, start});
    // Errors are recorded, not thrown; once either check fails, every later call returns IO_ERROR.
    if (CheckHeader()) CheckStructure();
}

IOResult ChunkReader::Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return IO_ERROR;
}

std::string ChunkReader::Where(const Frame& f) const {
    if (f.header == 0) return "the file";
    return ChunkName(f.id) + " at byte " + std::to_string(f.header) + " (payload ends at byte " +
           std::to_string(f.end) + ")";
}

bool ChunkReader::CheckHeader() {
    const std::uint64_t size = bytes_.size();
    if (size > kMaxSceneBytes) {
        Fail("the file holds " + std::to_string(size) + " bytes, more than the limit of " +
             std::to_string(kMaxSceneBytes));
        return false;
    }
    if (size < kSceneHeaderBytes) {
        Fail("truncated header: the file holds " + std::to_string(size) + " bytes, a scene header takes " +
             std::to_string(kSceneHeaderBytes));
        return false;
    }
    // Checks run in this order: size limit, room for the header, magic, version, exact body
    // length, then the checksum. A declared length that is too short or too long is reported
    // separately.
    if (std::memcmp(bytes_.data(), kSceneMagic, sizeof kSceneMagic) != 0) {
        Fail("not a scene file: wrong magic at byte 0");
        return false;
    }
    const auto version = GetLE<std::uint32_t>(&bytes_[8]);
    if (version != kSceneFormatVersion) {
        Fail("unsupported format version " + std::to_string(version) +
             " at byte 8 (this host reads version " + std::to_string(kSceneFormatVersion) + ")");
        return false;
    }
    const auto declared = GetLE<std::uint64_t>(&bytes_[12]);
    const std::uint64_t present = size - kSceneHeaderBytes;
    if (declared > present) {
        Fail("truncated file: the header at byte 12 declares a body of " + std::to_string(declared) +
             " bytes, but only " + std::to_string(present) + " follow the header");
        return false;
    }
    if (declared < present) {
        Fail("trailing bytes: the header at byte 12 declares a body of " + std::to_string(declared) +
             " bytes, but " + std::to_string(present) + " follow the header");
        return false;
    }
    const auto recorded = GetLE<std::uint32_t>(&bytes_[20]);
    const std::uint32_t actual = Crc32(std::span<const std::uint8_t>(bytes_).subspan(kSceneHeaderBytes));
    if (recorded != actual) {
        Fail("damaged file: the body (bytes 24 to " + std::to_string(size) + ") has checksum " +
             Hex(actual, 8) + ", the header at byte 20 records " + Hex(recorded, 8));
        return false;
    }
    return true;
}

bool ChunkReader::ParseChunkHeader(std::uint64_t at, const Frame& parent, int depth, ChunkHeader& out) {
    // left is what remains of the parent's payload. It is tested against the header size before
    // the subtraction below, so that subtraction cannot wrap.
    const std::uint64_t left = parent.end - at;
    if (left < kChunkHeaderBytes) {
        Fail("truncated chunk header at byte " + std::to_string(at) + ": a header takes " +
             std::to_string(kChunkHeaderBytes) + " bytes, only " + std::to_string(left) + " remain in " +
             Where(parent));
        return false;
    }
    const std::uint8_t* p = &bytes_[at];
    out.id = GetLE<std::uint16_t>(p);
    out.flags = GetLE<std::uint16_t>(p + 2);
    out.length = GetLE<std::uint64_t>(p + 4);
    const std::string name = ChunkName(out.id) + " at byte " + std::to_string(at);
    // Only the container bit may be set; any other flag bit makes the file unreadable here.
    if (out.flags & ~kContainerFlag) {
        Fail(name + " has unknown flags " + Hex(out.flags, 4));
        return false;
    }
    if (out.length > left - kChunkHeaderBytes) {
        Fail(name + " declares a payload of " + std::to_string(out.length) + " bytes, but only " +
             std::to_string(left - kChunkHeaderBytes) + " remain in " + Where(parent));
        return false;
    }
    // depth is the size of the frame stack including the root, so a top-level chunk has depth 1.
    if (depth > kMaxChunkDepth) {
        Fail(name + " is nested " + std::to_string(depth) + " levels deep; the limit is " +
             std::to_string(kMaxChunkDepth));
        return false;
    }
    return true;
}

bool ChunkReader::CheckStructure() {
    // Walks every chunk once, with an explicit stack bounded by the depth limit.
    std::vector<Frame> stack{frames_.front()};
    while (!stack.empty()) {
        Frame& top = stack.back();
        // Because every child is checked to fit inside its parent, a container's cursor lands
        // exactly on its end.
        if (top.cursor == top.end) {
            stack.pop_back();
            continue;
        }
        ChunkHeader h;
        if (!ParseChunkHeader(top.cursor, top, static_cast<int>(stack.size()), h)) return false;
        const std::uint64_t begin = top.cursor + kChunkHeaderBytes;
        const Frame child{h.id, (h.flags & kContainerFlag) != 0, top.cursor, begin, begin + h.length, begin};
        // Data chunks are skipped whole. The parent's cursor is advanced before push_back, since a
        // reallocation would leave top dangling.
        top.cursor = child.end;
        if (child.container) stack.push_back(child);
    }
    return true;
}

IOResult ChunkReader::OpenChunk() {
    if (Failed()) return IO_ERROR;
    Frame& top = frames_.back();
    if (!top.container) {
        // A chunk written with no children and no data carries no container flag; it is reported
        // as having no sub-chunks rather than as an error.
        if (top.begin == top.end) return IO_END;
        return Fail("ILoad::OpenChunk in " + Where(top) + ": the chunk holds data, not sub-chunks");
    }
    if (top.cursor == top.end) return IO_END;
    ChunkHeader h;
    if (!ParseChunkHeader(top.cursor, top, static_cast<int>(frames_.size()), h)) return IO_ERROR;
    const std::uint64_t begin = top.cursor + kChunkHeaderBytes;
    const Frame child{h.id, (h.flags & kContainerFlag) != 0, top.cursor, begin, begin + h.length, begin};
    // The parent's cursor moves past the whole child now, so CloseChunk can drop unread bytes
    // without seeking. Each successful OpenChunk must be paired with a CloseChunk.
    top.cursor = child.end;
    frames_.push_back(child);
    return IO_OK;
}

USHORT ChunkReader::CurChunkID() {
    // With only the root frame open, the id and the length are reported as 0.
    return frames_.size() > 1 ? frames_.back().id : USHORT{0};
}

ULONGLONG ChunkReader::CurChunkLength() {
    return frames_.size() > 1 ? frames_.back().end - frames_.back().begin : 0;
}

bool ChunkReader::CurChunkIsContainer() const {
    return frames_.size() > 1 && frames_.back().container;
}

std::uint64_t ChunkReader::CurChunkRemaining() const {
    // At the root this is the rest of the body; inside a container it is the bytes of its unopened
    // sub-chunks.
    return frames_.back().end - frames_.back().cursor;
}

IOResult ChunkReader::CloseChunk() {
    if (Failed()) return IO_ERROR;
    if (frames_.size() == 1) return Fail("ILoad::CloseChunk: no chunk is open");
    frames_.pop_back();
    return IO_OK;
}

IOResult ChunkReader::ReadRaw(void* out, std::uint64_t n, const char* call) {
    if (Failed()) return IO_ERROR;
    if (frames_.size() == 1) return Fail(std::string(call) + ": no chunk is open");
    // A zero-byte read succeeds even inside a container.
    if (n == 0) return IO_OK;
    Frame& f = frames_.back();
    if (f.container)
        return Fail(std::string(call) + " in " + Where(f) + ": the chunk holds sub-chunks, not data");
    const std::uint64_t left = f.end - f.cursor;
    // A read that does not fit copies nothing and leaves the cursor where it was.
    if (n > left)
        return Fail(std::string(call) + " of " + std::to_string(n) + " bytes at byte " +
                    std::to_string(f.cursor) + " runs past the end of " + Where(f) + ": only " +
                    std::to_string(left) + " remain");
    std::memcpy(out, &bytes_[f.cursor], n);
    f.cursor += n;
    return IO_OK;
}

template <class U>
IOResult ChunkReader::ReadLE(U& v, const char* call) {
    std::uint8_t buf[sizeof(U)];
    if (ReadRaw(buf, sizeof(U), call) != IO_OK) return IO_ERROR;
    v = GetLE<U>(buf);
    return IO_OK;
}

IOResult ChunkReader::Read(void* buf, ULONG nbytes, ULONG* nread) {
    if (nread) *nread = 0;
    // The null check comes before ReadRaw so that memcpy never receives a null buffer; if a
    // failure is already recorded, that message is kept.
    if (buf == nullptr && nbytes > 0) {
        if (Failed()) return IO_ERROR;
        return Fail("ILoad::Read: null buffer");
    }
    if (ReadRaw(buf, nbytes, "ILoad::Read") != IO_OK) return IO_ERROR;
    if (nread) *nread = nbytes;
    return IO_OK;
}

IOResult ChunkReader::ReadStringBytes(std::string& out, std::uint64_t& at, const char* call) {
    // at is the offset of the 4-byte length prefix and is used in messages; a byte inside the
    // string is reported at at + 4 + index.
    at = frames_.back().cursor;
    std::uint32_t n = 0;
    if (ReadLE(n, call) != IO_OK) return IO_ERROR;
    const Frame& f = frames_.back();
    const std::string name = std::string(call) + ": the string at byte " + std::to_string(at);
    if (n > kMaxStringBytes)
        return Fail(name + " declares " + std::to_string(n) + " bytes; the limit is " +
                    std::to_string(kMaxStringBytes));
    // Compared against the bytes left after the prefix, so a huge count cannot read past the
    // chunk.
    if (n > f.end - f.cursor)
        return Fail(name + " declares " + std::to_string(n) + " bytes, but only " +
                    std::to_string(f.end - f.cursor) + " remain in " + Where(f));
    out.assign(reinterpret_cast<const char*>(&bytes_[f.cursor]), n);
    frames_.back().cursor += n;
    return IO_OK;
}

IOResult ChunkReader::ReadString(std::wstring& str) {
    constexpr const char* call = "ILoad::ReadWStringChunk";
    std::string utf8;
    std::uint64_t at = 0;
    if (ReadStringBytes(utf8, at, call) != IO_OK) return IO_ERROR;
    // U+0000 is refused, as when writing.
    std::wstring decoded;
    TextError error;
    if (!DecodeUtf8(utf8, decoded, error, Nul::kReject))
        return Fail(std::string(call) + ": the string at byte " + std::to_string(at) + " holds " + error.why +
                    " at byte " + std::to_string(at + 4 + error.at));
    // str is replaced only on success; on failure it keeps its previous contents.
    str = std::move(decoded);
    return IO_OK;
}

IOResult ChunkReader::ReadWStringChunk(MCHAR*& buf) {
    const IOResult r = ReadString(wideString_);
    if (r != IO_OK) wideString_.clear();
    // buf points into wideString_ and stays valid until the next call to this overload. On failure
    // it points to an empty, terminated string.
    buf = wideString_.data();
    return r;
}

IOResult ChunkReader::ReadWStringChunk(MSTR& str) {
    std::wstring s;
    if (ReadString(s) != IO_OK) return IO_ERROR;
    str = MSTR(std::move(s));
    return IO_OK;
}

IOResult ChunkReader::ReadCStringChunk(char*& buf) {
    constexpr const char* call = "ILoad::ReadCStringChunk";
    std::string s;
    std::uint64_t at = 0;
    IOResult r = ReadStringBytes(s, at, call);
    if (r == IO_OK) {
        // A char* result ends at its first zero byte, so a zero inside the string would silently
        // truncate it.
        if (const std::size_t zero = s.find('\0'); zero != std::string::npos)
            r = Fail(std::string(call) + ": the string at byte " + std::to_string(at) +
                     " holds a zero byte at byte " + std::to_string(at + 4 + zero));
    }
    if (r == IO_OK)
        narrowString_ = std::move(s);
    else
        narrowString_.clear();
    // The same lifetime as the wide overload: the pointer aims into narrowString_ and is empty on
    // failure.
    buf = narrowString_.data();
    return r;
}

IOResult ChunkReader::ReadU8(std::uint8_t& v) {
    return ReadLE(v, "ReadU8");
}
IOResult ChunkReader::ReadU16(std::uint16_t& v) {
    return ReadLE(v, "ReadU16");
}
IOResult ChunkReader::ReadU32(std::uint32_t& v) {
    return ReadLE(v, "ReadU32");
}
IOResult ChunkReader::ReadU64(std::uint64_t& v) {
    return ReadLE(v, "ReadU64");
}

IOResult ChunkReader::ReadI32(std::int32_t& v) {
    std::uint32_t u = 0;
    if (ReadLE(u, "ReadI32") != IO_OK) return IO_ERROR;
    v = static_cast<std::int32_t>(u);
    return IO_OK;
}

IOResult ChunkReader::ReadFloat(float& v) {
    std::uint32_t u = 0;
    if (ReadLE(u, "ReadFloat") != IO_OK) return IO_ERROR;
    v = std::bit_cast<float>(u);
    return IO_OK;
}

IOResult ChunkReader::ReadDouble(double& v) {
    std::uint64_t u = 0;
    if (ReadLE(u, "ReadDouble") != IO_OK) return IO_ERROR;
    v = std::bit_cast<double>(u);
    return IO_OK;
}

IOResult ChunkReader::ReadCount(std::uint32_t& count, std::uint64_t bytesPerItem) {
    const std::uint64_t at = frames_.back().cursor;
    std::uint32_t n = 0;
    if (ReadLE(n, "ReadCount") != IO_OK) return IO_ERROR;
    const Frame& f = frames_.back();
    const std::uint64_t left = f.end - f.cursor;
    // Division avoids overflow in n * bytesPerItem. Example: 10 bytes left and 4 per item allow at
    // most 2 items, so a count of 3 fails. A bytesPerItem of 0 skips the check.
    if (bytesPerItem > 0 && n > left / bytesPerItem)
        return Fail("ReadCount: the count " + std::to_string(n) + " at byte " + std::to_string(at) +
                    " needs at least " + std::to_string(bytesPerItem) + " bytes per item, but only " +
                    std::to_string(left) + " remain in " + Where(f));
    count = n;
    return IO_OK;
}

// ---- files -----------------------------------------------------------------------------------------

namespace {

[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& path, int err) {
    throw std::runtime_error(std::string(what) + " '" + path.string() +
                             "': " + std::generic_category().message(err));
}

// Closes the descriptor on scope exit unless release() has taken it back, which lets callers check
// close() themselves.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) ThrowFileError("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) ThrowFileError("cannot read", path, errno);
    // Directories, pipes and devices are refused; their st_size does not give the length of the
    // data.
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("cannot read '" + path.string() + "': not a regular file");
    const auto tooLarge = [&] {
        return std::runtime_error("cannot read '" + path.string() +
                                  "': the file is larger than the limit of " +
                                  std::to_string(kMaxSceneBytes) + " bytes");
    };
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSceneBytes) throw tooLarge();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // The file is read in 64 KiB blocks, and a read interrupted by a signal (EINTR) is retried.
    std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("cannot read", path, errno);
        }
        if (n == 0) break;
        // The file may grow while it is read; the limit holds regardless.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxSceneBytes) throw tooLarge();
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    static std::atomic<unsigned> counter{0};
    // The name combines the process id and a per-process counter, so concurrent writers in
    // different processes or threads get distinct temporary files.
    const std::filesystem::path temp =
        path.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // O_EXCL makes the open fail rather than reuse a file that already has this name.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) ThrowFileError("cannot write", path, errno);
    const auto fail = [&](int err) {
        ::close(fd.release());
        ::unlink(temp.c_str());
        ThrowFileError("cannot write", path, err);
    };
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from done until every byte is
    // written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the new name never refers to contents that are not
    // yet on disk.
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) {
        // errno is saved before unlink, which may overwrite it.
        const int err = errno;
        ::unlink(temp.c_str());
        ThrowFileError("cannot write", path, err);
    }
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one; on failure the temporary file is removed.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ThrowFileError("cannot write", path, err);
    }
}

}  // namespace standin
