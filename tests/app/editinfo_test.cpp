// The clip edit-state record: defaults, what each constructor takes, and
// frame numbers beyond 32 bits through every constructor and copy.
#include "app/editinfo.h"
#include "tests/app/support/viewermodeprinter.h"

#include <gtest/gtest.h>

namespace {

// Test rows fill this with brace lists, so the member order is part of every expectation. The
// fields are 64-bit so that a frame beyond 2^31 reaches the comparison whole.
struct Frames {
    int64_t mediaIn, mediaOut, markIn, markOut, current;
};

// Reads through the public accessors, so an accessor that narrowed its result would show up as a
// wrong frame here.
Frames framesOf(const QmrEditInfo& info) {
    return {info.mediaIn(), info.mediaOut(), info.markIn(), info.markOut(), info.currentFrame()};
}

// EXPECT rather than ASSERT lets one call report every field that differs, with `what` naming the
// case.
void expectFrames(const QmrEditInfo& info, const Frames& expected, const char* what) {
    const Frames got = framesOf(info);
    EXPECT_EQ(got.mediaIn, expected.mediaIn) << what;
    EXPECT_EQ(got.mediaOut, expected.mediaOut) << what;
    EXPECT_EQ(got.markIn, expected.markIn) << what;
    EXPECT_EQ(got.markOut, expected.markOut) << what;
    EXPECT_EQ(got.current, expected.current) << what;
}

TEST(EditInfo, Defaults) {
    const QmrEditInfo info;
    EXPECT_EQ(info.source(), QmrEditInfo::kSourceNone);
    EXPECT_EQ(info.changeType(), QmrEditInfo::kChangeNone);
    EXPECT_EQ(info.genre(), 5);
    EXPECT_EQ(info.mode(), QmrViewerMode::None);
    EXPECT_TRUE(info.path().isEmpty());
    EXPECT_TRUE(info.isDropFrame());
    EXPECT_FALSE(info.isDragging());
    expectFrames(info, {-1, -1, -1, -1, -1}, "default");
    // Durations count both end frames, so two unset marks still give -1 - (-1) + 1 = 1.
    EXPECT_EQ(info.markDuration(), 1);
    EXPECT_EQ(info.timeBase(), QOVTimeBase(30000, 1001));
    EXPECT_EQ(info.timeBase().GetAudioRate(), 48000);
}

// The value constructor stores only what its change type carries.
TEST(EditInfo, ValueConstructorByChangeType) {
    // Both values change if cut to 32 bits: a would turn negative and b would shrink to 7.
    constexpr int64_t a = (int64_t(1) << 31) + 5;
    constexpr int64_t b = (int64_t(1) << 40) + 7;
    const struct {
        int32_t change;
        Frames expected;
    } rows[] = {
        {QmrEditInfo::kChangeNone, {-1, -1, -1, -1, -1}},
        {QmrEditInfo::kChangeLoaded, {-1, -1, -1, -1, -1}},
        {QmrEditInfo::kChangeMode, {-1, -1, -1, -1, -1}},
        {QmrEditInfo::kChangeMarkIn, {-1, -1, a, -1, -1}},
        {QmrEditInfo::kChangeMarkOut, {-1, -1, -1, a, -1}},
        {QmrEditInfo::kChangeMarkInKeepDuration, {-1, -1, a, -1, -1}},
        {QmrEditInfo::kChangeMarks, {-1, -1, a, b, -1}},
        {QmrEditInfo::kChangePosition, {-1, -1, -1, -1, a}},
        {QmrEditInfo::kChangeRate, {-1, -1, -1, -1, -1}},
    };
    for (const auto& row : rows) {
        // Both a and b are passed for every change type, so a field the type does not carry must
        // stay at -1. A lone out mark comes from the first value, which is why the kChangeMarkOut
        // row expects a and not b.
        const QmrEditInfo info(QmrEditInfo::kSourceTransport, row.change, a, b);
        EXPECT_EQ(info.source(), QmrEditInfo::kSourceTransport);
        EXPECT_EQ(info.changeType(), row.change);
        EXPECT_EQ(info.mode(), QmrViewerMode::None);
        expectFrames(info, row.expected, std::to_string(row.change).c_str());
    }
}

TEST(EditInfo, ModeConstructor) {
    const QmrEditInfo info(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QmrViewerMode::Output);
    EXPECT_EQ(info.mode(), QmrViewerMode::Output);
    EXPECT_EQ(info.changeType(), QmrEditInfo::kChangeMode);
    expectFrames(info, {-1, -1, -1, -1, -1}, "mode");
}

// Frames beyond 2^31 (hours of material at high rates, or timecode-based
// numbering) survive every constructor, accessor and copy.
TEST(EditInfo, LargeFramesSurviveEveryConstructorAndCopy) {
    constexpr int64_t base = (int64_t(1) << 31) + 1;
    QOVTimeBase rate(60000, 1001);
    // No current frame is passed; the record starts at its in mark, hence base + 10 as the last
    // expected value.
    const QmrEditInfo full(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 1, QmrViewerMode::None,
                           QStringLiteral("/clips/a.mov"), base, base + 1000, base + 10, base + 20, false, rate);
    expectFrames(full, {base, base + 1000, base + 10, base + 20, base + 10}, "full");
    EXPECT_EQ(full.genre(), 1);
    EXPECT_FALSE(full.isDropFrame());
    EXPECT_EQ(full.timeBase(), rate);
    // Inclusive again: marks 10 and 20 span 11 frames, and media 0 to 1000 spans 1001.
    EXPECT_EQ(full.markDuration(), 11);
    EXPECT_EQ(full.mediaDuration(), 1001);

    const QmrEditInfo copied(full);
    expectFrames(copied, framesOf(full), "copy");
    EXPECT_EQ(copied.path(), full.path());
    QmrEditInfo assigned;
    assigned = full;
    expectFrames(assigned, framesOf(full), "assignment");
    EXPECT_EQ(assigned.timeBase(), rate);

    QmrEditInfo set;
    // A different multiple for each field makes a setter that writes the wrong one visible.
    set.setMediaIn(base * 3);
    set.setMediaOut(base * 4);
    set.setMarkIn(base * 5);
    set.setMarkOut(base * 6);
    set.setCurrentFrame(base * 7);
    expectFrames(QmrEditInfo(set), {base * 3, base * 4, base * 5, base * 6, base * 7}, "setters");
    // The in mark stays and the out mark moves to in + duration - 1, which is also the return
    // value: base * 5 for one frame, then base * 6 - 1 for base frames.
    EXPECT_EQ(set.setMarkDuration(1), base * 5);
    EXPECT_EQ(set.markOut(), set.markIn());
    EXPECT_EQ(set.setMarkDuration(base), base * 6 - 1);

    set.reset();
    expectFrames(set, {-1, -1, -1, -1, -1}, "reset");
}

}  // namespace
