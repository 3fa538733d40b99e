// Setting a simulated card up for a channel through its registers, and
// reading what its input carries, written apart from the simulator's own
// code: the frame-number code of a picture, RP 188 words as text, the test
// tone's samples.
#pragma once

#include "tests/driver/support/rawcard.h"

#include <cstdint>
#include <string>
#include <vector>

// Register 0 and the quad flag of a card video format, written out here.
struct TestFormat {
    uint32_t number;
    uint32_t standard, geometry, rate;
    bool bit15;
    bool quad;
};
TestFormat TestFormatOf(uint32_t format);

// Sets the card's format (register 0, register 267 bit 3), a frame-buffer
// channel's direction and format (register 1 or 5), and its audio
// (register 24 or 240: off for 0 channels, else enabled with 8 or 16).
void SetUpChannel(const RawCard& raw, uint32_t format, uint32_t fbChannel, uint32_t frameBuffer, bool capture,
                  uint32_t audioChannels = 0);

// Bytes of a stored line and the picture's size for the simple layouts.
uint32_t TestPitch(uint32_t frameBuffer, uint32_t width);

// The frame-number code on picture line 8 (below vanc lines): block k shows
// bit 31 - k, read at pixel 16k + 8. -1 when a block is neither clearly
// white nor clearly black.
int64_t ReadFrameCode(const uint8_t* frame, uint32_t frameBuffer, uint32_t width, uint32_t pitch,
                      uint32_t vancLines = 0);

// The luma (10-bit scale) or green (8-bit scale for RGB) of a pixel.
uint32_t LumaAt(const uint8_t* line, uint32_t frameBuffer, uint32_t x);

// "hh:mm:ss;ff" (";" with the drop-frame bit, else ":") of RP 188 words;
// at 50 and 60 frames the frame digits count pairs, the field bit adds one.
std::string Rp188Text(const uint32_t words[3], bool highRate, bool fieldInWord2);

// Sample i of channel c of the input's tone: (c + 1) kHz at -20 dBFS.
double ExpectedTone(uint32_t channel, uint64_t index);
