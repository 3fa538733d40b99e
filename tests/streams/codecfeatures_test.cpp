// The codec capability record and the field-order value it keeps per entry.
#include "streams/records/datacodecfeatures.h"
#include "streams/values/fourcc.h"
#include "streams/values/interlace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests the codec capability record and the small field-order value whose codes its entries use.
// The record keeps two separate lists, entries and status texts, which grow when an element past
// the end is written. The tests follow this from storing single values, through growth, limits and
// refused access, to copying a record and merging several into one. Merging stamps the entries
// with the number passed in, so a merged list still tells where they came from.
StreamsPath Text(const char* s) { return StreamsPath(s); }

// A path whose Get returns false yields a question mark, so the comparison fails visibly and the
// unfilled buffer is not read.
std::string Utf8(const StreamsPath& p) {
    char text[512];
    return p.Get(text, sizeof text) ? text : "?";
}

TEST(StreamsInterlaceTest, OrdersOutsideTheCodesBecomeProgressiveAndOnlyOppositeFieldsSwap) {
    StreamsInterlace fresh;
    // The 3 exists only until the first store. Storing 3 gives 0, as the table below shows, so the
    // unset state cannot be brought back through SetFieldOrder.
    EXPECT_EQ(3, fresh.GetFieldOrder()) << "not set until stored";

    const struct {
        int32_t stored;
        int32_t reads;
    } orders[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {-1, 0}};
    for (const auto& c : orders) {
        StreamsInterlace f;
        f.SetFieldOrder(c.stored);
        EXPECT_EQ(c.reads, f.GetFieldOrder()) << c.stored;
    }

    // A swap is needed only when one side is 1 and the other 2, in either order. Equal orders need
    // none, and neither do the pairs with 0.
    const struct {
        int32_t mine;
        int32_t other;
        bool swap;
    } swaps[] = {{2, 1, true}, {1, 2, true}, {2, 0, false}, {1, 1, false}, {0, 2, false}, {2, 2, false}};
    for (const auto& c : swaps) {
        StreamsInterlace a, b;
        a.SetFieldOrder(c.mine);
        b.SetFieldOrder(c.other);
        // The comparison is offered against a plain code and against another object, and both
        // forms must agree.
        EXPECT_EQ(c.swap, a.NeedsSwap(c.other)) << c.mine << " vs " << c.other;
        EXPECT_EQ(c.swap, a.NeedsSwapWith(b)) << c.mine << " vs " << c.other;
    }
}

TEST(StreamsDataCodecFeaturesTest, EntryValuesKeepTheirWidthsAndRanges) {
    // Each row gives the number to write, the expected answer and what is read back afterwards.
    // 0x100000001 cut to 32 bits would be 1, a valid code, so field order and direction have to be
    // checked at full width. A source code, by contrast, simply loses its upper half.
    const struct {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    } cases[] = {
        {StreamsDataCodecFeatures::Source, 0x100000000LL | StreamsFourccCode("avc1"), STREAMS_OK,
         StreamsFourccCode("avc1")},
        {StreamsDataCodecFeatures::Target, StreamsFourccCode("v210"), STREAMS_OK, StreamsFourccCode("v210")},
        {StreamsDataCodecFeatures::CodedWidth, 0xFFFFFFFFLL, STREAMS_OK, 0xFFFFFFFFLL},  // zero-extended
        {StreamsDataCodecFeatures::CodedHeight, -1, STREAMS_OK, 0xFFFFFFFFLL},
        {StreamsDataCodecFeatures::DisplayWidth, 1920, STREAMS_OK, 1920},
        {StreamsDataCodecFeatures::DisplayHeight, 1080, STREAMS_OK, 1080},
        {StreamsDataCodecFeatures::FieldOrder, 2, STREAMS_OK, 2},
        {StreamsDataCodecFeatures::FieldOrder, 5, STREAMS_OK, 0},
        {StreamsDataCodecFeatures::FieldOrder, 0x100000001LL, STREAMS_OK, 0},  // not 1 in disguise
        {StreamsDataCodecFeatures::Direction, 1, STREAMS_OK, 1},
        {StreamsDataCodecFeatures::Direction, 2, STREAMS_OK, 2},
        {StreamsDataCodecFeatures::Direction, 3, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataCodecFeatures::Direction, 0x100000001LL, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataCodecFeatures::HasConfigure, 7, STREAMS_OK, 1},
        {StreamsDataCodecFeatures::HasAbout, 0, STREAMS_OK, 0},
        {StreamsDataCodecFeatures::CodecNumber, 0x123456789ABCLL, STREAMS_OK, 0x123456789ABCLL},
        {StreamsDataCodecFeatures::CodecNumber2, -5, STREAMS_OK, -5},
        {StreamsDataCodecFeatures::CodecNode, 0xFFFFFFFFLL, STREAMS_OK, -1},  // sign-extended
        {StreamsDataCodecFeatures::CodecNode, 3, STREAMS_OK, 3},
    };
    for (const auto& c : cases) {
        StreamsDataCodecFeatures f;
        // A non-default value first, so a setter that keeps it is caught.
        f.SetType64N(c.index, 1, 0);
        // A refused direction is not without effect: the 1 stored just before is gone and the
        // field reads 0 afterwards.
        EXPECT_EQ(c.answer, f.SetType64N(c.index, c.value, 0)) << "property " << c.index << " := " << c.value;
        int64_t v = -99;
        EXPECT_EQ(STREAMS_OK, f.QueryType64N(c.index, v, 0)) << "property " << c.index;
        EXPECT_EQ(c.readBack, v) << "property " << c.index << " := " << c.value;
    }
}

TEST(StreamsDataCodecFeaturesTest, ListsGrowWithDefaultsUpTo1024AndMissingElementsAnswer8) {
    StreamsDataCodecFeatures f;
    EXPECT_EQ(0, f.GetType64(StreamsDataCodecFeatures::EntryCount));
    EXPECT_EQ(0, f.GetType64(StreamsDataCodecFeatures::StatusTextCount));

    // Creates elements 0 to 5 with one field written. The reads of elements 3 and 4 below see the
    // defaults, which are not all zero: the field order is 3 and the node number -1.
    ASSERT_EQ(STREAMS_OK, f.SetType64N(StreamsDataCodecFeatures::Target, StreamsFourccCode("2vuy"), 5));
    EXPECT_EQ(6, f.GetType64(StreamsDataCodecFeatures::EntryCount));
    int64_t v = 0;
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataCodecFeatures::FieldOrder, v, 3));
    EXPECT_EQ(3, v) << "a new entry's field order is not set";
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataCodecFeatures::CodecNode, v, 3));
    EXPECT_EQ(-1, v) << "a new entry belongs to no pack node";
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataCodecFeatures::Source, v, 4));
    EXPECT_EQ(0, v);

    // The refused writes come while the list has six entries. The count is still 6 after them, so
    // the limit is checked before the list grows; only then is it filled up to 1024.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataCodecFeatures::Source, 1, 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetTypePathN(StreamsDataCodecFeatures::Name, Text("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.SetType64N(StreamsDataCodecFeatures::Source, 1, -1));
    EXPECT_EQ(6, f.GetType64(StreamsDataCodecFeatures::EntryCount)) << "a refused element leaves the list as it was";
    EXPECT_EQ(STREAMS_OK, f.SetType64N(StreamsDataCodecFeatures::Source, 1, 1023));
    EXPECT_EQ(1024, f.GetType64(StreamsDataCodecFeatures::EntryCount));

    // Reading past the end: 8, the output untouched.
    v = -99;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(StreamsDataCodecFeatures::Source, v, 1024));
    EXPECT_EQ(-99, v);
    StreamsPath p("keep");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryTypePathN(StreamsDataCodecFeatures::StatusTexts, p, 0))
        << "the text list is still empty";
    EXPECT_EQ("keep", Utf8(p));

    // The counts answer through the list reader at element 0 only.
    EXPECT_EQ(STREAMS_OK, f.QueryType64N(StreamsDataCodecFeatures::EntryCount, v, 0));
    EXPECT_EQ(1024, v);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, f.QueryType64N(StreamsDataCodecFeatures::EntryCount, v, 1));

    // Texts are a list of their own.
    ASSERT_EQ(STREAMS_OK, f.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, Text("MainConcept Codec found"), 1));
    // The text list has grown to two while the entries stay at their limit, so a full entry list
    // does not block the texts.
    EXPECT_EQ(2, f.GetType64(StreamsDataCodecFeatures::StatusTextCount));
    EXPECT_EQ(1024, f.GetType64(StreamsDataCodecFeatures::EntryCount));
    EXPECT_EQ(STREAMS_OK, f.QueryTypePathN(StreamsDataCodecFeatures::StatusTexts, p, 1));
    EXPECT_EQ("MainConcept Codec found", Utf8(p));
    // p still holds the text of element 1, so the empty result shows that the unwritten element 0
    // was really read out.
    EXPECT_EQ(STREAMS_OK, f.QueryTypePathN(StreamsDataCodecFeatures::StatusTexts, p, 0));
    EXPECT_EQ("", Utf8(p));
}

TEST(StreamsDataCodecFeaturesTest, OtherAccessorsAnswerThreeAndTheTimeStampReads) {
    StreamsDataCodecFeatures f;
    // List fields need an element number here. In the media record the plain SetType64 reaches
    // element 0 instead.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64(StreamsDataCodecFeatures::Source, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataCodecFeatures::Name, 1, 0)) << "the name is a text";
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePathN(StreamsDataCodecFeatures::Source, Text("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(StreamsDataCodecFeatures::EntryCount, 1, 0))
        << "the count is read only";
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetType64N(19, 1, 0));
    EXPECT_EQ(0, f.GetType64(StreamsDataCodecFeatures::EntryCount)) << "nothing grew";
    StreamsPath p;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryTypePath(StreamsDataCodecFeatures::Name, p));

    // Property 0, the time stamp, belongs to no list and is open to the plain accessors.
    ASSERT_EQ(STREAMS_OK, f.SetType64(0, 12345));
    int64_t v = 0;
    EXPECT_EQ(STREAMS_OK, f.QueryType64(0, v));
    EXPECT_EQ(12345, v);
}

TEST(StreamsDataCodecFeaturesTest, CopyReplacesBothListsOfTheDestination) {
    StreamsDataCodecFeatures source;
    source.SetType64N(StreamsDataCodecFeatures::Source, StreamsFourccCode("2vuy"), 0);
    source.SetType64N(StreamsDataCodecFeatures::Target, StreamsFourccCode("AVdn"), 0);
    // 1 differs from the 3 of a new entry, so reading 1 from the destination proves that the field
    // was copied and not just created.
    source.SetType64N(StreamsDataCodecFeatures::FieldOrder, 1, 0);
    source.SetTypePathN(StreamsDataCodecFeatures::Name, Text("DNxHD 145"), 0);
    source.SetTypePathN(StreamsDataCodecFeatures::Family, Text("Avid DNX"), 0);
    source.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, Text("AVID DNX Codec found"), 0);
    source.SetType64(0, 777);

    StreamsDataCodecFeatures destination;
    // Both lists of the destination start out longer than those of the source, four and three
    // against one each. Counts of 1 after the copy show that nothing old is left behind the copied
    // entries.
    for (int n = 0; n < 4; ++n) destination.SetType64N(StreamsDataCodecFeatures::Source, 9, n);
    for (int n = 0; n < 3; ++n) destination.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, Text("old"), n);

    ASSERT_EQ(STREAMS_OK, source.Query(&destination));
    EXPECT_EQ(1, destination.GetType64(StreamsDataCodecFeatures::EntryCount));
    EXPECT_EQ(1, destination.GetType64(StreamsDataCodecFeatures::StatusTextCount));
    EXPECT_EQ(777, destination.GetType64(0));
    StreamsPath p;
    destination.QueryTypePathN(StreamsDataCodecFeatures::Family, p, 0);
    EXPECT_EQ("Avid DNX", Utf8(p));
    int64_t v = 0;
    destination.QueryType64N(StreamsDataCodecFeatures::FieldOrder, v, 0);
    EXPECT_EQ(1, v);
}

TEST(StreamsDataCodecFeaturesTest, AppendFromNamesThePackNodeAndStopsAt1024) {
    StreamsDataCodecFeatures node;
    node.SetType64N(StreamsDataCodecFeatures::Source, StreamsFourccCode("avc1"), 0);
    node.SetType64N(StreamsDataCodecFeatures::Source, StreamsFourccCode("AVdn"), 1);
    node.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, Text("found"), 0);

    StreamsDataCodecFeatures merged;
    // The second argument is written into the packIndex of the entries that are added. Two calls
    // with a node of two entries put 0 into elements 0 and 1 and 3 into elements 2 and 3. The
    // checks on elements 1 and 2 look at both sides of that border.
    ASSERT_EQ(STREAMS_OK, merged.AppendFrom(node, 0));
    ASSERT_EQ(STREAMS_OK, merged.AppendFrom(node, 3));
    ASSERT_EQ(4, merged.GetEntryCount());
    EXPECT_EQ(2, merged.GetTextCount());
    EXPECT_EQ(0, merged.GetEntry(1).packIndex);
    EXPECT_EQ(3, merged.GetEntry(2).packIndex);
    EXPECT_EQ(StreamsFourccCode("AVdn"), merged.GetEntry(3).source);
    // The number is set on the appended copies; the entry in the node keeps its default of -1.
    EXPECT_EQ(-1, node.GetEntry(0).packIndex) << "the node's own list is untouched";

    StreamsDataCodecFeatures full;
    // Makes 1023 entries, leaving room for one of the node's two. The first is added and the
    // second refused, and the status text is added all the same. A caller must not take this
    // answer to mean that nothing changed, as it does for the media and edit list records.
    full.SetType64N(StreamsDataCodecFeatures::Source, 1, 1022);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, full.AppendFrom(node, 1));
    EXPECT_EQ(1024, full.GetEntryCount()) << "what fitted stays";
    EXPECT_EQ(1, full.GetTextCount());
}

}  // namespace
