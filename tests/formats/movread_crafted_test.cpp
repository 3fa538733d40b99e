// The MOV reader on files laid out byte by byte: the "fiel" and "pasp"
// mappings, movie metadata, "mdat" running to the end of the file, files
// that hold no usable movie, and broken files (cut short, atoms of zero or
// huge size, crafted sample tables), which must give an error and never
// crash, hang or over-read.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "streams/clip/streamsclip.h"
#include "system/mediaformat.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movr::CraftSpec;
using movr::Reader;

// Lays out small MOV files from a CraftSpec, alters some of them, stores them on disk and opens
// them with the MOV reader. Good files are checked for the frames, sound, field order, aspect and
// metadata that were put in. Damaged ones are checked for the answer of Open and for which reads
// fail afterwards, with ReadEverything touching pictures, sound and captions. The damage helpers
// find an atom by its path and patch bytes in place, so they run on the finished string, before it
// is written. Each name passed in gets its own folder, which keeps the files of different cases
// apart.
std::string WriteCrafted(const std::string& test, const std::string& bytes) {
    const std::string path = TestOutputFolder("MovRead" + test) + "/crafted.mov";
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

// The answers of reading every frame's picture, sound and captions, a few
// frames past the end included.
struct ReadAnswers {
    // Captions have no counters, as their reads are made only to exercise the code.
    int videoOk = 0;
    int videoFailed = 0;
    int audioOk = 0;
    int audioFailed = 0;
};

ReadAnswers ReadEverything(Reader& reader, int frames) {
    ReadAnswers a;
    // Runs from -1 to frames + 1, so frames + 3 reads of each kind. For 6 frames that is 9, of
    // which -1, 6 and 7 lie outside the movie.
    for (int n = -1; n < frames + 2; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        (reader.node->Read(&image) == STREAMS_OK ? a.videoOk : a.videoFailed)++;
        StreamsDataBlip blip;
        // The same number serves as the sound position, so picture and sound are asked for the
        // same frame.
        blip.SetType64(StreamsDataBlip::Position, n);
        (reader.node->Read(&blip) == STREAMS_OK ? a.audioOk : a.audioFailed)++;
        StreamsDataAncillary captions;
        captions.SetType64(StreamsDataAncillary::Frame, n);
        // A file without a caption track may refuse this, so the answer is ignored.
        reader.node->Read(&captions);
    }
    return a;
}

// The frames of a crafted file read back as laid down.
void ExpectFrames(Reader& reader, const CraftSpec& spec) {
    // An ASSERT in here leaves only this helper; the calling test goes on.
    for (int n = 0; n < spec.frames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, reader.node->Read(&image)) << "frame " << n;
        const std::string expected = movr::CraftFrame(spec, n);
        // Must come before the comparison of contents, which reads expected.size() bytes from the
        // picture.
        ASSERT_EQ(int64_t(expected.size()), image.GetPictureSize()) << "frame " << n;
        EXPECT_EQ(0, std::memcmp(expected.data(), image.GetPicture(), expected.size())) << "frame " << n;
    }
}

// One "fiel" atom and the scan mode it must lead to. Two uses of -1 are kept apart: in count it
// leaves the atom out, in expected it has the test ask the raster table.
struct FieldCase {
    const char* name;
    int count;        // -1: no "fiel"
    int ordering;
    int expected;     // -1: the raster's own scan mode
};

// GoogleTest finds this overload by the parameter's type and prints the case by name instead of as
// raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class MovReadFieldOrder : public testing::TestWithParam<FieldCase> {};

// Orderings 1 and 9 both mean upper field first, 6 and 14 lower field first, and a count of 1 is
// progressive whatever the ordering.
TEST_P(MovReadFieldOrder, FielGivesTheFieldOrder) {
    const FieldCase c = GetParam();
    CraftSpec spec;
    // Format and size are chosen so that the raster table has an entry, which the case without
    // "fiel" relies on.
    spec.fourcc = StreamsFourccCode("v210");
    spec.width = 720;
    spec.height = 486;
    spec.frames = 1;
    spec.timeScale = 30000;
    spec.frameDuration = 1001;
    spec.fieldCount = c.count;
    spec.fieldOrdering = c.ordering;
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted(std::string("Fiel_") + c.name, movr::CraftMov(spec))));
    int expected = c.expected;
    if (expected < 0) {
        // Replaces the -1 by the table's answer, so the test doesn't repeat the table's contents.
        ASSERT_TRUE(GetRasterScanMode(spec.fourcc, 720, 486, &expected));
    }
    EXPECT_EQ(expected, reader.Media().GetType64(StreamsDataMedia::FieldOrder));
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, reader.node->Read(&image));
    // The mode is given twice, on the media record and on each picture read, and the two must
    // agree.
    EXPECT_EQ(expected, image.GetType64(StreamsDataVideoImage::FieldOrder));
}

INSTANTIATE_TEST_SUITE_P(Fiel, MovReadFieldOrder,
                         testing::Values(FieldCase{"progressive", 1, 0, kScanProgressive},
                                         FieldCase{"upper1", 2, 1, kScanUpperFieldFirst},
                                         FieldCase{"upper9", 2, 9, kScanUpperFieldFirst},
                                         FieldCase{"lower6", 2, 6, kScanLowerFieldFirst},
                                         FieldCase{"lower14", 2, 14, kScanLowerFieldFirst},
                                         FieldCase{"none", -1, 0, -1}),
                         [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// paspH and paspV of 0 go with the rasters expected to have no spacing of their own.
struct AspectCase {
    const char* name;
    int width;
    int height;
    uint32_t paspH;
    uint32_t paspV;
    int expectedH;    // 0: the raster table's aspect
    int expectedV;
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

class MovReadPixelAspect : public testing::TestWithParam<AspectCase> {};

// "pasp" isn't always taken at its word. On 1920x1080 and 1280x720 a 4:3 or 15:10 still gives
// square pixels, equal spacings such as 7:7 are reduced to 1:1, and 40:33 on 720x486 is kept.
// Without a usable "pasp" the raster decides, and a raster not in the table counts as square.
TEST_P(MovReadPixelAspect, PaspAndTheRasterGiveThePixelAspect) {
    const AspectCase c = GetParam();
    CraftSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.frames = 1;
    spec.paspH = c.paspH;
    spec.paspV = c.paspV;
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted(std::string("Pasp_") + c.name, movr::CraftMov(spec))));
    int h = c.expectedH;
    int v = c.expectedV;
    // An expected width of 0 is the mark for taking both numbers from the raster table.
    if (h == 0) {
        ASSERT_TRUE(GetRasterPixelAspect(c.width, c.height, &h, &v, 0));
    }
    // The aspect travels as a rectangle at the origin: right is the horizontal part and bottom the
    // vertical one.
    const StreamsRect aspect = reader.Media().GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(0, aspect.GetLeft());
    EXPECT_EQ(0, aspect.GetTop());
    EXPECT_EQ(h, aspect.GetRight());
    EXPECT_EQ(v, aspect.GetBottom());
}

INSTANTIATE_TEST_SUITE_P(
    Pasp, MovReadPixelAspect,
    testing::Values(AspectCase{"hd_4_3_square", 1920, 1080, 4, 3, 1, 1},
                    AspectCase{"hd_15_10_square", 1920, 1080, 15, 10, 1, 1},
                    AspectCase{"hd720_4_3_square", 1280, 720, 4, 3, 1, 1},
                    AspectCase{"ntsc_raster", 720, 486, 0, 0, 0, 0},
                    AspectCase{"ntsc_wide", 720, 486, 40, 33, 40, 33},
                    AspectCase{"equal_spacings", 720, 486, 7, 7, 1, 1},
                    AspectCase{"unlisted_raster", 100, 10, 0, 0, 1, 1}),
    [](const testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.name); });

TEST(MovReadCrafted, MovieMetadataFillsAuthorCopyrightAndComment) {
    // The QuickTime form, and the ISO form whose "meta" starts with a
    // version/flags word.
    for (bool iso : {false, true}) {
        CraftSpec spec;
        // The key in the middle is one the reader has no place for. It must be skipped without
        // shifting the value of the key after it.
        std::string meta = movr::MetaAtom({{"com.apple.quicktime.author", "Ann Author"},
                                           {"com.example.other", "ignored"},
                                           {"com.apple.quicktime.comment", "A note"}});
        if (iso) {
            // Puts the version and flags word right behind the 8-byte header. The atom grows by 4,
            // so its size has to be patched as well, or the reader would stop 4 bytes early.
            meta.insert(8, std::string(4, '\0'));
            PutU32(meta, 0, uint32_t(meta.size()));
        }
        spec.extraMoov = meta;
        Reader reader;
        ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted(iso ? "MetaIso" : "Meta", movr::CraftMov(spec))));
        const StreamsMetadata m = reader.Media().GetTypeMetadata(StreamsDataMedia::Metadata);
        char text[64];
        EXPECT_TRUE(m.GetText(text, sizeof text, 1));
        EXPECT_STREQ("Ann Author", text) << iso;
        EXPECT_FALSE(m.HasText(2)) << iso;
        EXPECT_TRUE(m.GetText(text, sizeof text, 3));
        EXPECT_STREQ("A note", text) << iso;
    }
}

// The movie's "meta" kept in its user data, as FFmpeg writes it; user data
// that ends in a zero word, or holds an atom that cannot be read, still
// opens, with what could be read.
TEST(MovReadCrafted, MetadataInUserDataAndUserDataThatEndsOddly) {
    const std::string meta = movr::MetaAtom({{"com.apple.quicktime.copyright", "(c) Studio"}});
    // The tail is put behind "meta" or, in the last case, in front of it. The broken atom claims a
    // size of 3, less than its own header, so the reader can't step over it. The strings hold zero
    // bytes, hence the explicit length of 8.
    const struct {
        const char* name;
        std::string tail;
        bool found;
    } cases[] = {{"UdtaMeta", "", true},
                 {"UdtaZeroWord", std::string(4, '\0'), true},
                 {"UdtaBrokenAtom", std::string("\0\0\0\3junk", 8), true},
                 {"UdtaBrokenFirst", std::string("\0\0\0\3junk", 8), false}};
    for (const auto& c : cases) {
        const bool first = std::string(c.name) == "UdtaBrokenFirst";
        // Starts with 8 zero bytes as room for the header; size and type are filled in once the
        // total length is known.
        std::string udta = std::string(8, '\0') + (first ? c.tail + meta : meta + c.tail);
        PutU32(udta, 0, uint32_t(udta.size()));
        udta.replace(4, 4, "udta");
        CraftSpec spec;
        spec.extraMoov = udta;
        Reader reader;
        // Odd user data must not cost the movie: Open succeeds in all four cases, and the frame
        // count is checked below.
        ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted(c.name, movr::CraftMov(spec)))) << c.name << reader.log.text;
        const StreamsMetadata m = reader.Media().GetTypeMetadata(StreamsDataMedia::Metadata);
        char text[64];
        EXPECT_EQ(c.found, m.HasText(2)) << c.name;
        // Asking for a text that isn't there still succeeds and gives an empty string; HasText is
        // what tells the two apart.
        EXPECT_TRUE(m.GetText(text, sizeof text, 2));
        EXPECT_STREQ(c.found ? "(c) Studio" : "", text) << c.name;
        EXPECT_EQ(spec.frames, reader.Media().GetType64(StreamsDataMedia::Frames)) << c.name;
    }
}

TEST(MovReadCrafted, MdatOfSizeZeroRunsToTheEndOfTheFile) {
    // "moov" first, then media data whose 64-bit size was never patched.
    CraftSpec spec;
    // With the size left at zero nothing can be found behind "mdat", so "moov" has to come first
    // for this file to be readable.
    spec.moovFirst = true;
    spec.mdatSizeZero = true;
    spec.soundChannels = 2;
    // 5 frames at 2 per chunk leave a last chunk that is not full.
    spec.frames = 5;
    spec.samplesPerChunk = 2;
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted("MdatZero", movr::CraftMov(spec)))) << reader.log.text;
    EXPECT_EQ(5, reader.Media().GetType64(StreamsDataMedia::Frames));
    ExpectFrames(reader, spec);
    // The sound: 2 channels of twos, 300 samples, at 25 frames/s.
    const QOVAudioBase audio = reader.Media().GetTypeAudioBase(StreamsDataMedia::Audio);
    EXPECT_EQ(2, audio.GetChannels());
    // "twos" is big-endian 16-bit sound.
    EXPECT_EQ(1, audio.GetBigEndian());
    EXPECT_EQ(300, reader.Media().GetType64(StreamsDataMedia::AudioSamples));
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Position, 0);
    ASSERT_EQ(STREAMS_OK, reader.node->Read(&blip));
    // One frame at 25 frames/s is 48000 / 25 = 1920 samples, times 2 channels and 2 bytes: 7680.
    // The full length is given although the file holds only 300 samples.
    ASSERT_EQ(1920 * 2 * 2, blip.GetSamplesSize());
    const uint8_t* p = blip.GetSamples();
    for (int c = 0; c < 2; ++c) {
        for (int s : {0, 99, 100, 299}) {
            // The samples come back planar: channel 1 starts after the 1920 * 2 = 3840 bytes of
            // channel 0.
            const uint8_t* at = p + c * 1920 * 2 + s * 2;
            // Puts the two bytes together high byte first, as the sound is handed out in the
            // file's byte order.
            EXPECT_EQ(movr::CraftSample(s, c), uint16_t(at[0] << 8 | at[1])) << c << " " << s;
        }
        // Past the last chunk: silence.
        EXPECT_EQ(0, p[c * 1920 * 2 + 300 * 2]);
    }
}

TEST(MovReadCrafted, ThirtyTwoTracksAreReadAndALaterOneIsLeftOut) {
    // 31 more tracks behind the video and sound: the 32nd keeps its
    // contents, the 33rd is left out.
    CraftSpec spec;
    spec.soundChannels = 1;
    AtomBuilder extra;
    // With video and sound in front, these are tracks 3 to 33, so exactly one is over the limit of
    // 32.
    for (int t = 0; t < 31; ++t) {
        extra.Begin("trak").Begin("mdia");
        extra.Begin("hdlr").Full(0).Fourcc("mhlr").Fourcc("soun").Fourcc("appl").U32(0).U32(0).U8(0).End();
        // Only the time scale of 48000 is filled in; it is what shows below that this track's
        // contents were really read.
        extra.Begin("mdhd").Full(0).U32(0).U32(0).U32(48000).U32(0).U32(0).End();
        extra.End().End();
    }
    spec.extraMoov = extra.Data();
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(WriteCrafted("ManyTracks", movr::CraftMov(spec))));
    EXPECT_EQ(32, reader.node->GetTrackCount());
    // Index 31 is the last place. Time scale and kind come from two different atoms, so both
    // having arrived means the track was read through and not just counted.
    EXPECT_EQ(48000u, reader.node->GetTrack(31)->mdhd.timeScale);
    EXPECT_EQ(kMovKindSound, reader.node->GetTrack(31)->kind);
    // A track that is left out has to be mentioned in the log, as Open itself still succeeds.
    EXPECT_NE(std::string::npos, reader.log.text.find("beyond the first 32")) << reader.log.text;
}

// The bytes are made by a function, so a file is built when its test runs and not when the list of
// cases is set up.
struct UnusableCase {
    const char* name;
    std::function<std::string()> bytes;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class MovReadUnusable : public testing::TestWithParam<UnusableCase> {};

TEST_P(MovReadUnusable, OpenAnswersBadData) {
    Reader reader;
    EXPECT_EQ(STREAMS_BAD_DATA, reader.Open(WriteCrafted(std::string("Unusable_") + GetParam().name,
                                                          GetParam().bytes())));
    // A reader whose Open failed must go on refusing reads.
    StreamsDataVideoImage image;
    EXPECT_NE(STREAMS_OK, reader.node->Read(&image));
}

std::string UnfinishedCapture() {
    // What this writer leaves when a capture never finished: "mdat" of
    // 64-bit size 0 and no "moov".
    CraftSpec spec;
    std::string bytes = movr::CraftMov(spec);
    // Cuts the file where "moov" begins, leaving the media data alone.
    bytes.resize(size_t(FindAtom(bytes, "moov")));
    // Byte 8 is the 64-bit size in the extended "mdat" header at the start of the file.
    PutU64(bytes, 8, 0);
    return bytes;
}

// A well-formed "moov" with a track the reader can identify, but neither picture nor sound, is
// still no movie.
std::string TimecodeOnly() {
    AtomBuilder b;
    b.Begin("moov").Begin("trak").Begin("mdia");
    b.Begin("hdlr").Full(0).Fourcc("mhlr").Fourcc("tmcd").Fourcc("appl").U32(0).U32(0).U8(0).End();
    b.End().End().End();
    return b.Data();
}

std::string VideoWithoutSamples() {
    CraftSpec spec;
    std::string bytes = movr::CraftMov(spec);
    const int64_t stco = FindAtom(bytes, "moov/trak/mdia/minf/stbl/stco");
    // 8 bytes of header and 4 of version and flags lead to the chunk count. With 0 chunks no
    // sample has a place in the file, though the other tables still list them.
    PutU32(bytes, size_t(stco) + 12, 0);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    NoMovie, MovReadUnusable,
    testing::Values(UnusableCase{"text", [] { return std::string("This is not a movie at all.\n"); }},
                    UnusableCase{"empty", [] { return std::string(); }},
                    UnusableCase{"unfinished_capture", UnfinishedCapture},
                    UnusableCase{"timecode_only", TimecodeOnly},
                    UnusableCase{"video_without_samples", VideoWithoutSamples}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// Goes through StreamsClip, which picks the node for a path, instead of using the reader directly.
// The name ends in ".mov" but the contents begin with the PNG signature, so an extension alone
// must not make Open succeed.
TEST(MovReadCrafted, ClipRefusesAFileWithAMovNameThatIsNoMovie) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string path = TestOutputFolder("MovReadNotAMovie") + "/picture.mov";
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string(200, 'x');
    ASSERT_TRUE(WriteWholeFile(path, png));
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    EXPECT_NE(STREAMS_OK, clip.Open());
    // Closing after a failed Open must be harmless too.
    clip.Close();
}

// One broken file: what is done to a good one, what Open must answer, and
// which read must then fail.
struct BrokenCase {
    const char* name;
    // Changes the bytes of a good file in place and may alter their length.
    std::function<void(std::string&)> damage;
    // For an answer other than STREAMS_OK the two flags below are not looked at, since then no
    // read may succeed.
    int open;                 // the answer of Open
    bool videoFails = false;  // with Open 0: some frame of the file fails
    bool audioFails = false;  // with Open 0: the sound fails
};

// The single source of the undamaged file, used for building it and for the number of frames to
// read. Sound is included so that damage to one track can be told from damage to the other.
CraftSpec BrokenBase() {
    CraftSpec spec;
    spec.soundChannels = 2;
    spec.frames = 6;
    spec.samplesPerChunk = 2;
    return spec;
}

// Path lookups count tracks with index: 0 is the video track's atom and 1 the sound track's. The
// check names the path if an atom isn't there.
int64_t At(const std::string& bytes, const char* path, int index = 0) {
    const int64_t at = FindAtom(bytes, path, index);
    EXPECT_GE(at, 0) << path;
    return at;
}

// Keeps past bytes counted from the start of the atom, its header included. For "stsz" 22 means
// the 20 bytes up to and including the count, then half of the first entry.
void Truncate(std::string& bytes, const char* path, int64_t past, int index = 0) {
    bytes.resize(size_t(At(bytes, path, index) + past));
}

// Writes just the size word; the contents and the enclosing atoms stay as they were, so the sizes
// no longer fit together.
void SetSize(std::string& bytes, const char* path, uint32_t size, int index = 0) {
    PutU32(bytes, size_t(At(bytes, path, index)), size);
}

// u32 at a byte of an atom's contents (after its 8-byte header).
void SetField(std::string& bytes, const char* path, size_t offset, uint32_t value, int index = 0) {
    // For most tables offset 4 is the entry count and 8 the first entry, because version and flags
    // take the first 4 bytes.
    PutU32(bytes, size_t(At(bytes, path, index)) + 8 + offset, value);
}

const char* const kVideoTable = "moov/trak/mdia/minf/stbl";

std::string TablePath(const char* atom) { return std::string(kVideoTable) + "/" + atom; }

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class MovReadBroken : public testing::TestWithParam<BrokenCase> {};

// Open may accept a file whose damage shows only when a sample is fetched. Then the failing reads
// are counted, and damage to one track must leave the other readable.
TEST_P(MovReadBroken, GivesAnErrorAndNoCrash) {
    const BrokenCase c = GetParam();
    std::string bytes = movr::CraftMov(BrokenBase());
    c.damage(bytes);
    Reader reader;
    ASSERT_EQ(c.open, reader.Open(WriteCrafted(std::string("Broken_") + c.name, bytes))) << reader.log.text;
    // Done after a failed Open as well, since those reads must not crash either.
    const ReadAnswers a = ReadEverything(reader, BrokenBase().frames);
    if (c.open != STREAMS_OK) {
        EXPECT_EQ(0, a.videoOk);
        EXPECT_EQ(0, a.audioOk);
        return;
    }
    // Frame -1 and the two past the end fail in every file; sound is
    // silence past the end, and fails only for frame -1.
    EXPECT_EQ(c.videoFails, a.videoFailed > 3) << a.videoFailed;
    // Of the 9 reads of each kind, 3 pictures and 1 sound may fail in a good file. The comparison
    // is "more than", so a damaged count that makes the frames past the end readable doesn't count
    // as a failure.
    EXPECT_EQ(c.audioFails, a.audioFailed > 1) << a.audioFailed;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MovReadBroken,
    testing::Values(
        BrokenCase{"cut_in_mdat", [](std::string& b) { b.resize(100); }, STREAMS_BAD_DATA},
        BrokenCase{"cut_in_moov_header", [](std::string& b) { Truncate(b, "moov", 5); }, STREAMS_BAD_DATA},
        BrokenCase{"cut_in_video_stsd", [](std::string& b) { Truncate(b, TablePath("stsd").c_str(), 40); },
                   STREAMS_BAD_DATA},
        BrokenCase{"cut_in_video_stsz", [](std::string& b) { Truncate(b, TablePath("stsz").c_str(), 22); },
                   STREAMS_BAD_DATA},
        BrokenCase{"cut_in_sound_stco",
                   [](std::string& b) { Truncate(b, "moov/trak/mdia/minf/stbl/stco", 14, 1); }, STREAMS_OK, false,
                   true},
        BrokenCase{"zero_size_video_stsz", [](std::string& b) { SetSize(b, TablePath("stsz").c_str(), 0); },
                   STREAMS_BAD_DATA},
        BrokenCase{"size_below_header_video_stts", [](std::string& b) { SetSize(b, TablePath("stts").c_str(), 7); },
                   STREAMS_BAD_DATA},
        BrokenCase{"huge_size_video_stco", [](std::string& b) { SetSize(b, TablePath("stco").c_str(), 0xFFFFFFFF); },
                   STREAMS_BAD_DATA},
        BrokenCase{"huge_64bit_mdat",
                   [](std::string& b) { PutU64(b, 8, 0x7FFFFFFFFFFFFFF0ull); }, STREAMS_BAD_DATA},
        BrokenCase{"huge_64bit_moov",
                   [](std::string& b) {
                       // An extended size far past the end: what lies in the
                       // file is walked, then the walk ends.
                       const int64_t moov = At(b, "moov");
                       // A size of 1 announces a 64-bit size, which is inserted behind the type on
                       // the next line. The contents of "moov" move by 8 bytes without being
                       // changed.
                       PutU32(b, size_t(moov), 1);
                       b.insert(size_t(moov) + 8, std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
                       // Offsets into "mdat" are unchanged: it lies before.
                   },
                   STREAMS_OK},
        BrokenCase{"huge_stsd_entry", [](std::string& b) { SetField(b, TablePath("stsd").c_str(), 8, 0x7FFFFFFF); },
                   STREAMS_BAD_DATA},
        BrokenCase{"stsc_count_past_atom",
                   [](std::string& b) { SetField(b, TablePath("stsc").c_str(), 4, 0x7FFFFFFF); }, STREAMS_BAD_DATA},
        BrokenCase{"stsc_first_chunk_zero",
                   [](std::string& b) { SetField(b, TablePath("stsc").c_str(), 8, 0); }, STREAMS_OK, true},
        BrokenCase{"stsc_huge_samples_per_chunk",
                   [](std::string& b) {
                       // Every sample in the first chunk: the first two frames
                       // are where they were, the rest are not.
                       SetField(b, TablePath("stsc").c_str(), 12, 0xFFFFFFFF);
                   },
                   STREAMS_OK},
        BrokenCase{"stsc_zero_samples_per_chunk",
                   [](std::string& b) { SetField(b, TablePath("stsc").c_str(), 12, 0); }, STREAMS_OK, true},
        BrokenCase{"sound_stsc_huge_samples_per_chunk",
                   [](std::string& b) { SetField(b, "moov/trak/mdia/minf/stbl/stsc", 12, 0xFFFFFFFF, 1); },
                   STREAMS_OK, false, true},
        BrokenCase{"stsz_fixed_huge_count",
                   [](std::string& b) {
                       // Gives every sample the fixed size 16, so the huge count needs no table
                       // that would run out. The count in "stts" is raised to match, leaving Open
                       // with 4294967295 samples that it must not try to list one by one.
                       SetField(b, TablePath("stsz").c_str(), 4, 0x10);
                       SetField(b, TablePath("stsz").c_str(), 8, 0xFFFFFFFF);
                       SetField(b, TablePath("stts").c_str(), 8, 0xFFFFFFFF);
                   },
                   STREAMS_OK},
        BrokenCase{"stts_count_past_samples",
                   [](std::string& b) { SetField(b, TablePath("stts").c_str(), 8, 0xFFFFFFFF); }, STREAMS_OK},
        BrokenCase{"chunk_offsets_past_the_end",
                   [](std::string& b) {
                       // Both offsets point far beyond this small file. They are plausible as
                       // numbers, so Open accepts them and the reads are what fail.
                       SetField(b, TablePath("stco").c_str(), 8, 0x7FFFFFF0);
                       SetField(b, "moov/trak/mdia/minf/stbl/stco", 8, 0xFFFFFFF0, 1);
                   },
                   STREAMS_OK, true, true}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Every cut of a good file (with edit lists), and every atom set to size
// 0, 1, 7 and 0xFFFFFFFF, opens with 0 or 18 and reads without a crash.
TEST(MovReadBrokenSweep, EveryCutAndEverySizeIsSurvived) {
    // Tries damage in bulk, without a fixed expectation for each variant: Open may accept or
    // refuse, but must not give another answer, and reading must come to an end.
    CraftSpec spec = BrokenBase();
    spec.extraMoov = movr::MetaAtom({{"com.apple.quicktime.author", "A"}});
    // Two edits: an empty one of length 1, marked by media time -1, then 6 units from the start of
    // the media. 0x10000 is a rate of 1.0. They bring the edit list code into the sweep.
    spec.videoEdits = movr::EditsAtom({{1, -1, 0x10000}, {6, 0, 0x10000}});
    spec.soundEdits = movr::EditsAtom({{1, -1, 0x10000}, {6, 0, 0x10000}}, true);
    const std::string good = movr::CraftMov(spec);
    // One path for all variants, overwritten each time, as there are many of them.
    const std::string path = TestOutputFolder("MovReadSweep") + "/sweep.mov";
    const int64_t moov = FindAtom(good, "moov");
    ASSERT_GT(moov, 0);
    // Stores one variant, opens it and reads past both ends. The ASSERT leaves only the lambda, so
    // the sweep goes on with the next variant.
    auto check = [&](const std::string& bytes, const std::string& what) {
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        Reader reader;
        const int rc = reader.Open(path);
        EXPECT_TRUE(rc == STREAMS_OK || rc == STREAMS_BAD_DATA) << what << " answered " << rc;
        // The counts are dropped: how much is still readable depends on where the damage fell.
        ReadEverything(reader, spec.frames);
    };
    // Steps of 97 bytes through the media data, where one cut is much like another, and of 3
    // through "moov", where each few bytes are a different field. The first cut, at 0, gives an
    // empty file.
    for (int64_t cut = 0; cut < int64_t(good.size()); cut += cut < moov ? 97 : 3) {
        check(good.substr(0, size_t(cut)), "cut at " + std::to_string(cut));
    }
    // Every atom header in "moov", found by walking its bytes.
    for (size_t at = size_t(moov); at + 8 <= good.size(); ++at) {
        const uint32_t size = GetU32(good, at);
        // A real header has a size of at least 8 and ends within the file; this drops most chance
        // matches.
        if (size < 8 || at + size > good.size()) continue;
        const char* type = good.data() + at + 4;
        // Lower-case letters and spaces only, so a type with a digit in it is passed over. A
        // chance match in other data does no harm, being just one more damaged file.
        if (!std::all_of(type, type + 4, [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == ' '; })) continue;
        // 0 stands for an atom that runs to the end, 1 for a 64-bit size that isn't there, 7 for
        // less than a header, and the last for more than the file holds.
        for (uint32_t bad : {0u, 1u, 7u, 0xFFFFFFFFu}) {
            // A fresh copy each time, so that a variant has one damaged size and no more.
            std::string bytes = good;
            PutU32(bytes, at, bad);
            check(bytes, std::string(type, 4) + " at " + std::to_string(at) + " size " + std::to_string(bad));
        }
    }
}

}  // namespace
