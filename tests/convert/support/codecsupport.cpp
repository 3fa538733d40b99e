/*
 * Feeds codec tests with pictures and judges their output by running ffmpeg and ffprobe beside the
 * streams clip classes. TestFrames draws uncompressed frames, FillImage turns one into an image
 * record, and WriteMov and ReadMov carry records into and out of a movie. WriteRaw stores frames
 * as a headerless reference, against which MeasurePsnr compares a movie. The library folder is
 * state held by StreamsDynlib, so a test picks it before its codec libraries are loaded. Some
 * failures are reported through gtest and others through the return value, so callers have to look
 * at both.
 */
#include "tests/convert/support/codecsupport.h"

#include "formats/registerfilenodes.h"
#include "streams/clip/streamsclip.h"
#include "streams/dynlib/dynlib.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace codectest {

namespace {

// The pointer size tells a 64-bit build from a 32-bit one and so picks between the two file names
// below.
constexpr bool kWide = sizeof(void*) == 8;

void RegisterFormats() {
    // The static initialiser runs on the first call and is skipped afterwards, so WriteMov and
    // ReadMov can each call this in any order without resetting the registry between clips.
    static const bool registered = [] {
        EXPECT_EQ(STREAMS_OK, RegisterFileNodes());
        ResetMediaRegistryForTesting();
        BuildMediaRegistry();
        return true;
    }();
    (void)registered;
}

}  // namespace

uint32_t Code(const std::string& text) {
    // A text of any other length, the empty one included, gives 0.
    if (text.size() != 4) return 0;
    // The first character lands in the top byte, so "2vuy" gives 0x32767579. The cast to uint8_t
    // comes first because a negative char would otherwise sign-extend over the higher bytes.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

std::string FourccText(uint32_t code) {
    // 0x20202020 is four spaces, the lowest code whose four bytes are all printable, so 32 comes
    // out as "32" and not as control characters.
    if (code < 0x20202020) return std::to_string(code);
    const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return text;
}

void UseBuiltLibraries() { StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR); }

void UseLibraryFolder(const std::string& folder) { StreamsDynlib::SetProgramFolderForTesting(folder.c_str()); }

std::string DnxHdFile() { return kWide ? "libstreamsdnxhd_64.so" : "libstreamsdnxhd.so"; }
std::string CineformEncoderFile() { return kWide ? "libCFHDEncoder64.so" : "libCFHDEncoder.so"; }
std::string CineformDecoderFile() { return kWide ? "libCFHDDecoder64.so" : "libCFHDDecoder.so"; }
// The DV names do not depend on kWide, unlike the DNxHD and CineForm ones.
std::string DvEncoderFile() { return "libmc_enc_dv100.so"; }
std::string DvDecoderFile() { return "libmc_dec_dv100.so"; }

std::string LibraryFolderWith(const std::string& name, const std::vector<std::string>& files) {
    const std::string folder = TestOutputFolder(name);
    const std::string lib = folder + "/lib";
    mkdir(lib.c_str(), 0755);
    for (const std::string& file : files) {
        const std::string built = std::string(MERROW_BINARY_DIR) + "/lib/" + file;
        // The link is made without looking at its target, so a library that was not built shows up
        // when it is loaded, not here. A name given twice fails the expectation, because the link
        // already exists.
        EXPECT_EQ(0, symlink(built.c_str(), (lib + "/" + file).c_str())) << file;
    }
    // The parent of lib is returned, since that is the level UseLibraryFolder expects.
    return folder;
}

std::vector<RawFrame> TestFrames(int width, int height, int count) {
    // The final "-" sends the raw frames to standard output, so they arrive in run.out with no
    // header or padding between them.
    const CommandResult run = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                          "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                              ":rate=25",
                                          "-frames:v", std::to_string(count), "-pix_fmt", "uyvy422", "-f",
                                          "rawvideo", "-"});
    std::vector<RawFrame> frames;
    // Two bytes a pixel, as "2vuy" stores two pixels in four bytes: 1920 x 1080 takes 4,147,200
    // bytes.
    const size_t frameBytes = size_t(width) * 2 * size_t(height);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), frameBytes * size_t(count));
    // The bound leaves out an incomplete last frame, so a short output yields fewer frames than
    // count, besides the failed expectation above.
    for (size_t at = 0; at + frameBytes <= run.out.size(); at += frameBytes) {
        RawFrame f;
        f.width = width;
        f.height = height;
        f.bytes.assign(run.out.begin() + long(at), run.out.begin() + long(at + frameBytes));
        frames.push_back(std::move(f));
    }
    return frames;
}

void FillImage(StreamsDataVideoImage& image, const RawFrame& frame, int fieldOrder, int64_t number) {
    using Image = StreamsDataVideoImage;
    image.SetType64(Image::Width, frame.width);
    image.SetType64(Image::Height, frame.height);
    image.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
    // Rows are packed without padding, matching the layout of RawFrame: a width of 1920 gives
    // 3840.
    image.SetType64(Image::RowBytes, int64_t(frame.width) * 2);
    image.SetType64(Image::FieldOrder, fieldOrder);
    image.SetType64(Image::Frame, number);
    // The time code advances in step with the frame number, so frame 5 carries 108005.
    image.SetType64(Image::Timecode, 108000 + number);
    image.SetType64(Image::Size, int64_t(frame.bytes.size()));
    std::memcpy(image.GetPicture(), frame.bytes.data(), frame.bytes.size());
}

bool WriteMov(const std::string& path, const std::vector<std::unique_ptr<StreamsDataVideoImage>>& images,
              int fieldOrder, int rateNum, int rateDen) {
    if (images.empty()) return false;
    RegisterFormats();
    using Image = StreamsDataVideoImage;
    StreamsClip clip;
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    clip.Set(&settings);
    StreamsDataMedia media;
    // The movie takes its size and format from the first image, so the others need to share them;
    // nothing here compares them.
    media.SetType64(StreamsDataMedia::Width, images[0]->GetType64(Image::Width));
    media.SetType64(StreamsDataMedia::Height, images[0]->GetType64(Image::Height));
    media.SetType64(StreamsDataMedia::VideoFormat, images[0]->GetType64(Image::PixelFormat));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(rateNum, rateDen));
    media.SetType64(StreamsDataMedia::FieldOrder, fieldOrder);
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    if (clip.Open() != STREAMS_OK) return false;
    bool ok = true;
    for (const auto& image : images) {
        // The rate is written into the caller's records, which are therefore changed by this call.
        image->SetTypeTimeBase(Image::FrameRate, QOVTimeBase(rateNum, rateDen));
        // After the first failed write the remaining images are not written, though their rate is
        // still set.
        ok = ok && clip.Write(image.get()) == STREAMS_OK;
    }
    // Close stands first in the condition so that it runs even when a write has failed.
    return clip.Close() == STREAMS_OK && ok;
}

std::vector<std::unique_ptr<StreamsDataVideoImage>> ReadMov(const std::string& path) {
    RegisterFormats();
    std::vector<std::unique_ptr<StreamsDataVideoImage>> frames;
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    if (clip.Open() != STREAMS_OK) return frames;
    StreamsDataMedia media;
    clip.Query(&media);
    const int64_t count = media.GetType64(StreamsDataMedia::Frames);
    for (int64_t n = 0; n < count; ++n) {
        auto image = std::make_unique<StreamsDataVideoImage>();
        image->SetType64(StreamsDataVideoImage::Frame, n);
        // A failed read ends the loop and the frames before it are still returned, so a test has
        // to compare the number of frames with what it expects.
        if (clip.Read(image.get()) != STREAMS_OK) break;
        frames.push_back(std::move(image));
    }
    clip.Close();
    return frames;
}

void WriteRaw(const std::string& path, const std::vector<RawFrame>& frames) {
    // The file has no header, so whoever reads it must supply the size, pixel format and rate, as
    // MeasurePsnr does.
    std::ofstream out(path, std::ios::binary);
    for (const RawFrame& f : frames) out.write(reinterpret_cast<const char*>(f.bytes.data()), long(f.bytes.size()));
}

bool Ffmpeg(const std::vector<std::string>& args, std::string* err) {
    // With -y an output left by an earlier run is overwritten instead of making ffmpeg stop.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CommandResult run = RunCommand(argv);
    if (err) *err = run.err;
    return run.exitCode == 0;
}

Psnr MeasurePsnr(const std::string& movie, const std::string& raw, int width, int height, const std::string& rate) {
    // No "-v error" here, because the psnr filter reports its summary at the info level. The
    // options between the two -i describe the raw file, and both inputs become yuv422p so that the
    // same planes are compared.
    const CommandResult run = RunCommand({"ffmpeg", "-nostdin", "-i", movie, "-f", "rawvideo", "-framerate", rate,
                                          "-pix_fmt",
                                          "uyvy422", "-s", std::to_string(width) + "x" + std::to_string(height), "-i",
                                          raw, "-lavfi", "[0:v]format=yuv422p[a];[1:v]format=yuv422p[b];[a][b]psnr",
                                          "-f", "null", "-"});
    Psnr p;
    const size_t at = run.err.find("PSNR y:");
    if (run.exitCode != 0 || at == std::string::npos) {
        ADD_FAILURE() << run.err;
        return p;
    }
    // The result counts as ok when all four figures were read. Identical planes are printed as
    // "inf", which %lf reads as infinity.
    p.ok = std::sscanf(run.err.c_str() + at, "PSNR y:%lf u:%lf v:%lf average:%lf", &p.y, &p.u, &p.v, &p.average) == 4;
    return p;
}

std::vector<std::vector<uint8_t>> FfmpegUyvy(const std::string& movie) {
    const CommandResult info = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=width,height", "-of", "csv=p=0", movie});
    // The size stays 0 when ffprobe's answer cannot be parsed, which the frameBytes test below
    // relies on.
    int width = 0, height = 0;
    std::sscanf(info.out.c_str(), "%d,%d", &width, &height);
    std::vector<std::vector<uint8_t>> frames;
    const CommandResult run = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", movie, "-map", "0:v", "-pix_fmt", "uyvy422", "-f", "rawvideo", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const size_t frameBytes = size_t(width) * 2 * size_t(height);
    // Without a size the loop below would never advance.
    if (frameBytes == 0) return frames;
    for (size_t at = 0; at + frameBytes <= run.out.size(); at += frameBytes) {
        frames.emplace_back(run.out.begin() + long(at), run.out.begin() + long(at + frameBytes));
    }
    return frames;
}

double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t size, size_t offset, size_t step) {
    double sum = 0;
    size_t count = 0;
    for (size_t i = offset; i < size; i += step, ++count) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // An offset at or past size samples nothing; 0 then avoids dividing by zero.
    if (count == 0) return 0;
    // Identical samples have no finite PSNR, so 100 stands for them.
    if (sum == 0) return 100;
    // The mean is taken over the sampled bytes, not over size. If each sample is off by 1, the
    // result is 10 * log10(65025), about 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

int LargestPlaneDifference(const uint8_t* a, const uint8_t* b, size_t size, size_t offset, size_t step) {
    int largest = 0;
    // Widening to int first keeps the sign of the difference, so 0 against 255 counts as 255. With
    // nothing sampled the result is 0.
    for (size_t i = offset; i < size; i += step) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

}  // namespace codectest
