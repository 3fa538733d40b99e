// The command record: defaults, the range rule on the command code, the
// clamped status, widths, the text and time base, copies.
#include "streams/records/datacontrol.h"

#include <gtest/gtest.h>

namespace {

TEST(DataControlTest, FreshRecordDefaults) {
    StreamsDataControl c;
    const struct {
        int index;
        int64_t value;
    } defaults[] = {
        {StreamsDataControl::Command, 0},      {StreamsDataControl::Argument, 0},
        {StreamsDataControl::Limit, 0},        {StreamsDataControl::Speed, 100},
        {StreamsDataControl::DeviceStatus, 0}, {StreamsDataControl::Time, 0},
        {StreamsDataControl::Argument9, 0},    {StreamsDataControl::Argument10, -1},
        {StreamsDataControl::Callback, 0},     {StreamsDataControl::CallbackContext, 0},
        {StreamsDataControl::PreviewRate, -1},
    };
    for (const auto& d : defaults) {
        // Matches none of the defaults, so a query that answers OK without writing the value fails
        // the comparison.
        int64_t v = 12345;
        EXPECT_EQ(STREAMS_OK, c.QueryType64(d.index, v)) << d.index;
        EXPECT_EQ(d.value, v) << d.index;
    }
    // The text and the time base cannot be read as integers, so they are checked apart from the
    // table.
    EXPECT_TRUE(c.GetTypePath(StreamsDataControl::StatusText).IsEmpty());
    EXPECT_TRUE(c.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase());
}

// Pairs the answer of a set with the value read back, because the two can disagree: a refused
// command still overwrites what was stored, and a clamped status still answers OK.
TEST(DataControlTest, SettersFollowTheRangeAndWidthRules) {
    struct Case {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    };
    // Two rows show where narrowing happens. Command refuses 1 << 32 although its low 32 bits are
    // 0, a valid code, so the whole value is checked. DeviceStatus takes (1 << 32) + 2 as 2, so it
    // is cut first. For Argument9, 0x1234567890 loses its top byte 0x12 and stays positive,
    // because bit 31 of 0x34567890 is clear.
    const Case cases[] = {
        {StreamsDataControl::Command, 42, STREAMS_OK, 42},
        {StreamsDataControl::Command, 43, STREAMS_OUT_OF_RANGE, 0},  // the default is stored
        {StreamsDataControl::Command, -1, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataControl::Command, int64_t(1) << 32, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataControl::DeviceStatus, 3, STREAMS_OK, 3},
        {StreamsDataControl::DeviceStatus, 9, STREAMS_OK, 6},  // clamped, and still a success
        {StreamsDataControl::DeviceStatus, -2, STREAMS_OK, 0},
        {StreamsDataControl::DeviceStatus, (int64_t(1) << 32) + 2, STREAMS_OK, 2},  // the low 32 bits, then clamped
        {StreamsDataControl::Argument9, 0xFFFFFFFF, STREAMS_OK, -1},                // sign-extended from 32 bits
        {StreamsDataControl::Argument9, 0x1234567890, STREAMS_OK, 0x34567890},
        {StreamsDataControl::Argument, INT64_MIN, STREAMS_OK, INT64_MIN},
        {StreamsDataControl::Speed, -200, STREAMS_OK, -200},
        {StreamsDataControl::Time, INT64_MAX, STREAMS_OK, INT64_MAX},
        {StreamsDataControl::Argument10, 0x123456789A, STREAMS_OK, 0x123456789A},
        {StreamsDataControl::Callback, 0x7FFF12345678, STREAMS_OK, 0x7FFF12345678},  // a whole 64-bit address
        {StreamsDataControl::CallbackContext, -5, STREAMS_OK, -5},
        {StreamsDataControl::PreviewRate, 3, STREAMS_OK, 3},
    };
    for (const Case& c : cases) {
        StreamsDataControl r;
        // The answer is ignored on purpose: 77 lies outside the 0 to 42 that Command accepts, and
        // DeviceStatus clamps it to 6. Most other properties simply hold 77 until the next set.
        r.SetType64(c.index, 77);  // a stored value the rule must replace
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << c.index << " " << c.value;
        EXPECT_EQ(c.readBack, r.GetType64(c.index)) << c.index << " " << c.value;
    }
}

TEST(DataControlTest, WrongKindOrUnknownIndexAnswersThreeAndChangesNothing) {
    // The command and the text are given values other than their defaults, so a refused call that
    // wrote or cleared them would show in the checks at the end.
    StreamsDataControl c(1, kCommandPlay);
    StreamsPath text("Device offline");
    ASSERT_EQ(STREAMS_OK, c.SetTypePath(StreamsDataControl::StatusText, text));
    int64_t v = 0;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetType64(StreamsDataControl::TimeBase, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetType64(StreamsDataControl::StatusText, 1));
    // 14 belongs to no property of this record; its indices run from 0 to 13.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetType64(14, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.QueryType64(StreamsDataControl::TimeBase, v));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.QueryType64(StreamsDataControl::StatusText, v));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetTypePath(StreamsDataControl::TimeBase, StreamsPath("x")));
    // A time base offered to the text property is refused as well, so the setter checks the index
    // and not just the type of its argument.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetTypeTimeBase(StreamsDataControl::StatusText, QOVTimeBase(25, 1)));
    EXPECT_TRUE(c.GetTypePath(StreamsDataControl::StatusText) == text);
    EXPECT_TRUE(c.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase());
    EXPECT_EQ(kCommandPlay, c.GetType64(StreamsDataControl::Command));
}

TEST(DataControlTest, TimeBaseReachesTheRecordThroughAPlainRecordReference) {
    StreamsDataControl c;
    // Calls through the base class must end up in the record's own time base. If the derived
    // functions merely hid those of the base, this reference would reach the wrong ones.
    StreamsData& plain = c;
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataControl::TimeBase, QOVTimeBase(25, 1)));
    QOVTimeBase read;
    EXPECT_EQ(STREAMS_OK, plain.QueryTypeTimeBase(StreamsDataControl::TimeBase, read));
    EXPECT_EQ(25, read.GetFrameTimeScale());
    EXPECT_EQ(1, read.GetFrameDuration());
}

TEST(DataControlTest, ConstructorsSetCommandAndArgument) {
    StreamsDataControl play(1, kCommandPlay);
    EXPECT_EQ(kCommandPlay, play.GetTypeInt(StreamsDataControl::Command));
    StreamsDataControl seek(1, kCommandGoTo, 2, 1800);
    EXPECT_EQ(kCommandGoTo, seek.GetTypeInt(StreamsDataControl::Command));
    EXPECT_EQ(1800, seek.GetType64(StreamsDataControl::Argument));
    // 99 is above the highest code, 42. A constructor has no answer to return, so the refusal
    // shows only in the command staying at kCommandNone.
    StreamsDataControl bad(1, 99);
    EXPECT_EQ(kCommandNone, bad.GetTypeInt(StreamsDataControl::Command));
}

// Fills the record with values that differ from the defaults and compares two ways of copying it,
// as a whole and property by property.
TEST(DataControlTest, QueryCopiesEveryPropertyTextAndTimeBaseIncluded) {
    StreamsDataControl source(1, kCommandQueryStatus, 2, 4321);
    source.SetType64(0, 999);
    source.SetType64(StreamsDataControl::Limit, 10);
    source.SetType64(StreamsDataControl::Speed, -50);
    source.SetTypeTimeBase(StreamsDataControl::TimeBase, QOVTimeBase(24000, 1001));
    source.SetType64(StreamsDataControl::DeviceStatus, kDeviceStatusTapeOut);
    source.SetTypePath(StreamsDataControl::StatusText, StreamsPath(StreamsDeviceStatusText(kDeviceStatusTapeOut)));
    // Puts i in both the upper and the lower 32 bits, for example 0x800000008 for 8. A 64-bit
    // property that lost its upper half in the copy would then differ from the source, while a
    // 32-bit one reads back plain i.
    for (int i = 8; i <= 13; ++i) source.SetType64(i, 0x100000000LL * i + i);

    StreamsDataControl copy;
    ASSERT_EQ(STREAMS_OK, source.Query(&copy));
    // Indices 5 and 7 are left out because the time base and the text are not integers; they are
    // compared below. Index 9 is checked against a literal, which also proves the narrowing.
    for (int i : {0, 1, 2, 3, 4, 6, 8, 10, 11, 12, 13}) EXPECT_EQ(source.GetType64(i), copy.GetType64(i)) << i;
    EXPECT_EQ(9, copy.GetType64(StreamsDataControl::Argument9));  // 32-bit property
    EXPECT_TRUE(copy.GetTypePath(StreamsDataControl::StatusText) == "Device tape out");
    EXPECT_TRUE(copy.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase(24000, 1001));

    // And property by property, as a plug-in stand-in would be filled.
    StreamsDataControl byProperty;
    ASSERT_EQ(STREAMS_OK, byProperty.CopyProperties(&source, &byProperty));
    // Comparing with the first copy is enough, as that one has just been matched against the
    // source.
    for (int i : {0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(copy.GetType64(i), byProperty.GetType64(i)) << i;
    EXPECT_TRUE(byProperty.GetTypePath(StreamsDataControl::StatusText) == "Device tape out");
    EXPECT_TRUE(byProperty.GetTypeTimeBase(StreamsDataControl::TimeBase) == QOVTimeBase(24000, 1001));
}

// 6 is the highest status a record stores, but the function also takes codes that never went
// through the clamp, such as 7 and -1, and must still return a text.
TEST(DataControlTest, StatusTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "Ok"},
                 {1, "Device is local"},
                 {2, "Device tape out"},
                 {3, "Device offline"},
                 {4, "Device tape error"},
                 {5, "Device hard error"},
                 {6, "Unknown error"},
                 {7, "Unknown error"},
                 {-1, "Unknown error"}};
    for (const auto& c : cases) EXPECT_STREQ(c.text, StreamsDeviceStatusText(c.code)) << c.code;
}

}  // namespace
