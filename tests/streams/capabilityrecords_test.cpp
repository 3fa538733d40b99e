// The capability records: entry lists addressed by property and element,
// their limits, the widths of codes and flags, counts, appending and copies.
#include "streams/records/datadevicefeatures.h"
#include "streams/records/dataedlfeatures.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datapatternfeatures.h"
#include "streams/values/fourcc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

StreamsPath Text(const std::string& s) { return StreamsPath(s.c_str()); }

// ---- StreamsDataMediaFeatures ----------------------------------------------

// One file type, toolkit, video format, audio format and line, as a file node
// registers them, appended at the current counts.
void Register(StreamsDataMediaFeatures& f, const std::string& node, const std::string& ext, int32_t flags) {
    const int t = int(f.GetType64(6));
    f.SetTypePathN(1, Text(node), t);
    f.SetTypePathN(2, Text(ext), t);
    f.SetTypePathN(3, Text(ext + " File"), t);
    f.SetType64N(4, flags, t);
    f.SetTypePathN(5, Text(ext + "a"), t);
    const int k = int(f.GetType64(9));
    f.SetTypePathN(7, Text(node), k);
    f.SetTypePathN(8, Text(ext + " parser"), k);
    const int v = int(f.GetType64(14));
    f.SetTypePathN(10, Text(node), v);
    f.SetTypePathN(11, Text(ext), v);
    f.SetType64N(12, StreamsFourccCode("v210"), v);
    f.SetTypePathN(13, Text("10-bit " + ext), v);
    const int a = int(f.GetType64(19));
    f.SetTypePathN(15, Text(node), a);
    f.SetTypePathN(16, Text(ext), a);
    f.SetType64N(17, 0xFFFFFFFF, a);
    f.SetTypePathN(18, Text("pcm " + ext), a);
    f.SetTypePathN(20, Text(ext + " library found"), int(f.GetType64(21)));
}

// Every text and value of every entry, in one string, to compare records.
std::string Dump(StreamsDataMediaFeatures& f) {
    std::string out;
    const struct {
        int count;
        std::initializer_list<int> fields;
    } lists[] = {{6, {1, 2, 3, 4, 5}}, {9, {7, 8}}, {14, {10, 11, 12, 13}}, {19, {15, 16, 17, 18}}, {21, {20}}};
    for (const auto& list : lists) {
        const int64_t count = f.GetType64(list.count);
        out += "[" + std::to_string(count) + "]";
        for (int n = 0; n < count; ++n) {
            for (int field : list.fields) {
                StreamsPath p;
                int64_t v = 0;
                if (f.QueryTypePathN(field, p, n) == STREAMS_OK) {
                    char text[256];
                    p.Get(text, sizeof text);
                    out += std::string(text) + "|";
                } else if (f.QueryType64N(field, v, n) == STREAMS_OK) {
                    out += std::to_string(v) + "|";
                } else {
                    out += "?|";
                }
            }
        }
    }
    return out;
}

TEST(DataMediaFeaturesTest, EntriesGrowToTheElementSet) {
    StreamsDataMediaFeatures f;
    for (int count : {6, 9, 14, 19, 21}) EXPECT_EQ(0, f.GetType64(count)) << count;

    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(2, StreamsPath("mov"), 3));
    EXPECT_EQ(4, f.GetType64(6));
    EXPECT_EQ(0, f.GetType64(9));  // the other lists stay empty
    for (int n = 0; n < 3; ++n) {
        for (int field : {1, 2, 3, 5}) {
            StreamsPath p("x");
            ASSERT_EQ(STREAMS_OK, f.QueryTypePathN(field, p, n));
            EXPECT_TRUE(p.IsEmpty()) << field << " " << n;
        }
        int64_t flags = -1;
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(4, flags, n));
        EXPECT_EQ(0, flags);
    }
    StreamsPath p("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(2, p, 4));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(2, p, -1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(7, p, 0));
    EXPECT_TRUE(p == "untouched");
}

TEST(DataMediaFeaturesTest, ListLimitsAreTheSameForEveryList) {
    // The first field of each list: element 1023 is the last.
    for (int field : {1, 2, 3, 4, 5, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20}) {
        StreamsDataMediaFeatures f;
        const bool isValue = field == 4 || field == 12 || field == 17;
        const int rc1023 = isValue ? f.SetType64N(field, 1, 1023) : f.SetTypePathN(field, StreamsPath("a"), 1023);
        const int rc1024 = isValue ? f.SetType64N(field, 1, 1024) : f.SetTypePathN(field, StreamsPath("a"), 1024);
        EXPECT_EQ(STREAMS_OK, rc1023) << field;
        EXPECT_EQ(STREAMS_OUT_OF_RANGE, rc1024) << field;
        const int count = field <= 5 ? 6 : field <= 8 ? 9 : field <= 13 ? 14 : field <= 18 ? 19 : 21;
        EXPECT_EQ(1024, f.GetType64(count)) << field;
    }
}

TEST(DataMediaFeaturesTest, WidthsKindsAndCounts) {
    StreamsDataMediaFeatures f;
    const struct {
        int index;
        int64_t value;
        int64_t readBack;
    } cases[] = {
        {4, 0xFFFFFFFF, -1},  // flags: sign-extended
        {4, 0x2F, 0x2F},
        {4, (int64_t(1) << 32) + 0x83, 0x83},
        {12, 0xFFFFFFFF, 4294967295},  // codes: zero-extended
        {12, -1, 4294967295},
        {17, StreamsFourccCode("lpcm"), StreamsFourccCode("lpcm")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(STREAMS_OK, f.SetType64N(c.index, c.value, 0)) << c.index;
        int64_t v = 0;
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(c.index, v, 0));
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
        // SetType64 and QueryType64 reach element 0.
        ASSERT_EQ(STREAMS_OK, f.SetType64(c.index, c.value));
        EXPECT_EQ(c.readBack, f.GetType64(c.index));
    }

    // Wrong kinds, counts and unknown properties.
    int64_t v = -99;
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(4, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(2, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(6, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(6, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(22, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(6, v, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64(22, v));
    EXPECT_EQ(-99, v);
    EXPECT_EQ(1, f.GetType64(6));

    // The entry operations: counts pass element 0 only; a property without a
    // list is refused.
    EXPECT_EQ(STREAMS_OK, f.CheckEntry(6, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(6, 1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(22, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(6, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(22, 0));
    EXPECT_EQ(STREAMS_OK, f.EnsureEntry(20, 2));
    EXPECT_EQ(3, f.GetType64(21));
}

TEST(DataMediaFeaturesTest, TimeStampIsReadWithoutChange) {
    StreamsDataMediaFeatures f;
    const int64_t stamp = f.GetType64(0);
    EXPECT_NE(0, stamp);
    EXPECT_EQ(stamp, f.GetType64(0));
    ASSERT_EQ(STREAMS_OK, f.SetType64(0, 17));
    EXPECT_EQ(17, f.GetType64(0));
}

TEST(DataMediaFeaturesTest, CopiesAndAppending) {
    StreamsDataMediaFeatures source;
    Register(source, "StreamsFileMov", "mov", 0x2F);
    Register(source, "StreamsFileDpx", "dpx", 0x83);
    const std::string expected = Dump(source);
    EXPECT_NE(std::string::npos, expected.find("|4294967295|pcm")) << expected;  // codes read back unsigned

    StreamsDataMediaFeatures constructed(source);
    StreamsDataMediaFeatures assigned;
    Register(assigned, "StreamsFileStale", "old", 1);
    assigned = source;
    StreamsDataMediaFeatures queried;
    ASSERT_EQ(STREAMS_OK, source.Query(&queried));
    StreamsDataMediaFeatures byProperties;
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataMediaFeatures* c : {&constructed, &assigned, &queried, &byProperties}) {
        EXPECT_EQ(expected, Dump(*c));
        EXPECT_EQ(source.GetType64(0), c->GetType64(0));
        EXPECT_TRUE(c->IsName("StreamsDataMediaFeatures"));
    }

    // Appending: the registry's entries first, then the node's, list by list.
    StreamsDataMediaFeatures registry;
    Register(registry, "StreamsFileAvi", "avi", 0x0F);
    StreamsDataMediaFeatures expectedRegistry;
    Register(expectedRegistry, "StreamsFileAvi", "avi", 0x0F);
    Register(expectedRegistry, "StreamsFileMov", "mov", 0x2F);
    Register(expectedRegistry, "StreamsFileDpx", "dpx", 0x83);
    ASSERT_EQ(STREAMS_OK, source.AppendTo(registry));
    EXPECT_EQ(Dump(expectedRegistry), Dump(registry));
    EXPECT_EQ(expected, Dump(source));

    // Nothing to append changes nothing; a record appended to itself doubles.
    const StreamsDataMediaFeatures empty;
    ASSERT_EQ(STREAMS_OK, empty.AppendTo(registry));
    EXPECT_EQ(Dump(expectedRegistry), Dump(registry));
    StreamsDataMediaFeatures twice(source);
    ASSERT_EQ(STREAMS_OK, twice.AppendTo(twice));
    EXPECT_EQ(4, twice.GetType64(6));

    // An append that would overflow one list appends nothing at all.
    StreamsDataMediaFeatures full;
    full.SetTypePathN(20, StreamsPath("line"), 1023);
    const std::string before = Dump(full);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, source.AppendTo(full));
    EXPECT_EQ(before, Dump(full));
}

// ---- StreamsDataEdlFeatures ------------------------------------------------

TEST(DataEdlFeaturesTest, EntriesValuesAndLimits) {
    StreamsDataEdlFeatures f;
    EXPECT_EQ(0, f.GetType64(5));
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(1, StreamsPath("edl"), 0));
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(2, StreamsPath("CMX 3600 EDL"), 0));
    ASSERT_EQ(STREAMS_OK, f.SetType64N(3, int64_t(1) << 40, 2));
    ASSERT_EQ(STREAMS_OK, f.SetType64N(4, 3, 2));
    EXPECT_EQ(3, f.GetType64(5));
    int64_t v = -99;
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(3, v, 2));
    EXPECT_EQ(int64_t(1) << 40, v);
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(4, v, 1));
    EXPECT_EQ(0, v);
    StreamsPath p("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(1, p, 3));
    EXPECT_TRUE(p == "untouched");

    EXPECT_EQ(STREAMS_OK, f.SetTypePathN(1, StreamsPath("ale"), 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetTypePathN(1, StreamsPath("ale"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(4, 0, 1024));
    EXPECT_EQ(1024, f.GetType64(5));

    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(1, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(3, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(5, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(5, v, 0));
    EXPECT_EQ(STREAMS_OK, f.CheckEntry(5, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(5, 1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(6, 0));
}

TEST(DataEdlFeaturesTest, AppendEntriesKeepsOrderAndCopies) {
    StreamsDataEdlFeatures reader0;
    reader0.SetTypePathN(1, StreamsPath("edl"), 0);
    StreamsDataEdlFeatures reader1;
    reader1.SetTypePathN(1, StreamsPath("xml"), 0);
    reader1.SetTypePathN(1, StreamsPath("ale"), 1);
    reader1.SetType64N(4, 1, 0);
    reader1.SetType64N(4, 1, 1);

    ASSERT_EQ(STREAMS_OK, reader0.AppendEntries(reader1));
    EXPECT_EQ(3, reader0.GetType64(5));
    const char* expected[] = {"edl", "xml", "ale"};
    for (int n = 0; n < 3; ++n) {
        StreamsPath p;
        ASSERT_EQ(STREAMS_OK, reader0.QueryTypePathN(1, p, n));
        EXPECT_TRUE(p == expected[n]) << n;
    }
    int64_t v = 0;
    ASSERT_EQ(STREAMS_OK, reader0.QueryType64N(4, v, 2));
    EXPECT_EQ(1, v);
    EXPECT_EQ(2, reader1.GetType64(5));

    ASSERT_EQ(STREAMS_OK, reader0.AppendEntries(reader0));
    EXPECT_EQ(6, reader0.GetType64(5));

    StreamsDataEdlFeatures copy;
    copy.SetTypePathN(1, StreamsPath("stale"), 9);
    ASSERT_EQ(STREAMS_OK, reader0.Query(&copy));
    EXPECT_EQ(6, copy.GetType64(5));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(1, p, 5));
    EXPECT_TRUE(p == "ale");

    StreamsDataEdlFeatures full;
    full.SetTypePathN(1, StreamsPath("x"), 1022);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, full.AppendEntries(reader1));
    EXPECT_EQ(1023, full.GetType64(5));
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(5));
}

// ---- StreamsDataVideoImagePatternFeatures ----------------------------------

TEST(DataPatternFeaturesTest, EntryValuesAndWidths) {
    const struct {
        int index;
        int64_t value;
        int64_t readBack;
    } cases[] = {
        {1, 0xFFFFFFFF, 4294967295},  // unsigned 32 bits
        {1, (int64_t(1) << 32) + 9, 9},
        {2, 0xFFFFFFFE, -2},  // signed 32 bits
        {2, 7, 7},
        {3, -1, 4294967295},
        {4, 2160, 2160},
        {6, 5, 1},  // flags
        {7, -1, 1},
        {10, 0, 0},
    };
    for (const auto& c : cases) {
        StreamsDataVideoImagePatternFeatures f;
        ASSERT_EQ(STREAMS_OK, f.SetType64N(c.index, c.value, 0)) << c.index;
        int64_t v = -99;
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(c.index, v, 0)) << c.index;
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }

    StreamsDataVideoImagePatternFeatures f;
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(5, StreamsPath("Colour bars"), 2));
    EXPECT_EQ(3, f.GetType64(11));
    int64_t v = 0;
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(11, v, 0));
    EXPECT_EQ(3, v);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(11, v, 1));
    // New entries: value 2 is -1, everything else 0.
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(2, v, 1));
    EXPECT_EQ(-1, v);
    for (int i : {1, 3, 4, 6, 7, 8, 9, 10}) {
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(i, v, 0)) << i;
        EXPECT_EQ(0, v) << i;
    }
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, f.QueryTypePathN(5, p, 2));
    EXPECT_TRUE(p == "Colour bars");
}

TEST(DataPatternFeaturesTest, LimitsUnknownPropertiesAndCopy) {
    StreamsDataVideoImagePatternFeatures f;
    EXPECT_EQ(STREAMS_OK, f.SetType64N(1, 1, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(1, 1, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetTypePathN(5, StreamsPath("x"), 1024));
    EXPECT_EQ(1024, f.GetType64(11));
    int64_t v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(1, v, 1024));
    EXPECT_EQ(-99, v);

    // Properties without a field: the setter answers 3 and nothing grows.
    StreamsDataVideoImagePatternFeatures empty;
    EXPECT_EQ(STREAMS_OK, empty.EnsureEntry(12, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64N(12, 1, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64N(5, 1, 5));  // the name is a text
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetTypePathN(1, StreamsPath("x"), 5));
    EXPECT_EQ(0, empty.GetType64(11));
    EXPECT_EQ(STREAMS_OK, empty.CheckEntry(12, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEntry(12, 1));

    f.SetTypePathN(5, StreamsPath("Matte"), 0);
    f.SetType64N(2, 4, 0);
    StreamsDataVideoImagePatternFeatures copy;
    ASSERT_EQ(STREAMS_OK, f.Query(&copy));
    EXPECT_EQ(1024, copy.GetType64(11));
    ASSERT_EQ(STREAMS_OK, copy.QueryType64N(2, v, 0));
    EXPECT_EQ(4, v);
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(5, p, 0));
    EXPECT_TRUE(p == "Matte");
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(11));
    EXPECT_TRUE(copy.IsName("StreamsDataVideoImagePatternFeatures"));
}

// ---- StreamsDataDeviceFeatures ---------------------------------------------

TEST(DataDeviceFeaturesTest, FormatListsGrowAndReadPastTheEndLeavesTheOutput) {
    StreamsDataDeviceFeatures f;
    ASSERT_EQ(STREAMS_OK, f.SetType64N(3, 7, 5));
    EXPECT_EQ(6, f.GetType64(2));
    EXPECT_EQ(0, f.GetType64(4));
    int64_t v = -99;
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(3, v, n));
        EXPECT_EQ(0, v) << n;
    }
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(3, v, 5));
    EXPECT_EQ(7, v);

    v = -99;
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(5, v, 0));  // an empty list
    EXPECT_EQ(-99, v);
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(3, v, 6));
    EXPECT_EQ(-99, v);

    ASSERT_EQ(STREAMS_OK, f.SetType64N(5, 0xFFFFFFFF, 0));  // stored as 32 bits
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(5, v, 0));
    EXPECT_EQ(-1, v);
    ASSERT_EQ(STREAMS_OK, f.SetType64N(5, 77, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(5, 77, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(3, 1, -1));
    EXPECT_EQ(1024, f.GetType64(4));
}

TEST(DataDeviceFeaturesTest, NameFlagsAudioAndCopy) {
    StreamsDataDeviceFeatures f;
    EXPECT_TRUE(f.GetTypePath(1).IsEmpty());
    EXPECT_EQ(0, f.GetType64(6));
    EXPECT_TRUE(f.GetTypeAudioBase(7) == QOVAudioBase());

    StreamsData& plain = f;
    ASSERT_EQ(STREAMS_OK, plain.SetTypePath(1, StreamsPath("Card 0")));
    EXPECT_TRUE(f.GetTypePath(1) == "Card 0");
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryTypePath(2, p));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePath(2, p));
    ASSERT_EQ(STREAMS_OK, f.SetType64(6, int64_t(1) << 40 | 5));
    EXPECT_EQ(int64_t(1) << 40 | 5, f.GetType64(6));
    const QOVAudioBase cardAudio(48000, 4, 16, 0, 0, 1);
    ASSERT_EQ(STREAMS_OK, plain.SetTypeAudioBase(7, cardAudio));

    int64_t v = -99;
    for (int i : {1, 3, 5, 7, 8}) EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64(i, v)) << i;
    for (int i : {2, 4, 7}) EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(i, 1)) << i;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(4, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(2, v, 0));
    EXPECT_EQ(-99, v);

    f.SetType64N(3, 10, 0);
    f.SetType64N(5, 40, 0);
    StreamsDataDeviceFeatures copy;
    copy.SetType64N(3, 1, 8);
    ASSERT_EQ(STREAMS_OK, copy.Set(&f));
    EXPECT_TRUE(copy.GetTypePath(1) == "Card 0");
    EXPECT_EQ(1, copy.GetType64(2));
    EXPECT_EQ(1, copy.GetType64(4));
    EXPECT_EQ(f.GetType64(6), copy.GetType64(6));
    EXPECT_TRUE(copy.GetTypeAudioBase(7) == cardAudio);
    ASSERT_EQ(STREAMS_OK, copy.QueryType64N(5, v, 0));
    EXPECT_EQ(40, v);

    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(2));
    EXPECT_TRUE(copy.GetTypePath(1).IsEmpty());
    EXPECT_TRUE(copy.GetTypeAudioBase(7) == QOVAudioBase());
}

}  // namespace
