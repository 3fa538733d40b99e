// Byte blocks: the aligned heap buffer, the file cache window, the byte
// helpers and the buffer descriptor record.
#include "streams/io/bufferio.h"
#include "streams/values/bytehelpers.h"
#include "streams/records/databuffer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/intfloat.h>
#include <libavutil/intreadwrite.h>
}

#include <cstdint>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(StreamsBufferTest, AlignedStartAndGrowOnlySizing) {
    for (int64_t alignment : {1, 16, 512, 4096}) {
        StreamsBuffer buffer;
        ASSERT_TRUE(buffer.SetSize(10000, alignment));
        const uintptr_t aligned = reinterpret_cast<uintptr_t>(buffer.GetAligned());
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.GetData());
        EXPECT_EQ(0u, aligned % uintptr_t(alignment)) << alignment;
        EXPECT_LT(aligned - start, uintptr_t(alignment)) << alignment;
        EXPECT_GE(buffer.GetCapacity(), 10000 + 2 * alignment);
        std::memset(buffer.GetAligned(), 1, 10000);  // all of it usable

        uint8_t* block = buffer.GetData();
        ASSERT_TRUE(buffer.SetSize(100, alignment));
        EXPECT_EQ(block, buffer.GetData());
        EXPECT_EQ(100, buffer.GetSize());
    }
    StreamsBuffer empty;
    EXPECT_EQ(nullptr, empty.GetAligned());
    EXPECT_FALSE(empty.SetSize(-1));
}

// The VmFlags of the mapping that holds address, as the kernel lists them.
std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = at >= from && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return std::string();
}

// A picture's block (1080p "v210" here) asks the kernel for huge pages over
// its whole huge pages; a small block is left as the allocator gives it.
TEST(StreamsBufferTest, APictureBlockAsksForHugePages) {
    constexpr int64_t kHugePage = int64_t(2) << 20;
    StreamsBuffer picture;
    ASSERT_TRUE(picture.SetSize(5529600, 4096));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(picture.GetData()) % uintptr_t(kHugePage));
    std::memset(picture.GetAligned(), 0x40, 5529600);
    const std::string flags = MappingFlags(picture.GetData() + kHugePage);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;

    StreamsBuffer small;
    ASSERT_TRUE(small.SetSize(100000, 16));
    EXPECT_EQ(MappingFlags(small.GetData()).find(" hg"), std::string::npos);

    // Grown past its block and copied, a picture stays whole.
    ASSERT_TRUE(picture.SetSize(8 * kHugePage + 3, 4096));
    std::memset(picture.GetAligned(), 0x11, size_t(picture.GetSize()));
    StreamsBuffer copy;
    ASSERT_TRUE(copy.CopyContents(picture));
    EXPECT_EQ(0, std::memcmp(copy.GetAligned(), picture.GetAligned(), size_t(picture.GetSize())));
}

TEST(StreamsBufferTest, AssignmentCopiesExactlyAndZeroLeavesTheTail) {
    StreamsBuffer a;
    ASSERT_TRUE(a.SetSize(7));
    std::memset(a.GetData(), 0xEE, 7);
    a.Zero();
    EXPECT_EQ(0, a.GetData()[3]);
    EXPECT_EQ(0xEE, a.GetData()[4]);  // 7 bytes: one whole word zeroed
    EXPECT_EQ(0xEE, a.GetData()[6]);

    ASSERT_TRUE(a.SetSize(3000, 64));
    std::iota(a.GetData(), a.GetData() + 3000, uint8_t(0));
    StreamsBuffer b;
    b = a;
    EXPECT_EQ(3000, b.GetSize());
    EXPECT_EQ(3000, b.GetCapacity());
    EXPECT_EQ(0, std::memcmp(a.GetData(), b.GetData(), 3000));
    EXPECT_EQ(1, b.GetAlignment());

    StreamsBuffer c(b);
    EXPECT_EQ(0, std::memcmp(a.GetData(), c.GetData(), 3000));
    c = StreamsBuffer();
    EXPECT_EQ(nullptr, c.GetData());
    EXPECT_EQ(0, c.GetSize());

    ASSERT_TRUE(c.Allocate(16));
    EXPECT_EQ(16, c.GetCapacity());
    ASSERT_TRUE(c.Allocate(0));
    EXPECT_EQ(nullptr, c.GetData());
}

class BufferIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.SetBlockSize(512));
        // A window loaded from a file that had only 1000 bytes from 4096 on.
        window.SetWindowPosition(4096);
        window.SetValidLength(1000);
        for (int i = 0; i < 1000; ++i) window.GetWindow()[i] = uint8_t(i);
    }
    StreamsBufferIo window;
};

TEST_F(BufferIoTest, Geometry) {
    EXPECT_EQ(256 * 512, window.GetWindowLength());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(window.GetWindow()) % 512);
    EXPECT_GE(window.GetCapacity(), 258 * 512);
    StreamsBufferIo fresh;
    EXPECT_FALSE(fresh.Contains(0));
    EXPECT_EQ(-1, fresh.GetWindowPosition());
    EXPECT_FALSE(fresh.SetBlockSize(0));
}

TEST_F(BufferIoTest, ReadsNeverPassTheValidBytes) {
    std::vector<uint8_t> out(4000, 0xCC);
    struct Case {
        const char* what;
        int64_t position, count, moved;
    };
    const Case cases[] = {
        {"before the window", 4095, 10, 0},
        {"at the valid end", 4096 + 1000, 10, 0},
        {"inside", 4096 + 10, 20, 20},
        {"across the end of the file", 4096 + 900, 4000, 100},
        {"zero bytes", 4096, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.moved, window.Transfer(out.data(), c.position, c.count, false)) << c.what;
    }
    EXPECT_EQ(uint8_t(900 % 256), out[0]);
    EXPECT_EQ(uint8_t(999 % 256), out[99]);
    EXPECT_EQ(0xCC, out[100]);  // nothing beyond what the file had
    EXPECT_EQ(4096 + 1000, window.GetHighWater());
}

TEST_F(BufferIoTest, WritesFillTheWindowAndExtendItsValidBytes) {
    std::vector<uint8_t> in(300000, 0x11);
    EXPECT_EQ(0, window.Transfer(in.data(), 4096 + 1000, 10, true));  // not yet held
    EXPECT_EQ(256 * 512 - 500, window.Transfer(in.data(), 4096 + 500, int64_t(in.size()), true));
    EXPECT_EQ(256 * 512, window.GetValidLength());
    EXPECT_EQ(4096 + 256 * 512, window.GetHighWater());
    std::vector<uint8_t> out(10);
    EXPECT_EQ(10, window.Transfer(out.data(), 4096 + 2000, 10, false));
    EXPECT_EQ(0x11, out[0]);
}

TEST(ByteHelpersTest, InterleaveTwoChannelsOfSixteenBits) {
    const uint16_t left[3] = {0x1111, 0x2222, 0x3333};
    const uint16_t right[3] = {0xAAAA, 0xBBBB, 0xCCCC};
    const void* channels[2] = {left, right};
    uint16_t out[6] = {};
    InterleaveChannels(2, out, channels, 3, 2);
    const uint16_t expected[6] = {0x1111, 0xAAAA, 0x2222, 0xBBBB, 0x3333, 0xCCCC};
    EXPECT_EQ(0, std::memcmp(expected, out, sizeof(out)));
}

TEST(ByteHelpersTest, StridedCopyOfEveryElementSize) {
    for (int64_t size : {1, 2, 3, 4, 5, 8, 12}) {
        std::vector<uint8_t> source(size * 2 * 10);
        std::iota(source.begin(), source.end(), uint8_t(1));
        std::vector<uint8_t> dest(size * 3 * 10, 0);
        StreamsCopyStrided(10, size * 2, dest.data(), source.data(), size, size * 3);
        for (int64_t i = 0; i < 10; ++i) {
            EXPECT_EQ(0, std::memcmp(&dest[i * size * 3], &source[i * size * 2], size_t(size))) << size << " " << i;
            if (i < 9) {
                EXPECT_EQ(0, dest[i * size * 3 + size]) << size;  // gaps untouched
            }
        }
    }
}

TEST(ByteHelpersTest, Fills) {
    uint8_t three[9];
    StreamsFill3(3, three, 1, 2, 3);
    const uint8_t expected3[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
    EXPECT_EQ(0, std::memcmp(expected3, three, 9));
    StreamsFill3(0, three, 9, 9, 9);
    StreamsFill3(3, nullptr, 9, 9, 9);
    EXPECT_EQ(1, three[0]);

    uint8_t value[16];
    std::iota(value, value + 16, uint8_t(0));
    uint8_t sixteen[48];
    EXPECT_EQ(sixteen + 48, StreamsFill16(value, 3, sixteen));
    EXPECT_EQ(0, std::memcmp(value, sixteen + 32, 16));

    uint8_t block[10] = {};
    const uint8_t pair[2] = {7, 8};
    StreamsFillBlock(5, block, 2, pair);
    EXPECT_EQ(7, block[8]);
    EXPECT_EQ(8, block[9]);
    StreamsFillBlock(5, block, 0, pair);  // nothing
}

TEST(ByteHelpersTest, BigEndianFloatsAgreeWithLibavutil) {
    const float values[] = {0.0f, 1.0f, -0.5f, 0.25f, 3.1415927f, -1e-20f, 65504.0f};
    for (float v : values) {
        uint8_t bytes[4];
        AV_WB32(bytes, av_float2int(v));  // big-endian in memory, as in a file
        uint32_t word;
        std::memcpy(&word, bytes, 4);  // loaded as the machine reads it
        EXPECT_EQ(av_int2float(AV_RB32(bytes)), BigEndianToFloat(word)) << v;
    }
}

TEST(DataBufferTest, DescribesBytesWithoutOwningThem) {
    uint8_t bytes[64];
    std::memset(bytes, 0, sizeof(bytes));
    StreamsDataBuffer buffer(bytes, 32);
    EXPECT_EQ(reinterpret_cast<intptr_t>(bytes), buffer.GetTypePointer(2));
    EXPECT_EQ(32, buffer.GetType64(3));
    EXPECT_EQ(0, buffer.GetType64(4));

    ASSERT_EQ(STREAMS_OK, buffer.SetType64(1, 0x1FF));  // low byte over length bytes
    EXPECT_EQ(0xFF, bytes[31]);
    EXPECT_EQ(0, bytes[32]);
    int64_t v = 0;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, buffer.QueryType64(1, v));  // write only

    EXPECT_EQ(STREAMS_OUT_OF_RANGE, buffer.SetType64(3, -1));
    EXPECT_EQ(0, buffer.GetType64(3));
    buffer.SetType64(3, 16);
    buffer.SetType64(4, 12);

    StreamsDataBuffer copy;
    ASSERT_EQ(STREAMS_OK, buffer.Query(&copy));
    EXPECT_EQ(buffer.GetType64(2), copy.GetType64(2));
    EXPECT_EQ(16, copy.GetType64(3));
    EXPECT_EQ(12, copy.GetType64(4));

    StreamsDataBuffer nowhere;
    nowhere.SetType64(3, 100);
    EXPECT_EQ(STREAMS_OK, nowhere.SetType64(1, 0));  // no address: nothing written
}

}  // namespace
