// The frame drivers and set-up of the exported converter library: every row
// converted exactly once on any team, the half-resolution and scaling
// drivers' rows, the team size a caller may ask for, and SSE_Memcpy.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "convert/convertrun.h"
#include "convert/sse/sseconv.h"

namespace {

// What the recording line and scaling functions saw.
struct Record {
    // Twenty rows more than the tallest frame driven here, 1080, so a call for a row past the
    // height still has a counter to land in.
    static constexpr int kRows = 1100;
    static constexpr int kPitch = 64;
    uint8_t dst[kRows * kPitch];
    uint8_t src[kRows * kPitch];
    // Atomic because the threads of a team report their rows at the same time.
    std::atomic<int> calls[kRows];
    std::atomic<int> wrongSource{0};
    std::atomic<int> wrongWidth{0};
    int srcStep = 1;

    // Runs before a driver starts, never during one: srcStep is a plain int that the team's
    // threads read without a lock.
    void Reset(int step) {
        for (auto& c : calls) c = 0;
        wrongSource = 0;
        wrongWidth = 0;
        srcStep = step;
    }
};
Record g_record;
constexpr int kWidth = 37;

// Converts nothing. It works out the row from how far the destination pointer lies into
// g_record.dst, so the driver must be given that buffer and kPitch.
void RecordLine(void* dst, const void* src, int count) {
    const int64_t row = (static_cast<uint8_t*>(dst) - g_record.dst) / Record::kPitch;
    const int64_t from = (static_cast<const uint8_t*>(src) - g_record.src) / Record::kPitch;
    // Has to precede the count, since calls holds just kRows entries.
    if (row < 0 || row >= Record::kRows) return;
    g_record.calls[row]++;
    // With a step of 2, destination row 1 must come from source row 2; with a step of 1 both rows
    // have the same number.
    if (from != row * g_record.srcStep) g_record.wrongSource++;
    if (count != kWidth) g_record.wrongWidth++;
}

class SseFrame : public ::testing::Test {
protected:
    // The team size outlives a test, so it goes back to one thread here, even when an ASSERT has
    // left the test body early.
    void TearDown() override { ConvertSetThreadCount(1); }
};

// The heights cover an empty frame, fewer rows than threads (1 and 7 on a team of 8), 31 rows,
// which no team of 2, 3 or 8 shares evenly, and 1080, which all of them do.
TEST_F(SseFrame, EveryRowIsConvertedOnce) {
    for (int team : {1, 2, 3, 8}) {
        ConvertSetThreadCount(team);
        for (int height : {0, 1, 7, 31, 33, 1080}) {
            g_record.Reset(1);
            SSE_Frame(RecordLine, g_record.dst, Record::kPitch, g_record.src, Record::kPitch, kWidth, height);
            // Runs over all the counters, not just the frame's height, so a surplus row fails as
            // surely as a missing or repeated one.
            for (int r = 0; r < Record::kRows; ++r) {
                ASSERT_EQ(r < height ? 1 : 0, g_record.calls[r].load())
                    << "row " << r << " of " << height << " on " << team;
            }
            EXPECT_EQ(0, g_record.wrongSource.load());
            EXPECT_EQ(0, g_record.wrongWidth.load());
        }
    }
}

TEST_F(SseFrame, HalfResolutionTakesEveryOtherSourceRow) {
    for (int team : {1, 3}) {
        ConvertSetThreadCount(team);
        g_record.Reset(2);
        // The height counts source rows: 5 gives 5 / 2 = 2 destination rows, and the odd last
        // source row is dropped.
        SSE_Frame_HalfRes(RecordLine, g_record.dst, Record::kPitch, g_record.src, Record::kPitch, kWidth, 5);
        EXPECT_EQ(1, g_record.calls[0].load());
        EXPECT_EQ(1, g_record.calls[1].load());
        EXPECT_EQ(0, g_record.calls[2].load());
        EXPECT_EQ(0, g_record.wrongSource.load());  // rows 0 and 2
    }
}

// Kept apart from g_record, so Reset does not clear these counters; the scaling test zeroes them
// itself.
std::atomic<int> g_scaleCalls[Record::kRows];
std::atomic<int> g_scaleWrong{0};

// Unlike a line function, a scaling function is told its row number and gets the start of the
// whole source frame; only dst has already been moved to the row.
void RecordScale(void* dst, int row, int dstWidth, int dstHeight, const void* src, int srcPitch, int srcWidth,
                 int srcHeight) {
    if (row < 0 || row >= Record::kRows) return;
    g_scaleCalls[row]++;
    // These numbers are the arguments of the one SSE_Frame_Scale call below and must change
    // together with them.
    const bool right = static_cast<uint8_t*>(dst) == g_record.dst + row * Record::kPitch && dstWidth == 20 &&
                       dstHeight == 33 && src == g_record.src && srcPitch == 128 && srcWidth == 40 &&
                       srcHeight == 66;
    if (!right) g_scaleWrong++;
}

TEST_F(SseFrame, ScalingCallsItsFunctionOncePerDestinationRow) {
    ConvertSetThreadCount(3);
    for (auto& c : g_scaleCalls) c = 0;
    SSE_Frame_Scale(RecordScale, g_record.dst, Record::kPitch, 20, 33, g_record.src, 128, 40, 66);
    // Rows 33 to 39 lie past the destination's height and must stay at zero.
    for (int r = 0; r < 40; ++r) EXPECT_EQ(r < 33 ? 1 : 0, g_scaleCalls[r].load()) << r;
    EXPECT_EQ(0, g_scaleWrong.load());
}

TEST_F(SseFrame, AConvertedFrameEqualsItsRows) {
    // Both pitches exceed the row's data: 7680 + 16 = 7696 bytes in the source and 320 * 16 + 32 =
    // 5152 in the target, so a driver that ignored a pitch would shift every row after the first.
    constexpr int kW = 1920, kH = 40, kSrcPitch = kW * 4 + 16, kDstPitch = kW / 6 * 16 + 32;
    std::vector<uint8_t> src(size_t(kSrcPitch) * kH), frame(size_t(kDstPitch) * kH, 0), rows(frame);
    std::mt19937 random(3);
    for (uint8_t& b : src) b = uint8_t(random());
    ASSERT_TRUE(SSE_Initialize_WithMaxcores(4));
    SSE_Frame(SSE_BGRA8_To_v210_709, frame.data(), kDstPitch, src.data(), kSrcPitch, kW, kH);
    for (int r = 0; r < kH; ++r) SSE_BGRA8_To_v210_709(&rows[size_t(r) * kDstPitch], &src[size_t(r) * kSrcPitch], kW);
    EXPECT_TRUE(frame == rows);
}

// Converters that take each pixel on its own are handed rows that follow
// each other as one line; the frame must still equal its rows converted one
// by one, the pitches' padding untouched. The widest rows are each more
// than one call's worth, the 100001-pixel ones two rows a call with one
// left over.
TEST_F(SseFrame, PixelwiseConvertersGiveTheSameFrameJoinedOrRowByRow) {
    const struct {
        const char* name;
        SseLineFn fn;
        int sourceBytes, targetBytes;
    } members[] = {
        {"BGRA8_To_ARGB8", SSE_BGRA8_To_ARGB8, 4, 4},       {"ARGB8_To_BGRA8", SSE_ARGB8_To_BGRA8, 4, 4},
        {"RGBA8_To_ARGB8", SSE_RGBA8_To_ARGB8, 4, 4},       {"B64A_To_DPX_BE", SSE_B64A_To_DPX_BE, 8, 4},
        {"FRGB_To_BGRA8", SSE_FRGB_To_BGRA8, 16, 4},        {"RGB48_LE_To_BGRA8", SSE_RGB48_LE_To_BGRA8, 6, 4},
    };
    // Rows follow each other without a gap only where both pads are 0; a pad on either side alone
    // must already keep them apart.
    const struct {
        int width, height, sourcePad, targetPad;
    } shapes[] = {{1920, 33, 0, 0}, {1920, 33, 16, 0}, {1920, 33, 0, 12}, {37, 1, 0, 0}, {100001, 7, 0, 0},
                  {300000, 2, 0, 0}};
    std::mt19937 random(9);
    std::vector<uint8_t> src, rows, frame;  // kept from case to case: fresh pages cost more than the conversions
    for (const auto& m : members) {
        for (const auto& s : shapes) {
            const int64_t srcPitch = int64_t(s.width) * m.sourceBytes + s.sourcePad;
            const int64_t dstPitch = int64_t(s.width) * m.targetBytes + s.targetPad;
            src.resize(size_t(srcPitch * s.height));
            // Draws four bytes at a time. The last piece may be shorter: one 37-pixel row of
            // 6-byte pixels is 222 bytes, so 2 remain at offset 220.
            for (size_t i = 0; i < src.size(); i += 4) {
                const uint32_t word = uint32_t(random());
                std::memcpy(&src[i], &word, std::min<size_t>(4, src.size() - i));
            }
            // Both buffers start from the same fill, so comparing them whole also shows a write
            // into the target's padding.
            rows.assign(size_t(dstPitch * s.height), 0xEE);
            for (int r = 0; r < s.height; ++r) m.fn(&rows[size_t(r * dstPitch)], &src[size_t(r * srcPitch)], s.width);
            for (int team : {1, 3}) {
                ConvertSetThreadCount(team);
                // Filled afresh for each team, or the frame left by the team of 1 could pass for
                // the work of the team of 3.
                frame.assign(rows.size(), 0xEE);
                SSE_Frame(m.fn, frame.data(), int(dstPitch), src.data(), int(srcPitch), s.width, s.height);
                EXPECT_TRUE(frame == rows) << m.name << ", " << s.width << " x " << s.height << ", pads "
                                           << s.sourcePad << "/" << s.targetPad << ", team of " << team;
            }
        }
    }
}

// A count out of range is clamped and still answered with true, not refused.
TEST_F(SseFrame, TheTeamSizeIsKeptWithinOneAndTheProcessors) {
    const int processors = omp_get_num_procs();
    const struct {
        int asked, kept;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, processors < 2 ? processors : 2}, {processors + 5, processors}};
    // The order matters: the case asking for more than the processors comes last, and the check
    // after plain set-up expects its team still in place.
    for (const auto& c : cases) {
        EXPECT_TRUE(SSE_Initialize_WithMaxcores(c.asked)) << c.asked;
        EXPECT_EQ(c.kept, SSE_QueryCoreCount()) << c.asked;
        EXPECT_EQ(c.kept, ConvertGetThreadCount()) << c.asked;
    }
    // Plain set-up leaves the team as it is.
    EXPECT_TRUE(SSE_Initialize());
    EXPECT_EQ(processors, SSE_QueryCoreCount());
}

TEST_F(SseFrame, MemcpyCopiesAtAnyAlignment) {
    std::vector<uint8_t> from(20000), to(20000);
    std::mt19937 random(5);
    for (uint8_t& b : from) b = uint8_t(random());
    for (int offset : {0, 1, 7}) {
        // The lengths sit on both sides of 64 bytes. The longest with the largest offset ends at 7
        // + 16464 = 16471, inside the 20000-byte buffers.
        for (int len : {0, 1, 63, 64, 65, 16464}) {
            std::fill(to.begin(), to.end(), 0xEE);
            SSE_Memcpy(to.data() + offset, from.data() + 3, len);
            EXPECT_EQ(0, std::memcmp(to.data() + offset, from.data() + 3, size_t(len))) << len;
            // The byte right after the copy must keep its fill; for length 0 that is the first
            // byte at the offset.
            EXPECT_EQ(0xEE, to[size_t(offset + len)]) << len;
        }
    }
    // A negative length must copy nothing. Byte 0 still holds the fill because the last round of
    // the loop wrote from offset 7 on.
    SSE_Memcpy(to.data(), from.data(), -5);
    EXPECT_EQ(0xEE, to[0]);
}

}  // namespace
