/*
 * Turns a device ID or preset name into a full card configuration, and turns bitfile details into
 * the two byte layouts a card reports them in. ForModel starts from plain-card values and overlays
 * the matching row of kModels; Preset picks an ID and board type and calls it. The flash image is
 * a run of keyed, length-prefixed fields followed by a sync word, while the request 17 record has
 * fixed offsets. The functions share no state beyond constant tables, so they can be called in any
 * order.
 */
#include "driver/sim/simconfig.h"

#include "driver/driverport.h"
#include "system/byteorder.h"

#include <cstring>

namespace {

enum ModelFlags : uint32_t {
    kFlash = 1,
    kVariableFrameSize = 2,
    kQuad = 4,
    kInput2SetsBit0 = 8,
};

using Rule = SimFrameCountRule;

struct Model {
    uint32_t deviceId;
    uint32_t audioChannels;
    uint32_t memoryUnits;
    uint32_t flags;
    Rule countRule;
};

// The models whose values differ from a plain card (6 channels, no frame
// memory figure, no flash bitfile, one slot a memory unit).
constexpr Model kModels[] = {
    {0x10196500, 16, 32, 0, Rule::kVanc},                                       // VESK Fulmar
    {0x10244800, 16, 32, kFlash, Rule::kVanc},                                  // Salix Ash
    {0x10266400, 8, 32, kFlash | kInput2SetsBit0, Rule::kVanc},                 // VESK Heron
    {0x10266401, 8, 32, kFlash | kInput2SetsBit0, Rule::kVanc},                 // VESK Heron Plus
    {0x10266402, 8, 32, kFlash | kInput2SetsBit0, Rule::kVanc},                 // VESK Heron Desk
    {0x10280300, 8, 16, kFlash, Rule::kVanc},                                   // VESK Tarn Swift
    {0x10293000, 16, 64, kFlash, Rule::kVanc},                                  // Salix Birch
    {0x10294700, 16, 56, kFlash | kVariableFrameSize, Rule::kLarge},            // VESK Ibis
    {0x10294900, 16, 32, kFlash, Rule::kVanc},                                  // Salix Cedar
    {0x10322950, 16, 64, kFlash | kQuad, Rule::kLarge},                         // VESK Ibis Array
    {0x10352300, 8, 16, kFlash, Rule::kVanc},                                   // VESK Jacana
    {0x10378800, 16, 24, kFlash | kVariableFrameSize, Rule::kVanc},             // Tarn Bolt
    {0x10402100, 16, 64, kFlash | kVariableFrameSize | kQuad, Rule::kLarge},    // Salix Dogwood
    {0x10416000, 8, 16, kFlash, Rule::kVanc},                                   // Wicket
    {0x10478300, 16, 111, kFlash | kVariableFrameSize | kQuad, Rule::kLarge},   // Tarn Crest
    {0x10478350, 16, 111, kFlash | kVariableFrameSize, Rule::kLarge},           // Tarn Crest Morph
    {0x10518400, 16, 111, kFlash | kVariableFrameSize | kQuad, Rule::kLarge},   // VESK Kestrel
    {0x10518450, 16, 111, kFlash | kVariableFrameSize, Rule::kLarge},           // VESK Kestrel Morph
};

// Models without a frame-memory figure would have no frame slots at all.
constexpr uint32_t kFallbackMemoryUnits = 16;

// Writes the key, a big-endian 16-bit length, the text and a zero byte. The length counts that
// zero: a 12-character part name is stored with length 13 and takes 16 bytes in all.
void PutField(std::vector<uint8_t>* v, char key, const std::string& text) {
    v->push_back(uint8_t(key));
    AppendBe16(v, uint16_t(text.size() + 1));
    v->insert(v->end(), text.begin(), text.end());
    v->push_back(0);
}

// Distance from the end of the data-length field to the sync word, by the
// family of the part: "5...", "6v..." and "7k..." pad 48 bytes, the other
// "6..." and "7..." 16, anything else 4.
size_t SyncGap(const std::string& part) {
    // Tested first because part[0] and part[1] below need a character to look at; a one-character
    // part gets a zero as its second and so misses the 'v' and 'k' families.
    if (part.empty()) return 4;
    const char second = part.size() > 1 ? part[1] : '\0';
    if (part[0] == '5' || (part[0] == '6' && second == 'v') || (part[0] == '7' && second == 'k')) {
        return 48;
    }
    if (part[0] == '6' || part[0] == '7') return 16;
    return 4;
}

constexpr size_t kFlashBytes = 256;

// Cuts text that is longer than the field and adds no terminator, so a text that fills its width
// has no zero after it. Shorter text relies on the record having been zeroed beforehand.
void PutText(uint8_t* record, size_t offset, size_t width, const std::string& text) {
    std::memcpy(record + offset, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace

std::vector<uint8_t> SimAncConfig::TestCaption() {
    static const char kText[] = "TEST CAPTION";
    // The terminating zero is left out, which makes the payload 12 bytes.
    return std::vector<uint8_t>(kText, kText + sizeof(kText) - 1);
}

// Members not assigned here keep the defaults of SimCardConfig, such as format 2 on the first
// input. An ID without a row in kModels is accepted and stays a plain card with 6 audio channels
// and 16 memory units.
SimCardConfig SimCardConfig::ForModel(uint32_t deviceId, uint32_t boardType) {
    SimCardConfig c;
    c.deviceId = deviceId;
    c.boardType = boardType;
    c.defaultAudioChannels = 6;
    c.memoryUnits = kFallbackMemoryUnits;
    c.flashBitfile = false;
    c.variableFrameSize = false;
    c.quad = false;
    c.input2SetsBit0 = false;
    c.frameCountRule = Rule::kPlain;
    for (const Model& m : kModels) {
        if (m.deviceId != deviceId) continue;
        c.defaultAudioChannels = m.audioChannels;
        // A row may give 0 for an unknown memory figure; the fallback keeps the card from ending
        // up without frame slots.
        c.memoryUnits = m.memoryUnits ? m.memoryUnits : kFallbackMemoryUnits;
        c.flashBitfile = (m.flags & kFlash) != 0;
        c.variableFrameSize = (m.flags & kVariableFrameSize) != 0;
        c.quad = (m.flags & kQuad) != 0;
        c.input2SetsBit0 = (m.flags & kInput2SetsBit0) != 0;
        c.frameCountRule = m.countRule;
    }
    return c;
}

// Replaces the whole configuration on success, so changes of the caller's own must come after this
// call. An unknown name leaves *config untouched. The IDs of "oem" and "brio" have no row in
// kModels and yield plain cards.
bool SimCardConfig::Preset(const std::string& name, SimCardConfig* config) {
    if (name == "heron") {
        *config = ForModel(0x10266400, 256);
    } else if (name == "crest") {
        *config = ForModel(0x10478300, 256);
        // Index 1 is input 2: this preset has a signal on both inputs, as input 1 already carries
        // format 2 by default.
        config->inputs[1].format = 2;
    } else if (name == "oem") {
        *config = ForModel(0x10133900, 8);
    } else if (name == "brio") {
        *config = ForModel(0x10174700, 256);
    } else {
        return false;
    }
    return true;
}

// Board types other than these four return false and leave *guid as it was.
bool SimBoardTypeGuid(uint32_t boardType, DriverGuid* guid) {
    switch (boardType) {
    case 2: *guid = {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}}; return true;
    case 4: *guid = {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}}; return true;
    case 8: *guid = {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}}; return true;
    case 256: *guid = {0x844B39E5, 0xC98E, 0x45A1, {0x84, 0xDE, 0x3B, 0xAF, 0x3F, 0x4F, 0x9F, 0x14}}; return true;
    default: return false;
    }
}

bool SimMakeFlashImage(const SimBitfileInfo& info, std::vector<uint8_t>* image) {
    // The preamble is 13 bytes long, which puts the key 'a' at offset 13 and the design-name
    // length at 14 and 15. SimMakeCorruptFlashImage depends on these offsets.
    std::vector<uint8_t> v = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
    PutField(&v, 'a', info.designName);
    PutField(&v, 'b', info.partName);
    PutField(&v, 'c', info.date);
    PutField(&v, 'd', info.time);
    v.push_back('e');
    AppendBe32(&v, info.dataLength);
    static const uint8_t kSync[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    // With the default SimBitfileInfo the header ends at 93: 13 bytes of preamble, fields of 33,
    // 16, 14 and 12, then 5 for 'e' and the data length. The part starts with "7k", so the sync
    // word goes to 93 + 48 = 141.
    const size_t sync = v.size() + SyncGap(info.partName);
    // Must come before the resize, which would otherwise cut off a long header and let the copy
    // below run past the end. *image is left alone on this path.
    if (sync + sizeof(kSync) > kFlashBytes) return false;
    // Fills both the gap before the sync word and the rest of the flash with 0xFF.
    v.resize(kFlashBytes, 0xFF);
    std::memcpy(v.data() + sync, kSync, sizeof(kSync));
    *image = std::move(v);
    return true;
}

// Builds a valid image, then overwrites the big-endian design-name length with 0x0200. That claims
// 512 bytes in a 256-byte flash, while the other bytes stay as they were.
bool SimMakeCorruptFlashImage(const SimBitfileInfo& info, std::vector<uint8_t>* image) {
    if (!SimMakeFlashImage(info, image)) return false;
    // The design-name length sits right after the preamble and its key.
    (*image)[14] = 0x02;
    (*image)[15] = 0x00;
    return true;
}

// Numbers are little-endian here, unlike in the flash image. The design number comes from the
// argument and not from info.designNumber, so a caller can report another design with the same
// texts. The name field holds 20 bytes: the default name is cut to "simcard_top;UserID=0".
std::vector<uint8_t> SimMakeBitfileRecord(const SimBitfileInfo& info, uint32_t designNumber) {
    std::vector<uint8_t> r(1028, 0);
    StoreLe32(r.data() + 8, 1028);
    StoreLe32(r.data() + 12, info.dataLength);
    PutText(r.data(), 16, 16, info.date);
    PutText(r.data(), 32, 16, info.time);
    PutText(r.data(), 48, 20, info.designName);
    StoreLe32(r.data() + 68, designNumber);
    PutText(r.data(), 72, 16, info.partName);
    return r;
}
