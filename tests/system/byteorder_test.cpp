/*
 * Checks the byte-order helpers for loading, storing and appending numbers in two ways. Fixed
 * fields with known bytes and values go through Load and Store, which pick the helper by width and
 * order at run time. Then a table of function pointers sets each fixed-order load and store beside
 * libavutil's macro for the same width, over generated bytes. Both ways shift the field through a
 * buffer, so that unaligned addresses are covered too. Smaller tests cover the forms that take the
 * order as an argument, floats, and the appends to a vector.
 */
#include "system/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace {

// Fields as they stand in files: a MOV atom header, a RIFF size, a 24-bit
// sample, a v210 word, a 64-bit chunk offset.
struct KnownField {
    const char* label;
    // Its length is the width under test, so it must be 2, 3, 4 or 8.
    std::vector<uint8_t> bytes;
    bool bigEndian;
    // The unsigned bit pattern, as the loads return it: -2 in 16 bits stands here as 0xFFFE.
    uint64_t value;
};

const KnownField kKnownFields[] = {
    {"MOV atom type 'moov'", {0x6D, 0x6F, 0x6F, 0x76}, true, 0x6D6F6F76},
    {"RIFF size 36", {0x24, 0x00, 0x00, 0x00}, false, 36},
    {"MOV version 1 and flags", {0x01, 0x00, 0x00, 0x0F}, true, 0x0100000F},
    {"16-bit PCM 'twos' -2", {0xFF, 0xFE}, true, 0xFFFE},
    {"16-bit PCM 'sowt' -2", {0xFE, 0xFF}, false, 0xFFFE},
    {"WAV format tag PCM", {0x01, 0x00}, false, 1},
    {"24-bit 'in24' sample", {0x80, 0x00, 0x01}, true, 0x800001},
    {"24-bit little-endian sample", {0x01, 0x00, 0x80}, false, 0x800001},
    {"v210 word", {0x40, 0x00, 0x04, 0x20}, false, 0x20040040},
    {"co64 chunk offset", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07}, true, 0x100000007ull},
    {"OpenDML index offset", {0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, false, 0x100000007ull},
};

// Any width but 2, 3 and 4 is taken for 8 bytes, so a field of another length would be read past
// its end.
uint64_t Load(const uint8_t* p, size_t width, bool bigEndian) {
    switch (width) {
    case 2: return bigEndian ? LoadBe16(p) : LoadLe16(p);
    case 3: return bigEndian ? LoadBe24(p) : LoadLe24(p);
    case 4: return bigEndian ? LoadBe32(p) : LoadLe32(p);
    default: return bigEndian ? LoadBe64(p) : LoadLe64(p);
    }
}

// The stores return nothing, so each return merely ends its case. The casts cut the value to the
// width's type.
void Store(uint8_t* p, size_t width, bool bigEndian, uint64_t v) {
    switch (width) {
    case 2: return bigEndian ? StoreBe16(p, uint16_t(v)) : StoreLe16(p, uint16_t(v));
    case 3: return bigEndian ? StoreBe24(p, uint32_t(v)) : StoreLe24(p, uint32_t(v));
    case 4: return bigEndian ? StoreBe32(p, uint32_t(v)) : StoreLe32(p, uint32_t(v));
    default: return bigEndian ? StoreBe64(p, v) : StoreLe64(p, v);
    }
}

TEST(ByteOrderTest, KnownFieldsLoadAndStoreAtEveryAlignment) {
    for (const KnownField& f : kKnownFields) {
        const size_t width = f.bytes.size();
        // Offsets 0 to 7 reach every alignment an 8-byte field can have. The widest field then
        // ends at 7 + 8 = 15, well inside the 24 bytes.
        for (size_t offset = 0; offset < 8; ++offset) {
            uint8_t buffer[24] = {};
            std::memcpy(buffer + offset, f.bytes.data(), width);
            EXPECT_EQ(f.value, Load(buffer + offset, width, f.bigEndian)) << f.label << " at +" << offset;

            uint8_t written[24];
            // The filler marks untouched bytes, so that a store which spills over either edge of
            // the field shows.
            std::memset(written, 0xAA, sizeof written);
            Store(written + offset, width, f.bigEndian, f.value);
            EXPECT_EQ(0, std::memcmp(written + offset, f.bytes.data(), width)) << f.label << " at +" << offset;
            EXPECT_EQ(0xAA, written[offset + width]) << f.label << ": a store stays inside its width";
            // At offset 0 there is no byte before the field to look at.
            if (offset > 0) {
                EXPECT_EQ(0xAA, written[offset - 1]) << f.label;
            }
        }
    }
}

TEST(ByteOrderTest, RuntimeOrderMatchesTheNamedForms) {
    // The field starts at index 1 behind a zero, so a load from the wrong place gives another
    // number: big-endian from index 0 would be 0x00123456.
    const uint8_t bytes[5] = {0x00, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(LoadBe16(bytes + 1), Load16(bytes + 1, true));
    EXPECT_EQ(LoadLe16(bytes + 1), Load16(bytes + 1, false));
    EXPECT_EQ(0x12345678u, Load32(bytes + 1, true));
    EXPECT_EQ(0x78563412u, Load32(bytes + 1, false));

    uint8_t out[5] = {};
    Store32(out + 1, 0x12345678u, true);
    EXPECT_EQ(0, std::memcmp(out + 1, bytes + 1, 4));
    Store16(out + 1, 0x3412, false);
    EXPECT_EQ(0x12, out[1]);
    EXPECT_EQ(0x34, out[2]);
}

TEST(ByteOrderTest, FloatsInBothOrders) {
    // The values are exact in binary, so plain equality will do. -2.5 is -1.25 times 2: sign bit
    // set, exponent 127 + 1 = 128, fraction 0.25, which makes 0xC0200000.
    const struct {
        float value;
        uint8_t big[4];
    } cases[] = {{1.0f, {0x3F, 0x80, 0x00, 0x00}}, {-2.5f, {0xC0, 0x20, 0x00, 0x00}}, {0.0f, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        uint8_t little[4] = {c.big[3], c.big[2], c.big[1], c.big[0]};
        EXPECT_EQ(c.value, LoadBeFloat(c.big));
        EXPECT_EQ(c.value, LoadLeFloat(little));
        uint8_t out[5] = {};
        StoreFloat(out + 1, c.value, true);
        EXPECT_EQ(0, std::memcmp(out + 1, c.big, 4)) << c.value;
        StoreFloat(out + 1, c.value, false);
        EXPECT_EQ(0, std::memcmp(out + 1, little, 4)) << c.value;
    }
}

TEST(ByteOrderTest, AppendsGrowAHeaderInFileOrder) {
    // The vector starts with one byte, so each append has to add at the end and lands at an odd
    // index: the size at 1 to 4, the next field at 5.
    std::vector<uint8_t> header = {'R'};
    AppendLe32(&header, 36);
    AppendBe16(&header, 0x0102);
    AppendLe16(&header, 0x0102);
    // These four bytes spell 'mdat' when the highest comes first. In all the header grows to 1 + 4
    // + 2 + 2 + 4 + 8 + 8 = 29 bytes.
    AppendBe32(&header, 0x6D646174);
    AppendBe64(&header, 0x0102030405060708ull);
    AppendLe64(&header, 0x0102030405060708ull);
    const std::vector<uint8_t> want = {'R', 36, 0, 0, 0, 1, 2, 2, 1, 'm', 'd', 'a', 't', 1, 2, 3, 4, 5, 6, 7, 8,
                                       8,   7,  6, 5, 4, 3, 2, 1};
    EXPECT_EQ(want, header);
}

// libavutil's own readers and writers judge every width, both orders, at
// every alignment, over bytes that have no pattern.
struct Width {
    const char* name;
    size_t bytes;
    // All widths share one signature, widened to 64 bits, so a single loop can test every row.
    uint64_t (*ourLoad)(const uint8_t*);
    uint64_t (*theirLoad)(const uint8_t*);
    void (*ourStore)(uint8_t*, uint64_t);
    void (*theirStore)(uint8_t*, uint64_t);
};

// Builds one row by pasting names: Be16 and B16 give LoadBe16, StoreBe16, AV_RB16 and AV_WB16.
// Libavutil's are macros and have no address, so lambdas wrap them; without captures they convert
// to plain function pointers. The type cuts the 64-bit value to what the store takes.
#define MERROW_WIDTH(name, bytes, ours, theirs, type)                                                 \
    {                                                                                                   \
        name, bytes, [](const uint8_t* p) -> uint64_t { return Load##ours(p); },                       \
            [](const uint8_t* p) -> uint64_t { return AV_R##theirs(p); },                               \
            [](uint8_t* p, uint64_t v) { Store##ours(p, type(v)); },                                    \
            [](uint8_t* p, uint64_t v) { AV_W##theirs(p, type(v)); }                                    \
    }

const Width kWidths[] = {
    MERROW_WIDTH("big-endian 16", 2, Be16, B16, uint16_t),
    MERROW_WIDTH("little-endian 16", 2, Le16, L16, uint16_t),
    MERROW_WIDTH("big-endian 24", 3, Be24, B24, uint32_t),
    MERROW_WIDTH("little-endian 24", 3, Le24, L24, uint32_t),
    MERROW_WIDTH("big-endian 32", 4, Be32, B32, uint32_t),
    MERROW_WIDTH("little-endian 32", 4, Le32, L32, uint32_t),
    MERROW_WIDTH("big-endian 64", 8, Be64, B64, uint64_t),
    MERROW_WIDTH("little-endian 64", 8, Le64, L64, uint64_t),
};

#undef MERROW_WIDTH

TEST(ByteOrderTest, AgreesWithLibavutilOnArbitraryBytes) {
    uint8_t bytes[40];
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t seed = 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator, which wraps at 2 to the
        // 32nd, repeat after short periods.
        b = uint8_t(seed >> 24);
    }
    for (const Width& w : kWidths) {
        // The last load starts at 15 and ends by byte 23, inside the 40.
        for (size_t at = 0; at < 16; ++at) {
            EXPECT_EQ(w.theirLoad(bytes + at), w.ourLoad(bytes + at)) << w.name << " at +" << at;
            // Takes a different value each round, from start 30 down to 15; the highest read ends
            // at byte 37.
            const uint64_t v = LoadBe64(bytes + 30 - at);
            // Storing at index 1 and comparing all nine bytes also covers the byte before the
            // field and those after a narrower one.
            uint8_t ours[9] = {}, theirs[9] = {};
            w.ourStore(ours + 1, v);
            w.theirStore(theirs + 1, v);
            EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << w.name << " of " << v;
        }
    }
}

}  // namespace
