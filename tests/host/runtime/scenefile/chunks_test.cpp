#include "runtime/scenefile/chunks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/scenefile.h"

namespace {

using standin::ChunkReader;
using standin::ChunkWriter;
using Bytes = std::vector<std::uint8_t>;

// ---- hand-made files -------------------------------------------------------------------------------

struct Builder {
    // The bytes appended so far.
    Bytes b;
    template <class U>
    Builder& le(U v) {
        for (std::size_t i = 0; i < sizeof(U); ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Builder& u16(std::uint16_t v) { return le(v); }
    Builder& u32(std::uint32_t v) { return le(v); }
    Builder& u64(std::uint64_t v) { return le(v); }
    // Each int is cut down to its low byte.
    Builder& raw(std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Builder& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // 2 + 2 + 8 = 12 bytes. The length counts only the payload, and for a container that includes
    // its children's headers.
    Builder& chunk(std::uint16_t id, std::uint16_t flags, std::uint64_t length) {
        return u16(id).u16(flags).u64(length);
    }
};

// Puts a valid header (magic, version, body length, checksum) in front of `body`.
Bytes Seal(const Bytes& body) {
    Builder h;
    // 8 magic bytes, then version (4), body length (8) and checksum (4): 24 bytes. The first chunk
    // therefore starts at byte 24 in the messages below, and the checksum sits at byte 20.
    h.b.assign(standin::kSceneMagic, standin::kSceneMagic + 8);
    h.u32(standin::kSceneFormatVersion).u64(body.size()).u32(standin::Crc32(body));
    h.b.insert(h.b.end(), body.begin(), body.end());
    return h.b;
}

// Re-seals a (possibly mutated) file so that the chunk parser, not the checksum, meets the damage.
Bytes Reseal(Bytes file) {
    // Too short to hold a header, so it is returned unchanged and the reader meets the truncation
    // itself.
    if (file.size() < standin::kSceneHeaderBytes) return file;
    return Seal(Bytes(file.begin() + standin::kSceneHeaderBytes, file.end()));
}

Bytes DataChunk(std::uint16_t id, const Bytes& payload) {
    Builder c;
    c.chunk(id, 0, payload.size());
    c.b.insert(c.b.end(), payload.begin(), payload.end());
    return c.b;
}

// Id 7 holding a string laid out as the reader expects: a 4-byte byte count, then the raw bytes
// with no terminator.
Bytes StringChunk(std::initializer_list<int> utf8) {
    Builder s;
    s.u32(static_cast<std::uint32_t>(utf8.size())).raw(utf8);
    return DataChunk(7, s.b);
}

// Opens every chunk, recursing into containers, without reading data.
IOResult WalkAll(ChunkReader& r) {
    for (;;) {
        const IOResult o = r.OpenChunk();
        // IO_END ends this level normally; any result other than IO_OK is passed up.
        if (o == IO_END) return IO_OK;
        if (o != IO_OK) return o;
        if (r.CurChunkIsContainer() && WalkAll(r) != IO_OK) return IO_ERROR;
        if (r.CloseChunk() != IO_OK) return IO_ERROR;
    }
}

// ---- round trips -----------------------------------------------------------------------------------

TEST(SceneFileIo, NestedChunksAndValuesRoundTrip) {
    // A quiet NaN with a payload must survive bit for bit, not merely as some NaN.
    const float nanWithPayload = std::bit_cast<float>(0x7FC12345u);
    const std::wstring text = L"Schnee \u2744 \U0001D11E end";  // 1-, 3- and 4-byte UTF-8
    ChunkWriter w;
    ISave& save = w;
    save.BeginChunk(0x0001);
    {
        save.BeginChunk(0x0010);
        // Depth counts open chunks, with the outer one at 1.
        EXPECT_EQ(save.CurChunkDepth(), 2);
        EXPECT_EQ(w.WriteU8(0xAB), IO_OK);
        EXPECT_EQ(w.WriteU16(0xBEEF), IO_OK);
        EXPECT_EQ(w.WriteU32(0xDEADBEEF), IO_OK);
        EXPECT_EQ(w.WriteI32(-123456), IO_OK);
        EXPECT_EQ(w.WriteU64(0x0123456789ABCDEFull), IO_OK);
        EXPECT_EQ(w.WriteFloat(-0.0f), IO_OK);
        EXPECT_EQ(w.WriteFloat(nanWithPayload), IO_OK);
        EXPECT_EQ(w.WriteDouble(std::numeric_limits<double>::denorm_min()), IO_OK);
        EXPECT_EQ(save.WriteWString(text.c_str()), IO_OK);
        EXPECT_EQ(save.WriteWString(L""), IO_OK);
        // C strings are stored byte for byte, so 0xFF round-trips unchanged.
        EXPECT_EQ(save.WriteCString("plain \xFF bytes"), IO_OK);
        save.EndChunk();
        save.BeginChunk(0x0020);  // a container whose only child is empty
        save.BeginChunk(0x0021);
        save.EndChunk();
        save.EndChunk();
    }
    save.EndChunk();
    save.BeginChunk(0x0002);
    const std::uint8_t raw[5] = {1, 2, 3, 4, 5};
    ULONG written = 0;
    EXPECT_EQ(save.Write(raw, 5, &written), IO_OK);
    EXPECT_EQ(written, 5u);
    save.EndChunk();
    EXPECT_EQ(save.CurChunkDepth(), 0);

    // Construction already checks the header and checksum, so Failed can report before any chunk
    // is opened.
    ChunkReader r(w.Bytes());
    ASSERT_FALSE(r.Failed()) << r.Error();
    ILoad& load = r;
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x0001);
    EXPECT_TRUE(r.CurChunkIsContainer());
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x0010);
    EXPECT_EQ(load.CurChunkDepth(), 2);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    float f1 = 1, f2 = 0;
    double d = 0;
    ASSERT_EQ(r.ReadU8(u8), IO_OK);
    ASSERT_EQ(r.ReadU16(u16), IO_OK);
    ASSERT_EQ(r.ReadU32(u32), IO_OK);
    ASSERT_EQ(r.ReadI32(i32), IO_OK);
    ASSERT_EQ(r.ReadU64(u64), IO_OK);
    ASSERT_EQ(r.ReadFloat(f1), IO_OK);
    ASSERT_EQ(r.ReadFloat(f2), IO_OK);
    ASSERT_EQ(r.ReadDouble(d), IO_OK);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u64, 0x0123456789ABCDEFull);
    // Negative zero keeps its sign bit.
    EXPECT_TRUE(std::signbit(f1) && f1 == 0.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f2), 0x7FC12345u);
    EXPECT_EQ(d, std::numeric_limits<double>::denorm_min());
    MCHAR* wide = nullptr;
    ASSERT_EQ(load.ReadWStringChunk(wide), IO_OK);
    EXPECT_EQ(std::wstring(wide), text);
    MSTR empty(L"not yet read");
    // Reading an empty string into an MSTR replaces the old value with a null string.
    ASSERT_EQ(load.ReadWStringChunk(empty), IO_OK);
    EXPECT_TRUE(empty.isNull());
    char* narrow = nullptr;
    ASSERT_EQ(load.ReadCStringChunk(narrow), IO_OK);
    EXPECT_STREQ(narrow, "plain \xFF bytes");
    // The typed reads consumed every byte of the chunk.
    EXPECT_EQ(r.CurChunkRemaining(), 0u);
    EXPECT_EQ(load.CloseChunk(), IO_OK);

    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x0020);
    // A container's length is the sum of its children's headers and payloads, so one empty child
    // is exactly one header.
    EXPECT_EQ(load.CurChunkLength(), standin::kChunkHeaderBytes);
    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x0021);
    EXPECT_FALSE(r.CurChunkIsContainer());
    EXPECT_EQ(load.CurChunkLength(), 0u);
    EXPECT_EQ(load.OpenChunk(), IO_END);  // an empty chunk has no sub-chunks
    EXPECT_EQ(load.CloseChunk(), IO_OK);
    // Each level ends with IO_END, and closing climbs back up one level at a time.
    EXPECT_EQ(load.OpenChunk(), IO_END);
    EXPECT_EQ(load.CloseChunk(), IO_OK);
    EXPECT_EQ(load.OpenChunk(), IO_END);
    EXPECT_EQ(load.CloseChunk(), IO_OK);

    ASSERT_EQ(load.OpenChunk(), IO_OK);
    EXPECT_EQ(load.CurChunkID(), 0x0002);
    EXPECT_EQ(load.CurChunkLength(), 5u);
    std::uint8_t back[5] = {};
    ULONG nread = 0;
    EXPECT_EQ(load.Read(back, 5, &nread), IO_OK);
    EXPECT_EQ(nread, 5u);
    EXPECT_EQ(std::memcmp(back, raw, 5), 0);
    EXPECT_EQ(load.CloseChunk(), IO_OK);
    EXPECT_EQ(load.OpenChunk(), IO_END);
    EXPECT_EQ(load.CurChunkDepth(), 0);
    EXPECT_FALSE(r.Failed()) << r.Error();
}

TEST(SceneFileIo, FixedLittleEndianLayout) {
    ChunkWriter w;
    w.BeginChunk(0x1000);
    w.WriteU32(0x04030201);
    w.EndChunk();
    const Bytes file = w.Bytes();
    Builder body;
    // One chunk header with length 4, followed by the value's bytes, low byte first.
    body.chunk(0x1000, 0, 4).raw({1, 2, 3, 4});
    EXPECT_EQ(file, Seal(body.b));
    // The checksum is the common CRC-32; its check value guards against a private variant.
    const std::string check = "123456789";
    EXPECT_EQ(standin::Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0xCBF43926u);
}

// The brushes' local data: a count chunk and a chunk of 12-byte points, read the way a plug-in does.
TEST(SceneFileIo, BrushLocalDataThroughTheSdkInterfaces) {
    // A plain 12-byte struct, written and read as raw bytes.
    struct P3 {
        float x, y, z;
    };
    const std::vector<P3> points = {{1, 2, 3}, {-4.5f, 0, 1e-7f}, {0, 0, 100}};
    ChunkWriter w;
    ISave* isave = &w;
    isave->BeginChunk(0x4000);  // what the host wraps around a modifier's local data
    const auto count = static_cast<std::int32_t>(points.size());
    ULONG nb = 0;
    isave->BeginChunk(0x1000);
    isave->Write(&count, sizeof count, &nb);
    isave->EndChunk();
    isave->BeginChunk(0x1010);
    isave->Write(points.data(), static_cast<ULONG>(points.size() * sizeof(P3)), &nb);
    isave->EndChunk();
    isave->EndChunk();

    ChunkReader r(w.Bytes());
    ILoad* iload = &r;
    ASSERT_EQ(iload->OpenChunk(), IO_OK);
    std::vector<P3> loaded;
    // Sub-chunks are handled by id. The points are read only after the count chunk has sized the
    // vector.
    while (iload->OpenChunk() == IO_OK) {
        if (iload->CurChunkID() == 0x1000) {
            std::int32_t n = 0;
            iload->Read(&n, sizeof n, &nb);
            loaded.assign(static_cast<std::size_t>(n), P3{0, 0, 0});
        } else if (iload->CurChunkID() == 0x1010 && !loaded.empty()) {
            EXPECT_EQ(iload->Read(loaded.data(), static_cast<ULONG>(loaded.size() * sizeof(P3)), &nb), IO_OK);
        }
        iload->CloseChunk();
    }
    // Closes the wrapper chunk.
    iload->CloseChunk();
    ASSERT_FALSE(r.Failed()) << r.Error();
    ASSERT_EQ(loaded.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(loaded[i].x, points[i].x);
        EXPECT_EQ(loaded[i].y, points[i].y);
        EXPECT_EQ(loaded[i].z, points[i].z);
    }
}

TEST(SceneFileIo, UnreadAndPartlyReadChunksAreSkipped) {
    ChunkWriter w;
    w.BeginChunk(0x7777);  // unknown to the reader, with nested content
    w.BeginChunk(1);
    w.BeginChunk(2);
    w.WriteString(L"deep");
    w.EndChunk();
    w.EndChunk();
    w.EndChunk();
    w.BeginChunk(0x10);
    w.WriteU32(11);
    w.WriteU32(22);
    w.EndChunk();
    w.BeginChunk(0x20);
    w.WriteString(L"after");
    w.EndChunk();

    ChunkReader r(w.Bytes());
    ASSERT_EQ(r.OpenChunk(), IO_OK);
    EXPECT_EQ(r.CurChunkID(), 0x7777);
    // Closing a chunk that was never read skips its whole payload, nested chunks included.
    ASSERT_EQ(r.CloseChunk(), IO_OK);
    ASSERT_EQ(r.OpenChunk(), IO_OK);
    std::uint32_t v = 0;
    ASSERT_EQ(r.ReadU32(v), IO_OK);
    EXPECT_EQ(v, 11u);
    ASSERT_EQ(r.CloseChunk(), IO_OK);  // leaves the second value unread
    ASSERT_EQ(r.OpenChunk(), IO_OK);
    EXPECT_EQ(r.CurChunkID(), 0x20);
    std::wstring s;
    ASSERT_EQ(r.ReadString(s), IO_OK);
    EXPECT_EQ(s, L"after");
    ASSERT_EQ(r.CloseChunk(), IO_OK);
    EXPECT_EQ(r.OpenChunk(), IO_END);
    EXPECT_FALSE(r.Failed());
}

TEST(SceneFileIo, NestingUpToTheLimitRoundTrips) {
    ChunkWriter w;
    for (int i = 0; i < standin::kMaxChunkDepth; ++i) w.BeginChunk(static_cast<USHORT>(i));
    EXPECT_EQ(w.WriteU8(42), IO_OK);
    // Beyond kMaxChunkDepth the writer throws instead of producing a file the reader refuses (see
    // NestedTooDeep).
    EXPECT_THROW(w.BeginChunk(999), std::logic_error);
    for (int i = 0; i < standin::kMaxChunkDepth; ++i) w.EndChunk();
    ChunkReader r(w.Bytes());
    ASSERT_FALSE(r.Failed()) << r.Error();
    for (int i = 0; i < standin::kMaxChunkDepth; ++i) ASSERT_EQ(r.OpenChunk(), IO_OK);
    EXPECT_EQ(r.CurChunkDepth(), standin::kMaxChunkDepth);
    std::uint8_t v = 0;
    EXPECT_EQ(r.ReadU8(v), IO_OK);
    EXPECT_EQ(v, 42);
}

// ---- the writer refuses misuse and unstorable text -------------------------------------------------

TEST(SceneFileIo, WriterMisuseThrows) {
    struct Case {
        const char* name;
        std::function<void(ChunkWriter&)> act;
    };
    // Each case is a programming error and must throw std::logic_error. Text that cannot be stored
    // reports IO_ERROR instead.
    const Case cases[] = {
        {"EndChunk without BeginChunk", [](ChunkWriter& w) { w.EndChunk(); }},
        {"Write outside a chunk", [](ChunkWriter& w) { w.Write("x", 1, nullptr); }},
        {"string outside a chunk", [](ChunkWriter& w) { w.WriteWString(L"x"); }},
        {"sub-chunk after data",
         [](ChunkWriter& w) {
             w.BeginChunk(1);
             w.WriteU8(1);
             w.BeginChunk(2);
         }},
        {"data after a sub-chunk",
         [](ChunkWriter& w) {
             w.BeginChunk(1);
             w.BeginChunk(2);
             w.EndChunk();
             w.WriteU8(1);
         }},
        {"null buffer",
         [](ChunkWriter& w) {
             w.BeginChunk(1);
             w.Write(nullptr, 4, nullptr);
         }},
        {"bytes taken with a chunk open",
         [](ChunkWriter& w) {
             w.BeginChunk(1);
             (void)w.Bytes();
         }},
    };
    for (const Case& c : cases) {
        ChunkWriter w;
        EXPECT_THROW(c.act(w), std::logic_error) << c.name;
    }
}

TEST(SceneFileIo, WriterRefusesTextItCannotStore) {
    // Each bad string has its fault at index 1, which the error message must name.
    const std::wstring loneSurrogate = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    const std::wstring beyondUnicode = {L'a', static_cast<wchar_t>(0x110000)};
    const std::wstring negative = {L'a', static_cast<wchar_t>(-1)};
    const std::wstring embeddedZero = {L'a', L'\0', L'b'};
    for (const std::wstring& bad : {loneSurrogate, beyondUnicode, negative, embeddedZero}) {
        ChunkWriter w;
        w.BeginChunk(1);
        EXPECT_EQ(w.WriteString(bad), IO_ERROR);
        EXPECT_NE(w.Error().find("at index 1"), std::string::npos) << w.Error();
        EXPECT_EQ(w.WriteU8(1), IO_ERROR) << "a failed writer stays failed";
        w.EndChunk();
        // A failed writer refuses to hand out bytes, throwing runtime_error instead of
        // logic_error.
        EXPECT_THROW((void)w.Bytes(), std::runtime_error);
    }
}

// ---- damaged and hostile files ---------------------------------------------------------------------

Bytes NestedTooDeep() {
    // One level past the limit: 65 chunks, each a container except the last, each length covering
    // the headers below it. The outermost declares 64 × 12 bytes.
    const int depth = standin::kMaxChunkDepth + 1;
    Builder b;
    for (int i = 0; i < depth; ++i)
        b.chunk(1, i + 1 < depth ? standin::kContainerFlag : 0,
                static_cast<std::uint64_t>(depth - 1 - i) * standin::kChunkHeaderBytes);
    return Seal(b.b);
}

TEST(SceneFileIo, DamagedFilesAreRefusedWithAClearMessage) {
    const Bytes valid = Seal(DataChunk(1, {1, 2, 3, 4}));
    const auto withByte = [&](std::size_t at, std::uint8_t v) {
        Bytes b = valid;
        b[at] = v;
        return b;
    };
    const auto open = [](ChunkReader& r) { return r.OpenChunk(); };
    // Runs a step only once the first chunk has opened; a failed open counts as IO_ERROR.
    const auto openAnd = [](std::function<IOResult(ChunkReader&)> then) {
        return [then](ChunkReader& r) { return r.OpenChunk() != IO_OK ? IO_ERROR : then(r); };
    };
    // Even a refused wide-string read leaves s pointing at an empty string, not null.
    const auto readWide = openAnd([](ChunkReader& r) {
        MCHAR* s = nullptr;
        const IOResult res = r.ReadWStringChunk(s);
        EXPECT_TRUE(s != nullptr && *s == 0) << "a failed read hands out an empty string";
        return res;
    });
    Builder s;
    // The bytes 'a', 0, 'b' as a C string; the reader must refuse the embedded zero.
    s.u32(3).raw({'a', 0, 'b'});
    const Bytes cStringWithZero = DataChunk(7, s.b);

    struct Case {
        const char* name;
        Bytes file;
        std::function<IOResult(ChunkReader&)> act;
        const char* message;
    };
    // Offsets are absolute: the first chunk header is at byte 24, its payload at 36, and a
    // string's bytes start after their 4-byte count at 40. In the child case, container 1 declares
    // 20 bytes, so after the child's 12-byte header at 36 only 8 remain for the child's declared
    // 30.
    const Case cases[] = {
        {"empty file", {}, open, "truncated header: the file holds 0 bytes"},
        {"header cut short", Bytes(valid.begin(), valid.begin() + 10), open, "truncated header"},
        {"wrong magic", withByte(0, 'X'), open, "wrong magic at byte 0"},
        {"future version", withByte(8, 2), open, "unsupported format version 2 at byte 8"},
        {"body cut short", Bytes(valid.begin(), valid.end() - 1), open,
         "truncated file: the header at byte 12"},
        {"trailing bytes", Builder{valid}.raw({0}).b, open, "trailing bytes"},
        {"damaged body", withByte(valid.size() - 1, 0xEE), open, "damaged file"},
        {"damaged checksum", withByte(20, valid[20] ^ 1), open, "damaged file"},
        {"chunk header cut short", Seal({1, 0, 0, 0, 0, 0, 0}), open,
         "truncated chunk header at byte 24: a header takes 12 bytes, only 7 remain in the file"},
        {"payload one byte longer than the file", Seal(Builder{}.chunk(1, 0, 11).zeros(10).b), open,
         "chunk 0x0001 at byte 24 declares a payload of 11 bytes, but only 10 remain in the file"},
        {"length wraps around", Seal(Builder{}.chunk(1, 0, ~0ull).zeros(4).b), open,
         "declares a payload of 18446744073709551615 bytes, but only 4 remain"},
        {"child runs past its parent", Seal(Builder{}.chunk(1, 1, 20).chunk(2, 0, 30).zeros(8).zeros(40).b),
         WalkAll,
         "chunk 0x0002 at byte 36 declares a payload of 30 bytes, but only 8 remain in chunk 0x0001 at byte "
         "24"},
        {"child header cut short", Seal(Builder{}.chunk(1, 1, 5).zeros(5).chunk(3, 0, 0).b), WalkAll,
         "truncated chunk header at byte 36: a header takes 12 bytes, only 5 remain in chunk 0x0001"},
        {"unknown flags", Seal(Builder{}.chunk(1, 0x8000, 0).b), open,
         "chunk 0x0001 at byte 24 has unknown flags 0x8000"},
        {"nesting too deep", NestedTooDeep(), WalkAll, "is nested 65 levels deep; the limit is 64"},
        {"read past the chunk", valid, openAnd([](ChunkReader& r) {
             // The payload runs from byte 36 to 40, so a 5-byte read is refused whole: nothing is
             // copied and n is set to 0.
             std::uint8_t buf[5] = {};
             ULONG n = 99;
             const IOResult res = r.Read(buf, 5, &n);
             EXPECT_EQ(n, 0u);
             EXPECT_EQ(buf[0], 0) << "a refused read leaves the buffer alone";
             return res;
         }),
         "ILoad::Read of 5 bytes at byte 36 runs past the end of chunk 0x0001 at byte 24 (payload ends at "
         "byte 40): only 4 remain"},
        {"sub-chunks asked of a data chunk", valid, openAnd(open), "the chunk holds data, not sub-chunks"},
        {"data asked of a container", Seal(Builder{}.chunk(1, 1, 0).b), openAnd([](ChunkReader& r) {
             // A container holds no data, so any typed read fails.
             std::uint32_t v;
             return r.ReadU32(v);
         }),
         "the chunk holds sub-chunks, not data"},
        {"string longer than its chunk", Seal(Builder{}.chunk(7, 0, 7).u32(4).zeros(3).b), readWide,
         "the string at byte 36 declares 4 bytes, but only 3 remain"},
        {"absurd string length", Seal(Builder{}.chunk(7, 0, 4).u32(0xFFFFFFF0u).b), readWide,
         "declares 4294967280 bytes; the limit is"},
        {"overlong UTF-8", Seal(StringChunk({'a', 0xC0, 0x80})), readWide,
         "an overlong UTF-8 form at byte 41"},
        {"encoded surrogate", Seal(StringChunk({0xED, 0xA0, 0x80})), readWide,
         "not a Unicode character at byte 40"},
        {"beyond U+10FFFF", Seal(StringChunk({0xF4, 0x90, 0x80, 0x80})), readWide, "not a Unicode character"},
        {"UTF-8 cut short", Seal(StringChunk({'x', 0xE2, 0x82})), readWide, "cut short at byte 41"},
        {"stray continuation byte", Seal(StringChunk({0x80})), readWide, "cannot start a UTF-8 character"},
        {"zero in a wide string", Seal(StringChunk({'a', 0})), readWide, "a zero character at byte 41"},
        {"zero in a C string", Seal(cStringWithZero), openAnd([](ChunkReader& r) {
             char* c = nullptr;
             return r.ReadCStringChunk(c);
         }),
         "holds a zero byte at byte 41"},
        {"count larger than the chunk", Seal(Builder{}.chunk(1, 0, 16).u32(2).zeros(12).b),
         openAnd([](ChunkReader& r) {
             std::uint32_t n = 0;
             // Two items of at least 12 bytes need 24, but after the 4-byte count only 12 of the
             // 16 payload bytes remain.
             return r.ReadCount(n, 12);
         }),
         "the count 2 at byte 36 needs at least 12 bytes per item, but only 12 remain"},
        {"close with nothing open", valid, [](ChunkReader& r) { return r.CloseChunk(); }, "no chunk is open"},
    };
    // Each case differs from this valid file in one way, so that difference alone explains the
    // failure.
    ASSERT_FALSE(ChunkReader(valid).Failed()) << "the cases start from a valid file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkReader r(c.file);
        EXPECT_EQ(c.act(r), IO_ERROR);
        EXPECT_TRUE(r.Failed());
        EXPECT_NE(r.Error().find(c.message), std::string::npos) << "message: " << r.Error();
        EXPECT_EQ(r.OpenChunk(), IO_ERROR) << "the failure sticks";
    }
}

// ---- random damage ---------------------------------------------------------------------------------

Bytes RichFile() {
    ChunkWriter w;
    for (int node = 0; node < 3; ++node) {
        w.BeginChunk(0x2000);
        w.BeginChunk(0x2001);
        w.WriteString(L"node \u00E9\u4E2D\U0001F600 " + std::to_wstring(node));
        w.WriteCString("classname");
        w.EndChunk();
        w.BeginChunk(0x2002);
        w.WriteU32(4);
        for (int i = 0; i < 4; ++i) w.WriteFloat(static_cast<float>(i) * 0.5f);
        w.EndChunk();
        w.BeginChunk(0x2003);
        w.BeginChunk(0x2004);
        w.WriteU64(1234567890123ull);
        w.WriteDouble(3.25);
        w.WriteI32(-node);
        w.EndChunk();
        w.EndChunk();
        w.EndChunk();
    }
    return w.Bytes();
}

// Reads a file the way a loader would, ignoring results; must end on any input.
void Consume(ChunkReader& r) {
    while (r.OpenChunk() == IO_OK) {
        if (r.CurChunkIsContainer()) {
            Consume(r);
        } else if (r.CurChunkID() == 0x2001) {
            MSTR name;
            char* cls = nullptr;
            r.ReadWStringChunk(name);
            r.ReadCStringChunk(cls);
            EXPECT_NE(cls, nullptr);
        } else if (r.CurChunkID() == 0x2002) {
            std::uint32_t n = 0;
            // ReadCount refuses a count whose items, at 4 bytes each, would not fit in the chunk,
            // so the vector is sized only from counts the chunk can hold.
            if (r.ReadCount(n, 4) == IO_OK) {
                std::vector<float> values(n);
                for (float& v : values) r.ReadFloat(v);
            }
        } else {
            // Any other data chunk is read whole, using its remaining size.
            std::vector<std::uint8_t> all(static_cast<std::size_t>(r.CurChunkRemaining()));
            ULONG nread = 0;
            r.Read(all.data(), static_cast<ULONG>(all.size()), &nread);
        }
        r.CloseChunk();
    }
}

TEST(SceneFileIo, RandomDamageNeverCrashes) {
    const Bytes original = RichFile();
    {
        ChunkReader r(original);
        Consume(r);
        ASSERT_FALSE(r.Failed()) << r.Error();
    }
    // A fixed seed makes every run damage the file the same way, so failures reproduce.
    std::mt19937 rng(20240611);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    int refusedBody = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Bytes b = original;
        switch (pick(4)) {
            case 0:  // truncate
                b.resize(pick(b.size()));
                break;
            case 1:  // flip a few bits
                for (std::size_t k = 0, n = 1 + pick(4); k < n; ++k) b[pick(b.size())] ^= 1u << pick(8);
                break;
            case 2: {  // a large value over some bytes, e.g. a length or a string size
                const std::size_t at = pick(b.size() - 8);
                const std::uint64_t v = std::uniform_int_distribution<std::uint64_t>()(rng) >> pick(64);
                for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                break;
            }
            default: {  // cut a range out of the middle
                const std::size_t at = pick(b.size());
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + pick(32))));
                break;
            }
        }
        // Bit flips that cancel, or an overwrite with equal bytes, can leave the file unchanged;
        // such iterations are skipped.
        if (b == original) continue;
        {
            ChunkReader r(b);
            // Unsealed, any change must fail the header, length or checksum check.
            EXPECT_TRUE(r.Failed()) << "iteration " << iteration << ": an unsealed change must be refused";
            Consume(r);
        }
        // Resealed, the damage reaches the chunk parser, whose errors must give a byte position.
        ChunkReader r(Reseal(b));
        Consume(r);
        if (r.Failed()) {
            ++refusedBody;
            EXPECT_NE(r.Error().find("byte"), std::string::npos) << r.Error();
        }
    }
    EXPECT_GT(refusedBody, 1000) << "the damage must reach the chunk parser, not only the checksum";
}

// ---- files -----------------------------------------------------------------------------------------

class SceneFileOnDisk : public ::testing::Test {
  protected:
    // One directory per process and per test, so separate runs do not share files; it is emptied
    // before and after each test.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("chunks_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SceneFileOnDisk, WritesAtomicallyAndReadsBack) {
    const auto path = dir_ / "scene.rfs";
    const Bytes first = RichFile();
    standin::WriteFileBytes(path, first);
    EXPECT_EQ(standin::ReadFileBytes(path), first);
    // Overwriting with a smaller file must replace the old content, not overwrite only part of it.
    const Bytes second = Seal({});
    standin::WriteFileBytes(path, second);
    EXPECT_EQ(standin::ReadFileBytes(path), second);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(SceneFileOnDisk, FailuresNameThePath) {
    // Passes only if f throws a runtime_error whose message contains both the path and the
    // expected reason.
    const auto expectThrowNaming = [](const std::function<void()>& f, const std::filesystem::path& p,
                                      const char* what) {
        try {
            f();
            ADD_FAILURE() << "no exception for " << p;
        } catch (const std::runtime_error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(p.string()), std::string::npos) << m;
            EXPECT_NE(m.find(what), std::string::npos) << m;
        }
    };
    const auto missing = dir_ / "missing.rfs";
    expectThrowNaming([&] { standin::ReadFileBytes(missing); }, missing, "No such file");
    // A directory is refused as not being a regular file.
    expectThrowNaming([&] { standin::ReadFileBytes(dir_); }, dir_, "not a regular file");
    const auto nowhere = dir_ / "no" / "such" / "dir" / "scene.rfs";
    // Writing does not create missing parent directories.
    expectThrowNaming([&] { standin::WriteFileBytes(nowhere, Seal({})); }, nowhere, "cannot write");
}

}  // namespace
