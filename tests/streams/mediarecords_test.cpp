// The file request, the media description and the clip settings: defaults,
// the range rule, widths, the raster views, the pair lists and copies.
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "tests/streams/support/recordcases.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The lowest value that needs more than 32 bits. Its own low half is 0 and k2p32 + n has n there,
// so rows using it show whether a property looks at the whole value or at the low half only.
constexpr int64_t k2p32 = int64_t(1) << 32;

// ---- StreamsDataFile -------------------------------------------------------

TEST(DataFileTest, ValuesFlagsAndUnknownIndexes) {
    // Each row holds an index and the number a new record must answer for it. The path is not a
    // number and is tested separately.
    ExpectDefaults<StreamsDataFile>("file", {
                                                {StreamsDataFile::Write, 0},
                                                {StreamsDataFile::Read, 0},
                                                {StreamsDataFile::Created, 0},
                                                {StreamsDataFile::Modified, 0},
                                                {StreamsDataFile::Size, 0},
                                                {StreamsDataFile::DeleteOnClose, 0},
                                                {StreamsDataFile::Flag8, 0},
                                                {StreamsDataFile::Value9, 0},
                                                {StreamsDataFile::Unbuffered, 0},
                                            });
    // A row gives the index, the value set, the expected answer and what the property reads
    // afterwards. Flags store 1 for anything but 0, so 5, -1 and 9 all read 1, while times, the
    // size and Value9 keep all 64 bits. Index 11 lies just past the last property.
    ExpectRecordCases<StreamsDataFile>(
        "file", {
                    {StreamsDataFile::Write, 5, STREAMS_OK, 1},
                    {StreamsDataFile::Write, 0, STREAMS_OK, 0},
                    {StreamsDataFile::Read, -1, STREAMS_OK, 1},
                    {StreamsDataFile::DeleteOnClose, k2p32, STREAMS_OK, 1},  // no bit of the low half set
                    {StreamsDataFile::Flag8, 2, STREAMS_OK, 1},
                    {StreamsDataFile::Unbuffered, 9, STREAMS_OK, 1},
                    {StreamsDataFile::Created, 1700000000, STREAMS_OK, 1700000000},
                    {StreamsDataFile::Modified, -3, STREAMS_OK, -3},
                    {StreamsDataFile::Size, 0x1234567890AB, STREAMS_OK, 0x1234567890AB},
                    {StreamsDataFile::Value9, INT64_MIN, STREAMS_OK, INT64_MIN},
                    {StreamsDataFile::Path, 1, STREAMS_NOT_SUPPORTED, kNoProperty},  // the path
                    {11, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
                });
    StreamsDataFile f;
    StreamsPath p;
    // The accessors for paths refuse the index of a number, just as the number accessors refuse
    // the index of the path in the rows above.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.SetTypePath(StreamsDataFile::Write, StreamsPath("/x")));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, f.QueryTypePath(0, p));
}

TEST(DataFileTest, ResetAndCopies) {
    StreamsDataFile source;
    ASSERT_EQ(STREAMS_OK, source.SetTypePath(StreamsDataFile::Path, StreamsPath("/media/clip 01.mov")));
    // Each index gets a number of its own, so a copy that mixes up two plain values is caught. The
    // flags among them end up as 1.
    for (int i = 2; i <= 10; ++i) source.SetType64(i, 100 + i);
    source.SetType64(0, 4242);

    StreamsDataFile byQuery;
    StreamsDataFile byProperties;
    // Query fills a whole record in one call, while CopyProperties below goes through the
    // properties. Both destinations then pass the same checks, so the two ways cannot drift apart
    // unnoticed.
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataFile* copy : {&byQuery, &byProperties}) {
        EXPECT_TRUE(copy->GetTypePath(StreamsDataFile::Path) == "/media/clip 01.mov");
        // Index 0 is part of the loop: the 4242 stored there has to travel with the copy like the
        // named properties.
        for (int i = 0; i <= 10; ++i) EXPECT_EQ(source.GetType64(i), copy->GetType64(i)) << i;
    }

    // Reset comes last because the comparisons above still need the filled source. The loop after
    // it starts at 2, so nothing is claimed here about index 0.
    source.Reset();
    EXPECT_TRUE(source.GetTypePath(StreamsDataFile::Path).IsEmpty());
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(0, source.GetType64(i)) << i;
}

// ---- StreamsDataMedia ------------------------------------------------------

TEST(DataMediaTest, Defaults) {
    // Most values start at 0, but the two formats start as the unknown code. The 48000 is no
    // separate default: the sample rate is read from the audio format, which starts as a default
    // QOVAudioBase.
    ExpectDefaults<StreamsDataMedia>("media", {
                                                  {StreamsDataMedia::VideoFormat, kFourccUnknown},
                                                  {StreamsDataMedia::RowBytes, 0},
                                                  {StreamsDataMedia::AudioFormat, kFourccUnknown},
                                                  {StreamsDataMedia::Frames, 0},
                                                  {StreamsDataMedia::FieldOrder, 0},
                                                  {StreamsDataMedia::Timecode, 0},
                                                  {StreamsDataMedia::CreationTime, 0},
                                                  {StreamsDataMedia::Width, 0},
                                                  {StreamsDataMedia::Height, 0},
                                                  {StreamsDataMedia::SampleRate, 48000},
                                                  {StreamsDataMedia::Flag16, 0},
                                                  {StreamsDataMedia::AudioSamples, 0},
                                                  {StreamsDataMedia::Value18, 3276800},
                                                  {StreamsDataMedia::Value19, 0},
                                                  {StreamsDataMedia::Captions, 0},
                                                  {StreamsDataMedia::DropFrame, 0},
                                              });
    StreamsDataMedia m;
    // Width and height are computed from this rectangle, so its empty default agrees with the two
    // zeros in the table above.
    const StreamsRect r = m.GetTypeRect(StreamsDataMedia::Raster);
    EXPECT_EQ(0, r.GetRight());
    EXPECT_EQ(0, m.GetTypeRect(StreamsDataMedia::PixelAspect).GetBottom());
    EXPECT_TRUE(m.GetTypeTimeBase(StreamsDataMedia::FrameRate) == QOVTimeBase());
    EXPECT_TRUE(m.GetTypeAudioBase(StreamsDataMedia::Audio) == QOVAudioBase());
    EXPECT_TRUE(m.GetTypeMetadata(StreamsDataMedia::Metadata) == StreamsMetadata());
}

TEST(DataMediaTest, RangesWidthsAndKinds) {
    // A refused value does not leave the old one standing: the rows expect 0 after
    // STREAMS_OUT_OF_RANGE. The field order k2p32 + 1 would look like a valid 1 if only its low
    // half were tested. The width k2p32 / 2 is 2147483648, one more than a signed 32-bit edge can
    // hold. The sample rate k2p32 + 44100 is accepted and cut to 44100.
    ExpectRecordCases<StreamsDataMedia>(
        "media",
        {
            // Row bytes and frame counts: 0 or more.
            {StreamsDataMedia::RowBytes, 7680, STREAMS_OK, 7680},
            {StreamsDataMedia::RowBytes, -1, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::RowBytes, k2p32 * 3, STREAMS_OK, k2p32 * 3},
            {StreamsDataMedia::Frames, -100, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::Frames, INT64_MAX, STREAMS_OK, INT64_MAX},
            // Field order, tested on the whole value.
            {StreamsDataMedia::FieldOrder, 2, STREAMS_OK, 2},
            {StreamsDataMedia::FieldOrder, 3, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::FieldOrder, -1, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::FieldOrder, k2p32 + 1, STREAMS_OUT_OF_RANGE, 0},
            // Width and height must fit a raster edge.
            {StreamsDataMedia::Width, 1920, STREAMS_OK, 1920},
            {StreamsDataMedia::Width, -1, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::Width, k2p32 / 2, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataMedia::Height, 2160, STREAMS_OK, 2160},
            {StreamsDataMedia::Height, -1080, STREAMS_OUT_OF_RANGE, 0},
            // Four-character codes: the low 32 bits, zero-extended.
            {StreamsDataMedia::VideoFormat, 0xFFFFFFFF, STREAMS_OK, 4294967295},
            {StreamsDataMedia::VideoFormat, k2p32 + StreamsFourccCode("v210"), STREAMS_OK, StreamsFourccCode("v210")},
            {StreamsDataMedia::AudioFormat, StreamsFourccCode("sowt"), STREAMS_OK, StreamsFourccCode("sowt")},
            // Sample rate: 32 bits, zero-extended.
            {StreamsDataMedia::SampleRate, 0xFFFFFFFF, STREAMS_OK, 4294967295},
            {StreamsDataMedia::SampleRate, k2p32 + 44100, STREAMS_OK, 44100},
            // Flags.
            {StreamsDataMedia::Flag16, 7, STREAMS_OK, 1},
            {StreamsDataMedia::Captions, -1, STREAMS_OK, 1},
            {StreamsDataMedia::DropFrame, 0, STREAMS_OK, 0},
            {StreamsDataMedia::DropFrame, 2, STREAMS_OK, 1},
            // Any value.
            {StreamsDataMedia::Timecode, -5, STREAMS_OK, -5},
            {StreamsDataMedia::CreationTime, 1700000000, STREAMS_OK, 1700000000},
            {StreamsDataMedia::AudioSamples, k2p32 * 5, STREAMS_OK, k2p32 * 5},
            {StreamsDataMedia::Value18, 0, STREAMS_OK, 0},
            {StreamsDataMedia::Value19, -7, STREAMS_OK, -7},
            // Other kinds and unknown indexes.
            {StreamsDataMedia::Raster, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataMedia::FrameRate, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataMedia::Audio, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataMedia::PixelAspect, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataMedia::Metadata, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {22, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
        });
    StreamsDataMedia m;
    // An index belongs to one kind of accessor. Each of these four calls names an existing
    // property of another kind, and the answer is the same as for an index that does not exist.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeRect(StreamsDataMedia::VideoFormat, StreamsRect(0, 0, 1, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeTimeBase(StreamsDataMedia::Audio, QOVTimeBase(25, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeAudioBase(StreamsDataMedia::FrameRate, QOVAudioBase()));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, m.SetTypeMetadata(StreamsDataMedia::Raster, StreamsMetadata()));
}

TEST(DataMediaTest, WidthAndHeightAreViewsOfTheRaster) {
    StreamsDataMedia m;
    // The views are written first and the rectangle read afterwards, which shows that there is one
    // store: on an empty raster the width becomes the right edge and the height the bottom edge.
    ASSERT_EQ(STREAMS_OK, m.SetType64(StreamsDataMedia::Width, 1920));
    ASSERT_EQ(STREAMS_OK, m.SetType64(StreamsDataMedia::Height, 1080));
    StreamsRect r = m.GetTypeRect(StreamsDataMedia::Raster);
    EXPECT_EQ(0, r.GetLeft());
    EXPECT_EQ(0, r.GetTop());
    EXPECT_EQ(1920, r.GetRight());
    EXPECT_EQ(1080, r.GetBottom());

    // A raster away from the origin reads its extent; setting a width puts
    // it back to 0 horizontally and leaves the vertical edges.
    ASSERT_EQ(STREAMS_OK, m.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(10, 20, 110, 220)));
    // The extent is the difference of the edges: 110 - 10 = 100 across and 220 - 20 = 200 down.
    EXPECT_EQ(100, m.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(200, m.GetType64(StreamsDataMedia::Height));
    // Even a refused width changes the raster. It is stored as 0 with the left edge at 0, so both
    // horizontal edges read 0, while top 20 and bottom 220 stay.
    ASSERT_EQ(STREAMS_OUT_OF_RANGE, m.SetType64(StreamsDataMedia::Width, -4));
    r = m.GetTypeRect(StreamsDataMedia::Raster);
    EXPECT_EQ(0, r.GetLeft());
    EXPECT_EQ(0, r.GetRight());
    EXPECT_EQ(20, r.GetTop());
    EXPECT_EQ(220, r.GetBottom());
}

TEST(DataMediaTest, SampleRateIsTheAudioFormatsRate) {
    StreamsDataMedia m;
    // The first three arguments are the sample rate, the bytes per sample and the channel count,
    // as the getters below confirm.
    ASSERT_EQ(STREAMS_OK, m.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(96000, 3, 8, 0, 0)));
    EXPECT_EQ(96000, m.GetType64(StreamsDataMedia::SampleRate));
    ASSERT_EQ(STREAMS_OK, m.SetType64(StreamsDataMedia::SampleRate, 44100));
    // Setting the rate through its own property must change that one part of the audio format, so
    // the 3 bytes and 8 channels set before have to survive.
    const QOVAudioBase a = m.GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(44100u, a.GetSampleRate());
    EXPECT_EQ(3, a.GetBytesPerSample());
    EXPECT_EQ(8, a.GetChannels());
}

TEST(DataMediaTest, AuthorLongerThanTheBufferIsCutTerminatedAndReportedThroughTheRecord) {
    StreamsMetadata texts;
    // Forty letters against a buffer of 32 leave room for 31 and the terminating zero.
    const std::string author(40, 'a');
    ASSERT_TRUE(texts.SetText(author.c_str(), 1));
    ASSERT_TRUE(texts.SetText("(c) 2024", 2));
    // Slot 7 is refused, and the HasText check at the end makes sure nothing was stored under that
    // number.
    EXPECT_FALSE(texts.SetText("x", 7));
    StreamsDataMedia m;
    ASSERT_EQ(STREAMS_OK, m.SetTypeMetadata(StreamsDataMedia::Metadata, texts));

    const StreamsMetadata read = m.GetTypeMetadata(StreamsDataMedia::Metadata);
    char buffer[32];
    // Filled with a visible letter, so a missing terminator would bring Zs into the compared
    // string and could not be hidden by a zero that happened to lie there.
    std::memset(buffer, 'Z', sizeof buffer);
    // False does not mean that nothing was delivered: the buffer holds the first 31 letters. A
    // caller that accepts a shortened text may use it, but one that needs the whole text has to
    // look at the answer.
    EXPECT_FALSE(read.GetText(buffer, sizeof buffer, 1));
    EXPECT_EQ(std::string(31, 'a'), std::string(buffer));
    char rights[32];
    EXPECT_TRUE(read.GetText(rights, sizeof rights, 2));
    EXPECT_STREQ("(c) 2024", rights);
    EXPECT_FALSE(read.HasText(0));
    EXPECT_FALSE(read.HasText(7));
}

// Every property set to a non-default value, kinds included.
void FillMedia(StreamsDataMedia& m) {
    // Two slots that are not neighbours are filled, so a copy that moves texts to other slots
    // would differ from the source.
    StreamsMetadata texts;
    texts.SetText("Author", 1);
    texts.SetText("Reel 7", 4);
    m.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(8, 4, 1928, 1084));  // not at the origin
    m.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("v210"));
    m.SetType64(StreamsDataMedia::RowBytes, 5120);
    m.SetType64(StreamsDataMedia::AudioFormat, StreamsFourccCode("twos"));
    m.SetType64(StreamsDataMedia::Frames, 1234);
    m.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(24000, 1001));
    m.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 4, 16, 1, 0, 1));
    m.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 16, 9));
    m.SetType64(StreamsDataMedia::FieldOrder, 2);
    m.SetType64(StreamsDataMedia::Timecode, 107892);
    m.SetTypeMetadata(StreamsDataMedia::Metadata, texts);
    // Distinct numbers again, so that exchanged properties show. The flags in this range all read
    // 1 afterwards, and the other indexes keep 1000 plus their own number.
    for (int i = 16; i <= 21; ++i) m.SetType64(i, 1000 + i);
    m.SetType64(StreamsDataMedia::CreationTime, 1700000001);
    m.SetType64(0, 777);
}

// Compares by kind. The indexes missing from the first loop, 1, 6, 7, 8 and 11, hold rectangles,
// the frame rate, the audio format and the texts, which need their own getters. A new property has
// to be added here as well, or the copy tests will not notice that it is lost.
void ExpectSameMedia(StreamsDataMedia& a, StreamsDataMedia& b) {
    for (int i : {0, 2, 3, 4, 5, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << i;
    }
    for (int i : {1, 8}) {
        // Indexes 1 and 8 are the two rectangles. All four edges are compared, because equal
        // widths alone would hide a raster that had moved.
        const StreamsRect ra = a.GetTypeRect(i);
        const StreamsRect rb = b.GetTypeRect(i);
        EXPECT_EQ(ra.GetLeft(), rb.GetLeft()) << i;
        EXPECT_EQ(ra.GetTop(), rb.GetTop()) << i;
        EXPECT_EQ(ra.GetRight(), rb.GetRight()) << i;
        EXPECT_EQ(ra.GetBottom(), rb.GetBottom()) << i;
    }
    EXPECT_TRUE(a.GetTypeTimeBase(StreamsDataMedia::FrameRate) == b.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    EXPECT_TRUE(a.GetTypeAudioBase(StreamsDataMedia::Audio) == b.GetTypeAudioBase(StreamsDataMedia::Audio));
    EXPECT_TRUE(a.GetTypeMetadata(StreamsDataMedia::Metadata) == b.GetTypeMetadata(StreamsDataMedia::Metadata));
}

TEST(DataMediaTest, EveryWayOfCopyingGivesTheSameRecord) {
    StreamsDataMedia source;
    FillMedia(source);

    StreamsDataMedia byQuery;
    // The source is asked here and pushes its values into the given record. The Set call below
    // works the other way round and pulls them from the source, and both must end in the same
    // state.
    ASSERT_EQ(STREAMS_OK, source.Query(&byQuery));
    ExpectSameMedia(source, byQuery);

    StreamsDataMedia bySet;
    ASSERT_EQ(STREAMS_OK, bySet.Set(&source));
    ExpectSameMedia(source, bySet);

    StreamsDataMedia constructed(source);
    ExpectSameMedia(source, constructed);
    // A copied record must still know its class name, which is tested here because the comparison
    // above covers only property values.
    EXPECT_TRUE(constructed.IsName("StreamsDataMedia"));

    StreamsDataMedia assigned;
    assigned = source;
    ExpectSameMedia(source, assigned);

    // Property by property: the width and height views must not move the
    // raster, which does not start at the origin.
    StreamsDataMedia byProperties;
    // If the width were replayed through its setter after the raster, left would go from 8 to 0
    // and right from 1928 to 1920. Copying all properties therefore has to treat the views
    // differently from the single copy below.
    byProperties.CopyProperties(&source, &byProperties);
    ExpectSameMedia(source, byProperties);
    EXPECT_EQ(8, byProperties.GetTypeRect(StreamsDataMedia::Raster).GetLeft());

    // A single width copied on its own is a width: left goes to 0.
    StreamsDataMedia widthOnly;
    widthOnly.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(5, 5, 6, 6));
    EXPECT_EQ(STREAMS_OK, widthOnly.CopyPropertyFrom(&source, StreamsDataMedia::Width));
    EXPECT_EQ(0, widthOnly.GetTypeRect(StreamsDataMedia::Raster).GetLeft());
    // The copied number is the source's extent, 1928 - 8 = 1920, and not its right edge. The
    // raster of (5, 5, 6, 6) set before loses both horizontal edges.
    EXPECT_EQ(1920, widthOnly.GetTypeRect(StreamsDataMedia::Raster).GetRight());

    // Records of another class are refused and left alone.
    StreamsDataFile other;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Query(&other));
    // Copy takes the source first and the destination second, and refuses a foreign destination
    // just as Query does.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, source.Copy(&source, &other));
}

TEST(DataMediaTest, KindsReachTheRecordThroughAPlainRecordReference) {
    StreamsDataMedia m;
    // The nodes' interface passes records around as their base type, so the setters for the richer
    // kinds have to dispatch to this class when called through the base. The results are then read
    // from the record itself.
    StreamsData& plain = m;
    StreamsMetadata texts;
    texts.SetText("x", 3);
    EXPECT_EQ(STREAMS_OK, plain.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 4, 3)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(25, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(32000, 2, 2, 0, 0)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeMetadata(StreamsDataMedia::Metadata, texts));
    EXPECT_EQ(4, m.GetTypeRect(StreamsDataMedia::PixelAspect).GetRight());
    // The first argument of the time base is what GetFrameTimeScale returns, so 25 over 1 reads
    // 25.
    EXPECT_EQ(25, m.GetTypeTimeBase(StreamsDataMedia::FrameRate).GetFrameTimeScale());
    // The audio format was set through the base reference, and the rate view must follow it:
    // 32000, no longer the default 48000.
    EXPECT_EQ(32000, m.GetType64(StreamsDataMedia::SampleRate));
    EXPECT_TRUE(m.GetTypeMetadata(StreamsDataMedia::Metadata).HasText(3));
}

// ---- StreamsDataClip -------------------------------------------------------

TEST(DataClipTest, DefaultsWidthsAndKinds) {
    // A new clip record writes picture and sound but no captions, uses eight frame digits and
    // carries no pairs or overrides.
    ExpectDefaults<StreamsDataClip>("clip", {
                                                {StreamsDataClip::FrameDigits, 8},
                                                {StreamsDataClip::WriteVideo, 1},
                                                {StreamsDataClip::WriteAudio, 1},
                                                {StreamsDataClip::WriteCaptions, 0},
                                                {StreamsDataClip::ExtensionCount, 0},
                                                {StreamsDataClip::Overrides, 0},
                                                {StreamsDataClip::OverrideBottomUp, 0},
                                                {StreamsDataClip::OverrideFieldOrder, 0},
                                            });
    StreamsDataClip c;
    // This default is a 1 by 1 rectangle, unlike the pixel aspect of the media record, whose
    // bottom edge starts at 0.
    const StreamsRect aspect = c.GetTypeRect(StreamsDataClip::OverridePixelAspect);
    EXPECT_EQ(0, aspect.GetLeft());
    EXPECT_EQ(0, aspect.GetTop());
    EXPECT_EQ(1, aspect.GetRight());
    EXPECT_EQ(1, aspect.GetBottom());
    EXPECT_TRUE(c.GetTypeTimeBase(StreamsDataClip::OverrideFrameRate) == QOVTimeBase());
    EXPECT_TRUE(c.GetTypePath(StreamsDataClip::WrittenPath).IsEmpty());

    // Two 32-bit properties widen differently: all low bits set reads -1 as frame digits, while
    // 0xFFFFFFFE stays 4294967294 as a field order. Unlike the media record's field order this one
    // has no range test, so k2p32 + 2 is accepted and becomes 2. The count takes 1024 and refuses
    // 1025 and -1, which leaves it at 0.
    ExpectRecordCases<StreamsDataClip>(
        "clip",
        {
            {StreamsDataClip::FrameDigits, 4, STREAMS_OK, 4},
            {StreamsDataClip::FrameDigits, 0xFFFFFFFF, STREAMS_OK, -1},  // sign-extended
            {StreamsDataClip::FrameDigits, k2p32 + 6, STREAMS_OK, 6},
            {StreamsDataClip::WriteVideo, 0, STREAMS_OK, 0},
            {StreamsDataClip::WriteAudio, 3, STREAMS_OK, 1},
            {StreamsDataClip::WriteCaptions, -2, STREAMS_OK, 1},
            {StreamsDataClip::OverrideBottomUp, 9, STREAMS_OK, 1},
            {StreamsDataClip::OverrideFieldOrder, 0xFFFFFFFE, STREAMS_OK, 4294967294},  // zero-extended
            {StreamsDataClip::OverrideFieldOrder, k2p32 + 2, STREAMS_OK, 2},
            {StreamsDataClip::Overrides, 0xF, STREAMS_OK, 0xF},
            {StreamsDataClip::ExtensionCount, -1, STREAMS_OUT_OF_RANGE, 0},  // empty lists are the default
            {StreamsDataClip::ExtensionCount, 1025, STREAMS_OUT_OF_RANGE, 0},
            {StreamsDataClip::ExtensionCount, 1024, STREAMS_OK, 1024},
            {StreamsDataClip::WrittenPath, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataClip::NodeNames, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataClip::Extensions, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataClip::OverrideFrameRate, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {StreamsDataClip::OverridePixelAspect, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
            {14, 1, STREAMS_NOT_SUPPORTED, kNoProperty},
        },
        /*prior=*/3);
}

TEST(DataClipTest, PairsGrowTogetherUpTo1024) {
    StreamsDataClip c;
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("StreamsFileMov"), 0));
    // Naming only the node of element 0 already makes a complete pair. Setting the extension of
    // the same element next must fill that pair, so the count stays 1.
    EXPECT_EQ(1, c.GetType64(StreamsDataClip::ExtensionCount));
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(StreamsDataClip::Extensions, StreamsPath("mov"), 0));
    EXPECT_EQ(1, c.GetType64(StreamsDataClip::ExtensionCount));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(StreamsDataClip::NodeNames, p, 0));
    EXPECT_TRUE(p == "StreamsFileMov");
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(StreamsDataClip::Extensions, p, 0));
    EXPECT_TRUE(p == "mov");

    // Beyond the end: 8, the output untouched.
    p.Set("untouched");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(StreamsDataClip::Extensions, p, 1));
    // A negative element is out of range as well, and the one output variable is checked after
    // both refusals.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(StreamsDataClip::NodeNames, p, -1));
    EXPECT_TRUE(p == "untouched");

    // Growing to element 3 adds empty pairs and keeps pair 0.
    ASSERT_EQ(STREAMS_OK, c.SetTypePathN(StreamsDataClip::Extensions, StreamsPath("dpx"), 3));
    // Element 3 is the fourth pair, so the count becomes 4. Only the extension list was written,
    // yet the node names grew with it and can be read at element 2.
    EXPECT_EQ(4, c.GetType64(StreamsDataClip::ExtensionCount));
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(StreamsDataClip::NodeNames, p, 2));
    EXPECT_TRUE(p.IsEmpty());
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(StreamsDataClip::NodeNames, p, 0));
    EXPECT_TRUE(p == "StreamsFileMov");

    // Limits: element 1023 is the last one.
    EXPECT_EQ(STREAMS_OK, c.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("last"), 1023));
    // Setting the highest element allowed makes 1024 pairs at once. The two refused calls that
    // follow, one past the limit and one below 0, must neither add nor remove a pair.
    EXPECT_EQ(1024, c.GetType64(StreamsDataClip::ExtensionCount));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("x"), 1024));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.SetTypePathN(StreamsDataClip::Extensions, StreamsPath("x"), -1));
    EXPECT_EQ(1024, c.GetType64(StreamsDataClip::ExtensionCount));

    // The count resizes both lists, keeping the first pairs.
    ASSERT_EQ(STREAMS_OK, c.SetType64(StreamsDataClip::ExtensionCount, 2));
    // Going from 1024 to 2 drops the pairs from element 2 on, among them dpx at 3 and the last one
    // at 1023, while element 0 still reads mov.
    ASSERT_EQ(STREAMS_OK, c.QueryTypePathN(StreamsDataClip::Extensions, p, 0));
    EXPECT_TRUE(p == "mov");
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(StreamsDataClip::NodeNames, p, 2));
    ASSERT_EQ(STREAMS_OK, c.SetType64(StreamsDataClip::ExtensionCount, 0));
    // With a count of 0 even element 0 is out of range, so an emptied record behaves like a new
    // one.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, c.QueryTypePathN(StreamsDataClip::Extensions, p, 0));

    // Lists of other indexes do not exist.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.SetTypePathN(StreamsDataClip::WrittenPath, StreamsPath("x"), 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.QueryTypePathN(StreamsDataClip::ExtensionCount, p, 0));
}

TEST(DataClipTest, TimeBaseAndAspectReachTheRecordThroughAPlainRecordReference) {
    StreamsDataClip c;
    StreamsData& plain = c;
    EXPECT_EQ(STREAMS_OK, plain.SetTypeTimeBase(StreamsDataClip::OverrideFrameRate, QOVTimeBase(50, 1)));
    EXPECT_EQ(STREAMS_OK, plain.SetTypeRect(StreamsDataClip::OverridePixelAspect, StreamsRect(0, 0, 40, 33)));
    // The indexes of the two kinds are exchanged in this call and the next, and both must be
    // refused. The values read below also show that the refusals left the earlier settings of 50
    // and 33 in place.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeTimeBase(StreamsDataClip::OverridePixelAspect, QOVTimeBase(50, 1)));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, plain.SetTypeRect(StreamsDataClip::OverrideFrameRate, StreamsRect()));
    EXPECT_EQ(50, c.GetTypeTimeBase(StreamsDataClip::OverrideFrameRate).GetFrameTimeScale());
    EXPECT_EQ(33, c.GetTypeRect(StreamsDataClip::OverridePixelAspect).GetBottom());
}

TEST(DataClipTest, ListsTravelWithCopyButNotPropertyByProperty) {
    StreamsDataClip source;
    // Most values here differ from the defaults, for instance 6 digits instead of 8 and no picture
    // instead of picture, so a property that was not copied shows up.
    source.SetType64(StreamsDataClip::FrameDigits, 6);
    source.SetType64(StreamsDataClip::WriteVideo, 0);
    source.SetType64(StreamsDataClip::WriteCaptions, 1);
    source.SetTypePath(StreamsDataClip::WrittenPath, StreamsPath("/out/shot_000001.dpx"));
    source.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath("StreamsFileDpx"), 0);
    source.SetTypePathN(StreamsDataClip::Extensions, StreamsPath("dpx"), 0);
    source.SetType64(StreamsDataClip::Overrides, 0xF);
    source.SetType64(StreamsDataClip::OverrideBottomUp, 1);
    source.SetTypeTimeBase(StreamsDataClip::OverrideFrameRate, QOVTimeBase(25, 1));
    source.SetType64(StreamsDataClip::OverrideFieldOrder, 2);
    source.SetTypeRect(StreamsDataClip::OverridePixelAspect, StreamsRect(0, 0, 59, 54));

    StreamsDataClip copy;
    // Query copies the whole record, lists included. CopyProperties below leaves the lists out,
    // and the rest of the test separates what both copies must share from where they differ.
    ASSERT_EQ(STREAMS_OK, source.Query(&copy));
    StreamsDataClip byProperties;
    byProperties.CopyProperties(&source, &byProperties);
    for (StreamsDataClip* c : {&copy, &byProperties}) {
        // The extension count is missing from this list on purpose, because the two copies must
        // not agree on it.
        for (int i : {1, 2, 3, 4, 9, 10, 12}) EXPECT_EQ(source.GetType64(i), c->GetType64(i)) << i;
        EXPECT_TRUE(c->GetTypePath(StreamsDataClip::WrittenPath) == "/out/shot_000001.dpx");
        EXPECT_TRUE(c->GetTypeTimeBase(StreamsDataClip::OverrideFrameRate) == QOVTimeBase(25, 1));
        EXPECT_EQ(59, c->GetTypeRect(StreamsDataClip::OverridePixelAspect).GetRight());
    }
    EXPECT_EQ(1, copy.GetType64(StreamsDataClip::ExtensionCount));
    StreamsPath p;
    ASSERT_EQ(STREAMS_OK, copy.QueryTypePathN(StreamsDataClip::NodeNames, p, 0));
    EXPECT_TRUE(p == "StreamsFileDpx");
    // The source holds one pair, and this copy must still hold none. Copying only the count would
    // have created an empty pair with neither a node name nor an extension.
    EXPECT_EQ(0, byProperties.GetType64(StreamsDataClip::ExtensionCount));
    for (int i : {StreamsDataClip::NodeNames, StreamsDataClip::Extensions, StreamsDataClip::ExtensionCount}) {
        // Asked for one at a time, the two lists and their count are refused. The count is refused
        // although SetType64 accepts it, since it has no meaning without the lists it sizes.
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, byProperties.CopyPropertyFrom(&source, i)) << i;
    }
}

}  // namespace
