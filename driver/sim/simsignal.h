// The parts of the simulated input signal that count: RP 188 timecode words
// of a frame count, the 48 kHz audio cadence of a frame rate, and the test
// tones.
#pragma once

#include <cstdint>

// The timecode rate codes of the card's RP 188 words: 1 24, 2 25, 3 30,
// 4 30 drop frame, 5 50, 6 60, 7 60 drop frame; 0 counts at 30 without a
// rate value (the rates no timecode standard has).
uint32_t SimTimecodeRate(uint64_t frameRateNum, uint64_t frameRateDen, bool dropFrame);

// The three RP 188 words of a frame count at a timecode rate code: word 0
// is 0, word 1 the frames and seconds, word 2 the minutes and hours. At 50
// and 60 frames the frame digits count pairs and the field bit tells the
// second frame of a pair.
void SimRp188Words(uint32_t frameCount, uint32_t rateCode, uint32_t words[3]);

// Bit 17 of word 0: timecode was received with the frame.
constexpr uint32_t kSimRp188Received = 1u << 17;

// Audio sample frames at 48 kHz before frame n of a frame rate:
// floor(n x 48000 / rate). Frame n carries the difference to frame n + 1
// (1601 or 1602 at 29.97).
uint64_t SimAudioSamplesBefore(uint64_t frame, uint64_t frameRateNum, uint64_t frameRateDen);

constexpr uint32_t kSimAudioRate = 48000;
constexpr uint32_t kSimMaxAudioChannels = 16;

// Sample i of audio channel c (0 to 15) of the input: a sine of (c + 1) kHz
// at -20 dBFS, 24 bits left-justified in 32; with the counter on, the low
// byte holds i mod 256 so that a reader can find a lost or repeated
// sample. Phase-continuous: it depends on i alone.
int32_t SimToneSample(uint32_t channel, uint64_t index, bool counter);
// Interleaved samples first to first + count - 1 of channels 0 to
// channels - 1, little-endian, to out (count x channels x 4 bytes).
void SimToneSamples(uint32_t channels, uint64_t first, uint64_t count, bool counter, uint8_t* out);
