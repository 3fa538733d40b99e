/*
 * Chooses formats for playback without keeping any state between calls. One entry point turns a
 * clip's colour model and bit depth into the card's pixel-format number. The other picks what a
 * decoder should output: it first requires a decoder entry for the codec, then asks the fixed
 * table, and ranks the entries by distance to the card's format only when the table answers 0.
 */
#include "engine/engineplaybackformat.h"

#include "streams/values/fourcc.h"

#include <cstdlib>

namespace {

constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t kR10k = StreamsFourccCode("R10k");

// A 4:2:2 family whose decoders the table routes by the card's format.
bool IsYccFamily(uint32_t codec) {
    return codec == StreamsFourccCode("apch") || codec == StreamsFourccCode("apcn") ||
           codec == StreamsFourccCode("apco") || codec == StreamsFourccCode("apcs");
}

// The table: 0 for a codec or a card format it does not name.
uint32_t TableTarget(uint32_t codec, uint32_t card) {
    // Compared by base code, so card formats that share a base get the same answer.
    const uint32_t base = StreamsFourcc(card).GetBaseFourcc();
    const bool tenBit = base == kV210 || base == kR10k;
    const bool known = base == k2vuy || base == kV210 || base == kBgra || base == kR10k;
    if (!known) return 0;
    if (codec == StreamsFourccCode("ap4h")) return tenBit ? kR10k : kBgra;
    if (IsYccFamily(codec)) return tenBit ? kV210 : k2vuy;
    return 0;
}

// Lower is closer; ties go to the earlier entry.
int Distance(uint32_t target, uint32_t card) {
    const StreamsFourcc t(target);
    const StreamsFourcc c(card);
    // Far above the usual scores but still a valid one: such a target is returned when the codec
    // has nothing closer.
    if (!t.IsVideo()) return 1 << 20;
    if (t.GetBaseFourcc() == c.GetBaseFourcc()) return 0;
    // Signed, target minus card. Against a 10-bit card of the same model, 12 bits scores 102 and 8
    // bits 202, so the deeper target wins.
    const int depth = t.GetBitsPerComponent() - c.GetBitsPerComponent();
    if (t.GetColorModel() == c.GetColorModel()) {
        if (depth == 0) return 1;
        // Depth above the card's loses nothing; below it loses precision.
        return depth > 0 ? 100 + depth : 200 - depth;
    }
    return 1000 + std::abs(depth);
}

}  // namespace

int PlaybackPixelFormatForClip(uint32_t clipFourcc, int currentPixelFormat) {
    const StreamsFourcc f(clipFourcc);
    if (!f.IsVideo()) return currentPixelFormat;
    const bool deep = f.GetBitsPerComponent() > 8;
    switch (f.GetColorModel()) {
    case kColorModelYcc: return deep ? 1 : 2;
    case kColorModelRgb: return deep ? 8 : 3;
    default: return currentPixelFormat;
    }
}

uint32_t PlaybackDecodeTarget(uint32_t codec, uint32_t cardFourcc,
                              const std::vector<std::pair<uint32_t, uint32_t>>& decoders) {
    bool decodable = false;
    for (const auto& d : decoders) decodable = decodable || d.first == codec;
    if (!decodable) return 0;
    if (const uint32_t fixed = TableTarget(codec, cardFourcc)) return fixed;
    uint32_t best = 0;
    int bestDistance = 0;
    for (const auto& d : decoders) {
        if (d.first != codec) continue;
        const int distance = Distance(d.second, cardFourcc);
        // While best is 0 an entry is taken whatever its distance; after that the strict
        // comparison keeps the earlier of two equals.
        if (best == 0 || distance < bestDistance) {
            best = d.second;
            bestDistance = distance;
        }
    }
    return best;
}
