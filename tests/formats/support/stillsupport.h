// Helpers for the still-image node tests (Targa, BMP, TIFF): pictures whose
// rows and channels all differ, one frame written or read through a node
// on a file, and the raw pixels outside programs decode from a file.
#pragma once

#include "streams/io/streamsfile.h"
#include "streams/records/datavideoimage.h"

#include <cstdint>
#include <string>
#include <vector>

// A width x height picture of the format with rows rowBytes apart (0:
// packed). Pixels come in runs of four equal ones with a changing pixel
// between runs, so run-length coders find both kinds of packet; every row
// differs, so a picture upside down never passes for the right one.
void FillStill(StreamsDataVideoImage& image, uint32_t fourcc, int width, int height, int64_t rowBytes = 0,
               bool bottomUp = false, int seed = 0);

// The frame's pixels packed at width x bytesPerPixel, top row first.
std::vector<uint8_t> TopFirstPixels(StreamsDataVideoImage& image, int bytesPerPixel);

// Writes one frame through node (taken) into path (a file I/O node as the clip
// wires it) and closes it: the first failure of open, write and close.
int WriteStill(StreamsFile* node, const std::string& path, StreamsDataVideoImage& image,
               const std::string& author = std::string());
// Opens path for reading with node (taken) and reads its one frame: the first
// failure; open's answer when it did not open.
int ReadStill(StreamsFile* node, const std::string& path, StreamsDataVideoImage& image);

// The raw picture ffmpeg decodes from path in pix_fmt; empty on failure.
std::vector<uint8_t> FfmpegRaw(const std::string& path, const std::string& pixFmt, std::string* err = nullptr);
// ffmpeg turns the packed raw picture into a still file, with extra output
// options; true when it did.
bool FfmpegMakeStill(const std::vector<uint8_t>& raw, const std::string& pixFmt, int width, int height,
                     const std::string& path, const std::vector<std::string>& options, std::string* err = nullptr);
// ImageMagick's RGBA pixels of the file, turned as its orientation says
// (convert file -auto-orient rgba:-); empty on
// failure.
std::vector<uint8_t> MagickRgba(const std::string& path, std::string* err = nullptr);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
