// The AVI writer, judged by FFmpeg: what ffprobe and ffmpeg read back from
// the files it writes must be exactly the frames and samples handed in.
#include "formats/streamsfileavi.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframe.h"
#include "streams/factory/filefactory.h"
#include "streams/clip/streamsclip.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/support/fakefilenode.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace {

std::string FourccText(uint32_t code) {
    char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return text;
}

// Interleaved little-endian integer sound; 0 channels: none.
AviTestMedia Media(const char* fourcc, int width, int height, QOVTimeBase rate, int bytesPerSample, int channels,
                   const char* author = "", const char* copyright = "") {
    AviTestMedia m;
    m.fourcc = uint32_t(uint8_t(fourcc[0])) << 24 | uint32_t(uint8_t(fourcc[1])) << 16 |
               uint32_t(uint8_t(fourcc[2])) << 8 | uint32_t(uint8_t(fourcc[3]));
    m.width = width;
    m.height = height;
    m.rate = rate;
    m.audio = QOVAudioBase(48000, bytesPerSample, channels, 0, 0, 1);
    m.author = author;
    m.copyright = copyright;
    return m;
}

// What a capture hands the writer and what FFmpeg must read back.
struct Written {
    std::vector<std::string> frameMd5;
    std::vector<uint8_t> audio;
    int64_t audioSamples = 0;
};

// Writes frames first..first+count-1, each with the audio block of its frame
// (the cadence of the rate), and keeps what went in. Every write must
// succeed.
// patternBytes: only that many bytes at the start of each frame differ
// from frame to frame; the rest are zeros (-1: all of the frame differs).
void WriteFrames(AviTestWriter& writer, const AviTestMedia& media, int64_t first, int64_t count,
                 Written& written, int64_t frameBytes = -1, int64_t patternBytes = -1) {
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    for (int64_t n = first; n < first + count; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, n, frameBytes);
        if (patternBytes >= 0 && patternBytes < image.GetPictureSize()) {
            std::memset(image.GetPicture() + patternBytes, 0, size_t(image.GetPictureSize() - patternBytes));
        }
        ASSERT_EQ(writer.Write(&image), STREAMS_OK) << "frame " << n;
        written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
        if (media.audio.GetChannels() == 0) continue;
        const int64_t samples = int64_t(media.audio.GetSamplesForFrame(uint64_t(n), media.rate));
        FillTestBlip(blip, media.audio, samples, n);
        ASSERT_EQ(writer.Write(&blip), STREAMS_OK) << "audio of frame " << n;
        written.audio.insert(written.audio.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
        written.audioSamples += samples;
    }
}

// FFmpeg reads every video packet and the whole sound of the file back as
// they were handed in, both walking the file and through its indexes alone.
void ExpectFfmpegReadsBack(const std::string& path, const Written& written) {
    std::string err;
    const std::vector<FrameMd5> ways[2] = {FfmpegFrameMd5(path, {"-map", "0:v", "-c", "copy"}, &err),
                                           FfmpegIndexedPacketMd5(path, "0:v", &err)};
    for (int indexed = 0; indexed < 2; ++indexed) {
        SCOPED_TRACE(indexed ? "through the indexes" : "walking the file");
        const auto& packets = ways[indexed];
        ASSERT_EQ(packets.size(), written.frameMd5.size()) << err;
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].md5, written.frameMd5[i]) << "frame " << i;
            EXPECT_EQ(packets[i].pts, int64_t(i)) << "frame " << i;
        }
        if (!written.audio.empty()) {
            EXPECT_EQ(FfmpegAudioMd5(path, indexed != 0, &err), Md5Hex(written.audio.data(), written.audio.size()))
                << err;
        }
    }
}

using Names = std::vector<std::string>;

// The OpenDML layout: an "AVI " segment whose header carries "odml", then
// "AVIX" segments holding one "movi" each; every "movi" ends with "00ix"
// (and "01ix") listing exactly its own chunks of that stream; each stream's
// "indx" lists those index chunks in file order, one per segment, and keeps
// its 8200 bytes with the "JUNK" after it; "idx1" lists the first
// segment's chunks. segments receives the number of segments.
void ExpectOpenDmlLayout(const std::string& path, uint32_t frames, bool audio, size_t* segments) {
    const auto top = ReadRiffTree(path);
    *segments = top.size();
    ASSERT_GE(top.size(), 2u) << "not an OpenDML file";
    EXPECT_EQ(top[0].listType, "AVI ");
    EXPECT_EQ(top[0].ChildNames(), (Names{"hdrl", "INFO", "Tdat", "movi", "idx1"}));
    const RiffChunk* hdrl = top[0].Find("hdrl");
    EXPECT_EQ(hdrl->ChildNames(), (audio ? Names{"avih", "strl", "strl", "odml"} : Names{"avih", "strl", "odml"}));
    const RiffChunk* dmlh = hdrl->Find("odml")->Find("dmlh");
    EXPECT_EQ(dmlh->size, 248u);
    EXPECT_EQ(Le32(ReadFileRange(path, dmlh->DataOffset(), 4), 0), frames);

    const Names indexNames = audio ? Names{"00ix", "01ix"} : Names{"00ix"};
    const Names chunkNames = audio ? Names{"00dc", "01wb"} : Names{"00dc"};
    std::vector<std::vector<const RiffChunk*>> indexChunks(indexNames.size());
    uint32_t videoChunks = 0;
    for (size_t s = 0; s < top.size(); ++s) {
        const RiffChunk& segment = top[s];
        EXPECT_EQ(segment.id, "RIFF");
        if (s > 0) {
            EXPECT_EQ(segment.listType, "AVIX");
            EXPECT_EQ(segment.ChildNames(), Names{"movi"});
        }
        const RiffChunk* movi = segment.Find("movi");
        if (!movi || movi->children.size() < indexNames.size()) {
            ADD_FAILURE() << "segment " << s << " has no index chunks";
            continue;
        }
        const auto& members = movi->children;
        const size_t media = members.size() - indexNames.size();
        for (size_t m = 0; m < media; ++m) {
            EXPECT_NE(std::find(chunkNames.begin(), chunkNames.end(), members[m].id), chunkNames.end())
                << members[m].id << " in segment " << s;
        }
        for (size_t k = 0; k < indexNames.size(); ++k) {
            const RiffChunk& ix = members[media + k];
            EXPECT_EQ(ix.id, indexNames[k]) << "segment " << s;
            indexChunks[k].push_back(&ix);
            std::vector<const RiffChunk*> own;
            for (size_t m = 0; m < media; ++m) {
                if (members[m].id == chunkNames[k]) own.push_back(&members[m]);
            }
            const auto data = ReadFileRange(path, ix.DataOffset(), ix.size);
            EXPECT_EQ(Le16(data, 0), 2);
            EXPECT_EQ(Le16(data, 2), 0x100);  // sub-type 0, index of chunks
            EXPECT_EQ(Text4(data, 8), chunkNames[k]);
            EXPECT_EQ(Le64(data, 12), segment.offset);
            ASSERT_EQ(Le32(data, 4), own.size()) << ix.id << " of segment " << s;
            ASSERT_EQ(ix.size, 24 + 8 * own.size());
            for (size_t i = 0; i < own.size(); ++i) {
                EXPECT_EQ(segment.offset + Le32(data, 24 + 8 * i), own[i]->DataOffset());
                EXPECT_EQ(Le32(data, 28 + 8 * i), own[i]->size);
            }
            if (k == 0) videoChunks += uint32_t(own.size());
        }
    }
    EXPECT_EQ(videoChunks, frames);

    for (size_t k = 0; k < indexNames.size(); ++k) {
        const RiffChunk* strl = hdrl->Find("strl", int(k));
        EXPECT_EQ(strl->ChildNames(), (Names{"strh", "strf", "indx", "JUNK"}));
        const RiffChunk* indx = strl->Find("indx");
        const RiffChunk* junk = strl->Find("JUNK");
        if (!indx || !junk) continue;
        EXPECT_EQ(8 + indx->size + 8 + junk->size, 8200u);
        const auto data = ReadFileRange(path, indx->DataOffset(), indx->size);
        EXPECT_EQ(Le16(data, 0), 4);
        EXPECT_EQ(Le16(data, 2), 0);  // sub-type 0, index of indexes
        ASSERT_EQ(Le32(data, 4), top.size());
        EXPECT_EQ(Text4(data, 8), chunkNames[k]);
        ASSERT_EQ(indx->size, 24 + 16 * top.size());
        for (size_t s = 0; s < top.size(); ++s) {
            EXPECT_EQ(Le64(data, 24 + 16 * s), indexChunks[k][s]->offset) << "segment " << s;
            EXPECT_EQ(Le32(data, 32 + 16 * s), 8 + indexChunks[k][s]->size) << "segment " << s;
        }
    }

    const RiffChunk* movi = top[0].Find("movi");
    const RiffChunk* idx1 = top[0].Find("idx1");
    const auto entries = ReadFileRange(path, idx1->DataOffset(), idx1->size);
    const size_t media = movi->children.size() - indexNames.size();
    EXPECT_EQ(idx1->size, 16 * media);
    for (size_t i = 0; i < media && 16 * i + 16 <= entries.size(); ++i) {
        const RiffChunk& chunk = movi->children[i];
        EXPECT_EQ(Text4(entries, 16 * i), chunk.id);
        EXPECT_EQ(Le32(entries, 16 * i + 4), chunk.id == "00dc" ? 0x10u : 0u);
        EXPECT_EQ(movi->DataOffset() + Le32(entries, 16 * i + 8), chunk.offset);
        EXPECT_EQ(Le32(entries, 16 * i + 12), chunk.size);
    }
}

class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(HaveFfmpegTools()); }
};

// ---------------------------------------------------------------------------
// Files ffprobe reads with the right streams, counts and tags.

struct ProbeCase {
    const char* name;
    AviTestMedia media;
    int frames;
    const char* rate;
    const char* audioCodec;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class AviWriterProbe : public AviWriterTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(AviWriterProbe, FfprobeSeesStreamsCountsAndTagsAndFfmpegReadsEveryByte) {
    const ProbeCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviWriterProbe_") + c.name) + "/clip.avi";
    AviTestWriter writer;
    ASSERT_EQ(writer.Open(path, c.media), STREAMS_OK);
    Written written;
    WriteFrames(writer, c.media, 0, c.frames, written);
    ASSERT_EQ(writer.Close(), STREAMS_OK);

    std::string err;
    const auto all = Ffprobe(path, {"-count_packets", "-show_streams", "-show_format"}, &err);
    const auto streams = ProbeSections(all, "STREAM");
    const bool audio = c.media.audio.GetChannels() != 0;
    ASSERT_EQ(streams.size(), audio ? 2u : 1u) << err;
    const ProbeSection& v = streams[0];
    EXPECT_EQ(v.Get("codec_type"), "video");
    EXPECT_EQ(v.Get("codec_tag_string"), FourccText(c.media.fourcc));
    EXPECT_EQ(v.Get("width"), std::to_string(c.media.width));
    EXPECT_EQ(v.Get("height"), std::to_string(c.media.height));
    EXPECT_EQ(v.Get("r_frame_rate"), c.rate);
    EXPECT_EQ(v.Get("nb_frames"), std::to_string(c.frames));
    EXPECT_EQ(v.Get("nb_read_packets"), std::to_string(c.frames));
    if (audio) {
        const ProbeSection& a = streams[1];
        EXPECT_EQ(a.Get("codec_type"), "audio");
        EXPECT_EQ(a.Get("codec_name"), c.audioCodec);
        EXPECT_EQ(a.Get("sample_rate"), std::to_string(c.media.audio.GetSampleRate()));
        EXPECT_EQ(a.Get("channels"), std::to_string(c.media.audio.GetChannels()));
        // The stream length in sample frames.
        EXPECT_EQ(a.Get("nb_frames"), std::to_string(written.audioSamples));
    }
    const auto format = ProbeSections(all, "FORMAT");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0].Get("TAG:software"), "QOV AVI Writer 1.0");
    EXPECT_EQ(format[0].Get("TAG:artist"), c.media.author);
    EXPECT_EQ(format[0].Get("TAG:copyright"), c.media.copyright);

    ExpectFfmpegReadsBack(path, written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviWriterProbe,
    ::testing::Values(
        // Fewer blocks than one audio chunk takes: all the sound goes out at close.
        ProbeCase{"Uyvy_Stereo16", Media("2vuy", 720, 486, {30000, 1001}, 2, 2, "A. Author", "(c) Someone"), 12,
                  "30000/1001", "pcm_s16le"},
        // A full chunk of 16 blocks, then the rest at close.
        ProbeCase{"V210_Eight24", Media("v210", 1920, 1080, {30000, 1001}, 3, 8), 20, "30000/1001", "pcm_s24le"},
        // 24-bit mono at 29.97: odd chunk sizes, each followed by a pad byte.
        ProbeCase{"Bgra_Mono24", Media("BGRA", 64, 48, {30000, 1001}, 3, 1, "", "Rights"), 40, "30000/1001",
                  "pcm_s24le"},
        ProbeCase{"Uyvy_Quad32", Media("2vuy", 64, 48, {25, 1}, 4, 4, "Only Author"), 33, "25/1", "pcm_s32le"},
        ProbeCase{"VideoOnly", Media("2vuy", 64, 48, {24000, 1001}, 2, 0), 7, "24000/1001", ""}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// OpenDML: segments, standard index chunks and super indexes.

TEST_F(AviWriterTest, FilePastTheSegmentSizeBecomesOpenDmlAndIsReadCompletely) {
    const std::string path = TestOutputFolder("AviWriterOpenDml") + "/clip.avi";
    const AviTestMedia media = Media("2vuy", 320, 240, {25, 1}, 2, 2);
    // 40 frames of 150 KiB with their sound in segments of 1 MiB.
    AviTestWriter writer(1 << 20);
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);
    Written written;
    WriteFrames(writer, media, 0, 40, written);
    ASSERT_EQ(writer.Close(), STREAMS_OK);

    size_t segments = 0;
    ExpectOpenDmlLayout(path, 40, true, &segments);
    EXPECT_GE(segments, 5u);
    ExpectFfmpegReadsBack(path, written);
}

// More segments than the "indx" reserve can list are refused before the
// super index would overflow; what was written stays readable.
TEST_F(AviWriterTest, SegmentBeyondTheSuperIndexIsRefusedWithNoRoom) {
    const std::string path = TestOutputFolder("AviWriterSuperIndexFull") + "/clip.avi";
    const AviTestMedia media = Media("2vuy", 160, 128, {25, 1}, 2, 0);
    // Each 40 KiB frame fills a segment of its own; the header alone is
    // below the 32 KiB.
    AviTestWriter writer(32 << 10);
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);
    Written written;
    WriteFrames(writer, media, 0, int64_t(StreamsFileAvi::kMaxSuperIndexEntries), written);
    ASSERT_FALSE(HasFatalFailure());

    StreamsDataVideoImage image;
    for (int n = 0; n < 2; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, 1000 + n);
        EXPECT_EQ(writer.Write(&image), STREAMS_NO_ROOM);
    }
    // The file is finished, but it lacks frames it was given.
    EXPECT_EQ(writer.Close(), STREAMS_NO_ROOM);

    size_t segments = 0;
    ExpectOpenDmlLayout(path, uint32_t(written.frameMd5.size()), false, &segments);
    EXPECT_EQ(segments, StreamsFileAvi::kMaxSuperIndexEntries);
    ExpectFfmpegReadsBack(path, written);
}

// The real threshold: a file past 1 GiB, when the disk has room for it.
TEST_F(AviWriterTest, FilePastOneGibIsReadCompletelyByFfmpeg) {
    const std::string folder = TestOutputFolder("AviWriterPastOneGib");
    struct statvfs disk {};
    ASSERT_EQ(statvfs(folder.c_str(), &disk), 0);
    const uint64_t available = uint64_t(disk.f_bavail) * disk.f_frsize;
    if (available < (uint64_t(2) << 30)) {
        GTEST_SKIP() << "needs 2 GiB free in " << folder << ", has " << (available >> 20) << " MiB";
    }
    const std::string path = folder + "/clip.avi";
    const AviTestMedia media = Media("v210", 1920, 1080, {30000, 1001}, 3, 8);
    const int64_t frames = 200;  // 5.5 MB each: 1.1 GB
    {
        // Each frame differs from the others in its first 64 KiB; the zeros
        // after them stay holes in the file, so the gigabyte costs the disk
        // little, and every index entry past 1 GiB still has to be right
        // for FFmpeg's checksums to match.
        AviTestWriter writer;
        writer.Io().sparse = true;
        ASSERT_EQ(writer.Open(path, media), STREAMS_OK);
        Written written;
        WriteFrames(writer, media, 0, frames, written, -1, 64 << 10);
        ASSERT_EQ(writer.Close(), STREAMS_OK);

        size_t segments = 0;
        ExpectOpenDmlLayout(path, uint32_t(frames), true, &segments);
        EXPECT_EQ(segments, 2u);
        ExpectFfmpegReadsBack(path, written);
    }
    // Only a failure's file is worth its gigabyte.
    if (!HasFailure()) std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// The layout of a plain file.

TEST_F(AviWriterTest, PlainFileHasTheHeaderLayoutTagsTimecodeAndPaddedChunks) {
    const std::string path = TestOutputFolder("AviWriterLayout") + "/clip.avi";
    AviTestMedia media = Media("2vuy", 64, 48, {30000, 1001}, 2, 2, "A. Author", "(c) 2024");
    media.timecode = 108000;
    AviTestWriter writer;
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);
    // Frames of odd and even sizes: an odd one is followed by a pad byte.
    Written written;
    const int64_t base = AviTestFrameBytes(media.fourcc, media.width, media.height);
    std::vector<int64_t> sizes;
    for (int64_t n = 0; n < 10; ++n) {
        sizes.push_back(base + n);
        WriteFrames(writer, media, n, 1, written, base + n);
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(writer.Close(), STREAMS_OK);

    std::vector<uint8_t> bytes;
    const auto top = ReadRiffTree(path, &bytes);
    ASSERT_EQ(top.size(), 1u);
    const RiffChunk& riff = top[0];
    EXPECT_EQ(riff.listType, "AVI ");
    EXPECT_EQ(uint64_t(riff.size) + 8, bytes.size());
    ASSERT_EQ(riff.ChildNames(), (Names{"hdrl", "INFO", "Tdat", "movi", "idx1"}));

    // Every header keeps the size it had before the first frame: no "odml"
    // and no "indx", their room held by "JUNK".
    const RiffChunk* hdrl = riff.Find("hdrl");
    ASSERT_EQ(hdrl->ChildNames(), (Names{"avih", "strl", "strl", "JUNK"}));
    EXPECT_EQ(hdrl->Find("avih")->size, 56u);
    EXPECT_EQ(hdrl->Find("JUNK")->size, 260u);
    for (int k = 0; k < 2; ++k) {
        const RiffChunk* strl = hdrl->Find("strl", k);
        ASSERT_EQ(strl->ChildNames(), (Names{"strh", "strf", "JUNK"}));
        EXPECT_EQ(strl->Find("strh")->size, 56u);
        EXPECT_EQ(strl->Find("strf")->size, k == 0 ? 40u : 16u);
        EXPECT_EQ(strl->Find("JUNK")->size, 8192u);
    }

    const RiffChunk* info = riff.Find("INFO");
    ASSERT_EQ(info->ChildNames(), (Names{"ISFT", "ICOP", "IART"}));
    const auto text = [&](const RiffChunk* c) {
        return std::string(reinterpret_cast<const char*>(&bytes[c->DataOffset()]), c->size);
    };
    EXPECT_EQ(text(info->Find("ISFT")), "QOV AVI Writer 1.0");
    EXPECT_EQ(text(info->Find("ICOP")), "(c) 2024");
    EXPECT_EQ(text(info->Find("IART")), "A. Author");

    // 108000 frames at 29.97 written as non-drop text.
    const RiffChunk* tdat = riff.Find("Tdat");
    ASSERT_EQ(tdat->ChildNames(), (Names{"tc_O", "tc_A"}));
    EXPECT_EQ(text(tdat->Find("tc_O")), std::string("01:00:00:00\0", 12));
    EXPECT_EQ(text(tdat->Find("tc_A")), std::string("00:00:00:00\0", 12));

    // Ten frames, then the sound of all ten in one chunk at close.
    const RiffChunk* movi = riff.Find("movi");
    ASSERT_EQ(movi->children.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(movi->children[i].id, "00dc");
        EXPECT_EQ(movi->children[i].size, uint64_t(sizes[i]));
        EXPECT_EQ(movi->children[i].offset % 2, 0u);
    }
    EXPECT_EQ(movi->children[10].id, "01wb");
    EXPECT_EQ(movi->children[10].size, written.audio.size());
    const RiffChunk* idx1 = riff.Find("idx1");
    ASSERT_EQ(idx1->size, 11u * 16);
    for (size_t i = 0; i < 11; ++i) {
        const uint64_t at = idx1->DataOffset() + 16 * i;
        EXPECT_EQ(Text4(bytes, at), movi->children[i].id);
        EXPECT_EQ(movi->DataOffset() + Le32(bytes, at + 8), movi->children[i].offset);
        EXPECT_EQ(Le32(bytes, at + 12), movi->children[i].size);
    }

    ExpectFfmpegReadsBack(path, written);
}

// RGB rows stored top to bottom are marked by a negative height; bottom-up
// RGB and YCbCr keep a positive one. Readers show the height either way.
struct HeightCase {
    const char* name;
    const char* fourcc;
    bool bottomUp;
    int32_t storedHeight;
};

void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }

class AviWriterHeight : public AviWriterTest, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(AviWriterHeight, StoredHeightSignFollowsRowOrderOfRgb) {
    const HeightCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviWriterHeight_") + c.name) + "/clip.avi";
    const AviTestMedia media = Media(c.fourcc, 64, 48, {25, 1}, 2, 0);
    AviTestWriter writer;
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);
    StreamsDataVideoImage image;
    for (int n = 0; n < 3; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, n, -1, c.bottomUp);
        ASSERT_EQ(writer.Write(&image), STREAMS_OK);
    }
    ASSERT_EQ(writer.Close(), STREAMS_OK);

    std::vector<uint8_t> bytes;
    const auto top = ReadRiffTree(path, &bytes);
    ASSERT_EQ(top.size(), 1u);
    const RiffChunk* strf = top[0].Find("hdrl")->Find("strl")->Find("strf");
    ASSERT_TRUE(strf);
    EXPECT_EQ(int32_t(Le32(bytes, strf->DataOffset() + 8)), c.storedHeight);

    const auto streams = ProbeSections(Ffprobe(path, {"-show_streams"}), "STREAM");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].Get("height"), "48");
}

INSTANTIATE_TEST_SUITE_P(Cases, AviWriterHeight,
                         ::testing::Values(HeightCase{"BgraTopDown", "BGRA", false, -48},
                                           HeightCase{"BgraBottomUp", "BGRA", true, 48},
                                           HeightCase{"UyvyTopDown", "2vuy", false, 48}),
                         [](const ::testing::TestParamInfo<HeightCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Failed writes: answered 5, left out of every index, the file readable.

struct FailureCase {
    const char* name;
    // The write that fails: the occurrence-th I/O write of a frame's data
    // (video) or of one audio block's samples (audio).
    bool video;
    int occurrence;
    // What the writer answers and drops.
    int failingFrameWrite;  // the frame whose video Write answers STREAMS_FILE_ERROR, or -1
    int failingBlipWrite;   // the frame whose audio Write answers STREAMS_FILE_ERROR, or -1
    int firstDroppedBlip;
    int droppedBlips;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AviWriterFailure : public AviWriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AviWriterFailure, FailedChunkAnswersFileErrorAndIsNotIndexed) {
    const FailureCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("AviWriterFailure_") + c.name) + "/clip.avi";
    // 6144-byte frames and 7680-byte audio blocks: the failing write is
    // told apart by its length.
    const AviTestMedia media = Media("2vuy", 64, 48, {25, 1}, 2, 2);
    const int64_t frameBytes = AviTestFrameBytes(media.fourcc, media.width, media.height);
    const int64_t blipBytes = 1920 * 4;
    const int frames = 40;
    AviTestWriter writer;
    int seen = 0;
    writer.Io().shouldFail = [&](int64_t, const uint8_t*, int64_t length) {
        return length == (c.video ? frameBytes : blipBytes) && ++seen == c.occurrence;
    };
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);

    Written written;
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    for (int n = 0; n < frames; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, n);
        EXPECT_EQ(writer.Write(&image), n == c.failingFrameWrite ? STREAMS_FILE_ERROR : STREAMS_OK) << n;
        if (n != c.failingFrameWrite) written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(frameBytes)));
        FillTestBlip(blip, media.audio, 1920, n);
        EXPECT_EQ(writer.Write(&blip), n == c.failingBlipWrite ? STREAMS_FILE_ERROR : STREAMS_OK) << n;
        if (n < c.firstDroppedBlip || n >= c.firstDroppedBlip + c.droppedBlips) {
            written.audio.insert(written.audio.end(), blip.GetSamples(), blip.GetSamples() + blipBytes);
        }
    }
    // The file is finished for what was written, and Close says it is not
    // all that was handed in.
    EXPECT_EQ(writer.Close(), STREAMS_FILE_ERROR);
    ExpectFfmpegReadsBack(path, written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviWriterFailure,
    ::testing::Values(FailureCase{"VideoFrame", true, 3, 2, -1, -1, 0},
                      // The second audio chunk, flushed by the 32nd block.
                      FailureCase{"AudioChunk", false, 17, -1, 31, 16, 16},
                      // The last audio chunk, flushed at close.
                      FailureCase{"AudioChunkAtClose", false, 33, -1, -1, 32, 8}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The first segment's "idx1" cannot be written when the segment closes: it
// is left out, the next segment starts where the first now ends, and
// finishing the file does not write it over that segment.
TEST_F(AviWriterTest, TrailingIndexThatFailedIsLeftOutAndNothingIsWrittenOverTheNextSegment) {
    const std::string path = TestOutputFolder("AviWriterIndexFailure") + "/clip.avi";
    const AviTestMedia media = Media("2vuy", 320, 240, {25, 1}, 2, 2);
    AviTestWriter writer(1 << 20);
    bool failed = false;
    writer.Io().shouldFail = [&](int64_t, const uint8_t* bytes, int64_t length) {
        if (failed || length < 4 || std::string(reinterpret_cast<const char*>(bytes), 4) != "idx1") return false;
        return failed = true;
    };
    ASSERT_EQ(writer.Open(path, media), STREAMS_OK);

    // The frame whose write closes the first segment is refused with it.
    Written written;
    StreamsDataVideoImage image;
    StreamsDataBlip blip;
    int refused = -1;
    for (int n = 0; n < 20; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, n);
        const int rc = writer.Write(&image);
        if (rc != STREAMS_OK) {
            EXPECT_EQ(rc, STREAMS_FILE_ERROR);
            EXPECT_EQ(refused, -1) << "only one frame is refused";
            refused = n;
        } else {
            written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
        }
        FillTestBlip(blip, media.audio, 1920, n);
        ASSERT_EQ(writer.Write(&blip), STREAMS_OK) << n;
        written.audio.insert(written.audio.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    ASSERT_TRUE(failed);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(writer.Close(), STREAMS_FILE_ERROR);

    const auto top = ReadRiffTree(path);
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0].ChildNames(), (Names{"hdrl", "INFO", "Tdat", "movi"}));
    for (size_t s = 1; s < top.size(); ++s) EXPECT_EQ(top[s].listType, "AVIX") << s;
    ExpectFfmpegReadsBack(path, written);
}

// A full disk: a file-size limit stops the writes; the failing write and
// Close answer an error, and the file reads back up to the last frame
// written.
TEST_F(AviWriterTest, FullDiskStopsWritingAndTheFileReadsUpToTheLastFrame) {
    const std::string path = TestOutputFolder("AviWriterDiskFull") + "/clip.avi";
    const AviTestMedia media = Media("2vuy", 320, 240, {25, 1}, 2, 2);
    constexpr int kBadFirstFailure = 250, kBadClose = 251, kNoFailure = 252, kNotOpened = 253;
    const int code = RunWithFileSizeLimit(2 << 20, [&] {
        AviTestWriter writer;
        if (writer.Open(path, media) != STREAMS_OK) return kNotOpened;
        StreamsDataVideoImage image;
        StreamsDataBlip blip;
        int accepted = 0;
        for (int n = 0; n < 100; ++n) {
            FillTestFrame(image, media.fourcc, media.width, media.height, n);
            int rc = writer.Write(&image);
            if (rc == STREAMS_OK) {
                ++accepted;
                FillTestBlip(blip, media.audio, 1920, n);
                rc = writer.Write(&blip);
            }
            if (rc != STREAMS_OK) {
                if (rc != STREAMS_FILE_ERROR) return kBadFirstFailure;
                return writer.Close() == STREAMS_FILE_ERROR ? accepted : kBadClose;
            }
        }
        return kNoFailure;
    });
    ASSERT_GT(code, 0);
    ASSERT_LT(code, 100) << "child answered " << code;

    Written written;
    StreamsDataVideoImage image;
    for (int n = 0; n < code; ++n) {
        FillTestFrame(image, media.fourcc, media.width, media.height, n);
        written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
    }
    std::string err;
    const auto packets = FfmpegFrameMd5(path, {"-map", "0:v", "-c", "copy"}, &err);
    ASSERT_EQ(packets.size(), written.frameMd5.size()) << err;
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].md5, written.frameMd5[i]) << i;
}

// ---------------------------------------------------------------------------
// Through the clip node and the file factory.

TEST_F(AviWriterTest, ClipWritesAnAviThroughTheFileFactory) {
    FakeFileFactoryScope scope;
    ASSERT_EQ(AddStreamsFileClass("StreamsFileAvi", [] { return new StreamsFileAvi; }), STREAMS_OK);
    const std::string path = TestOutputFolder("AviWriterClip") + "/clip.avi";
    const AviTestMedia media = Media("2vuy", 64, 48, {25, 1}, 2, 2, "Clip Author");
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    StreamsDataMedia description = MakeAviMedia(media);
    ASSERT_EQ(clip.Set(&request), STREAMS_OK);
    ASSERT_EQ(clip.Set(&description), STREAMS_OK);
    ASSERT_EQ(clip.Open(), STREAMS_OK);

    Written written;
    for (int n = 0; n < 20; ++n) {
        StreamsDataVideoImage image;
        StreamsDataBlip blip;
        FillTestFrame(image, media.fourcc, media.width, media.height, n);
        FillTestBlip(blip, media.audio, 1920, n);
        StreamsDataFrame frame;
        frame.AddData(&image, true);
        frame.AddData(&blip, true);
        ASSERT_EQ(clip.Write(&frame), STREAMS_OK) << n;
        written.frameMd5.push_back(Md5Hex(image.GetPicture(), size_t(image.GetPictureSize())));
        written.audio.insert(written.audio.end(), blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
    }
    ASSERT_EQ(clip.Close(), STREAMS_OK);

    const auto format = ProbeSections(Ffprobe(path, {"-show_format"}), "FORMAT");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0].Get("TAG:artist"), "Clip Author");
    ExpectFfmpegReadsBack(path, written);
}

// ---------------------------------------------------------------------------
// What the writer refuses.

struct RefusedMedia {
    const char* name;
    AviTestMedia media;
};

void PrintTo(const RefusedMedia& c, std::ostream* os) { *os << c.name; }

class AviWriterRefusesMedia : public ::testing::TestWithParam<RefusedMedia> {};

TEST_P(AviWriterRefusesMedia, OpenAnswersNotSupportedAndLeavesTheNodeClosed) {
    const std::string path = TestOutputFolder(std::string("AviWriterRefuses_") + GetParam().name) + "/clip.avi";
    AviTestWriter writer;
    EXPECT_EQ(writer.Open(path, GetParam().media), STREAMS_NOT_SUPPORTED);
    StreamsDataVideoImage image;
    FillTestFrame(image, GetParam().media.fourcc, 64, 48, 0);
    EXPECT_EQ(writer.Write(&image), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(writer.Close(), 1);
}

AviTestMedia WithAudio(QOVAudioBase audio) {
    AviTestMedia m;
    m.audio = audio;
    return m;
}

AviTestMedia WithRate(QOVTimeBase rate) {
    AviTestMedia m;
    m.rate = rate;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviWriterRefusesMedia,
    ::testing::Values(RefusedMedia{"FloatSamples", WithAudio(QOVAudioBase(48000, 4, 2, 0, 1, 1))},
                      RefusedMedia{"BigEndianSamples", WithAudio(QOVAudioBase(48000, 2, 2, 1, 0, 1))},
                      RefusedMedia{"ByteSamples", WithAudio(QOVAudioBase(48000, 1, 2, 0, 0, 1))},
                      RefusedMedia{"NoSampleRate", WithAudio(QOVAudioBase(0, 2, 2, 0, 0, 1))},
                      RefusedMedia{"NoFrameDuration", WithRate(QOVTimeBase(25, 0))}),
    [](const ::testing::TestParamInfo<RefusedMedia>& info) { return std::string(info.param.name); });

TEST(AviWriterRecords, OnlyPicturesAndSoundOfStreamsTheFileHas) {
    const std::string path = TestOutputFolder("AviWriterRecords") + "/clip.avi";
    AviTestWriter writer;
    StreamsDataVideoImage image;
    FillTestFrame(image, StreamsFourccCode("2vuy"), 64, 48, 0);
    EXPECT_EQ(writer.Write(&image), STREAMS_NOT_SUPPORTED) << "before Open";

    ASSERT_EQ(writer.Open(path, AviTestMedia()), STREAMS_OK);
    StreamsDataBlip blip;
    FillTestBlip(blip, QOVAudioBase(48000, 2, 2, 0, 0, 1), 1600, 0);
    EXPECT_EQ(writer.Write(&blip), STREAMS_NOT_SUPPORTED) << "no audio stream";
    StreamsDataControl control(StreamsDataControl::Command, kCommandStop);
    EXPECT_EQ(writer.Write(&control), STREAMS_NOT_SUPPORTED);
    StreamsDataVideoImage empty;
    EXPECT_EQ(writer.Write(&empty), STREAMS_OK) << "a record without a picture writes nothing";
    EXPECT_EQ(writer.Write(&image), STREAMS_OK);
    EXPECT_EQ(writer.Close(), STREAMS_OK);
    EXPECT_EQ(writer.Close(), 1) << "closed twice";

    const auto streams = ProbeSections(Ffprobe(path, {"-count_packets", "-show_streams"}), "STREAM");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].Get("nb_read_packets"), "1");
}

}  // namespace
