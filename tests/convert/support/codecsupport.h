// What the codec node tests share: the codec libraries of the build folder,
// frames FFmpeg draws, movies written and read through the clip node, and
// FFmpeg's verdict on them.
#pragma once

#include "streams/records/datavideoimage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StreamsLib;

namespace codectest {

// A four-character code of a text of four characters.
uint32_t Code(const std::string& text);
// The text of a code; a small number (such as 32, ARGB) as its digits.
std::string FourccText(uint32_t code);

// Points the loaders at the build folder, whose lib/ holds the codec
// libraries; an empty folder (or one of the caller's) otherwise.
void UseBuiltLibraries();
void UseLibraryFolder(const std::string& folder);
// A fresh folder under build/test-output whose lib/ holds links to the
// built libraries of those file names only.
std::string LibraryFolderWith(const std::string& name, const std::vector<std::string>& files);
// The file names of the built libraries, as the loaders of a 64-bit (or
// 32-bit) build look for them.
std::string DnxHdFile();
std::string CineformEncoderFile();
std::string CineformDecoderFile();
std::string DvEncoderFile();
std::string DvDecoderFile();

// A "2vuy" frame of FFmpeg's testsrc2 at that size (frame n of the pattern),
// with rows of the format table's row bytes.
struct RawFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};
std::vector<RawFrame> TestFrames(int width, int height, int count);
// An image record holding the frame.
void FillImage(StreamsDataVideoImage& image, const RawFrame& frame, int fieldOrder, int64_t number);

// Writes the images (already compressed, with their side data) into a MOV
// through the clip node; false when any step failed.
bool WriteMov(const std::string& path, const std::vector<std::unique_ptr<StreamsDataVideoImage>>& images,
              int fieldOrder, int rateNum, int rateDen);
// Reads every frame of a MOV through the clip node; empty when the clip
// did not open.
std::vector<std::unique_ptr<StreamsDataVideoImage>> ReadMov(const std::string& path);

// Writes the frames back to back into a raw "2vuy" file.
void WriteRaw(const std::string& path, const std::vector<RawFrame>& frames);
// The psnr filter's figures of a movie against a raw "2vuy" file of the
// movie's rate ("30000/1001"), frame by frame.
struct Psnr {
    double y = 0, u = 0, v = 0, average = 0;
    bool ok = false;
};
Psnr MeasurePsnr(const std::string& movie, const std::string& raw, int width, int height, const std::string& rate);
// The movie's frames as FFmpeg decodes them into "2vuy", one block each.
std::vector<std::vector<uint8_t>> FfmpegUyvy(const std::string& movie);
// Runs ffmpeg with "-v error -nostdin -y" and the arguments; true on
// success.
bool Ffmpeg(const std::vector<std::string>& args, std::string* err = nullptr);

// PSNR in dB of two 8-bit sample runs, taking every step-th byte from
// offset on (a plane of "2vuy": luma offset 1 step 2, Cb offset 0 step 4).
double PlanePsnr(const uint8_t* a, const uint8_t* b, size_t size, size_t offset, size_t step);
// The largest difference of those samples.
int LargestPlaneDifference(const uint8_t* a, const uint8_t* b, size_t size, size_t offset, size_t step);

}  // namespace codectest
