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

constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataDevice -----------------------------------------------------

TEST(DataDeviceTest, DefaultsRangesAndWidths) {
    ExpectDefaults<StreamsDataDevice>("device", {{1, -1},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},
                                                 {8, 0},   {9, 0},  {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
                                                 {15, 0},  {16, 0}, {17, 0}, {18, 0}, {19, 8}});
    const int64_t key = int64_t(StreamsFourccCode("\xC1QOV"));  // first character with its top bit set
    ExpectRecordCases<StreamsDataDevice>(
        "device", {
                      // Format numbers: the whole value must lie in range.
                      {6, 30, STREAMS_OK, 30},
                      {6, 31, STREAMS_OUT_OF_RANGE, 0},
                      {6, -1, STREAMS_OUT_OF_RANGE, 0},
                      {6, k2p32 + 5, STREAMS_OUT_OF_RANGE, 0},
                      {7, 77, STREAMS_OK, 77},
                      {7, 78, STREAMS_OUT_OF_RANGE, 0},
                      {7, -78, STREAMS_OUT_OF_RANGE, 0},
                      {7, k2p32 + 1, STREAMS_OUT_OF_RANGE, 0},
                      // Sign-extended 32-bit properties.
                      {1, 0xFFFFFFFF, STREAMS_OK, -1},
                      {1, k2p32 + 3, STREAMS_OK, 3},
                      {4, 2, STREAMS_OK, 2},
                      {12, -1, STREAMS_OK, -1},
                      {13, 0x80000000, STREAMS_OK, INT32_MIN},
                      {14, 0x1FFFFFFFF, STREAMS_OK, -1},
                      {15, 0xFFFFFFFE, STREAMS_OK, -2},
                      {16, 2, STREAMS_OK, 2},
                      {18, 0xFFFFFFFC, STREAMS_OK, -4},
                      // Zero-extended 32-bit properties.
                      {3, key, STREAMS_OK, key},
                      {3, -1, STREAMS_OK, 4294967295},
                      {8, 0xFFFFFFFF, STREAMS_OK, 4294967295},
                      {9, -2, STREAMS_OK, 4294967294},  // drop count
                      {10, k2p32 + 7, STREAMS_OK, 7},
                      {11, 0x80000000, STREAMS_OK, 0x80000000},
                      {19, -1, STREAMS_OK, 4294967295},
                      // Whole 64-bit values and the flag.
                      {2, k2p32 * 8, STREAMS_OK, k2p32 * 8},
                      {5, 0x2F, STREAMS_OK, 0x2F},
                      {17, k2p32, STREAMS_OK, 1},
                      {17, 0, STREAMS_OK, 0},
                      {20, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                  });
    EXPECT_GT(key, 0);
}

TEST(DataDeviceTest, TimeBaseIsThatOfTheVideoFormat) {
    StreamsDataDevice d;
    EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(0).GetTimeBase());
    for (int format : {1, 12, 40, 77}) {
        ASSERT_EQ(STREAMS_OK, d.SetType64(7, format));
        EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(format).GetTimeBase()) << format;
    }
    // A refused format leaves format 0, and its time base.
    ASSERT_EQ(STREAMS_OUT_OF_RANGE, d.SetType64(7, 78));
    EXPECT_TRUE(d.GetTimeBase() == QOVVideoFormat(0).GetTimeBase());
}

TEST(DataDeviceTest, CopiesCarryEveryProperty) {
    StreamsDataDevice source;
    for (int i = 1; i <= 19; ++i) source.SetType64(i, i == 7 ? 33 : i == 6 ? 11 : 0x100 + i);
    StreamsDataDevice byQuery;
    StreamsDataDevice byProperties;
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    byProperties.CopyProperties(&source, &byProperties);
    for (int i = 0; i <= 19; ++i) {
        EXPECT_EQ(source.GetType64(i), byQuery.GetType64(i)) << i;
        EXPECT_EQ(source.GetType64(i), byProperties.GetType64(i)) << i;
    }
}

// ---- StreamsDataFramework --------------------------------------------------

TEST(DataFrameworkTest, DefaultsAndValues) {
    ExpectDefaults<StreamsDataFramework>("framework",
                                         {{1, 0},  {2, 1},  {3, 0},  {4, 30000}, {5, 1001}, {7, 1},   {8, 1},
                                          {9, 1},  {10, 1}, {11, 1}, {12, 48000}, {13, 1},  {14, 0},  {15, -1},
                                          {16, -1}, {17, -1}, {18, -1}, {19, 0}, {20, 0}});
    ExpectRecordCases<StreamsDataFramework>("framework",
                                            {
                                                {1, 5, STREAMS_OK, 1},
                                                {2, 0, STREAMS_OK, 0},
                                                {3, 42, STREAMS_OK, 1},  // read back as 0 or 1
                                                {3, k2p32, STREAMS_OK, 1},
                                                {7, 0, STREAMS_OK, 0},
                                                {13, -3, STREAMS_OK, 1},
                                                {14, -1, STREAMS_OK, -1},
                                                {14, 0xFFFFFFFF, STREAMS_OK, -1},  // sign-extended
                                                {20, 0xFFFFFFFF, STREAMS_OK, 4294967295},  // zero-extended
                                                {20, k2p32 + 9, STREAMS_OK, 9},
                                                {15, 100, STREAMS_OK, 100},
                                                {16, -1, STREAMS_OK, -1},
                                                {18, k2p32 * 2, STREAMS_OK, k2p32 * 2},
                                                {6, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                {21, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                            });
}

TEST(DataFrameworkTest, ScaleDurationAndAudioRateAreViewsOfTheTimeBase) {
    StreamsDataFramework f;
    ASSERT_EQ(STREAMS_OK, f.SetType64(4, 25));
    QOVTimeBase tb = f.GetTypeTimeBase(6);
    EXPECT_EQ(25, tb.GetFrameTimeScale());
    EXPECT_EQ(1001, tb.GetFrameDuration());  // kept
    ASSERT_EQ(STREAMS_OK, f.SetType64(5, 1));
    ASSERT_EQ(STREAMS_OK, f.SetType64(12, 96000));
    tb = f.GetTypeTimeBase(6);
    EXPECT_EQ(25, tb.GetFrameTimeScale());
    EXPECT_EQ(1, tb.GetFrameDuration());
    EXPECT_EQ(96000, tb.GetAudioRate());

    StreamsData& plain = f;
    QOVTimeBase film(24000, 1001);
    film.SetAudioRate(44100);
    ASSERT_EQ(STREAMS_OK, plain.SetTypeTimeBase(6, film));
    EXPECT_EQ(24000, f.GetType64(4));
    EXPECT_EQ(1001, f.GetType64(5));
    EXPECT_EQ(44100, f.GetType64(12));
}

TEST(DataFrameworkTest, CopyLeavesTheTimeStampAndRefusesOtherClasses) {
    StreamsDataFramework source;
    source.SetType64(0, 111);
    source.SetType64(3, 42);
    source.SetTypeTimeBase(6, QOVTimeBase(50, 1));
    source.SetType64(14, -1);
    source.SetType64(15, 10);
    source.SetType64(16, 20);
    source.SetType64(20, 0xFFFFFFFF);
    StreamsDataFramework copy;
    copy.SetType64(0, 222);
    ASSERT_EQ(STREAMS_OK, copy.Set(&source));
    EXPECT_EQ(222, copy.GetType64(0));
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(source.GetType64(i), copy.GetType64(i)) << i;
    EXPECT_TRUE(copy.GetTypeTimeBase(6) == QOVTimeBase(50, 1));

    StreamsDataFrameworkStatus status;
    status.SetType64(9, 4);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Copy(&source, &status));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Query(&status));
    EXPECT_EQ(4, status.GetType64(9));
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
        {9, 4, 4, STREAMS_UNCHANGED, 4},
        {9, 2, 3, STREAMS_OK, 3},
        {9, 0xFFFFFFFF, -1, STREAMS_UNCHANGED, 4294967295},  // the same low 32 bits
        {9, 5, k2p32 + 5, STREAMS_UNCHANGED, 5},
        {0, 1800, 1800, STREAMS_UNCHANGED, 1800},  // the current frame, not the time stamp
        {1, 3, 4, STREAMS_OK, 4},
        {8, k2p32, k2p32, STREAMS_UNCHANGED, k2p32},
        {10, 1, 5, STREAMS_UNCHANGED, 1},  // the flag stored is 1 either way
        {10, 1, 0, STREAMS_OK, 0},
        {11, 0x80000000, 0x80000000, STREAMS_UNCHANGED, 0x80000000},
        {13, 7, 8, STREAMS_OK, 8},
        {15, 5, -1, STREAMS_OK, -1},
    };
    for (const auto& c : cases) {
        StreamsDataFrameworkStatus s;
        EXPECT_EQ(STREAMS_OK, s.SetType64(c.index, c.first)) << c.index;
        EXPECT_EQ(c.answer, s.SetType64(c.index, c.second)) << c.index << " " << c.second;
        EXPECT_EQ(c.readBack, s.GetType64(c.index)) << c.index;
    }
    // Setting a default value on a fresh record changes nothing.
    StreamsDataFrameworkStatus fresh;
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(9, 1));
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(15, -1));
    EXPECT_EQ(STREAMS_UNCHANGED, fresh.SetType64(0, 0));
    int64_t v = -99;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.SetType64(14, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.QueryType64(14, v));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, fresh.SetType64(16, 1));
    EXPECT_EQ(-99, v);
}

TEST(DataFrameworkStatusTest, CountersStampAndCopy) {
    StreamsDataFrameworkStatus s;
    ExpectDefaults<StreamsDataFrameworkStatus>("status", {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},
                                                          {7, 0},  {8, 0},  {9, 1},  {10, 0}, {11, 0}, {12, 0}, {13, 0},
                                                          {15, -1}});
    EXPECT_EQ(STREAMS_OK, s.AddToType64(1, 1));
    EXPECT_EQ(STREAMS_OK, s.AddToType64(1, 1));
    EXPECT_EQ(STREAMS_UNCHANGED, s.AddToType64(5, 0));
    EXPECT_EQ(2, s.GetType64(1));
    s.SetType64(0, 500);
    s.SetType64(9, 2);
    s.SetType64(12, 0xFFFFFFFF);

    StreamsDataFrameworkStatus copy;
    ASSERT_EQ(STREAMS_OK, s.Query(&copy));
    for (int i : {0, 1, 5, 9, 12, 15}) EXPECT_EQ(s.GetType64(i), copy.GetType64(i)) << i;
    StreamsDataFrameworkStatus byProperties;
    EXPECT_EQ(STREAMS_OK, byProperties.CopyProperties(&s, &byProperties));
    for (int i : {0, 1, 5, 9, 12, 15}) EXPECT_EQ(s.GetType64(i), byProperties.GetType64(i)) << i;

    // Stamp restores every default and clears the last result.
    s.GetTypeInt(14);
    ASSERT_EQ(STREAMS_NOT_SUPPORTED, s.GetLastResult());
    EXPECT_EQ(STREAMS_OK, s.Stamp());
    EXPECT_EQ(STREAMS_OK, s.GetLastResult());
    for (int i : {0, 1, 12}) EXPECT_EQ(0, s.GetType64(i)) << i;
    EXPECT_EQ(1, s.GetType64(9));
    EXPECT_EQ(-1, s.GetType64(15));
}

// ---- StreamsDataProtocolSetting / StreamsDataProtocolStatus -----------------

TEST(DataProtocolSettingTest, ValuesTimeBasesAndCopy) {
    ExpectDefaults<StreamsDataProtocolSetting>("protocol setting", {{2, 0}, {3, 0}, {5, 2}, {6, 0}});
    ExpectRecordCases<StreamsDataProtocolSetting>("protocol setting",
                                                  {
                                                      {2, 3, STREAMS_OK, 1},
                                                      {3, -1, STREAMS_OK, 1},
                                                      {5, 0xFFFFFFFF, STREAMS_OK, -1},  // sign-extended
                                                      {5, k2p32 + 1, STREAMS_OK, 1},
                                                      {6, 0x80000001, STREAMS_OK, -2147483647},
                                                      {1, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                      {4, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                      {7, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                  });
    StreamsDataProtocolSetting s;
    StreamsData& plain = s;
    EXPECT_TRUE(s.GetTypeTimeBase(1) == QOVTimeBase());
    EXPECT_TRUE(s.GetTypeTimeBase(4) == QOVTimeBase());
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(1, QOVTimeBase(30, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(4, QOVTimeBase(60000, 1001)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeTimeBase(2, QOVTimeBase()));
    s.SetType64(2, 1);
    s.SetType64(6, -3);

    StreamsDataProtocolSetting copy;
    StreamsDataProtocolSetting byProperties;
    ASSERT_EQ(STREAMS_OK, copy.Set(&s));
    byProperties.CopyProperties(&s, &byProperties);
    for (StreamsDataProtocolSetting* c : {&copy, &byProperties}) {
        EXPECT_TRUE(c->GetTypeTimeBase(1) == QOVTimeBase(30, 1));
        EXPECT_TRUE(c->GetTypeTimeBase(4) == QOVTimeBase(60000, 1001));
        for (int i : {2, 3, 5, 6}) EXPECT_EQ(s.GetType64(i), c->GetType64(i)) << i;
    }
}

TEST(DataProtocolStatusTest, TextsAreSizedByTheirCount) {
    StreamsDataProtocolStatus s;
    StreamsPath p("untouched");
    EXPECT_EQ(0, s.GetType64(3));
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(2, p, 0));
    EXPECT_EQ(STREAMS_BAD_DATA, s.SetTypePathN(2, StreamsPath("Ok"), 0));  // no room without a count
    EXPECT_EQ(0, s.GetType64(3));

    ASSERT_EQ(STREAMS_OK, s.SetType64(3, 2));
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(2, p, 1));
    EXPECT_TRUE(p.IsEmpty());
    p.Set("untouched");
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(2, p, 2));
    EXPECT_EQ(STREAMS_BAD_DATA, s.QueryTypePathN(2, p, -1));
    EXPECT_TRUE(p == "untouched");
    ASSERT_EQ(STREAMS_OK, s.SetTypePathN(2, StreamsPath("Device is local"), 0));

    // Setting the count again empties the texts first.
    ASSERT_EQ(STREAMS_OK, s.SetType64(3, 1));
    ASSERT_EQ(STREAMS_OK, s.QueryTypePathN(2, p, 0));
    EXPECT_TRUE(p.IsEmpty());

    // Counts outside 0 to 1024 leave the list empty, as it starts.
    EXPECT_EQ(STREAMS_OK, s.SetType64(3, 1024));
    EXPECT_EQ(STREAMS_OK, s.SetTypePathN(2, StreamsPath("last"), 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64(3, 1025));
    EXPECT_EQ(0, s.GetType64(3));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, s.SetType64(3, -1));
    EXPECT_EQ(0, s.GetType64(3));
}

TEST(DataProtocolStatusTest, ValuesAndCopies) {
    ExpectRecordCases<StreamsDataProtocolStatus>("protocol status",
                                                 {
                                                     {4, -7, STREAMS_OK, -7},
                                                     {5, 6, STREAMS_OK, 6},
                                                     {3, 3, STREAMS_OK, 3},
                                                     {1, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                     {2, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                     {6, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                 });
    StreamsDataProtocolStatus s;
    StreamsData& plain = s;
    ASSERT_EQ(STREAMS_OK, plain.SetTypeTimeBase(1, QOVTimeBase(25, 1)));
    s.SetType64(3, 2);
    s.SetTypePathN(2, StreamsPath("Device tape out"), 0);
    s.SetTypePathN(2, StreamsPath("second"), 1);
    s.SetType64(4, 7);
    s.SetType64(5, 2);

    StreamsDataProtocolStatus copy;
    StreamsDataProtocolStatus byProperties;
    ASSERT_EQ(STREAMS_OK, s.Query(&copy));
    byProperties.CopyProperties(&s, &byProperties);
    for (StreamsDataProtocolStatus* c : {&copy, &byProperties}) {
        EXPECT_TRUE(c->GetTypeTimeBase(1) == QOVTimeBase(25, 1));
        for (int i : {3, 4, 5}) EXPECT_EQ(s.GetType64(i), c->GetType64(i)) << i;
        StreamsPath p;
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(2, p, 0));
        EXPECT_TRUE(p == "Device tape out");
        ASSERT_EQ(STREAMS_OK, c->QueryTypePathN(2, p, 1));
        EXPECT_TRUE(p == "second");
    }
}

// ---- StreamsDataSerial / StreamsDataWindow ---------------------------------

TEST(DataSerialTest, ValuesResetAndAssignment) {
    ExpectDefaults<StreamsDataSerial>("serial", {{1, 0}, {2, 0}});
    ExpectRecordCases<StreamsDataSerial>("serial", {
                                                       {1, 3, STREAMS_OK, 3},
                                                       {2, 115200, STREAMS_OK, 115200},
                                                       {2, k2p32 * 3, STREAMS_OK, k2p32 * 3},
                                                       {3, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                                   });
    StreamsDataSerial a;
    a.SetType64(0, 55);
    a.SetType64(1, 2);
    a.SetType64(2, 115200);
    StreamsDataSerial b;
    b = a;
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    StreamsDataSerial c;
    ASSERT_EQ(STREAMS_OK, a.Query(&c));
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(a.GetType64(i), c.GetType64(i)) << i;
    a.Reset();
    EXPECT_EQ(0, a.GetType64(1));
    EXPECT_EQ(0, a.GetType64(2));
    EXPECT_EQ(55, a.GetType64(0));
}

TEST(DataWindowTest, ValuesAndCopy) {
    ExpectDefaults<StreamsDataWindow>("window", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1}});
    ExpectRecordCases<StreamsDataWindow>("window",
                                         {
                                             {1, 0x7FFF12345678, STREAMS_OK, 0x7FFF12345678},  // a whole address
                                             {2, 1920, STREAMS_OK, 1920},
                                             {3, 1080, STREAMS_OK, 1080},
                                             {6, -2, STREAMS_OK, -2},
                                             {7, 0, STREAMS_OK, 0},
                                             {7, 8, STREAMS_OK, 1},
                                             {8, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                                         });
    StreamsDataWindow w;
    int anchor = 0;
    w.SetType64(1, int64_t(reinterpret_cast<intptr_t>(&anchor)));
    w.SetType64(7, 0);
    StreamsDataWindow copy;
    ASSERT_EQ(STREAMS_OK, w.Query(&copy));
    EXPECT_EQ(&anchor, reinterpret_cast<int*>(copy.GetTypePointer(1)));
    EXPECT_EQ(0, copy.GetType64(7));
}

}  // namespace
