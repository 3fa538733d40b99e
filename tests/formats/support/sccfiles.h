// SCC caption files made and read through the caption node, frame by frame
// as the clip moves them.
#pragma once

#include "system/qovtime.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A frame and its caption value (StreamsDataAncillary::Captions).
using SccFrames = std::vector<std::pair<int64_t, uint32_t>>;

// The caption value of an SCC word as the hex spells it ("9420" is 0x9420):
// first byte low, field 2's filler above.
uint32_t CaptionOf(uint16_t word);

// Writes the frames' values through a caption node at rate; the node's
// Close answer (or the first failed Write's).
int WriteSccFile(const std::string& path, const QOVTimeBase& rate, const SccFrames& frames);

// Opens path with a caption node at rate and reads frames [0, count); the
// Open answer in *result.
std::vector<uint32_t> ReadSccFile(const std::string& path, const QOVTimeBase& rate, int64_t count, int* result);

// The frames of a value list that carry captions.
SccFrames CaptionedFrames(const std::vector<uint32_t>& values);

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
