// The binary layouts and numbers of the Video for Windows codec manager, as
// its callers and codecs share them: the 40-byte bitmap header, the 568-byte
// codec information with UTF-16 texts, the messages and the answers.
//
// Codes on this side of the boundary are stored as their bytes read: the
// first character in the lowest byte ("vidc" is 0x63646976), the reverse of
// the system's own order (VfwCode converts).
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct VfwBitmapHeader {
    uint32_t size;  // 40
    int32_t width;
    int32_t height;  // positive: rows bottom-up
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // 0 (kVfwBitmapRgb) or a code
    uint32_t imageSize;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};

struct VfwCodecInfo {
    uint32_t size;  // 568
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint32_t version;
    uint32_t versionIcm;
    char16_t name[16];
    char16_t description[128];
    char16_t driver[128];
};
#pragma pack(pop)
static_assert(sizeof(VfwBitmapHeader) == 40, "the bitmap header is 40 bytes");
static_assert(sizeof(VfwCodecInfo) == 568, "the codec information is 568 bytes");

// A system code (first character highest) as the codec manager stores it,
// and back: the four bytes reversed.
constexpr uint32_t VfwCode(uint32_t code) {
    return (code >> 24) | (code >> 8 & 0xFF00) | (code << 8 & 0xFF0000) | (code << 24);
}
constexpr uint32_t VfwCodeOf(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kVfwBitmapRgb = 0;
constexpr uint32_t kVfwTypeVideo = VfwCodeOf("vidc");
constexpr uint32_t kVfwTypeVideoUpper = VfwCodeOf("VIDC");

enum VfwOpenMode : uint32_t {
    kVfwModeCompress = 1,
    kVfwModeDecompress = 2,
    kVfwModeQuery = 4,
};

enum VfwMessage : uint32_t {
    kVfwCompressGetSize = 0x4005,
    kVfwCompressQuery = 0x4006,
    kVfwCompressBegin = 0x4007,
    kVfwCompressEnd = 0x4009,
    kVfwDecompressQuery = 0x400B,
    kVfwDecompressBegin = 0x400C,
    kVfwDecompressEnd = 0x400E,
    kVfwConfigure = 0x500A,
    kVfwAbout = 0x500B,
};

// Answers of the messages and of ICCompress and ICDecompress.
constexpr int32_t kVfwOk = 0;
constexpr int32_t kVfwUnsupported = -1;
constexpr int32_t kVfwBadFormat = -2;
constexpr int32_t kVfwMemory = -3;
constexpr int32_t kVfwInternal = -4;
constexpr int32_t kVfwBadParam = -6;

// The first parameter of kVfwConfigure and kVfwAbout that asks whether the
// codec has the dialog, instead of showing it.
constexpr intptr_t kVfwQueryDialog = -1;
// The flag ICCompress sets in its flags word for a key frame.
constexpr uint32_t kVfwKeyFrame = 0x10;
