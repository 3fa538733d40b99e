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

// Tests four record types whose lists are addressed by a property index and an element number.
// Writes go in through the Set calls, and the results are read back through the Query calls or
// GetType64. Answer codes are compared along with values, so a refused call is also checked for
// leaving its output or the list alone. The media tests share two helpers: Register adds an entry
// to the lists of a record, and Dump flattens a record into a string for comparing copies. The
// types differ in how they answer past the end and for properties without a field, so an
// expectation that holds for one record may not hold for another.
StreamsPath Text(const std::string& s) { return StreamsPath(s.c_str()); }

// ---- StreamsDataMediaFeatures ----------------------------------------------

// One file type, toolkit, video format, audio format and line, as a file node
// registers them, appended at the current counts.
void Register(StreamsDataMediaFeatures& f, const std::string& node, const std::string& ext, int32_t flags) {
    // The count is read once and kept, because the first write at element t already grows the
    // list. Reading it again for the next field would start a second entry. With two file types
    // present, t is 2 and all five fields land in element 2.
    const int t = int(f.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    f.SetTypePathN(StreamsDataMediaFeatures::FileTypeNode, Text(node), t);
    f.SetTypePathN(StreamsDataMediaFeatures::FileTypeExtension, Text(ext), t);
    f.SetTypePathN(StreamsDataMediaFeatures::FileTypeDescription, Text(ext + " File"), t);
    f.SetType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, t);
    f.SetTypePathN(StreamsDataMediaFeatures::FileTypeAudioExtension, Text(ext + "a"), t);
    // The toolkit, video and audio lists grow on their own, so their next free elements are read
    // separately and not taken from t.
    const int k = int(f.GetType64(StreamsDataMediaFeatures::ToolkitCount));
    f.SetTypePathN(StreamsDataMediaFeatures::ToolkitNode, Text(node), k);
    f.SetTypePathN(StreamsDataMediaFeatures::ToolkitDescription, Text(ext + " parser"), k);
    const int v = int(f.GetType64(StreamsDataMediaFeatures::VideoCount));
    f.SetTypePathN(StreamsDataMediaFeatures::VideoNode, Text(node), v);
    f.SetTypePathN(StreamsDataMediaFeatures::VideoExtension, Text(ext), v);
    f.SetType64N(StreamsDataMediaFeatures::VideoFourcc, StreamsFourccCode("v210"), v);
    f.SetTypePathN(StreamsDataMediaFeatures::VideoDescription, Text("10-bit " + ext), v);
    const int a = int(f.GetType64(StreamsDataMediaFeatures::AudioCount));
    f.SetTypePathN(StreamsDataMediaFeatures::AudioNode, Text(node), a);
    f.SetTypePathN(StreamsDataMediaFeatures::AudioExtension, Text(ext), a);
    // With all 32 bits set, a signed reading gives -1 and an unsigned one 4294967295, so this code
    // shows in a dump how it was widened.
    f.SetType64N(StreamsDataMediaFeatures::AudioFourcc, 0xFFFFFFFF, a);
    f.SetTypePathN(StreamsDataMediaFeatures::AudioDescription, Text("pcm " + ext), a);
    // One write fills an info entry, so the count can be read inside the call: arguments are
    // evaluated before the list grows.
    f.SetTypePathN(StreamsDataMediaFeatures::Info, Text(ext + " library found"),
                   int(f.GetType64(StreamsDataMediaFeatures::InfoCount)));
}

// Every text and value of every entry, in one string, to compare records.
std::string Dump(StreamsDataMediaFeatures& f) {
    std::string out;
    // Pairs the count property of a list with the properties of its fields. A field added to the
    // record has to be added here too, or copies that lose it would still compare equal.
    const struct {
        int count;
        std::initializer_list<int> fields;
    } lists[] = {{6, {1, 2, 3, 4, 5}}, {9, {7, 8}}, {14, {10, 11, 12, 13}}, {19, {15, 16, 17, 18}}, {21, {20}}};
    for (const auto& list : lists) {
        // The count goes into the text ahead of the entries, so an empty list still leaves a mark:
        // a new record gives [0][0][0][0][0].
        const int64_t count = f.GetType64(list.count);
        out += "[" + std::to_string(count) + "]";
        for (int n = 0; n < count; ++n) {
            for (int field : list.fields) {
                StreamsPath p;
                int64_t v = 0;
                // The table does not say which fields are texts. The text query is tried first,
                // and a number field, which refuses it, falls through to the value query. Flags of
                // 0x2F thus appear as 47. A field that answers neither way leaves a question mark,
                // so it still takes up a place in the string.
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
    // These are the count properties of the five lists, the same numbers that Dump uses.
    for (int count : {6, 9, 14, 19, 21}) EXPECT_EQ(0, f.GetType64(count)) << count;

    // Writing element 3 of an empty list creates four entries. The ones before it, 0 to 2, come
    // into being with empty texts and zero flags, which the loop below checks.
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataMediaFeatures::FileTypeExtension, StreamsPath("mov"), 3));
    EXPECT_EQ(4, f.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    EXPECT_EQ(0, f.GetType64(StreamsDataMediaFeatures::ToolkitCount));  // the other lists stay empty
    for (int n = 0; n < 3; ++n) {
        for (int field : {1, 2, 3, 5}) {
            // Starts out filled, so that an empty result proves the query wrote to it. The flags
            // start at -1 for the same reason.
            StreamsPath p("x");
            ASSERT_EQ(STREAMS_OK, f.QueryTypePathN(field, p, n));
            EXPECT_TRUE(p.IsEmpty()) << field << " " << n;
        }
        int64_t flags = -1;
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, n));
        EXPECT_EQ(0, flags);
    }
    // One path goes through three refused reads: one past the four entries, a negative element,
    // and element 0 of a list that is still empty. The check at the end shows that none of them
    // touched it.
    StreamsPath p("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, p, 4));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, p, -1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(StreamsDataMediaFeatures::ToolkitNode, p, 0));
    EXPECT_TRUE(p == "untouched");
}

TEST(DataMediaFeaturesTest, ListLimitsAreTheSameForEveryList) {
    // The first field of each list: element 1023 is the last.
    for (int field : {1, 2, 3, 4, 5, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20}) {
        // A new record for every field, so that the final count can only come from this field's
        // own write. In a shared record an earlier field would already have grown the list to
        // 1024.
        StreamsDataMediaFeatures f;
        // Fields 4, 12 and 17 are numbers and the others texts. The setter has to match the kind,
        // because the wrong one answers that it is not supported and the limit would not be
        // reached.
        const bool isValue = field == 4 || field == 12 || field == 17;
        // Elements count from 0, so 1023 is the 1024th entry. The allowed write comes first; the
        // count checked at the end then shows that the refused one left the list at its full
        // length.
        const int rc1023 = isValue ? f.SetType64N(field, 1, 1023) : f.SetTypePathN(field, StreamsPath("a"), 1023);
        const int rc1024 = isValue ? f.SetType64N(field, 1, 1024) : f.SetTypePathN(field, StreamsPath("a"), 1024);
        EXPECT_EQ(STREAMS_OK, rc1023) << field;
        EXPECT_EQ(STREAMS_OUT_OF_RANGE, rc1024) << field;
        // Finds the count property of the list that the field belongs to, which is numbered
        // directly after the last field of that list. Field 12 is above 5 and 8 but not above 13,
        // so its count is property 14.
        const int count = field <= 5 ? 6 : field <= 8 ? 9 : field <= 13 ? 14 : field <= 18 ? 19 : 21;
        EXPECT_EQ(1024, f.GetType64(count)) << field;
    }
}

TEST(DataMediaFeaturesTest, WidthsKindsAndCounts) {
    StreamsDataMediaFeatures f;
    // Numbers go in as 64 bits and are kept as 32, so the upper half is lost: 2 to the power 32
    // plus 0x83 reads back as 0x83. What comes back for a set top bit depends on whether the field
    // is widened as signed or unsigned.
    const struct {
        int index;
        int64_t value;
        int64_t readBack;
    } cases[] = {
        {StreamsDataMediaFeatures::FileTypeFlags, 0xFFFFFFFF, -1},  // flags: sign-extended
        {StreamsDataMediaFeatures::FileTypeFlags, 0x2F, 0x2F},
        {StreamsDataMediaFeatures::FileTypeFlags, (int64_t(1) << 32) + 0x83, 0x83},
        {StreamsDataMediaFeatures::VideoFourcc, 0xFFFFFFFF, 4294967295},  // codes: zero-extended
        {StreamsDataMediaFeatures::VideoFourcc, -1, 4294967295},
        {StreamsDataMediaFeatures::AudioFourcc, StreamsFourccCode("lpcm"), StreamsFourccCode("lpcm")},
    };
    // The record is shared by all cases, but every write goes to element 0. The lists therefore
    // stay at one entry, which the count check further down relies on.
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
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(StreamsDataMediaFeatures::FileTypeFlags, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataMediaFeatures::FileTypeExtension, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataMediaFeatures::FileTypeCount, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(StreamsDataMediaFeatures::FileTypeCount, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(22, StreamsPath("x"), 0));
    // A count is not open to the element query here, not even at element 0; GetType64 reads it.
    // The pattern record below does answer its count that way.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(StreamsDataMediaFeatures::FileTypeCount, v, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64(22, v));
    // Both refused queries above were given v, and neither may write to it.
    EXPECT_EQ(-99, v);
    // The cases above created one file type entry, and the refused calls must not have added
    // another.
    EXPECT_EQ(1, f.GetType64(StreamsDataMediaFeatures::FileTypeCount));

    // The entry operations: counts pass element 0 only; a property without a
    // list is refused.
    EXPECT_EQ(STREAMS_OK, f.CheckEntry(6, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(6, 1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(22, 0));
    // The count property passes CheckEntry at element 0 but is refused here: it can be read, yet
    // it has no entries of its own to grow.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(6, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(22, 0));
    // EnsureEntry grows a list without writing a field. Asking for element 2 of the empty info
    // list leaves three entries.
    EXPECT_EQ(STREAMS_OK, f.EnsureEntry(20, 2));
    EXPECT_EQ(3, f.GetType64(StreamsDataMediaFeatures::InfoCount));
}

TEST(DataMediaFeaturesTest, TimeStampIsReadWithoutChange) {
    StreamsDataMediaFeatures f;
    // Property 0 is the time stamp. A new record already has one, and the second read must give
    // the same number, so that reading does not count as a change.
    const int64_t stamp = f.GetType64(0);
    EXPECT_NE(0, stamp);
    EXPECT_EQ(stamp, f.GetType64(0));
    // An explicit stamp is kept as given, which lets copies be compared by their stamp.
    ASSERT_EQ(STREAMS_OK, f.SetType64(0, 17));
    EXPECT_EQ(17, f.GetType64(0));
}

TEST(DataMediaFeaturesTest, CopiesAndAppending) {
    StreamsDataMediaFeatures source;
    Register(source, "StreamsFileMov", "mov", 0x2F);
    Register(source, "StreamsFileDpx", "dpx", 0x83);
    // Taken before any copy or append. It is the yardstick for the copies and later shows that
    // appending left the source as it was.
    const std::string expected = Dump(source);
    // The bars tie the code to a whole field directly in front of the audio description. Widened
    // as signed, the text would be |-1|pcm and the search would fail.
    EXPECT_NE(std::string::npos, expected.find("|4294967295|pcm")) << expected;  // codes read back unsigned

    StreamsDataMediaFeatures constructed(source);
    StreamsDataMediaFeatures assigned;
    // Gives the target an entry in every list beforehand. An assignment that added to the old
    // entries would end with three in each instead of two.
    Register(assigned, "StreamsFileStale", "old", 1);
    assigned = source;
    StreamsDataMediaFeatures queried;
    ASSERT_EQ(STREAMS_OK, source.Query(&queried));
    StreamsDataMediaFeatures byProperties;
    // The call takes source and destination as arguments and is made on the destination itself.
    // Its outcome is judged by the comparisons in the loop below.
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataMediaFeatures* c : {&constructed, &assigned, &queried, &byProperties}) {
        EXPECT_EQ(expected, Dump(*c));
        // Dump leaves out property 0, so the time stamp needs its own comparison.
        EXPECT_EQ(source.GetType64(0), c->GetType64(0));
        EXPECT_TRUE(c->IsName("StreamsDataMediaFeatures"));
    }

    // Appending: the registry's entries first, then the node's, list by list.
    StreamsDataMediaFeatures registry;
    Register(registry, "StreamsFileAvi", "avi", 0x0F);
    // The expected result is built with the same helper in the wanted order (avi, mov, dpx), so
    // the test needs no element numbers of its own.
    StreamsDataMediaFeatures expectedRegistry;
    Register(expectedRegistry, "StreamsFileAvi", "avi", 0x0F);
    Register(expectedRegistry, "StreamsFileMov", "mov", 0x2F);
    Register(expectedRegistry, "StreamsFileDpx", "dpx", 0x83);
    // The argument is the record that grows; the one the call is made on is only read.
    // AppendEntries of the edit list record works the other way round.
    ASSERT_EQ(STREAMS_OK, source.AppendTo(registry));
    EXPECT_EQ(Dump(expectedRegistry), Dump(registry));
    EXPECT_EQ(expected, Dump(source));

    // Nothing to append changes nothing; a record appended to itself doubles.
    const StreamsDataMediaFeatures empty;
    ASSERT_EQ(STREAMS_OK, empty.AppendTo(registry));
    EXPECT_EQ(Dump(expectedRegistry), Dump(registry));
    // Works on a copy, so that source keeps two entries per list for the overflow case below.
    StreamsDataMediaFeatures twice(source);
    // Source and target are the same record here, so the number of entries to copy has to be fixed
    // before the first one is added. A loop that ran up to the growing count would not stop at 4.
    ASSERT_EQ(STREAMS_OK, twice.AppendTo(twice));
    EXPECT_EQ(4, twice.GetType64(StreamsDataMediaFeatures::FileTypeCount));

    // An append that would overflow one list appends nothing at all.
    StreamsDataMediaFeatures full;
    // Fills the info list to its limit of 1024 and leaves the other four empty. Those have room
    // for the two entries of source, so the append can only stay without effect if all lists are
    // measured before one is changed.
    full.SetTypePathN(StreamsDataMediaFeatures::Info, StreamsPath("line"), 1023);
    const std::string before = Dump(full);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, source.AppendTo(full));
    EXPECT_EQ(before, Dump(full));
}

// ---- StreamsDataEdlFeatures ------------------------------------------------

TEST(DataEdlFeaturesTest, EntriesValuesAndLimits) {
    StreamsDataEdlFeatures f;
    EXPECT_EQ(0, f.GetType64(StreamsDataEdlFeatures::EntryCount));
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("edl"), 0));
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataEdlFeatures::Description, StreamsPath("CMX 3600 EDL"), 0));
    // Skips element 1, so the list grows to three entries with an unwritten one in the middle. The
    // value needs more than 32 bits and must come back whole, unlike the flags and codes of the
    // media record.
    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataEdlFeatures::FileType, int64_t(1) << 40, 2));
    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataEdlFeatures::Reader, 3, 2));
    EXPECT_EQ(3, f.GetType64(StreamsDataEdlFeatures::EntryCount));
    int64_t v = -99;
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataEdlFeatures::FileType, v, 2));
    EXPECT_EQ(int64_t(1) << 40, v);
    // Element 1 was not written. v still holds the large number from the query before, so the 0
    // shows that the default was really read out.
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataEdlFeatures::Reader, v, 1));
    EXPECT_EQ(0, v);
    StreamsPath p("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(StreamsDataEdlFeatures::Extension, p, 3));
    EXPECT_TRUE(p == "untouched");

    EXPECT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("ale"), 1023));
    // Both setters are tried one past the end, since text and number writes could each carry a
    // limit check of their own.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("ale"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataEdlFeatures::Reader, 0, 1024));
    EXPECT_EQ(1024, f.GetType64(StreamsDataEdlFeatures::EntryCount));

    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataEdlFeatures::Extension, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(StreamsDataEdlFeatures::FileType, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(StreamsDataEdlFeatures::EntryCount, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(StreamsDataEdlFeatures::EntryCount, v, 0));
    EXPECT_EQ(STREAMS_OK, f.CheckEntry(5, 0));
    // Refused although the list holds 1024 entries by now: property 5 has the single element 0,
    // however long the list is.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.CheckEntry(5, 1));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.EnsureEntry(6, 0));
}

TEST(DataEdlFeaturesTest, AppendEntriesKeepsOrderAndCopies) {
    StreamsDataEdlFeatures reader0;
    reader0.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("edl"), 0);
    StreamsDataEdlFeatures reader1;
    reader1.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("xml"), 0);
    reader1.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("ale"), 1);
    // Only the entries of reader1 get the value 1, while the one in reader0 keeps its 0. After the
    // append the number tells where an entry came from.
    reader1.SetType64N(StreamsDataEdlFeatures::Reader, 1, 0);
    reader1.SetType64N(StreamsDataEdlFeatures::Reader, 1, 1);

    // The record the call is made on grows and the argument is read. The three expected extensions
    // below fix the order: own entries first, then the others in their old order.
    ASSERT_EQ(STREAMS_OK, reader0.AppendEntries(reader1));
    EXPECT_EQ(3, reader0.GetType64(StreamsDataEdlFeatures::EntryCount));
    const char* expected[] = {"edl", "xml", "ale"};
    for (int n = 0; n < 3; ++n) {
        StreamsPath p;
        ASSERT_EQ(STREAMS_OK, reader0.QueryTypePathN(StreamsDataEdlFeatures::Extension, p, n));
        EXPECT_TRUE(p == expected[n]) << n;
    }
    int64_t v = 0;
    ASSERT_EQ(STREAMS_OK, reader0.QueryType64N(StreamsDataEdlFeatures::Reader, v, 2));
    EXPECT_EQ(1, v);
    EXPECT_EQ(2, reader1.GetType64(StreamsDataEdlFeatures::EntryCount));

    // Appending a record to itself doubles it from 3 to 6. The second half repeats the first, so
    // element 5 is a copy of element 2, as the check on the copied record confirms.
    ASSERT_EQ(STREAMS_OK, reader0.AppendEntries(reader0));
    EXPECT_EQ(6, reader0.GetType64(StreamsDataEdlFeatures::EntryCount));

    StreamsDataEdlFeatures copy;
    // Ten entries beforehand, more than the six to be copied. A copy that only wrote over the
    // first six would leave the count at 10.
    copy.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("stale"), 9);
    ASSERT_EQ(STREAMS_OK, reader0.Query(&copy));
    EXPECT_EQ(6, copy.GetType64(StreamsDataEdlFeatures::EntryCount));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(StreamsDataEdlFeatures::Extension, p, 5));
    EXPECT_TRUE(p == "ale");

    StreamsDataEdlFeatures full;
    // Leaves room for one entry while reader1 brings two. The append is refused as a whole, and
    // the count stays at 1023 instead of filling up to 1024.
    full.SetTypePathN(StreamsDataEdlFeatures::Extension, StreamsPath("x"), 1022);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, full.AppendEntries(reader1));
    EXPECT_EQ(1023, full.GetType64(StreamsDataEdlFeatures::EntryCount));
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(StreamsDataEdlFeatures::EntryCount));
}

// ---- StreamsDataVideoImagePatternFeatures ----------------------------------

TEST(DataPatternFeaturesTest, EntryValuesAndWidths) {
    // Code, width and height are widened as unsigned and the value as signed, so -1 as a width
    // reads back as 4294967295 while 0xFFFFFFFE as a value reads -2. Flags keep only whether the
    // number was zero: 5 and -1 both come back as 1.
    const struct {
        int index;
        int64_t value;
        int64_t readBack;
    } cases[] = {
        {StreamsDataVideoImagePatternFeatures::Code, 0xFFFFFFFF, 4294967295},  // unsigned 32 bits
        {StreamsDataVideoImagePatternFeatures::Code, (int64_t(1) << 32) + 9, 9},
        {StreamsDataVideoImagePatternFeatures::Value, 0xFFFFFFFE, -2},  // signed 32 bits
        {StreamsDataVideoImagePatternFeatures::Value, 7, 7},
        {StreamsDataVideoImagePatternFeatures::Width, -1, 4294967295},
        {StreamsDataVideoImagePatternFeatures::Height, 2160, 2160},
        {StreamsDataVideoImagePatternFeatures::Flag6, 5, 1},  // flags
        {StreamsDataVideoImagePatternFeatures::Flag7, -1, 1},
        {StreamsDataVideoImagePatternFeatures::Flag10, 0, 0},
    };
    for (const auto& c : cases) {
        // A new record per case: the write has to create element 0 itself, and nothing from an
        // earlier case can be left in the entry.
        StreamsDataVideoImagePatternFeatures f;
        ASSERT_EQ(STREAMS_OK, f.SetType64N(c.index, c.value, 0)) << c.index;
        int64_t v = -99;
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(c.index, v, 0)) << c.index;
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }

    StreamsDataVideoImagePatternFeatures f;
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataVideoImagePatternFeatures::Name, StreamsPath("Colour bars"), 2));
    EXPECT_EQ(3, f.GetType64(StreamsDataVideoImagePatternFeatures::EntryCount));
    int64_t v = 0;
    // Unlike in the media and edit list records, the element query answers the count here, but at
    // element 0 alone.
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataVideoImagePatternFeatures::EntryCount, v, 0));
    EXPECT_EQ(3, v);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(StreamsDataVideoImagePatternFeatures::EntryCount, v, 1));
    // New entries: value 2 is -1, everything else 0.
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataVideoImagePatternFeatures::Value, v, 1));
    EXPECT_EQ(-1, v);
    // Leaves out property 2, whose default of -1 was checked just above. Element 0 was not written
    // either, as only the name of element 2 was set.
    for (int i : {1, 3, 4, 6, 7, 8, 9, 10}) {
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(i, v, 0)) << i;
        EXPECT_EQ(0, v) << i;
    }
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, f.QueryTypePathN(StreamsDataVideoImagePatternFeatures::Name, p, 2));
    EXPECT_TRUE(p == "Colour bars");
}

TEST(DataPatternFeaturesTest, LimitsUnknownPropertiesAndCopy) {
    StreamsDataVideoImagePatternFeatures f;
    EXPECT_EQ(STREAMS_OK, f.SetType64N(StreamsDataVideoImagePatternFeatures::Code, 1, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataVideoImagePatternFeatures::Code, 1, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetTypePathN(StreamsDataVideoImagePatternFeatures::Name, StreamsPath("x"), 1024));
    EXPECT_EQ(1024, f.GetType64(StreamsDataVideoImagePatternFeatures::EntryCount));
    int64_t v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(StreamsDataVideoImagePatternFeatures::Code, v, 1024));
    EXPECT_EQ(-99, v);

    // Properties without a field: the setter answers 3 and nothing grows.
    StreamsDataVideoImagePatternFeatures empty;
    // An OK here is no proof that the entry exists. The media and edit list records refuse such a
    // property in EnsureEntry, while this one accepts it without growing, and the refusal comes
    // from the setter.
    EXPECT_EQ(STREAMS_OK, empty.EnsureEntry(12, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, empty.SetType64N(12, 1, 5));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED,
              empty.SetType64N(StreamsDataVideoImagePatternFeatures::Name, 1, 5));  // the name is a text
    // The kind of the property has to be checked before the list grows. Otherwise these refused
    // writes to element 5 would leave six entries behind, and the count below must be 0.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED,
              empty.SetTypePathN(StreamsDataVideoImagePatternFeatures::Code, StreamsPath("x"), 5));
    EXPECT_EQ(0, empty.GetType64(StreamsDataVideoImagePatternFeatures::EntryCount));
    EXPECT_EQ(STREAMS_OK, empty.CheckEntry(12, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, empty.CheckEntry(12, 1));

    // Writes over element 0 of a list that is already at 1024 entries, so the copy below is made
    // at full length and checked at its first entry.
    f.SetTypePathN(StreamsDataVideoImagePatternFeatures::Name, StreamsPath("Matte"), 0);
    f.SetType64N(StreamsDataVideoImagePatternFeatures::Value, 4, 0);
    StreamsDataVideoImagePatternFeatures copy;
    ASSERT_EQ(STREAMS_OK, f.Query(&copy));
    EXPECT_EQ(1024, copy.GetType64(StreamsDataVideoImagePatternFeatures::EntryCount));
    ASSERT_EQ(STREAMS_OK, copy.QueryType64N(StreamsDataVideoImagePatternFeatures::Value, v, 0));
    EXPECT_EQ(4, v);
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(StreamsDataVideoImagePatternFeatures::Name, p, 0));
    EXPECT_TRUE(p == "Matte");
    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(StreamsDataVideoImagePatternFeatures::EntryCount));
    // Reset empties the list but leaves the type name in place.
    EXPECT_TRUE(copy.IsName("StreamsDataVideoImagePatternFeatures"));
}

// ---- StreamsDataDeviceFeatures ---------------------------------------------

TEST(DataDeviceFeaturesTest, FormatListsGrowAndReadPastTheEndLeavesTheOutput) {
    StreamsDataDeviceFeatures f;
    // The two format lists grow separately: writing element 5 gives six pixel formats, zero in
    // front of the written one, and still no video formats.
    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataDeviceFeatures::PixelFormats, 7, 5));
    EXPECT_EQ(6, f.GetType64(StreamsDataDeviceFeatures::PixelFormatCount));
    EXPECT_EQ(0, f.GetType64(StreamsDataDeviceFeatures::VideoFormatCount));
    int64_t v = -99;
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataDeviceFeatures::PixelFormats, v, n));
        EXPECT_EQ(0, v) << n;
    }
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataDeviceFeatures::PixelFormats, v, 5));
    EXPECT_EQ(7, v);

    // Past the end this record answers OK and leaves the output alone, where the other three types
    // answer out of range. A caller has to preset the output or compare with the count first; the
    // code alone does not tell a missing format from a real one.
    v = -99;
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataDeviceFeatures::VideoFormats, v, 0));  // an empty list
    EXPECT_EQ(-99, v);
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataDeviceFeatures::PixelFormats, v, 6));
    EXPECT_EQ(-99, v);

    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataDeviceFeatures::VideoFormats, 0xFFFFFFFF, 0));  // stored as 32 bits
    ASSERT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataDeviceFeatures::VideoFormats, v, 0));
    // The 32 stored bits are widened as signed, so a format with its top bit set reads back
    // negative.
    EXPECT_EQ(-1, v);
    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataDeviceFeatures::VideoFormats, 77, 1023));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataDeviceFeatures::VideoFormats, 77, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataDeviceFeatures::PixelFormats, 1, -1));
    EXPECT_EQ(1024, f.GetType64(StreamsDataDeviceFeatures::VideoFormatCount));
}

TEST(DataDeviceFeaturesTest, NameFlagsAudioAndCopy) {
    StreamsDataDeviceFeatures f;
    EXPECT_TRUE(f.GetTypePath(StreamsDataDeviceFeatures::Name).IsEmpty());
    EXPECT_EQ(0, f.GetType64(StreamsDataDeviceFeatures::Capabilities));
    EXPECT_TRUE(f.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio) == QOVAudioBase());

    // The setters are called through a reference to the base class and the results read through
    // the record itself, so the call has to be dispatched to the device record's own handling.
    StreamsData& plain = f;
    ASSERT_EQ(STREAMS_OK, plain.SetTypePath(StreamsDataDeviceFeatures::Name, StreamsPath("Card 0")));
    EXPECT_TRUE(f.GetTypePath(StreamsDataDeviceFeatures::Name) == "Card 0");
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryTypePath(StreamsDataDeviceFeatures::PixelFormatCount, p));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePath(StreamsDataDeviceFeatures::PixelFormatCount, p));
    // The shift binds tighter than the bitwise or, so the number has bit 40 and a low part of 5.
    // It shows that the capabilities keep both halves of their 64 bits.
    ASSERT_EQ(STREAMS_OK, f.SetType64(StreamsDataDeviceFeatures::Capabilities, int64_t(1) << 40 | 5));
    EXPECT_EQ(int64_t(1) << 40 | 5, f.GetType64(StreamsDataDeviceFeatures::Capabilities));
    const QOVAudioBase cardAudio(48000, 4, 16, 0, 0, 1);
    ASSERT_EQ(STREAMS_OK, plain.SetTypeAudioBase(StreamsDataDeviceFeatures::Audio, cardAudio));

    int64_t v = -99;
    // A text, two lists, the audio format and property 8 cannot be read as one number. The
    // capabilities and the two counts can, so they are not in this table.
    const int notValues[] = {StreamsDataDeviceFeatures::Name, StreamsDataDeviceFeatures::PixelFormats,
                             StreamsDataDeviceFeatures::VideoFormats, StreamsDataDeviceFeatures::Audio, 8};
    for (int i : notValues) {
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64(i, v)) << i;
    }
    for (int i : {StreamsDataDeviceFeatures::PixelFormatCount, StreamsDataDeviceFeatures::VideoFormatCount,
                  StreamsDataDeviceFeatures::Audio}) {
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(i, 1)) << i;
    }
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataDeviceFeatures::VideoFormatCount, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryType64N(StreamsDataDeviceFeatures::PixelFormatCount, v, 0));
    // v has gone through every refused query since it was set and must still be untouched.
    EXPECT_EQ(-99, v);

    f.SetType64N(StreamsDataDeviceFeatures::PixelFormats, 10, 0);
    f.SetType64N(StreamsDataDeviceFeatures::VideoFormats, 40, 0);
    StreamsDataDeviceFeatures copy;
    // Nine pixel formats beforehand against one in f, so a count of 1 after the copy shows that
    // the old list was replaced.
    copy.SetType64N(StreamsDataDeviceFeatures::PixelFormats, 1, 8);
    // Set is called on the destination with the source as its argument, the reverse of Query in
    // the tests above.
    ASSERT_EQ(STREAMS_OK, copy.Set(&f));
    EXPECT_TRUE(copy.GetTypePath(StreamsDataDeviceFeatures::Name) == "Card 0");
    EXPECT_EQ(1, copy.GetType64(StreamsDataDeviceFeatures::PixelFormatCount));
    EXPECT_EQ(1, copy.GetType64(StreamsDataDeviceFeatures::VideoFormatCount));
    EXPECT_EQ(f.GetType64(StreamsDataDeviceFeatures::Capabilities),
              copy.GetType64(StreamsDataDeviceFeatures::Capabilities));
    EXPECT_TRUE(copy.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio) == cardAudio);
    ASSERT_EQ(STREAMS_OK, copy.QueryType64N(StreamsDataDeviceFeatures::VideoFormats, v, 0));
    EXPECT_EQ(40, v);

    copy.Reset();
    EXPECT_EQ(0, copy.GetType64(StreamsDataDeviceFeatures::PixelFormatCount));
    EXPECT_TRUE(copy.GetTypePath(StreamsDataDeviceFeatures::Name).IsEmpty());
    EXPECT_TRUE(copy.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio) == QOVAudioBase());
}

}  // namespace
