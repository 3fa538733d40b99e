// The device, engine, protocol, serial and window records: defaults, the
// range rule of the format numbers, widths, the time-base views of the
// engine settings, change detection of the engine status, the protocol
// status texts, copies.
#include "streams/records/datadevice.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "streams/records/dataserial.h"
#include "streams/records/datawindow.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "tests/streams/support/recordcases.h"

#include <gtest/gtest.h>

namespace {

// Its low 32 bits are all zero, so k2p32 + n looks like n to a property that keeps 32 bits and
// stays a different number for one that keeps 64. The width cases below rest on this.
constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataDevice -----------------------------------------------------

TEST(DataDeviceTest, DefaultsRangesAndWidths) {
    // The two defaults that are not zero, -1 for Board and 8 for PlayoutFrames, show that a fresh
    // record is filled with chosen values and not just cleared.
    ExpectDefaults<StreamsDataDevice>(
        "device", {
                      {StreamsDataDevice::Board, -1},        {StreamsDataDevice::Roles, 0},
                      {StreamsDataDevice::AppKey, 0},        {StreamsDataDevice::Direction, 0},
                      {StreamsDataDevice::Features, 0},      {StreamsDataDevice::PixelFormat, 0},
                      {StreamsDataDevice::VideoFormat, 0},   {StreamsDataDevice::RingCounter, 0},
                      {StreamsDataDevice::DroppedFrames, 0}, {StreamsDataDevice::FramesWaiting, 0},
                      {StreamsDataDevice::RingFrames, 0},    {StreamsDataDevice::ProgressiveKind, 0},
                      {StreamsDataDevice::AudioLayout, 0},   {StreamsDataDevice::InputFormat, 0},
                      {StreamsDataDevice::CardStatus, 0},    {StreamsDataDevice::Level1080p, 0},
                      {StreamsDataDevice::CardFlag, 0},      {StreamsDataDevice::Squeeze, 0},
                      {StreamsDataDevice::PlayoutFrames, 8},
                  });
    // Where char is signed, the byte 0xC1 is negative. Packing it without going through an
    // unsigned type would smear ones over the upper bits, and the key would no longer be a
    // positive 32-bit number.
    const int64_t key = int64_t(StreamsFourccCode("\xC1QOV"));  // first character with its top bit set
    // A row gives the index, the value set, the expected answer and the value read back. The same
    // bits read differently by property: 0xFFFFFFFF is -1 for Board but 4294967295 for
    // RingCounter. CardFlag turns k2p32 into 1, so it tests the whole value; its low half alone
    // would give 0.
    ExpectRecordCases<StreamsDataDevice>(
        "device", {
                      // Format numbers: the whole value must lie in range.
                      {StreamsDataDevice::PixelFormat, 30, STREAMS_OK, 30},
                      {StreamsDataDevice::PixelFormat, 31, STREAMS_OUT_OF_RANGE, 0},
                      {StreamsDataDevice::PixelFormat, -1, STREAMS_OUT_OF_RANGE, 0},
                      {StreamsDataDevice::PixelFormat, k2p32 + 5, STREAMS_OUT_OF_RANGE, 0},
                      {StreamsDataDevice::VideoFormat, 77, STREAMS_OK, 77},
                      {StreamsDataDevice::VideoFormat, 78, STREAMS_OUT_OF_RANGE, 0},
                      {StreamsDataDevice::VideoFormat, -78, STREAMS_OUT_OF_RANGE, 0},
                      {StreamsDataDevice::VideoFormat, k2p32 + 1, STREAMS_OUT_OF_RANGE, 0},
                      // Sign-extended 32-bit properties.
                      {StreamsDataDevice::Board, 0xFFFFFFFF, STREAMS_OK, -1},
                      {StreamsDataDevice::Board, k2p32 + 3, STREAMS_OK, 3},
                      {StreamsDataDevice::Direction, 2, STREAMS_OK, 2},
                      {StreamsDataDevice::ProgressiveKind, -1, STREAMS_OK, -1},
                      {StreamsDataDevice::AudioLayout, 0x80000000, STREAMS_OK, INT32_MIN},
                      {StreamsDataDevice::InputFormat, 0x1FFFFFFFF, STREAMS_OK, -1},
                      {StreamsDataDevice::CardStatus, 0xFFFFFFFE, STREAMS_OK, -2},
                      {StreamsDataDevice::Level1080p, 2, STREAMS_OK, 2},
                      {StreamsDataDevice::Squeeze, 0xFFFFFFFC, STREAMS_OK, -4},
                      // Zero-extended 32-bit properties.
                      {StreamsDataDevice::AppKey, key, STREAMS_OK, key},
                      {StreamsDataDevice::AppKey, -1, STREAMS_OK, 4294967295},
                      {StreamsDataDevice::RingCounter, 0xFFFFFFFF, STREAMS_OK, 4294967295},
                      {StreamsDataDevice::DroppedFrames, -2, STREAMS_OK, 4294967294},  // drop count
                      {StreamsDataDevice::FramesWaiting, k2p32 + 7, STREAMS_OK, 7},
                      {StreamsDataDevice::RingFrames, 0x80000000, STREAMS_OK, 0x80000000},
                      {StreamsDataDevice::PlayoutFrames, -1, STREAMS_OK, 4294967295},
                      // Whole 64-bit values and the flag.
                      {StreamsDataDevice::Roles, k2p32 * 8, STREAMS_OK, k2p32 * 8},
                      {StreamsDataDevice::Features, 0x2F, STREAMS_OK, 0x2F},
                      {StreamsDataDevice::CardFlag, k2p32, STREAMS_OK, 1},
                      {StreamsDataDevice::CardFlag, 0, STREAMS_OK, 0},
                      {20, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                  });
    // Confirms the premise of the AppKey row: the code is positive although its first character
    // has the top bit set, so reading it back unchanged proves zero extension.
    EXPECT_GT(key, 0);
}

// The device record has no time base of its own to set; it follows from the video format number,
// so it must change with each accepted format.
TEST(DataDeviceTest, TimeBaseIsThatOfTheVideoFormat) {
    StreamsDataDevice d;
    // A fresh record has format 0, which must already give a usable answer.
    EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(0).GetTimeBase());
    // Samples the range, with both 1 and the highest valid number, 77.
    for (int format : {1, 12, 40, 77}) {
        ASSERT_EQ(STREAMS_OK, d.SetType64(StreamsDataDevice::VideoFormat, format));
        EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(format).GetTimeBase()) << format;
    }
    // A refused format leaves format 0, and its time base.
    ASSERT_EQ(STREAMS_OUT_OF_RANGE, d.SetType64(StreamsDataDevice::VideoFormat, 78));
    EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(0).GetTimeBase());
}

TEST(DataDeviceTest, CopiesCarryEveryProperty) {
    StreamsDataDevice source;
    // Indices 6 and 7 get 11 and 33 because the pattern would give 262 and 263, which the range
    // rule of the format numbers refuses. The others get 0x100 + i, a different number for each
    // index, so two properties mixed up in a copy would show, except in a flag, which reads back
    // as 1.
    for (int i = 1; i <= 19; ++i) source.SetType64(i, i == 7 ? 33 : i == 6 ? 11 : 0x100 + i);
    StreamsDataDevice byQuery;
    StreamsDataDevice byProperties;
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    // The answer is not looked at here; the loop below judges this copy by its contents.
    byProperties.CopyProperties(&source, &byProperties);
    for (int i = 0; i <= 19; ++i) {
        EXPECT_EQ(source.GetType64(i), byQuery.GetType64(i)) << i;
        EXPECT_EQ(source.GetType64(i), byProperties.GetType64(i)) << i;
    }
}

// ---- StreamsDataFramework --------------------------------------------------

TEST(DataFrameworkTest, DefaultsAndValues) {
    // The defaults describe 30000/1001 frames per second with 48000 Hz sound. -1 in the four
    // position properties cannot be mistaken for frame 0.
    ExpectDefaults<StreamsDataFramework>("framework", {
                                                          {StreamsDataFramework::Flag1, 0},
                                                          {StreamsDataFramework::Flag2, 1},
                                                          {StreamsDataFramework::Value3, 0},
                                                          {StreamsDataFramework::TimeScale, 30000},
                                                          {StreamsDataFramework::FrameDuration, 1001},
                                                          {StreamsDataFramework::PlayVideo, 1},
                                                          {StreamsDataFramework::PlayAudio, 1},
                                                          {StreamsDataFramework::Flag9, 1},
                                                          {StreamsDataFramework::Flag10, 1},
                                                          {StreamsDataFramework::Flag11, 1},
                                                          {StreamsDataFramework::SampleRate, 48000},
                                                          {StreamsDataFramework::Flag13, 1},
                                                          {StreamsDataFramework::Loop, 0},
                                                          {StreamsDataFramework::In, -1},
                                                          {StreamsDataFramework::Out, -1},
                                                          {StreamsDataFramework::MediaFirst, -1},
                                                          {StreamsDataFramework::MediaLast, -1},
                                                          {StreamsDataFramework::Flag19, 0},
                                                          {StreamsDataFramework::Value20, 0},
                                                      });
    // Loop and Value20 are both cut to 32 bits but widened differently: 0xFFFFFFFF reads back as
    // -1 from Loop and as 4294967295 from Value20. TimeBase is a property too, yet it refuses an
    // integer just as the unknown index 21 does.
    ExpectRecordCases<StreamsDataFramework>(
        "framework", {
                         {StreamsDataFramework::Flag1, 5, STREAMS_OK, 1},
                         {StreamsDataFramework::Flag2, 0, STREAMS_OK, 0},
                         {StreamsDataFramework::Value3, 42, STREAMS_OK, 1},  // read back as 0 or 1
                         {StreamsDataFramework::Value3, k2p32, STREAMS_OK, 1},
                         {StreamsDataFramework::PlayVideo, 0, STREAMS_OK, 0},
                         {StreamsDataFramework::Flag13, -3, STREAMS_OK, 1},
                         {StreamsDataFramework::Loop, -1, STREAMS_OK, -1},
                         {StreamsDataFramework::Loop, 0xFFFFFFFF, STREAMS_OK, -1},             // sign-extended
                         {StreamsDataFramework::Value20, 0xFFFFFFFF, STREAMS_OK, 4294967295},  // zero-extended
                         {StreamsDataFramework::Value20, k2p32 + 9, STREAMS_OK, 9},
                         {StreamsDataFramework::In, 100, STREAMS_OK, 100},
                         {StreamsDataFramework::Out, -1, STREAMS_OK, -1},
                         {StreamsDataFramework::MediaLast, k2p32 * 2, STREAMS_OK, k2p32 * 2},
                         {StreamsDataFramework::TimeBase, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                         {21, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                     });
}

// Three integer properties and the TimeBase property share one stored value, so a write through
// either side must be visible through the other.
TEST(DataFrameworkTest, ScaleDurationAndAudioRateAreViewsOfTheTimeBase) {
    StreamsDataFramework f;
    // The rate goes from 30000/1001 to 25/1001 and then to 25/1. The state in between is checked
    // to show that setting one part leaves the other alone.
    ASSERT_EQ(STREAMS_OK, f.SetType64(StreamsDataFramework::TimeScale, 25));
    QOVTimeBase tb = f.GetTypeTimeBase(StreamsDataFramework::TimeBase);
    EXPECT_EQ(25, tb.GetFrameTimeScale());
    EXPECT_EQ(1001, tb.GetFrameDuration());  // kept
    ASSERT_EQ(STREAMS_OK, f.SetType64(StreamsDataFramework::FrameDuration, 1));
    ASSERT_EQ(STREAMS_OK, f.SetType64(StreamsDataFramework::SampleRate, 96000));
    tb = f.GetTypeTimeBase(StreamsDataFramework::TimeBase);
    EXPECT_EQ(25, tb.GetFrameTimeScale());
    EXPECT_EQ(1, tb.GetFrameDuration());
    // The audio rate is carried inside the time base, so setting SampleRate must show up here and
    // not in a separate field.
    EXPECT_EQ(96000, tb.GetAudioRate());

    StreamsData& plain = f;
    // All three numbers differ from the 25, 1 and 96000 stored just before, so a part that was not
    // taken over would keep its old value and fail.
    QOVTimeBase film(24000, 1001);
    film.SetAudioRate(44100);
    ASSERT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataFramework::TimeBase, film));
    EXPECT_EQ(24000, f.GetType64(StreamsDataFramework::TimeScale));
    EXPECT_EQ(1001, f.GetType64(StreamsDataFramework::FrameDuration));
    EXPECT_EQ(44100, f.GetType64(StreamsDataFramework::SampleRate));
}

// Set on this class copies the properties but not index 0, unlike the Query copies of the device
// and status records.
TEST(DataFrameworkTest, CopyLeavesTheTimeStampAndRefusesOtherClasses) {
    StreamsDataFramework source;
    source.SetType64(0, 111);
    source.SetType64(StreamsDataFramework::Value3, 42);
    source.SetTypeTimeBase(StreamsDataFramework::TimeBase, QOVTimeBase(50, 1));
    source.SetType64(StreamsDataFramework::Loop, -1);
    source.SetType64(StreamsDataFramework::In, 10);
    source.SetType64(StreamsDataFramework::Out, 20);
    source.SetType64(StreamsDataFramework::Value20, 0xFFFFFFFF);
    StreamsDataFramework copy;
    // The two stamps differ, 111 and 222, so it is clear whose stamp remains after the copy.
    copy.SetType64(0, 222);
    ASSERT_EQ(STREAMS_OK, copy.Set(&source));
    EXPECT_EQ(222, copy.GetType64(0));
    // The loop also passes over the index of the time base, which cannot be read as an integer.
    // That is why the time base is compared separately afterwards.
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(source.GetType64(i), copy.GetType64(i)) << i;
    EXPECT_TRUE(copy.GetTypeTimeBase(StreamsDataFramework::TimeBase) == QOVTimeBase(50, 1));

    StreamsDataFrameworkStatus status;
    // 4 is not the default state, which is 1, so both an overwrite and a reset by the refused
    // copies would be noticed.
    status.SetType64(StreamsDataFrameworkStatus::State, 4);
    // Another record class has another meaning for the same indices, so the copy must be refused
    // as a whole. Both ways in are tried: Copy with an explicit target, and Query.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Copy(&source, &status));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Query(&status));
    EXPECT_EQ(4, status.GetType64(StreamsDataFrameworkStatus::State));
}

// ---- StreamsDataFrameworkStatus --------------------------------------------

TEST(DataFrameworkStatusTest, SettersReportWhetherTheValueChanged) {
    const struct {
        int index;
        int64_t first;   // from the default: changed
        int64_t second;  // the value after the first set
        int answer;      // of the second set
        int64_t readBack;
    } cases[] = {
        {StreamsDataFrameworkStatus::State, 4, 4, STREAMS_UNCHANGED, 4},
        {StreamsDataFrameworkStatus::State, 2, 3, STREAMS_OK, 3},
        {StreamsDataFrameworkStatus::State, 0xFFFFFFFF, -1, STREAMS_UNCHANGED, 4294967295},  // the same low 32 bits
        {StreamsDataFrameworkStatus::State, 5, k2p32 + 5, STREAMS_UNCHANGED, 5},
        {StreamsDataFrameworkStatus::CurrentFrame, 1800, 1800, STREAMS_UNCHANGED,
         1800},  // the current frame, not the time stamp
        {StreamsDataFrameworkStatus::Drops, 3, 4, STREAMS_OK, 4},
        {StreamsDataFrameworkStatus::FramesWritten, k2p32, k2p32, STREAMS_UNCHANGED, k2p32},
        {StreamsDataFrameworkStatus::Flag10, 1, 5, STREAMS_UNCHANGED, 1},  // the flag stored is 1 either way
        {StreamsDataFrameworkStatus::Flag10, 1, 0, STREAMS_OK, 0},
        {StreamsDataFrameworkStatus::WriteError, 0x80000000, 0x80000000, STREAMS_UNCHANGED, 0x80000000},
        {StreamsDataFrameworkStatus::RecordingEnd, 7, 8, STREAMS_OK, 8},
        {StreamsDataFrameworkStatus::FirstTimecode, 5, -1, STREAMS_OK, -1},
    };
    // The first set must differ from the default to answer OK. The second is then compared with
    // what the first one stored: for State, 5 followed by k2p32 + 5 is unchanged, as both store 5,
    // while FramesWritten keeps k2p32 in full.
    for (const auto& c : cases) {
        StreamsDataFrameworkStatus s;
        EXPECT_EQ(STREAMS_OK, s.SetType64(c.index, c.first)) << c.index;
        EXPECT_EQ(c.answer, s.SetType64(c.index, c.second)) << c.index << " " << c.second;
        EXPECT_EQ(c.readBack, s.GetType64(c.index)) << c.index;
    }
    // Setting a default value on a fresh record changes nothing.
    StreamsDataFrameworkStatus fresh;
    // The three values are the defaults of their properties, 1, -1 and 0, so the rule holds from
    // construction on and needs no earlier set.
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(StreamsDataFrameworkStatus::State, 1));
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(StreamsDataFrameworkStatus::FirstTimecode, -1));
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(StreamsDataFrameworkStatus::CurrentFrame, 0));
    // None of the answers tested here would leave -99 by accident, so finding it again proves that
    // a refused query does not touch the caller's variable.
    int64_t v = -99;
    // 14 is a gap in the numbering, below the highest index 15, and 16 lies past the end. A simple
    // check against an upper bound would let 14 through.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.SetType64(14, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.QueryType64(14, v));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.SetType64(16, 1));
    EXPECT_EQ(-99, v);
}

TEST(DataFrameworkStatusTest, CountersStampAndCopy) {
    StreamsDataFrameworkStatus s;
    ExpectDefaults<StreamsDataFrameworkStatus>("status", {
                                                             {StreamsDataFrameworkStatus::CurrentFrame, 0},
                                                             {StreamsDataFrameworkStatus::Drops, 0},
                                                             {StreamsDataFrameworkStatus::Counter2, 0},
                                                             {StreamsDataFrameworkStatus::Counter3, 0},
                                                             {StreamsDataFrameworkStatus::Counter4, 0},
                                                             {StreamsDataFrameworkStatus::ReadErrors, 0},
                                                             {StreamsDataFrameworkStatus::Counter6, 0},
                                                             {StreamsDataFrameworkStatus::Counter7, 0},
                                                             {StreamsDataFrameworkStatus::FramesWritten, 0},
                                                             {StreamsDataFrameworkStatus::State, 1},
                                                             {StreamsDataFrameworkStatus::Flag10, 0},
                                                             {StreamsDataFrameworkStatus::WriteError, 0},
                                                             {StreamsDataFrameworkStatus::SoundError, 0},
                                                             {StreamsDataFrameworkStatus::RecordingEnd, 0},
                                                             {StreamsDataFrameworkStatus::FirstTimecode, -1},
                                                         });
    // Adds to the stored value, so two calls bring Drops from 0 to 2. Adding 0 leaves the value
    // alone and gets the same answer as setting an equal value.
    EXPECT_EQ(STREAMS_OK, s.AddToType64(StreamsDataFrameworkStatus::Drops, 1));
    EXPECT_EQ(STREAMS_OK, s.AddToType64(StreamsDataFrameworkStatus::Drops, 1));
    EXPECT_EQ(STREAMS_UNCHANGED, s.AddToType64(StreamsDataFrameworkStatus::ReadErrors, 0));
    EXPECT_EQ(2, s.GetType64(StreamsDataFrameworkStatus::Drops));
    // These values move properties away from their defaults, so that the copies have something to
    // carry and Stamp has something to restore.
    s.SetType64(StreamsDataFrameworkStatus::CurrentFrame, 500);
    s.SetType64(StreamsDataFrameworkStatus::State, 2);
    s.SetType64(StreamsDataFrameworkStatus::SoundError, 0xFFFFFFFF);

    StreamsDataFrameworkStatus copy;
    ASSERT_EQ(STREAMS_OK, s.Query(&copy));
    // A selection that includes both ends of the numbering, 0 and 15, the state and the counter
    // raised above.
    for (int i : {0, 1, 5, 9, 12, 15}) EXPECT_EQ(s.GetType64(i), copy.GetType64(i)) << i;
    StreamsDataFrameworkStatus byProperties;
    EXPECT_EQ(STREAMS_OK, byProperties.CopyProperties(&s, &byProperties));
    for (int i : {0, 1, 5, 9, 12, 15}) EXPECT_EQ(s.GetType64(i), byProperties.GetType64(i)) << i;

    // Stamp restores every default and clears the last result.
    s.GetTypeInt(14);
    ASSERT_EQ(STREAMS_NOT_SUPPORTED, s.GetLastResult());
    EXPECT_EQ(STREAMS_OK, s.Stamp());
    // Must be read before the getters below, because a getter records its own result and would
    // hide what Stamp left behind.
    EXPECT_EQ(STREAMS_OK, s.GetLastResult());
    for (int i : {0, 1, 12}) EXPECT_EQ(0, s.GetType64(i)) << i;
    // Clearing all values to zero would not do: a fresh record has state 1, and -1 for the first
    // timecode.
    EXPECT_EQ(1, s.GetType64(StreamsDataFrameworkStatus::State));
    EXPECT_EQ(-1, s.GetType64(StreamsDataFrameworkStatus::FirstTimecode));
}

// ---- StreamsDataProtocolSetting / StreamsDataProtocolStatus -----------------

TEST(DataProtocolSettingTest, ValuesTimeBasesAndCopy) {
    ExpectDefaults<StreamsDataProtocolSetting>("protocol setting", {
                                                                       {StreamsDataProtocolSetting::DropFrame, 0},
                                                                       {StreamsDataProtocolSetting::UseClipRate, 0},
                                                                       {StreamsDataProtocolSetting::TimecodeType, 2},
                                                                       {StreamsDataProtocolSetting::TimecodeSource, 0},
                                                                   });
    // TimecodeSource keeps 32 bits and reads them as signed: 0x80000001 is 2147483649, and minus
    // 4294967296 that gives -2147483647. The two switches accept any number but store just 0 or 1,
    // so -1 reads back as 1.
    ExpectRecordCases<StreamsDataProtocolSetting>(
        "protocol setting",
        {
            {StreamsDataProtocolSetting::DropFrame, 3, STREAMS_OK, 1},
            {StreamsDataProtocolSetting::UseClipRate, -1, STREAMS_OK, 1},
            {StreamsDataProtocolSetting::TimecodeType, 0xFFFFFFFF, STREAMS_OK, -1},  // sign-extended
            {StreamsDataProtocolSetting::TimecodeType, k2p32 + 1, STREAMS_OK, 1},
            {StreamsDataProtocolSetting::TimecodeSource, 0x80000001, STREAMS_OK, -2147483647},
            {StreamsDataProtocolSetting::DeckTimeBase, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataProtocolSetting::CardTimeBase, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {7, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
        });
    StreamsDataProtocolSetting s;
    StreamsData& plain = s;
    EXPECT_TRUE(s.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase) == QOVTimeBase());
    EXPECT_TRUE(s.GetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase) == QOVTimeBase());
    // The two rates are different, 30/1 and 60000/1001, so a mix-up of the two properties would
    // fail in the copies below. The calls go through the base class, as in code that knows only a
    // plain record.
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, QOVTimeBase(30, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, QOVTimeBase(60000, 1001)));
    // DropFrame is an integer property, so a time base is refused even though its index is valid.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeTimeBase(StreamsDataProtocolSetting::DropFrame, QOVTimeBase()));
    s.SetType64(StreamsDataProtocolSetting::DropFrame, 1);
    s.SetType64(StreamsDataProtocolSetting::TimecodeSource, -3);

    StreamsDataProtocolSetting copy;
    StreamsDataProtocolSetting byProperties;
    ASSERT_EQ(STREAMS_OK, copy.Set(&s));
    // Unlike Set, which copies as a whole, this goes over the properties one at a time, so both
    // time bases have to be reachable by their index.
    byProperties.CopyProperties(&s, &byProperties);
    // One set of checks for both copies, so neither way can drop a property unnoticed.
    for (StreamsDataProtocolSetting* c : {&copy, &byProperties}) {
        EXPECT_TRUE(c->GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase) == QOVTimeBase(30, 1));
        EXPECT_TRUE(c->GetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase) == QOVTimeBase(60000, 1001));
        // These are the integer properties; the indices between them belong to the two time bases
        // checked above.
        for (int i : {2, 3, 5, 6}) EXPECT_EQ(s.GetType64(i), c->GetType64(i)) << i;
    }
}

// The count property is what makes room for the texts. Writing a text never extends the list, so a
// caller has to set the count first and then fill the numbers from 0 to count - 1.
TEST(DataProtocolStatusTest, TextsAreSizedByTheirCount) {
    StreamsDataProtocolStatus s;
    StreamsPath p("untouched");
    EXPECT_EQ(0, s.GetType64(StreamsDataProtocolStatus::StatusTextCount));
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 0));
    EXPECT_EQ(STREAMS_BAD_DATA,
              s.SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath("Ok"), 0));  // no room without a count
    // The refused write must not have created an entry as a side effect.
    EXPECT_EQ(0, s.GetType64(StreamsDataProtocolStatus::StatusTextCount));

    // Makes room for the numbers 0 and 1, so 2 is the first one past the end in the checks below.
    ASSERT_EQ(STREAMS_OK, s.SetType64(StreamsDataProtocolStatus::StatusTextCount, 2));
    // A text that has been given room but not written yet can be queried with success and is
    // empty; this is not the same as a number out of range.
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 1));
    EXPECT_TRUE(p.IsEmpty());
    // The successful query has just emptied p, so it needs a recognisable text again before the
    // two refused queries.
    p.Set("untouched");
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 2));
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, -1));
    EXPECT_TRUE(p == "untouched");
    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath("Device is local"), 0));

    // Setting the count again empties the texts first.
    ASSERT_EQ(STREAMS_OK, s.SetType64(StreamsDataProtocolStatus::StatusTextCount, 1));
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 0));
    EXPECT_TRUE(p.IsEmpty());

    // Counts outside 0 to 1024 leave the list empty, as it starts.
    EXPECT_EQ(STREAMS_OK, s.SetType64(StreamsDataProtocolStatus::StatusTextCount, 1024));
    // With the largest count allowed, 1023 is the last valid number.
    EXPECT_EQ(STREAMS_OK, s.SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath("last"), 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64(StreamsDataProtocolStatus::StatusTextCount, 1025));
    // The list held 1024 entries before the refused count, so 0 here shows that a refusal drops
    // the old texts and does not leave them in place.
    EXPECT_EQ(0, s.GetType64(StreamsDataProtocolStatus::StatusTextCount));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64(StreamsDataProtocolStatus::StatusTextCount, -1));
    EXPECT_EQ(0, s.GetType64(StreamsDataProtocolStatus::StatusTextCount));
}

TEST(DataProtocolStatusTest, ValuesAndCopies) {
    // Setting the count reads back like an ordinary integer, while the texts and the time base
    // refuse one. Both QueryResult and DeviceStatus keep the number given; 6 is stored as it is.
    ExpectRecordCases<StreamsDataProtocolStatus>(
        "protocol status", {
                               {StreamsDataProtocolStatus::QueryResult, -7, STREAMS_OK, -7},
                               {StreamsDataProtocolStatus::DeviceStatus, 6, STREAMS_OK, 6},
                               {StreamsDataProtocolStatus::StatusTextCount, 3, STREAMS_OK, 3},
                               {StreamsDataProtocolStatus::TimeBase, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                               {StreamsDataProtocolStatus::StatusTexts, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                               {6, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                           });
    StreamsDataProtocolStatus s;
    StreamsData& plain = s;
    ASSERT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, QOVTimeBase(25, 1)));
    // Has to come before the two texts: without room they would be refused, and setting the count
    // afterwards would empty them.
    s.SetType64(StreamsDataProtocolStatus::StatusTextCount, 2);
    s.SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath("Device tape out"), 0);
    // A second, different text shows that the copies keep the order and carry more than the first
    // entry.
    s.SetTypePathN(StreamsDataProtocolStatus::StatusTexts, StreamsPath("second"), 1);
    s.SetType64(StreamsDataProtocolStatus::QueryResult, 7);
    s.SetType64(StreamsDataProtocolStatus::DeviceStatus, 2);

    StreamsDataProtocolStatus copy;
    StreamsDataProtocolStatus byProperties;
    ASSERT_EQ(STREAMS_OK, s.Query(&copy));
    // The target starts with a count of 0, so the count has to arrive before the texts; in the
    // other order they would find no room.
    byProperties.CopyProperties(&s, &byProperties);
    for (StreamsDataProtocolStatus* c : {&copy, &byProperties}) {
        EXPECT_TRUE(c->GetTypeTimeBase(StreamsDataProtocolStatus::TimeBase) == QOVTimeBase(25, 1));
        // The integer properties, among them the count, which must agree with the number of texts
        // read below.
        for (int i : {3, 4, 5}) EXPECT_EQ(s.GetType64(i), c->GetType64(i)) << i;
        StreamsPath p;
        // ASSERT stops here if the copy has no such text, so p is not compared after a failed
        // query.
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 0));
        EXPECT_TRUE(p == "Device tape out");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, p, 1));
        EXPECT_TRUE(p == "second");
    }
}

// ---- StreamsDataSerial / StreamsDataWindow ---------------------------------

TEST(DataSerialTest, ValuesResetAndAssignment) {
    ExpectDefaults<StreamsDataSerial>("serial", {
                                                    {StreamsDataSerial::Card, 0},
                                                    {StreamsDataSerial::BaudRate, 0},
                                                });
    // BaudRate keeps all 64 bits, shown by k2p32 * 3, which would read back as 0 from a 32-bit
    // property.
    ExpectRecordCases<StreamsDataSerial>("serial", {
                                                       {StreamsDataSerial::Card, 3, STREAMS_OK, 3},
                                                       {StreamsDataSerial::BaudRate, 115200, STREAMS_OK, 115200},
                                                       {StreamsDataSerial::BaudRate, k2p32 * 3, STREAMS_OK, k2p32 * 3},
                                                       {3, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                   });
    StreamsDataSerial a;
    a.SetType64(0, 55);
    a.SetType64(StreamsDataSerial::Card, 2);
    a.SetType64(StreamsDataSerial::BaudRate, 115200);
    StreamsDataSerial b;
    // Assignment to an existing record takes index 0 along too, which the loop from 0 to 2
    // confirms.
    b = a;
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    StreamsDataSerial c;
    ASSERT_EQ(STREAMS_OK, a.Query(&c));
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(a.GetType64(i), c.GetType64(i)) << i;
    // Runs after both copies have been compared, since it changes the source.
    a.Reset();
    EXPECT_EQ(0, a.GetType64(StreamsDataSerial::Card));
    EXPECT_EQ(0, a.GetType64(StreamsDataSerial::BaudRate));
    // Reset clears the card and the baud rate but leaves index 0 alone, so a record can be emptied
    // without losing its stamp.
    EXPECT_EQ(55, a.GetType64(0));
}

TEST(DataWindowTest, ValuesAndCopy) {
    ExpectDefaults<StreamsDataWindow>("window", {
                                                    {StreamsDataWindow::Window, 0},
                                                    {StreamsDataWindow::Width, 0},
                                                    {StreamsDataWindow::Height, 0},
                                                    {StreamsDataWindow::Value4, 0},
                                                    {StreamsDataWindow::Value5, 0},
                                                    {StreamsDataWindow::Value6, 0},
                                                    {StreamsDataWindow::Flag7, 1},
                                                });
    // Window has to hold a pointer, so a value wider than 32 bits must survive unchanged. Flag7
    // stores 0 or 1, so 8 reads back as 1.
    ExpectRecordCases<StreamsDataWindow>(
        "window", {
                      {StreamsDataWindow::Window, 0x7FFF12345678, STREAMS_OK, 0x7FFF12345678},  // a whole address
                      {StreamsDataWindow::Width, 1920, STREAMS_OK, 1920},
                      {StreamsDataWindow::Height, 1080, STREAMS_OK, 1080},
                      {StreamsDataWindow::Value6, -2, STREAMS_OK, -2},
                      {StreamsDataWindow::Flag7, 0, STREAMS_OK, 0},
                      {StreamsDataWindow::Flag7, 8, STREAMS_OK, 1},
                      {8, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                  });
    StreamsDataWindow w;
    // Supplies a real address to carry; its value is not used.
    int anchor = 0;
    // The pointer goes through intptr_t, the integer type made to hold one, before it is widened
    // to the 64 bits of the property.
    w.SetType64(StreamsDataWindow::Window, int64_t(reinterpret_cast<intptr_t>(&anchor)));
    // The flag starts as 1, so 0 in the copy can only have come from the source.
    w.SetType64(StreamsDataWindow::Flag7, 0);
    StreamsDataWindow copy;
    ASSERT_EQ(STREAMS_OK, w.Query(&copy));
    // Reads as a pointer what was stored as an integer. Getting the same address back proves that
    // neither the set, the copy nor this getter cuts it.
    EXPECT_EQ(&anchor, reinterpret_cast<int*>(copy.GetTypePointer(StreamsDataWindow::Window)));
    EXPECT_EQ(0, copy.GetType64(StreamsDataWindow::Flag7));
}

}  // namespace
