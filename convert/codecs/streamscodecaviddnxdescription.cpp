// The DNxHD image description: written for the movie writer, read back
// from the side data of frames a movie reader delivers.
#include "convert/codecs/streamscodecaviddnx.h"

#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"

#include <cstring>

namespace {

constexpr uint32_t kVendorAvid = StreamsFourccCode("AVID");
constexpr uint32_t kCodecAVdn = StreamsFourccCode("AVdn");
constexpr char kCompressorName[] = "DNxHD  709 Codec";
constexpr uint32_t kSpatialQuality = 921;
constexpr int16_t kDepth = 24;

constexpr int kAtomClrSize = 24;
constexpr int kAtomPrgSize = 24;
constexpr int kAtomResSize = 114;
// The first byte after the image description's fixed header.
constexpr int64_t kAtomsStart = 86;
constexpr int64_t kShortestDescription = 85;

// The colour value of "ACLR": 1 studio range (what other programs read as
// legal range), 2 full range.
constexpr uint32_t kColourStudio = 1;
constexpr uint32_t kColourFull = 2;
// "APRG": 1 progressive, 2 interlaced.
constexpr uint32_t kProgressive = 1;
constexpr uint32_t kInterlaced = 2;

// The resolution code of "ARES".
uint32_t ResolutionCode(int32_t height, bool interlaced) {
    if (height == 1080) return interlaced ? 4 : 5;
    if (height == 720) return 6;
    return 0;
}

// An atom of the Avid layout: size, type, type again, version "0001".
uint8_t* AvidAtomHeader(uint8_t* at, uint32_t size, uint32_t type) {
    StoreBe32(at, size);
    StoreBe32(at + 4, type);
    StoreBe32(at + 8, type);
    StoreBe32(at + 12, StreamsFourccCode("0001"));
    return at + 16;
}

// The 32-bit word at offset of an atom of size bytes starting at atom;
// false when it does not lie inside the atom.
bool AtomWord(const uint8_t* atom, uint32_t size, uint32_t offset, uint32_t* value) {
    if (uint64_t(offset) + 4 > size) return false;
    *value = LoadBe32(atom + offset);
    return true;
}

}  // namespace

int StreamsCodecAvidDnx::BuildDnxDescription(uint8_t* buffer, int32_t size, int row) {
    if (!buffer) return kDescriptionSize;
    if (size < kDescriptionSize || row < 0 || row >= kRowCount) return 0;
    const Row& r = kRows[row];
    const bool interlaced = r.fieldOrder != kScanProgressive;
    const int fields = interlaced ? 2 : 1;

    std::memset(buffer, 0, kDescriptionSize);
    const int header = BuildImageDescription(buffer, size, kVendorAvid, kCompressorName, kCodecAVdn, r.width,
                                             r.height, 1, 1, r.fieldOrder, 0, kSpatialQuality, kDepth, false);
    if (header != kImageDescriptionSize) return 0;
    uint8_t* at = buffer + header;

    uint8_t* body = AvidAtomHeader(at, kAtomClrSize, StreamsFourccCode("ACLR"));
    StoreBe32(body, kColourStudio);
    at += kAtomClrSize;

    body = AvidAtomHeader(at, kAtomPrgSize, StreamsFourccCode("APRG"));
    StoreBe32(body, interlaced ? kInterlaced : kProgressive);
    at += kAtomPrgSize;

    body = AvidAtomHeader(at, kAtomResSize, StreamsFourccCode("ARES"));
    StoreBe32(body, uint32_t(r.compressionId));
    StoreBe32(body + 4, uint32_t(r.width));
    StoreBe32(body + 8, uint32_t(r.height / fields));
    StoreBe32(body + 12, uint32_t(fields));
    StoreBe32(body + 20, ResolutionCode(r.height, interlaced));
    // The rest of the atom and the terminator after it are already zero.
    return kDescriptionSize;
}

void StreamsCodecAvidDnx::ParseDnxDescription(const uint8_t* bytes, int64_t length, Description* found) {
    if (!bytes || !found || length <= kShortestDescription) return;
    uint16_t width = 0, height = 0;
    std::memcpy(&width, bytes + 32, sizeof width);
    std::memcpy(&height, bytes + 34, sizeof height);
    found->width = width;
    found->height = height;

    int64_t at = kAtomsStart;
    while (length - at >= 8) {
        const uint8_t* atom = bytes + at;
        const uint32_t size = LoadBe32(atom);
        const uint32_t type = LoadBe32(atom + 4);
        if (size == 0 || int64_t(size) > length - at) break;
        at += size;
        // Too short to be an atom: stepped over, nothing in it read.
        if (size < 8) continue;
        uint32_t value = 0;
        if (type == StreamsFourccCode("ACLR")) {
            if (AtomWord(atom, size, 16, &value)) {
                if (value == kColourStudio) found->studioRange = true;
                if (value == kColourFull) found->studioRange = false;
            }
        } else if (type == StreamsFourccCode("APRG")) {
            if (AtomWord(atom, size, 16, &value)) {
                if (value == kProgressive) found->fieldOrder = kScanProgressive;
                if (value == kInterlaced) found->fieldOrder = kScanUpperFieldFirst;
            }
        } else if (type == StreamsFourccCode("ARES")) {
            uint32_t id = 0, w = 0, h = 0, fields = 0;
            if (AtomWord(atom, size, 16, &id)) found->compressionId = int32_t(id);
            if (AtomWord(atom, size, 20, &w)) found->width = int32_t(w);
            if (AtomWord(atom, size, 24, &h) && AtomWord(atom, size, 28, &fields)) {
                found->height = int32_t(uint64_t(h) * fields);
            }
        } else if (type == StreamsFourccCode("fiel")) {
            if (size >= 10) {
                const uint8_t count = atom[8];
                const uint8_t ordering = atom[9];
                if (count == 1) found->fieldOrder = kScanProgressive;
                if (count == 2) {
                    found->fieldOrder =
                        ordering == 1 || ordering == 9 ? kScanUpperFieldFirst : kScanLowerFieldFirst;
                }
            }
        }
    }
}
