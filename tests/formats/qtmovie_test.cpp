// MOV through the QuickTime layer's movie side, judged from outside: movies
// FFmpeg makes give the frames, sound and timecode our own MOV reader gives;
// a fragmented movie, which our reader refuses, reaches the node through
// the factory and gives FFmpeg's own packets; movies written through the
// node are read by ffprobe and, frame for frame, by our own reader.
#include "formats/streamsfilemagick.h"
#include "formats/streamsfilemov.h"
#include "formats/streamsfileqt.h"
#include "streams/dynlib/dynlibqt.h"
#include "streams/dynlib/toolkitavailability.h"
#include "streams/factory/filefactory.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/io/iofile.h"
#include "system/widetext.h"
#include "tests/formats/support/brokenfiles.h"
#include "tests/formats/support/filenodes.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The raster of the frames compressed below, and the size the FFmpeg commands ask of their test
// picture.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Base of the cases that need the QuickTime layer. A failed ASSERT in SetUp keeps the test body
// from running, so no case goes on without it.
class QtMovie : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before IsAvailable, which looks for the layer: afterwards the new folder would
        // be too late, as QuickTime starts once a process.
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        ASSERT_TRUE(StreamsFileQt::IsAvailable()) << "libstreamsqt.so was not built";
    }
};

// A process whose layer is not beside the program: the node offers nothing
// and does not open. QuickTime starts once a process, so this runs only as
// a process of its own (as CTest runs each case), never before the cases
// that need the layer.
TEST(QtMovieWithoutLayer, OffersNothingAndDoesNotOpen) {
    // Counts the tests left after filtering, so the case runs when it was selected alone and is
    // skipped in a full run of the program.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1) GTEST_SKIP() << "needs a process of its own";
    // This case does not use the QtMovie fixture, so no program folder has been set for the layer
    // to be found in.
    StreamsFileQt node;
    StreamsDataMediaFeatures features;
    ASSERT_EQ(STREAMS_OK, node.Query(&features));
    // Query still succeeds without the layer and simply lists no file types, so a registry can ask
    // any node without a special case.
    EXPECT_EQ(0, features.GetType64(StreamsDataMediaFeatures::FileTypeCount));
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath("/nonexistent/x.mov"));
    request.SetType64(StreamsDataFile::Read, 1);
    node.Set(&request);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Open());
}

// One frame's picture bytes, or empty when the read failed.
std::vector<uint8_t> FrameBytes(StreamsFile& node, int64_t n, int64_t* timecode = nullptr) {
    StreamsDataVideoImage frame;
    frame.SetType64(StreamsDataVideoImage::Frame, n);
    if (node.Read(&frame) != STREAMS_OK || !frame.GetPicture()) return {};
    if (timecode) *timecode = frame.GetType64(StreamsDataVideoImage::Timecode);
    // Copies the bytes because the record owns the picture and goes away on return. The length
    // comes from the record, as compressed frames differ in size.
    return std::vector<uint8_t>(frame.GetPicture(), frame.GetPicture() + frame.GetType64(StreamsDataVideoImage::Size));
}

// Position takes the frame number here: the result is the sound that belongs to frame n, or
// nothing when the read failed.
std::vector<uint8_t> SoundBytes(StreamsFile& node, int64_t n) {
    StreamsDataBlip blip;
    blip.SetType64(StreamsDataBlip::Position, n);
    if (node.Read(&blip) != STREAMS_OK || !blip.GetSamples()) return {};
    return std::vector<uint8_t>(blip.GetSamples(), blip.GetSamples() + blip.GetSamplesSize());
}

// One movie for FFmpeg to make, with the facts both readers should report. The expected values are
// stated here so that an error shared by the two readers is noticed too.
struct Made {
    const char* name;
    std::vector<std::string> args;  // of ffmpeg, before the output
    int frames;
    int channels;
    const char* timecode;
    int64_t fieldOrder;
    // Horizontal, then vertical: 40 and 33 mean pixels wider than they are high.
    int aspect[2];
};

// Lets gtest print a case by its name in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Made& m) { return out << m.name; }

class QtMovieForeign : public QtMovie, public ::testing::WithParamInterface<Made> {};

TEST_P(QtMovieForeign, GivesWhatOurOwnReaderGives) {
    const Made& m = GetParam();
    const std::string path = TestOutputFolder(std::string("QtMovieForeign_") + m.name) + "/ffmpeg.mov";
    // The helper answers with an error text, so an empty string means FFmpeg made the file.
    ASSERT_EQ("", movr::Ffmpeg(m.args, path));

    // Both nodes stay open on the same file, so each value and frame below can be compared
    // directly.
    NodeOnFile ours(new StreamsFileMov);
    ASSERT_EQ(STREAMS_OK, ours.OpenRead(path));
    NodeOnFile qt(new StreamsFileQt);
    ASSERT_EQ(STREAMS_OK, qt.OpenRead(path)) << qt.LogText();
    StreamsDataMedia a = ours.Media();
    StreamsDataMedia b = qt.Media();
    EXPECT_EQ(m.frames, b.GetType64(StreamsDataMedia::Frames));
    for (int p : {StreamsDataMedia::Frames, StreamsDataMedia::Width, StreamsDataMedia::Height,
                  StreamsDataMedia::VideoFormat, StreamsDataMedia::Timecode, StreamsDataMedia::DropFrame,
                  StreamsDataMedia::AudioFormat, StreamsDataMedia::FieldOrder}) {
        EXPECT_EQ(a.GetType64(p), b.GetType64(p)) << "media property " << p;
    }
    // The loop above only shows that the readers agree; this checks the value against what FFmpeg
    // was told to write.
    EXPECT_EQ(m.fieldOrder, b.GetType64(StreamsDataMedia::FieldOrder));
    const StreamsRect aspect = b.GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(m.aspect[0], aspect.GetRight());
    EXPECT_EQ(m.aspect[1], aspect.GetBottom());
    // The two readers may express one rate by different fractions, so closeness is asked for and
    // not identical terms.
    EXPECT_TRUE(a.GetTypeTimeBase(StreamsDataMedia::FrameRate).IsCloseTo(b.GetTypeTimeBase(StreamsDataMedia::FrameRate)));
    EXPECT_TRUE(a.GetTypeAudioBase(StreamsDataMedia::Audio) == b.GetTypeAudioBase(StreamsDataMedia::Audio));
    EXPECT_EQ(m.channels, b.GetTypeAudioBase(StreamsDataMedia::Audio).GetChannels());
    // The start timecode depends on the movie's rate, and the row's name selects it: "Mjpeg2997"
    // is counted at 30000/1001, the others at 25, where 01:00:00:00 is 90000. A new row at another
    // rate has to be added to this choice.
    const int64_t start = movr::TimecodeFrames(m.timecode, 30000, 1001) >= 0 && std::string(m.name) == "Mjpeg2997"
                              ? movr::TimecodeFrames(m.timecode, 30000, 1001)
                              : movr::TimecodeFrames(m.timecode, 25, 1);
    EXPECT_EQ(start, b.GetType64(StreamsDataMedia::Timecode));

    // First, last, then 3 and 2: the jump back and the step backwards show that a read does not
    // depend on the one before it.
    for (int64_t n : {int64_t(0), int64_t(m.frames - 1), int64_t(3), int64_t(2)}) {
        int64_t timecode = -1;
        const std::vector<uint8_t> mine = FrameBytes(qt.Node(), n, &timecode);
        ASSERT_FALSE(mine.empty()) << "frame " << n;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
        EXPECT_TRUE(mine == FrameBytes(ours.Node(), n)) << "frame " << n;
        EXPECT_EQ(start + n, timecode) << "frame " << n;
        const std::vector<uint8_t> sound = SoundBytes(qt.Node(), n);
        EXPECT_FALSE(sound.empty()) << "frame " << n;
        EXPECT_TRUE(sound == SoundBytes(ours.Node(), n)) << "frame " << n;
    }
    StreamsDataVideoImage past;
    // Frames count from 0, so this number is the first one past the end and must not be answered
    // with a picture.
    past.SetType64(StreamsDataVideoImage::Frame, m.frames);
    EXPECT_NE(STREAMS_OK, qt.Read(&past));
    EXPECT_EQ(STREAMS_OK, qt.Close());
}

// The names become test names and folder names, so they hold letters and digits only. The sine
// source never ends by itself, so -t stops the sound near the last picture: 10 frames at 25 last
// 0.4 seconds, 12 at 30000/1001 just over that. The last row copies one tone to six channels.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, QtMovieForeign,
    ::testing::Values(
        Made{"Uyvy25Stereo",
             {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-ac",
              "2", "-frames:v", "10", "-t", "0.4", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le",
              "-timecode", "01:00:00:00"},
             10, 2, "01:00:00:00", 0, {1, 1}},
        // Upper field first and a pixel aspect of 40:33, as FFmpeg writes
        // them in the description's extensions.
        Made{"Uyvy25UpperFieldAnamorphic",
             {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-ac",
              "2", "-frames:v", "10", "-t", "0.4", "-vf", "setsar=40/33,setfield=tff", "-field_order", "tt", "-c:v",
              "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le", "-timecode", "01:00:00:00"},
             10, 2, "01:00:00:00", 2, {40, 33}},
        Made{"Mjpeg2997",
             {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30000/1001", "-f", "lavfi", "-i",
              "sine=f=440:r=48000", "-filter_complex", "[1:a]pan=6c|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]", "-map",
              "0:v", "-map", "[a]", "-frames:v", "12", "-t", "0.4", "-c:v", "mjpeg", "-c:a", "pcm_s24be",
              "-timecode", "00:59:59;28"},
             12, 6, "00:59:59;28", 0, {1, 1}}),
    [](const ::testing::TestParamInfo<Made>& info) { return std::string(info.param.name); });

// The registry: the QuickTime node's "mov" after our own, for reading only;
// ImageMagick's "tif" (a still type, 0x43) before the TIFF node's; nothing of the FFmpeg reader,
// which is made by class name.
TEST_F(QtMovie, TheRegistryListsTheToolkitNodesInTheClassTablesOrder) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    // The registry is handed out as const, but the query methods used here need a non-const
    // object; the test only reads from it.
    auto& registry = const_cast<StreamsDataMediaFeatures&>(StreamsMediaRegistry());
    int64_t count = 0;
    registry.QueryType64(StreamsDataMediaFeatures::FileTypeCount, count);
    std::vector<std::string> movNodes;
    std::vector<std::string> tifNodes;
    std::vector<std::string> jpgNodes;
    // Node, extension and flags with the same index belong to one entry. A node appears once for
    // each extension it offers, so the lists below collect node names in registry order.
    for (int i = 0; i < count; ++i) {
        StreamsPath node;
        StreamsPath extension;
        int64_t flags = 0;
        registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeNode, node, i);
        registry.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, extension, i);
        registry.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, i);
        const std::string name = QOVUtf8FromWide(node.GetWide());
        const std::string ext = QOVUtf8FromWide(extension.GetWide());
        EXPECT_NE("StreamsFileFF", name);
        EXPECT_NE("r3d", ext);
        if (ext == "mov") movNodes.push_back(name);
        if (ext == "tif") tifNodes.push_back(name);
        if (ext == "jpg") jpgNodes.push_back(name);
        if (name == "StreamsFileQt") {
            EXPECT_EQ(StreamsFileQt::kFileTypeFlags, flags);
        }
        if (name == "StreamsFileMagick") {
            EXPECT_EQ(StreamsFileMagick::kFileTypeFlags, flags) << ext;
        }
    }
    // The order matters because the factory goes on to the next "mov" reader when one refuses a
    // file: the toolkit node has to come second.
    EXPECT_EQ((std::vector<std::string>{"StreamsFileMov", "StreamsFileQt"}), movNodes);
    EXPECT_EQ((std::vector<std::string>{"StreamsFileMagick", "StreamsFileLibTiff"}), tifNodes);
    // For "jpg" only the presence of a single ImageMagick entry is asked, not its place among the
    // others.
    EXPECT_EQ(1, std::count(jpgNodes.begin(), jpgNodes.end(), "StreamsFileMagick"));
}

// Our reader refuses a fragmented movie; the factory's next "mov" reader,
// the QuickTime node, reads it: every frame is FFmpeg's own packet.
TEST_F(QtMovie, AFragmentedMovieReachesItThroughTheFactory) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    const std::string path = TestOutputFolder("QtMovieFragmented") + "/fragmented.mov";
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "30", "-c:v",
                                "mjpeg", "-g", "5", "-movflags", "frag_keyframe+empty_moov"},
                               path));
    {
        NodeOnFile ours(new StreamsFileMov);
        // Shows first that our reader really refuses this file; otherwise the factory's choice
        // below would not prove that it moved on.
        EXPECT_NE(STREAMS_OK, ours.OpenRead(path));
    }
    std::string err;
    const std::vector<FrameMd5> packets = FfmpegFrameMd5(path, {"-c", "copy"}, &err);
    ASSERT_EQ(30u, packets.size()) << err;

    StreamsIoFile io;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    // The io object is opened here and lent to the factory, so it has to stay alive and open for
    // as long as the chosen node reads.
    ASSERT_EQ(STREAMS_OK, io.Set(&request));
    ASSERT_EQ(STREAMS_OK, io.Open());
    StreamsDataMedia media;
    int64_t flags = 0;
    // The node comes back already open: the frames below are read without another call to Open.
    std::unique_ptr<StreamsLib> node(ChooseStreamsFile(nullptr, StreamsPath(path.c_str()), &request, &media, &io, &flags));
    ASSERT_NE(nullptr, node);
    char name[64] = {};
    ASSERT_TRUE(node->GetName(name, sizeof name));
    EXPECT_STREQ("StreamsFileQt", name);
    EXPECT_EQ(StreamsFileQt::kFileTypeFlags, flags);
    // The cast is justified by the name checked just above, which says that the object is a
    // StreamsFileQt.
    auto* qt = static_cast<StreamsFile*>(node.get());
    for (int n = 0; n < 30; ++n) {
        const std::vector<uint8_t> frame = FrameBytes(*qt, n);
        // Stops at the first wrong size, before the digest of a wrong frame is compared.
        ASSERT_EQ(packets[size_t(n)].size, int64_t(frame.size())) << "frame " << n;
        EXPECT_EQ(packets[size_t(n)].md5, Md5Hex(frame.data(), frame.size())) << "frame " << n;
    }
    // The node goes first, as it reads through the io object.
    node->Close();
    io.Close();
}

// Frames of the layer's own "AVDJ" compressor, from a 4:2:2 picture.
std::vector<std::vector<uint8_t>> AvdjFrames(DynlibQt* qt, int count) {
    std::vector<std::vector<uint8_t>> frames;
    // Asks for the compressor by type and subtype; the zeros leave the maker and the flags open.
    const QtComponentDescription looking = {kQtCompressorType, QtCodeOf("AVDJ"), 0, 0, 0};
    QtComponent compressor = qt->FindNextComponent(nullptr, &looking);
    // An empty or short result is how this helper reports trouble: the caller asserts the number
    // of frames it asked for.
    if (!compressor) return frames;
    const int32_t rowBytes = kWidth * 2;
    std::vector<uint8_t> pixels(size_t(rowBytes) * kHeight);
    // The fields run top, left, bottom, right, so the height comes before the width.
    QtRect rect = {0, 0, int16_t(kHeight), int16_t(kWidth)};
    QtOffscreen world = nullptr;
    // The offscreen world draws on the vector's own memory. Filling pixels in the loop below
    // changes the picture to be compressed, so the vector must not be resized and must outlive the
    // world.
    if (qt->NewOffscreen(&world, QtCodeOf("2vuy"), &rect, nullptr, nullptr, 0, pixels.data(), rowBytes) != kQtOk) {
        return frames;
    }
    QtHandle description = qt->NewHandle(0);
    QtSequence sequence = nullptr;
    int32_t room = 0;
    if (qt->BeginCompression(&sequence, qt->OffscreenPixMap(world), &rect, 0, QtCodeOf("AVDJ"), compressor,
                             kQtNormalQuality, 0, 0, kQtCompressKeyFramesOnly, description, nullptr) == kQtOk &&
        qt->MaxCompressionSize(qt->OffscreenPixMap(world), &rect, 0, kQtNormalQuality, QtCodeOf("AVDJ"), compressor,
                               &room) == kQtOk) {
        for (int n = 0; n < count; ++n) {
            // Keeps the bytes between 16 and 215 and shifts the pattern by 40 for each frame: byte
            // 30 of frame 1 is 16 + (210 + 40) % 200 = 66. Neighbouring frames therefore never
            // hold the same picture.
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(16 + (i * 7 + size_t(n) * 40) % 200);
            // The buffer has the largest size the compressor may need, and is cut down to the size
            // it really used after the call.
            std::vector<uint8_t> data(static_cast<size_t>(room));
            int32_t size = 0;
            if (qt->CompressFrame(sequence, qt->OffscreenPixMap(world), &rect, 0, data.data(), room, &size) != kQtOk) {
                break;
            }
            data.resize(size_t(size));
            frames.push_back(data);
        }
    }
    // The sequence stays null if compression never began. It is ended before the description and
    // the world it was begun with are disposed of.
    if (sequence) qt->EndSequence(sequence);
    qt->DisposeHandle(description);
    qt->DisposeOffscreen(world);
    return frames;
}

// A channel count with the track layout the QuickTime node should make of it: tracks *
// channelsPerTrack gives channels.
struct Written {
    const char* name;
    int channels;
    int tracks;
    int channelsPerTrack;
};

std::ostream& operator<<(std::ostream& out, const Written& w) { return out << w.name; }

class QtMovieWritten : public QtMovie, public ::testing::WithParamInterface<Written> {};

TEST_P(QtMovieWritten, FfprobeAndOurReaderReadIt) {
    const Written& w = GetParam();
    DynlibQt* layer = StreamsQtInitForFiles().Layer();
    const std::vector<std::vector<uint8_t>> frames = AvdjFrames(layer, 8);
    ASSERT_EQ(8u, frames.size());
    const std::string path = TestOutputFolder(std::string("QtMovieWritten_") + w.name) + "/qt.mov";
    const QOVTimeBase rate(30000, 1001);
    // With ':' no numbers are dropped, so at 30000/1001 this is 3600 * 30 = 108000, while the same
    // text with ';' would be 107892.
    const int64_t start = movr::TimecodeFrames("01:00:00:00", 30000, 1001);

    StreamsDataMedia media;
    media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, kWidth, kHeight));
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("AVDJ"));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, w.channels, 0, 0, 1));
    media.SetType64(StreamsDataMedia::Timecode, start);
    NodeOnFile writer(new StreamsFileQt);
    ASSERT_EQ(STREAMS_OK, writer.OpenWrite(path, media)) << writer.LogText();
    // Each channel its own ramp, so a channel in the wrong place shows.
    std::vector<std::vector<uint8_t>> channels(size_t(w.channels));
    for (size_t n = 0; n < frames.size(); ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("AVDJ"));
        image.SetType64(StreamsDataVideoImage::Width, kWidth);
        image.SetType64(StreamsDataVideoImage::Height, kHeight);
        // The size is set before the copy, since the bytes go into the record's own buffer, which
        // has to have room for them.
        image.SetType64(StreamsDataVideoImage::Size, int64_t(frames[n].size()));
        std::memcpy(image.GetPicture(), frames[n].data(), frames[n].size());
        ASSERT_EQ(STREAMS_OK, writer.Write(&image)) << "frame " << n;
        const QOVAudioBase audio(48000, 2, w.channels, 0, 0, 1);
        const int64_t samples = int64_t(audio.GetSamplesForFrame(n, rate));
        StreamsDataBlip blip;
        blip.SetTypeAudioBase(StreamsDataBlip::Audio, audio);
        blip.SetTypeTimeBase(StreamsDataBlip::TimeBase, rate);
        blip.SetType64(StreamsDataBlip::Size, samples * 2 * w.channels);
        int16_t* out = reinterpret_cast<int16_t*>(blip.GetSamples());
        for (int64_t s = 0; s < samples; ++s) {
            for (int c = 0; c < w.channels; ++c) {
                // Channel c stays between c * 1000 and c * 1000 + 996, so the ranges never overlap
                // and a sample tells which channel it came from. Even channel 5 ends at 5996, well
                // inside 16 bits.
                const int16_t v = int16_t(c * 1000 + (int64_t(n) * 1602 + s) % 997);
                out[s * w.channels + c] = v;
                // The expected bytes are kept channel by channel with the low byte first, while
                // the record above takes the samples interleaved.
                channels[size_t(c)].push_back(uint8_t(v & 0xFF));
                channels[size_t(c)].push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
        ASSERT_EQ(STREAMS_OK, writer.Write(&blip)) << "frame " << n;
    }
    ASSERT_EQ(STREAMS_OK, writer.Close()) << writer.LogText();

    std::string err;
    const std::vector<ProbeSection> probe = Ffprobe(path, {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    const ProbeSection* video = movr::StreamOf(probe, "video");
    ASSERT_NE(nullptr, video);
    EXPECT_EQ("AVDJ", video->Get("codec_tag_string"));
    EXPECT_EQ("8", video->Get("nb_frames"));
    EXPECT_EQ("01:00:00:00", video->Get("TAG:timecode"));
    for (int t = 0; t < w.tracks; ++t) {
        const ProbeSection* sound = movr::StreamOf(probe, "audio", t);
        ASSERT_NE(nullptr, sound) << "track " << t;
        // "sowt" is the QuickTime tag for little-endian 16-bit samples, the order the blips were
        // filled in.
        EXPECT_EQ("sowt", sound->Get("codec_tag_string"));
        EXPECT_EQ(std::to_string(w.channelsPerTrack), sound->Get("channels"));
        EXPECT_EQ("1/48000", sound->Get("time_base"));
    }
    // Track numbers start at 0, so asking for number w.tracks shows that there is no track too
    // many.
    EXPECT_EQ(nullptr, movr::StreamOf(probe, "audio", w.tracks));

    // Our own reader: the frames as written, the channels in order.
    NodeOnFile ours(new StreamsFileMov);
    ASSERT_EQ(STREAMS_OK, ours.OpenRead(path));
    EXPECT_EQ(start, ours.Media().GetType64(StreamsDataMedia::Timecode));
    std::vector<std::vector<uint8_t>> read(size_t(w.channels));
    for (size_t n = 0; n < frames.size(); ++n) {
        EXPECT_TRUE(frames[n] == FrameBytes(ours.Node(), int64_t(n))) << "frame " << n;
        const std::vector<uint8_t> sound = SoundBytes(ours.Node(), int64_t(n));
        // The reader hands the sound back with each channel's samples in one block, not
        // interleaved: in a frame of 6 channels, channel 2 starts at 2 * block.
        const size_t block = sound.size() / size_t(w.channels);
        for (int c = 0; c < w.channels; ++c) {
            read[size_t(c)].insert(read[size_t(c)].end(), sound.begin() + c * block, sound.begin() + (c + 1) * block);
        }
    }
    // Compared over the whole movie, so a sample lost or doubled at the border of two frames shows
    // as well.
    for (int c = 0; c < w.channels; ++c) EXPECT_TRUE(read[size_t(c)] == channels[size_t(c)]) << "channel " << c;
}

// The two layouts to be expected: six channels pair up into stereo tracks, while five cannot be
// paired and get a mono track each.
INSTANTIATE_TEST_SUITE_P(Layouts, QtMovieWritten,
                         ::testing::Values(Written{"SixChannelsAsThreeStereoTracks", 6, 3, 2},
                                           Written{"FiveChannelsAsFiveMonoTracks", 5, 5, 1}),
                         [](const ::testing::TestParamInfo<Written>& info) { return std::string(info.param.name); });

TEST_F(QtMovie, ChannelsThatSixteenTracksCannotCarryAreRefused) {
    const std::string folder = TestOutputFolder("QtMovieTooManyChannels");
    // One odd and one even count, as they are laid out differently: 33 channels would need 33 mono
    // tracks and 34 would need 17 stereo ones, both more than sixteen.
    for (int channels : {33, 34}) {
        StreamsDataMedia media;
        media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, kWidth, kHeight));
        media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("AVDJ"));
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(25, 1));
        media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, channels, 0, 0, 1));
        NodeOnFile writer(new StreamsFileQt);
        // The refusal comes when the file is opened for writing, before any sample has been handed
        // over.
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, writer.OpenWrite(folder + "/x.mov", media)) << channels;
    }
}

TEST_F(QtMovie, BrokenAndTruncatedMoviesAnswerErrors) {
    const std::string folder = TestOutputFolder("QtMovieBroken");
    const std::string whole = folder + "/whole.mov";
    // With faststart the movie's description lies before the samples. The half file below
    // therefore still describes all 20 frames but lacks the data of the later ones.
    ASSERT_EQ("", movr::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "20", "-c:v",
                                "mjpeg", "-movflags", "faststart"},
                               whole));
    const std::vector<uint8_t> bytes = FileBytes(whole);
    // The last value says whether the file should open. Empty, garbage and a cut inside the header
    // must be refused at once; the half file opens and fails later, at its frames.
    const BrokenFile cases[] = {
        {"empty.mov", {}, false},
        {"garbage.mov", std::vector<uint8_t>(2000, 0x11), false},
        {"header.mov", HeadOf(bytes, 100), false},
        {"half.mov", HeadOf(bytes, bytes.size() / 2), true},
    };
    for (const BrokenFile& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        NodeOnFile node(new StreamsFileQt);
        const int opened = node.OpenRead(path);
        if (!c.opens) {
            EXPECT_EQ(STREAMS_BAD_DATA, opened) << c.name;
            continue;
        }
        ASSERT_EQ(STREAMS_OK, opened) << c.name;
        std::vector<int> failures;
        const int delivered = FramesDelivered(node.Node(), 20, &failures);
        // Some frames lie in the first half and some do not, so both none and all 20 would be
        // wrong.
        EXPECT_GT(delivered, 0) << c.name;
        EXPECT_LT(delivered, 20) << c.name;
        // A frame whose bytes are missing is a file error and not bad data: the movie's
        // description could be read, only the read of the samples fails.
        for (int rc : failures) EXPECT_EQ(STREAMS_FILE_ERROR, rc) << c.name;
    }
}

}  // namespace
