// The MOV reader on files whose tracks FFmpeg placed with edit lists (a
// track that starts late, a cut made by stream copy, a cut of H.264 with
// B-frames), judged by FFmpeg: every picture by its framemd5 at the time
// FFmpeg presents it, every compressed frame by the packet FFmpeg presents,
// and the sound by FFmpeg's decode placed where FFmpeg starts it.
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/movreadatoms.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/support/filerange.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movr::Reader;

constexpr int kRate = 48000;
constexpr int kFps = 25;

// Two seconds of pictures that differ frame by frame and a tone, as raw
// "2vuy" and 16-bit sound.
std::string MakeSource(const std::string& folder) {
    const std::string path = folder + "/source.mov";
    const std::string made =
        movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=2", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                      "-c:a", "pcm_s16le"},
                     path);
    EXPECT_EQ("", made);
    return path;
}

// FFmpeg's decode of the first sound stream and where FFmpeg starts it on
// the movie's time line, in samples.
struct Decoded {
    std::vector<uint8_t> samples;
    int64_t start = -1;
};

Decoded DecodeSound(const std::string& path) {
    Decoded d;
    std::string err;
    d.samples = movr::DecodeAudio(path, "0:a:0", "s16le", &err);
    EXPECT_FALSE(d.samples.empty()) << err;
    const auto streams = Ffprobe(path, {"-show_streams"});
    const ProbeSection* audio = movr::StreamOf(streams, "audio");
    EXPECT_NE(nullptr, audio);
    if (!audio) return d;
    EXPECT_EQ("1/48000", audio->Get("time_base"));
    const auto frames =
        ProbeSections(Ffprobe(path, {"-select_streams", "a:0", "-show_entries", "frame=pts"}), "FRAME");
    EXPECT_FALSE(frames.empty());
    if (!frames.empty()) d.start = std::stoll(frames[0].Get("pts"));
    return d;
}

// Every clip frame up to the count: where FFmpeg presents a picture, the
// same picture; before FFmpeg's first, the answer of a missing frame.
void ExpectPicturesAsFfmpeg(Reader& reader, const std::string& path) {
    std::string err;
    const auto md5 = FfmpegFrameMd5(path, {"-copyts", "-map", "0:v:0"}, &err);
    ASSERT_FALSE(md5.empty()) << err;
    std::map<int64_t, std::string> byFrame;
    for (const FrameMd5& line : md5) byFrame[line.pts] = line.md5;
    ASSERT_EQ(md5.size(), byFrame.size());
    const int64_t frames = reader.Media().GetType64(StreamsDataMedia::Frames);
    EXPECT_EQ(byFrame.rbegin()->first + 1, frames);
    for (int64_t n = 0; n <= frames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        const int rc = reader.node->Read(&image);
        const auto it = byFrame.find(n);
        if (it == byFrame.end()) {
            EXPECT_EQ(STREAMS_NOT_SUPPORTED, rc) << "frame " << n << " FFmpeg does not present";
            continue;
        }
        ASSERT_EQ(STREAMS_OK, rc) << "frame " << n;
        EXPECT_EQ(n, image.GetType64(StreamsDataVideoImage::Frame));
        EXPECT_EQ(it->second, Md5Hex(image.GetPicture(), size_t(image.GetPictureSize()))) << "frame " << n;
    }
}

// The sound of the clip's whole length and a frame more: silence before
// FFmpeg starts it, FFmpeg's samples, silence after the clip's sample
// count. FFmpeg drops sound past an edit's end only by whole packets, so
// where the edit ends inside one its decode runs on, and only the part
// inside the clip's count is compared.
void ExpectSoundAsFfmpeg(Reader& reader, const std::string& path, bool editEndsInsidePacket) {
    const Decoded decoded = DecodeSound(path);
    ASSERT_GE(decoded.start, 0);
    const int64_t samples = reader.Media().GetType64(StreamsDataMedia::AudioSamples);
    const int64_t decodedSamples = int64_t(decoded.samples.size()) / 2;
    if (editEndsInsidePacket) {
        EXPECT_LT(samples, decoded.start + decodedSamples);
    } else {
        EXPECT_EQ(decoded.start + decodedSamples, samples);
    }
    const int frames = int(samples * kFps / kRate) + 2;
    const auto channels = movr::ReadChannels(reader, frames);
    ASSERT_EQ(1u, channels.size());
    const std::vector<uint8_t>& read = channels[0];
    ASSERT_GT(int64_t(read.size()), samples * 2);
    std::vector<uint8_t> expected(read.size(), 0);
    const int64_t copied = std::min(decodedSamples, samples - decoded.start);
    std::copy(decoded.samples.begin(), decoded.samples.begin() + copied * 2, expected.begin() + decoded.start * 2);
    for (size_t i = 0; i < read.size(); i += 2) {
        if (read[i] != expected[i] || read[i + 1] != expected[i + 1]) {
            ADD_FAILURE() << "sound differs from sample " << i / 2 << " (FFmpeg starts at " << decoded.start
                          << ", the clip holds " << samples << ")";
            break;
        }
    }
}

// One file FFmpeg makes from the source, and what it must present.
struct EditCase {
    const char* name;
    std::function<std::string(const std::string& source, const std::string& folder)> make;
    int64_t frames;         // clip frames: the presentation length
    int64_t videoLead;      // frames before the first picture
    int64_t audioSamples;   // clip samples
    int64_t soundLead;      // samples of silence before the sound
    bool editEndsInsidePacket = false;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

std::string Made(const std::vector<std::string>& args, const std::string& path) {
    const std::string made = movr::Ffmpeg(args, path);
    EXPECT_EQ("", made);
    return path;
}

// Sound that starts 0.2 s late: an empty edit before the sound's media.
std::string SoundStartsLate(const std::string&, const std::string& folder) {
    return Made({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=2", "-itsoffset", "0.2", "-f", "lavfi",
                 "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-c:v", "rawvideo", "-pix_fmt", "uyvy422",
                 "-c:a", "pcm_s16le"},
                folder + "/sound_late.mov");
}

// Pictures that start 0.2 s late: stream copy keeps them and writes an
// empty edit before them.
std::string VideoStartsLate(const std::string& source, const std::string& folder) {
    return Made({"-itsoffset", "0.2", "-i", source, "-i", source, "-map", "0:v", "-map", "1:a", "-c", "copy"},
                folder + "/video_late.mov");
}

// A cut by stream copy: the sound keeps the whole packet the cut falls in
// and its edit starts 384 samples into it.
std::string CutAt052(const std::string& source, const std::string& folder) {
    return Made({"-ss", "0.52", "-i", source, "-c", "copy"}, folder + "/cut.mov");
}

// The same cut with both edits made 1 s long: the sound's edit ends inside
// a packet, the pictures' before their media ends.
std::string CutWithShortEdits(const std::string& source, const std::string& folder) {
    std::string bytes = ReadWholeFile(CutAt052(source, folder));
    for (int track = 0; track < 2; ++track) {
        const int64_t elst = FindAtom(bytes, "moov/trak/edts/elst", track);
        EXPECT_GT(elst, 0);
        if (elst <= 0) return "";
        // Version 0: the first entry's duration, in the movie's 1/1000 s.
        PutU32(bytes, size_t(elst) + 16, 1000);
    }
    const std::string path = folder + "/short_edits.mov";
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

// The source with its pictures' edit starting half a frame into the first:
// that frame is not shown.
std::string EditStartsInsideAFrame(const std::string& source, const std::string& folder) {
    std::string bytes = ReadWholeFile(source);
    const int64_t elst = FindAtom(bytes, "moov/trak/edts/elst");
    EXPECT_GT(elst, 0);
    if (elst <= 0) return "";
    // The first entry's media time, in the pictures' 1/12800 s.
    PutU32(bytes, size_t(elst) + 20, 256);
    const std::string path = folder + "/inside_a_frame.mov";
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

class MovReadEditList : public testing::TestWithParam<EditCase> {};

TEST_P(MovReadEditList, PresentsPicturesAndSoundWhereFfmpegDoes) {
    ASSERT_TRUE(HaveFfmpegTools());
    const EditCase c = GetParam();
    const std::string folder = TestOutputFolder(std::string("MovReadEdit_") + c.name);
    const std::string path = c.make(MakeSource(folder), folder);
    ASSERT_FALSE(path.empty());
    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    EXPECT_EQ(c.frames, reader.Media().GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(c.audioSamples, reader.Media().GetType64(StreamsDataMedia::AudioSamples));
    EXPECT_EQ(std::string::npos, reader.log.text.find("edit")) << reader.log.text;
    ExpectPicturesAsFfmpeg(reader, path);
    ExpectSoundAsFfmpeg(reader, path, c.editEndsInsidePacket);

    // The lead is what the case is about: no picture, then the source's
    // first; silence, then sound.
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Frame, c.videoLead);
    EXPECT_EQ(STREAMS_OK, reader.node->Read(&image));
    if (c.videoLead > 0) {
        image.SetType64(StreamsDataVideoImage::Frame, c.videoLead - 1);
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, reader.node->Read(&image));
    }
    EXPECT_EQ(c.soundLead, DecodeSound(path).start);
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, MovReadEditList,
    testing::Values(EditCase{"sound_starts_late", SoundStartsLate, 50, 0, 105600, 9600},
                    EditCase{"video_starts_late", VideoStartsLate, 55, 5, 96000, 0},
                    EditCase{"cut_at_0_52", CutAt052, 37, 0, 71040, 0},
                    EditCase{"cut_with_short_edits", CutWithShortEdits, 25, 0, 48000, 0, true},
                    EditCase{"edit_starts_inside_a_frame", EditStartsInsideAFrame, 49, 0, 96000, 0}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// H.264 with B-frames cut at 1.3 s by stream copy keeps every sample from
// the key frame at 0 on; its edit presents those from 1.3 s, in composition
// order. Each clip frame is the packet FFmpeg presents at that place, and
// the sound (whole in the file too) starts at 1.3 s.
TEST(MovReadEditListH264, CutPresentsThePacketsFfmpegPresents) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("MovReadEdit_h264_cut");
    const std::string source = Made({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-f", "lavfi",
                                     "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-c:v", "libx264",
                                     "-bf", "2", "-g", "50", "-c:a", "pcm_s16le"},
                                    folder + "/source.mov");
    const std::string path = Made({"-ss", "1.3", "-i", source, "-c", "copy"}, folder + "/cut.mov");

    std::string err;
    auto packets = ProbeSections(
        Ffprobe(path, {"-select_streams", "v:0", "-show_entries", "packet=pts,pos,size,flags"}, &err), "PACKET");
    ASSERT_FALSE(packets.empty()) << err;
    const size_t all = packets.size();
    packets.erase(std::remove_if(packets.begin(), packets.end(),
                                 [](const ProbeSection& p) { return p.Get("flags").find('D') != std::string::npos; }),
                  packets.end());
    std::stable_sort(packets.begin(), packets.end(), [](const ProbeSection& a, const ProbeSection& b) {
        return std::stoll(a.Get("pts")) < std::stoll(b.Get("pts"));
    });
    // The file is the one the test means: frames before the edit kept, and
    // frames stored out of presentation order.
    ASSERT_EQ(75u, all);
    ASSERT_EQ(42u, packets.size());

    Reader reader;
    ASSERT_EQ(STREAMS_OK, reader.Open(path)) << reader.log.text;
    ASSERT_NE(nullptr, reader.Track(kMovKindVideo));
    ASSERT_FALSE(reader.Track(kMovKindVideo)->compositionOffsets.empty());
    EXPECT_EQ(int64_t(packets.size()), reader.Media().GetType64(StreamsDataMedia::Frames));
    for (size_t k = 0; k < packets.size(); ++k) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, int64_t(k));
        ASSERT_EQ(STREAMS_OK, reader.node->Read(&image)) << "frame " << k;
        const int64_t size = std::stoll(packets[k].Get("size"));
        ASSERT_GE(image.GetPictureSize(), size) << "frame " << k;
        const std::vector<uint8_t> packet = ReadFileRange(path, std::stoll(packets[k].Get("pos")), size);
        EXPECT_EQ(Md5Hex(packet.data(), packet.size()), Md5Hex(image.GetPicture(), size_t(size))) << "frame " << k;
    }
    StreamsDataVideoImage beyond;
    beyond.SetType64(StreamsDataVideoImage::Frame, int64_t(packets.size()));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, reader.node->Read(&beyond));

    EXPECT_EQ(81600, reader.Media().GetType64(StreamsDataMedia::AudioSamples));
    ExpectSoundAsFfmpeg(reader, path, false);
}

}  // namespace
