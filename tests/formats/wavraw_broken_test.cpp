// Broken and foreign files given to the WAV and raw readers: each is
// answered with an error (or, where the file is odd but whole, read as it
// is), never read past its bytes, and never opens as a file with no sound.
#include "formats/rawheader.h"
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "formats/streamsfilewav.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "system/byteorder.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Returns the two bytes of v, low byte first. The file builders are made of such strings, which
// keep their length through every join even when they hold zero bytes.
std::string Le16Text(uint16_t v) {
    std::string s(2, '\0');
    // The string already has its full length here, because the store writes in place and does not
    // make it longer. The wider two helpers depend on the same order.
    StoreLe16(&s[0], v);
    return s;
}

// For example, 48000 is 0xBB80 and comes out as the bytes 80 BB 00 00.
std::string Le32Text(uint32_t v) {
    std::string s(4, '\0');
    StoreLe32(&s[0], v);
    return s;
}

// Used for the "ds64" fields and for the sizes and rates in a raw file header, which take eight
// bytes each.
std::string Le64Text(uint64_t v) {
    std::string s(8, '\0');
    StoreLe64(&s[0], v);
    return s;
}

// A chunk: identifier, size (of the body unless given), body, pad byte.
std::string Chunk(const std::string& id, const std::string& body, int64_t size = -1) {
    // A negative size means the true length of the body. The parameter is 64 bits wide so that
    // 0xFFFFFFFF can be passed as a declared size and not be taken for the default of -1.
    std::string out = id + Le32Text(uint32_t(size < 0 ? int64_t(body.size()) : size)) + body;
    // The pad byte follows the real body, whatever size was declared, and is not counted in the
    // chunk's own size. "ISFT" with the body "odd" declares 3 but takes 8 + 3 + 1 = 12 bytes. A
    // list around it does count the pad, as it measures the finished string.
    if (body.size() % 2) out += '\0';
    return out;
}

// The type is part of the body, so a list's size is four more than the length of its children.
std::string List(const std::string& id, const std::string& type, const std::string& children, int64_t size = -1) {
    return Chunk(id, type + children, size);
}

// "fmt " of 16-bit stereo PCM at 48 kHz, or of the given fields.
std::string Fmt(uint16_t tag = 1, uint16_t channels = 2, uint16_t bits = 16, int64_t size = -1) {
    // Bits are rounded up to whole bytes for each channel. 16 bits in stereo give 2 * 2 = 4 bytes
    // a block and 192000 bytes a second, while the 4 bits of the Compressed case still count as
    // one byte a channel.
    const uint16_t block = uint16_t(channels * ((bits + 7) / 8));
    const std::string body = Le16Text(tag) + Le16Text(channels) + Le32Text(48000) + Le32Text(48000u * block) +
                             Le16Text(block) + Le16Text(bits);
    // The body is 16 bytes, so the whole chunk takes 24. A given size changes only the declared
    // number, which is how FmtSizeHuge is made.
    return Chunk("fmt ", body, size);
}

// 400 bytes of samples: 100 sample frames of 16-bit stereo.
std::string Samples() {
    std::string s(400, '\0');
    // The step of 7 shares no factor with 256, so the pattern repeats only after 256 bytes and
    // neighbouring samples differ.
    for (size_t i = 0; i < s.size(); ++i) s[i] = char(i * 7 + 1);
    return s;
}

// The outer size is right for the chunks passed in, so a fault placed inside one chunk stays the
// only one in the file.
std::string Wav(const std::string& chunks) { return List("RIFF", "WAVE", chunks); }

// The layout is "RIFF" at 0, "fmt " at 12, "data" at 36 and the samples from 44 to the end at 444.
// The cut cases count on these offsets, so a change to Fmt or Samples moves where they cut.
std::string GoodWav() { return Wav(Fmt() + Chunk("data", Samples())); }

// The 32-bit outer size is all ones, which in RF64 sends the reader to "ds64" for the real sizes.
// That chunk therefore comes first, ahead of the "data" chunk that needs it.
std::string Rf64(const std::string& ds64Body, const std::string& rest) {
    return "RF64" + Le32Text(0xFFFFFFFFu) + "WAVE" + Chunk("ds64", ds64Body) + rest;
}

// The body is 28 bytes and its last field declares an empty table. The data size given here
// decides how much sound there is: Rf64Ds64DataSizeZero opens with 0 samples although 400 bytes
// follow. The riff value may be 0, as Rf64Good opens that way.
std::string Ds64(uint64_t riff, uint64_t data, uint64_t samples) {
    return Le64Text(riff) + Le64Text(data) + Le64Text(samples) + Le32Text(0);
}

// Wraps from the inside out, so inner ends up at the deepest level. Each level adds 12 bytes and
// has a correct size: 200 levels add 2400 bytes, and only the depth of the file is unusual.
std::string DeepLists(int depth, const std::string& inner) {
    std::string s = inner;
    for (int i = 0; i < depth; ++i) s = List("LIST", "deep", s);
    return s;
}

// A raw file header: the common part, then the fields of its kind.
std::string RawFile(const char* headerId, uint64_t headerSize, uint64_t scale, uint64_t duration,
                    const std::string& fields, const char* dataId = nullptr, uint64_t dataSize = 0,
                    size_t payload = 0) {
    // The common part is 4 + 4 * 8 = 36 bytes, with the header size at offset 4. The fields of
    // each kind start at offset 36.
    std::string s = std::string(headerId) + Le64Text(headerSize) + Le64Text(scale) + Le64Text(duration) + Le64Text(0);
    s += fields;
    // Pads the header with zeros to its declared size, so the data chunk begins exactly there. The
    // string really grows to headerSize, so a huge value must be patched in afterwards, as
    // VideoHeaderPastTheEnd does.
    s.resize(size_t(std::max<uint64_t>(headerSize, 36)), '\0');
    // Without a given dataId, the third letter of headerId chooses it: "qovh" brings "qovd" and
    // "qoah" brings "qoad". A case that swaps only the header identifier thus swaps the data
    // identifier too.
    s += std::string(dataId ? dataId : (headerId[2] == 'v' ? "qovd" : "qoad")) + Le64Text(dataSize);
    s.append(payload, '\x55');
    return s;
}

// The fields take 28 bytes and end at offset 64, well inside even the 512-byte header. The fourcc
// is copied as exactly four bytes, so it must have at least that many.
std::string VideoFields(const char* fourcc, uint32_t width, uint32_t height, uint32_t frameBytes) {
    return std::string(fourcc, 4) + Le32Text(width) + Le32Text(height) + Le32Text(frameBytes) + Le32Text(1) +
           Le32Text(1) + Le32Text(0);
}

// 2vuy 16 x 4: 32 bytes a row.
std::string Video(uint64_t headerSize = 1024, const char* fourcc = "2vuy", uint32_t width = 16, uint32_t height = 4,
                  uint32_t frameBytes = 128, uint64_t scale = 25, uint64_t duration = 1, const char* id = "qovh",
                  const char* dataId = nullptr, uint64_t dataSize = 0) {
    // The payload stays at 384 bytes, three frames of 4 * 32 = 128, whatever raster or frame size
    // is declared. The data size defaults to 0 and VideoGood still expects 3 frames, so the count
    // has to come from the length of the file.
    return RawFile(id, headerSize, scale, duration, VideoFields(fourcc, width, height, frameBytes), dataId, dataSize,
                   3 * 128);
}

// Five 32-bit fields, 20 bytes in all, following the common 36.
std::string AudioFields(uint32_t rate, uint32_t channels, uint32_t bigEndian, uint32_t bytes, uint32_t isFloat) {
    return Le32Text(rate) + Le32Text(channels) + Le32Text(bigEndian) + Le32Text(bytes) + Le32Text(isFloat);
}

std::string Audio(uint32_t rate, uint32_t channels, uint32_t bytes, const char* id = "qoah") {
    // At 48000 samples a second and 25 frames a second a frame holds 1920 samples. With 2 channels
    // of 3 bytes a sample takes 6 bytes, so the payload of 23040 bytes holds 3840 samples, or two
    // frames.
    return RawFile(id, 1024, 25, 1, AudioFields(rate, channels, 0, bytes, 0), nullptr, 0, 4 * 1920 * 3);
}

// Selects both the node under test and the file extension. A new kind needs an entry in NodeOf and
// in ExtensionOf.
enum class Kind { kWav, kRawVideo, kRawAudio };

// One row of the tables below. The bytes are a function, so a file is built when its test runs and
// not when the tests are registered. The name becomes part of the test name and of the folder, so
// it must be unique and use only letters, digits and underscores.
struct BrokenCase {
    const char* name;
    Kind kind;
    std::function<std::string()> bytes;
    int expected;
    int64_t samplesOrFrames = 0;  // when it opens: sound samples (WAV) or frames (raw video)
};

// GoogleTest finds this by argument lookup and prints the name in its messages. Without it a
// parameter would be shown as a dump of its raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Each call makes a new node, so no state passes from one case to the next. The switch has no
// default, which lets a compiler warn about a kind that was left out.
StreamsFile* NodeOf(Kind kind) {
    switch (kind) {
    case Kind::kWav: return new StreamsFileWav;
    case Kind::kRawVideo: return new StreamsFileRawV;
    case Kind::kRawAudio: return new StreamsFileRawA;
    }
    return nullptr;
}

const char* ExtensionOf(Kind kind) {
    switch (kind) {
    case Kind::kWav: return ".wav";
    case Kind::kRawVideo: return ".qovv";
    case Kind::kRawAudio: return ".qova";
    }
    return "";
}

class BrokenFiles : public testing::TestWithParam<BrokenCase> {};

// The file goes through the node directly, without a clip to choose it, so the kind in the table
// decides which reader sees the bytes.
TEST_P(BrokenFiles, AreAnsweredWithAnError) {
    const BrokenCase& c = GetParam();
    // The case name in the folder keeps cases from overwriting each other's file.
    const std::string path = TestOutputFolder(std::string("BrokenFiles_") + c.name) + "/file" + ExtensionOf(c.kind);
    ASSERT_TRUE(WriteWholeFile(path, c.bytes()));
    NodeOnFile node(NodeOf(c.kind));
    // The exact error is compared, so a refusal for another reason, such as a file that cannot be
    // opened, does not pass for bad data.
    ASSERT_EQ(c.expected, node.OpenRead(path)) << node.LogText();
    if (c.expected != STREAMS_OK) {
        EXPECT_FALSE(node.LogText().empty()) << "a refusal says why";
        // Nothing is read from a file that did not open.
        StreamsDataBlip blip;
        EXPECT_NE(STREAMS_OK, node.Read(&blip));
        return;
    }
    StreamsDataMedia media = node.Media();
    if (c.kind == Kind::kRawVideo) {
        // The count must match as well as the answer, since a damaged file could open with too
        // much or too little in it. DataSizeUnknown, for example, must give 400 / 4 = 100 samples.
        EXPECT_EQ(c.samplesOrFrames, media.GetType64(StreamsDataMedia::Frames));
    } else {
        EXPECT_EQ(c.samplesOrFrames, media.GetType64(StreamsDataMedia::AudioSamples));
    }
    // The frames there are, and ones far past them.
    for (int64_t f : {int64_t(0), int64_t(1), int64_t(1) << 40, int64_t(-1)}) {
        StreamsDataBlip blip;
        blip.SetType64(StreamsDataBlip::Position, f);
        // The answer is not checked, because it differs by case: DataSizeZero has no sound even at
        // position 0. The call only has to return, which makes these reads most telling under a
        // memory checker.
        node.Read(&blip);
        // Each kind of file is asked for a picture as well as for sound, so a reader also meets
        // the record it has nothing for.
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, f);
        node.Read(&image);
    }
}

// The cuts at 10, 30, 40 and 100 bytes fall in the outer header, the "fmt " body, the "data"
// header after its identifier, and the samples. With 400 bytes present, declared sizes of 500 and
// 0xFFFFFFF0 are refused, and only 0xFFFFFFFF means unknown. RiffSizeShort declares 4, which
// covers "WAVE" and none of the chunks.
INSTANTIATE_TEST_SUITE_P(
    Wav, BrokenFiles,
    testing::Values(
        BrokenCase{"Empty", Kind::kWav, [] { return std::string(); }, STREAMS_BAD_DATA},
        BrokenCase{"CutInRiffHeader", Kind::kWav, [] { return GoodWav().substr(0, 10); }, STREAMS_BAD_DATA},
        BrokenCase{"CutInFmt", Kind::kWav, [] { return GoodWav().substr(0, 30); }, STREAMS_BAD_DATA},
        BrokenCase{"CutInDataHeader", Kind::kWav, [] { return GoodWav().substr(0, 40); }, STREAMS_BAD_DATA},
        BrokenCase{"CutInData", Kind::kWav, [] { return GoodWav().substr(0, 100); }, STREAMS_BAD_DATA},
        BrokenCase{"Good", Kind::kWav, GoodWav, STREAMS_OK, 100},
        BrokenCase{"NotWave", Kind::kWav, [] { return List("RIFF", "AVI ", Fmt() + Chunk("data", Samples())); },
                   STREAMS_BAD_DATA},
        BrokenCase{"PngNamedWav", Kind::kWav,
                   [] {
                       const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',
                                                    'H', 'D', 'R', 0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0};
                       // The length is passed explicitly because the bytes contain zeros, at which
                       // a plain C string would end.
                       return std::string(reinterpret_cast<const char*>(png), sizeof png);
                   },
                   STREAMS_BAD_DATA},
        BrokenCase{"FmtSizeZero", Kind::kWav, [] { return Wav(Chunk("fmt ", "") + Chunk("data", Samples())); },
                   STREAMS_BAD_DATA},
        BrokenCase{"FmtSizeHuge", Kind::kWav, [] { return Wav(Fmt(1, 2, 16, 0x7FFFFFF0) + Chunk("data", Samples())); },
                   STREAMS_BAD_DATA},
        BrokenCase{"DataSizeZero", Kind::kWav, [] { return Wav(Fmt() + Chunk("data", "")); }, STREAMS_OK, 0},
        BrokenCase{"DataPastTheEnd", Kind::kWav, [] { return Wav(Fmt() + Chunk("data", Samples(), 500)); },
                   STREAMS_BAD_DATA},
        BrokenCase{"DataSizeHuge", Kind::kWav, [] { return Wav(Fmt() + Chunk("data", Samples(), 0xFFFFFFF0)); },
                   STREAMS_BAD_DATA},
        // A streaming writer's unknown size: the samples run to the end.
        BrokenCase{"DataSizeUnknown", Kind::kWav, [] { return Wav(Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu)); },
                   STREAMS_OK, 100},
        BrokenCase{"NoFmt", Kind::kWav, [] { return Wav(Chunk("data", Samples())); }, STREAMS_BAD_DATA},
        BrokenCase{"NoData", Kind::kWav, [] { return Wav(Fmt()); }, STREAMS_BAD_DATA},
        BrokenCase{"FmtAfterData", Kind::kWav, [] { return Wav(Chunk("data", Samples()) + Fmt()); }, STREAMS_OK,
                   100},
        BrokenCase{"OddListBeforeData", Kind::kWav,
                   [] { return Wav(Fmt() + List("LIST", "INFO", Chunk("ISFT", "odd")) + Chunk("data", Samples())); },
                   STREAMS_OK, 100},
        BrokenCase{"ListSizeZero", Kind::kWav,
                   [] { return Wav(Fmt() + Chunk("LIST", "") + Chunk("data", Samples())); }, STREAMS_BAD_DATA},
        BrokenCase{"DeepListNesting", Kind::kWav, [] { return Wav(DeepLists(200, Fmt() + Chunk("data", Samples()))); },
                   STREAMS_BAD_DATA},
        BrokenCase{"ChunksWithoutEnd", Kind::kWav,
                   [] {
                       std::string many;
                       // Each empty chunk is valid and takes 8 bytes, 40000 in all, with a good
                       // "fmt " and "data" behind them. The expected refusal means the reader
                       // gives up on the count of chunks, not on a fault in one.
                       for (int i = 0; i < 5000; ++i) many += Chunk("junk", "");
                       return Wav(many + Fmt() + Chunk("data", Samples()));
                   },
                   STREAMS_BAD_DATA},
        BrokenCase{"RiffSizeShort", Kind::kWav, [] { return "RIFF" + Le32Text(4) + GoodWav().substr(8); },
                   STREAMS_BAD_DATA},
        BrokenCase{"EightBitUnsigned", Kind::kWav, [] { return Wav(Fmt(1, 2, 8) + Chunk("data", Samples())); },
                   STREAMS_BAD_DATA},
        BrokenCase{"Compressed", Kind::kWav, [] { return Wav(Fmt(0x11, 2, 4) + Chunk("data", Samples())); },
                   STREAMS_BAD_DATA},
        BrokenCase{"Rf64Good", Kind::kWav,
                   [] { return Rf64(Ds64(0, 400, 100), Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu)); }, STREAMS_OK,
                   100},
        BrokenCase{"Rf64WithoutDs64", Kind::kWav,
                   [] { return "RF64" + Le32Text(0xFFFFFFFFu) + "WAVE" + Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu); },
                   STREAMS_BAD_DATA},
        BrokenCase{"Rf64Ds64SizeZero", Kind::kWav,
                   [] { return Rf64("", Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu)); }, STREAMS_BAD_DATA},
        BrokenCase{"Rf64Ds64DataSizeZero", Kind::kWav,
                   [] { return Rf64(Ds64(0, 0, 0), Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu)); }, STREAMS_OK, 0},
        BrokenCase{"Rf64Ds64DataSizeHuge", Kind::kWav,
                   [] { return Rf64(Ds64(0, uint64_t(1) << 62, 0), Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu)); },
                   STREAMS_BAD_DATA},
        BrokenCase{"Rf64Ds64SizeHuge", Kind::kWav,
                   [] {
                       // Built by hand because Rf64 always declares the true size of "ds64". Here
                       // 28 bytes are present and 0x7FFFFFFF are declared.
                       return "RF64" + Le32Text(0xFFFFFFFFu) + "WAVE" + Chunk("ds64", Ds64(0, 400, 100), 0x7FFFFFFF) +
                              Fmt() + Chunk("data", Samples(), 0xFFFFFFFFu);
                   },
                   STREAMS_BAD_DATA}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Headers of 1024 and 2048 bytes open and one of 512 is refused. VideoDataSizeNotZero declares
// 384, the true payload, and is refused all the same. A frame of 127 bytes is one short of four
// 32-byte rows. In VideoHugeRaster width times height times two bytes no longer fits 64 bits, and
// 0x10000 channels would become 0 if cut to 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Raw, BrokenFiles,
    testing::Values(
        BrokenCase{"VideoGood", Kind::kRawVideo, [] { return Video(); }, STREAMS_OK, 3},
        BrokenCase{"VideoShort", Kind::kRawVideo, [] { return Video().substr(0, 100); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoWrongIdentifier", Kind::kRawVideo,
                   [] { return Video(1024, "2vuy", 16, 4, 128, 25, 1, "qoah"); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoHeaderSize512", Kind::kRawVideo, [] { return Video(512); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoHeaderPastTheEnd", Kind::kRawVideo,
                   [] {
                       std::string s = Video();
                       // Overwrites the header size at offset 4 once the file is built. Passed to
                       // Video instead, this value would make RawFile allocate a terabyte.
                       StoreLe64(&s[4], uint64_t(1) << 40);
                       return s;
                   },
                   STREAMS_BAD_DATA},
        // A larger header is read: the data chunk lies at its end.
        BrokenCase{"VideoHeaderSize2048", Kind::kRawVideo, [] { return Video(2048); }, STREAMS_OK, 3},
        BrokenCase{"VideoDataSizeNotZero", Kind::kRawVideo,
                   [] { return Video(1024, "2vuy", 16, 4, 128, 25, 1, "qovh", "qovd", 384); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoWrongDataIdentifier", Kind::kRawVideo,
                   [] { return Video(1024, "2vuy", 16, 4, 128, 25, 1, "qovh", "qoad"); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoNoWidth", Kind::kRawVideo, [] { return Video(1024, "2vuy", 0); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoNoHeight", Kind::kRawVideo, [] { return Video(1024, "2vuy", 16, 0); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoNoRate", Kind::kRawVideo, [] { return Video(1024, "2vuy", 16, 4, 128, 0); },
                   STREAMS_BAD_DATA},
        BrokenCase{"VideoNoFrameDuration", Kind::kRawVideo, [] { return Video(1024, "2vuy", 16, 4, 128, 25, 0); },
                   STREAMS_BAD_DATA},
        BrokenCase{"VideoFrameSmallerThanRows", Kind::kRawVideo, [] { return Video(1024, "2vuy", 16, 4, 127); },
                   STREAMS_BAD_DATA},
        BrokenCase{"VideoFrameSizeZero", Kind::kRawVideo, [] { return Video(1024, "2vuy", 16, 4, 0); },
                   STREAMS_BAD_DATA},
        BrokenCase{"VideoNotAVideoFormat", Kind::kRawVideo, [] { return Video(1024, "sowt"); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoHugeRaster", Kind::kRawVideo,
                   [] { return Video(1024, "2vuy", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu); }, STREAMS_BAD_DATA},
        BrokenCase{"VideoWidthPastRowArithmetic", Kind::kRawVideo,
                   [] { return Video(1024, "RGBA", 1015021576, 1, 0xFFFFFFFFu); }, STREAMS_BAD_DATA},
        BrokenCase{"AudioGood", Kind::kRawAudio, [] { return Audio(48000, 2, 3); }, STREAMS_OK, 1920 * 2},
        BrokenCase{"AudioWrongIdentifier", Kind::kRawAudio, [] { return Audio(48000, 2, 3, "qovh"); },
                   STREAMS_BAD_DATA},
        BrokenCase{"AudioNoChannels", Kind::kRawAudio, [] { return Audio(48000, 0, 3); }, STREAMS_BAD_DATA},
        BrokenCase{"AudioNoSampleSize", Kind::kRawAudio, [] { return Audio(48000, 2, 0); }, STREAMS_BAD_DATA},
        BrokenCase{"AudioNoRate", Kind::kRawAudio, [] { return Audio(0, 2, 3); }, STREAMS_BAD_DATA},
        BrokenCase{"AudioNoSuchSampleSize", Kind::kRawAudio, [] { return Audio(48000, 2, 5); }, STREAMS_BAD_DATA},
        BrokenCase{"AudioTooManyChannels", Kind::kRawAudio, [] { return Audio(48000, 0x10000, 2); },
                   STREAMS_BAD_DATA}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// An RF64 file whose "ds64" data size is 6000000000: a sparse file of that
// size takes no disk.
TEST(BrokenFiles, Rf64OfSixGigabytesCountsItsSamples) {
    const std::string path = TestOutputFolder("Rf64SixGigabytes") + "/sparse.wav";
    // More than 32 bits can hold. At 4 bytes a sample it makes 1500000000 samples, and a size cut
    // to 32 bits would give a smaller count.
    const uint64_t dataSize = 6000000000ull;
    // The "data" header is written by hand, since Chunk would need the whole body in memory to
    // follow it.
    const std::string header =
        Rf64(Ds64(dataSize + 74, dataSize, dataSize / 4), Fmt() + "data" + Le32Text(0xFFFFFFFFu));
    ASSERT_TRUE(WriteWholeFile(path, header));
    // Extends the file to its full length; the added part reads as zeros. off_t must be 64 bits
    // wide for this length to fit.
    ASSERT_EQ(0, truncate(path.c_str(), off_t(header.size() + dataSize)));
    NodeOnFile node(new StreamsFileWav);
    ASSERT_EQ(STREAMS_OK, node.OpenRead(path)) << node.LogText();
    EXPECT_EQ(int64_t(dataSize / 4), node.Media().GetType64(StreamsDataMedia::AudioSamples));
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Position, 100000);
    EXPECT_EQ(STREAMS_OK, node.Read(&blip));
    node.Close();
    // Reached only when the assertions before it held, as a failed ASSERT leaves the test at once
    // and the file stays.
    unlink(path.c_str());
}

}  // namespace
