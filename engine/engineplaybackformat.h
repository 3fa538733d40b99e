// How the playback engine chooses formats: the card's pixel format for a
// clip, and what a compressed clip is decoded into.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The card's pixel-format number for a clip's four-character code: 8-bit
// YCbCr "2vuy" (2), 10-bit YCbCr "v210" (1), 8-bit RGB "BGRA" (3), deeper
// RGB "R10k" (8). A code that is no pixel format of the format table (a
// compressed one) keeps the card's current format.
int PlaybackPixelFormatForClip(uint32_t clipFourcc, int currentPixelFormat);

// The format a decoder is asked for. The codecs of the fixed table go by
// it ("ap4h" to "BGRA" or "R10k", the 4:2:2 family to "2vuy" or "v210" by
// the card's format); any other codec to the decode output of the codec
// pack's entries for it that lies closest to the card's format (the same
// format; else the same colour model and depth; else that model with the
// least depth above it, then below it; else the first). 0 when no entry
// decodes the codec. decoders: (source, target) of the pack's decode
// entries, in the pack's order.
uint32_t PlaybackDecodeTarget(uint32_t codec, uint32_t cardFourcc,
                              const std::vector<std::pair<uint32_t, uint32_t>>& decoders);
