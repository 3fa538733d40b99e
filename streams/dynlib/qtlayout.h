// The binary layouts and numbers that QuickTime's image compression shares
// with its callers: component descriptions, codec information, rectangles,
// the 86-byte image description, the requests a component answers, the
// dispatcher's selectors and the result codes. Codes are held as the system
// holds them (first character in the highest byte); the image description
// is in host byte order, its extensions after it as big-endian atoms.
//
// The handles are opaque: the layer owns what they point at.
#pragma once

#include <cstdint>

struct QtHandleRecord;
struct QtComponentRecord;
struct QtInstanceRecord;
struct QtSequenceRecord;
struct QtOffscreenRecord;
using QtHandle = QtHandleRecord*;
using QtComponent = QtComponentRecord*;
using QtInstance = QtInstanceRecord*;
using QtSequence = QtSequenceRecord*;
using QtOffscreen = QtOffscreenRecord*;
// An offscreen world's pixel map: what compression reads and
// decompression writes.
using QtPixMap = QtOffscreenRecord*;

#pragma pack(push, 2)
// Zero fields of a description used for a search match anything.
struct QtComponentDescription {
    uint32_t type;
    uint32_t subType;
    uint32_t manufacturer;
    uint32_t flags;
    uint32_t flagsMask;
};

struct QtRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct QtCodecInfo {
    uint8_t name[32];  // a length byte and up to 31 characters
    int16_t minimumHeight;
    int16_t minimumWidth;
    uint32_t compressFlags;
    uint32_t formatFlags;
};

struct QtImageDescription {
    int32_t size;
    uint32_t codecType;
    int32_t reserved1;
    int16_t reserved2;
    int16_t dataReferenceIndex;
    int16_t version;
    int16_t revision;
    uint32_t vendor;
    uint32_t temporalQuality;
    uint32_t spatialQuality;
    int16_t width;
    int16_t height;
    int32_t horizontalResolution;  // 16.16 dots per inch
    int32_t verticalResolution;
    int32_t dataSize;
    int16_t frameCount;
    uint8_t name[32];
    int16_t depth;
    int16_t colorTableId;
};
#pragma pack(pop)
static_assert(sizeof(QtComponentDescription) == 20, "a component description is 20 bytes");
static_assert(sizeof(QtRect) == 8, "a rectangle is four 16-bit values");
static_assert(sizeof(QtImageDescription) == 86, "the image description is 86 bytes");

constexpr uint32_t QtCodeOf(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kQtDecompressorType = QtCodeOf("imdc");
constexpr uint32_t kQtCompressorType = QtCodeOf("imco");
constexpr uint32_t kQtPixelFormatsResource = QtCodeOf("cpix");
constexpr int16_t kQtPixelFormatsResourceId = 1;
// 32-bit ARGB: the pixel format of a component that lists none.
constexpr uint32_t kQtDefaultPixelFormat = 32;
constexpr int32_t kQtDescriptionResolution = 72 << 16;

// Requests a component instance answers (and that the can-do query asks
// about).
enum QtRequest : int16_t {
    // first: the settings handle, second: the dialog's placement (QtRect*).
    kQtRequestSettingsDialog = 11,
    // first: a handle that receives the settings.
    kQtRequestGetSettings = 12,
};

// Selectors of the dispatcher that the start-up objects call.
enum QtSelector : uint32_t {
    kQtSelectorOpenSession = 0x20001,
    kQtSelectorCloseSession = 0x20002,
    kQtSelectorGetState = 0x30001,
    kQtSelectorSetState = 0x3000F,
};

// The flag a compression sequence is begun with: every frame a key frame.
constexpr uint32_t kQtCompressKeyFramesOnly = 0x200;
constexpr uint32_t kQtMaxSpatialQuality = 1023;
constexpr uint32_t kQtNormalQuality = 512;

// Results.
constexpr int32_t kQtOk = 0;
constexpr int32_t kQtUserCanceled = -128;
constexpr int32_t kQtBadParam = -50;
constexpr int32_t kQtNoMemory = -108;
constexpr int32_t kQtNoComponent = -8961;
constexpr int32_t kQtCodecError = -8960;
constexpr int32_t kQtBadPixelFormat = -8962;
constexpr int32_t kQtUnsupportedSize = -8963;
constexpr int32_t kQtNotInitialized = -2093;
constexpr int32_t kQtBadSelector = -2010;

// The movie side: a movie read from or written to a file.
struct QtMovieRecord;
using QtMovie = QtMovieRecord*;

constexpr uint32_t kQtVideoMedia = QtCodeOf("vide");
constexpr uint32_t kQtSoundMedia = QtCodeOf("soun");
constexpr uint32_t kQtTimecodeMedia = QtCodeOf("tmcd");
constexpr uint32_t kQtLinearPcm = QtCodeOf("lpcm");
constexpr uint32_t kQtFieldsExtension = QtCodeOf("fiel");
constexpr uint32_t kQtPixelAspectExtension = QtCodeOf("pasp");

// What a track of a movie holds: its media type, the media's time scale,
// duration (in that scale) and sample count, and a picture's size.
struct QtTrackInfo {
    uint32_t mediaType;
    int32_t timeScale;
    int64_t duration;
    int64_t sampleCount;
    int32_t width;
    int32_t height;
};

// Flags of a linear PCM sound description.
constexpr uint32_t kQtPcmFloat = 1;
constexpr uint32_t kQtPcmBigEndian = 2;
constexpr uint32_t kQtPcmSignedInteger = 4;
constexpr uint32_t kQtPcmPacked = 8;

// A sound track's sample description, version 2, in host byte order: one
// sample frame carries every channel of the track.
struct QtSoundDescription {
    int32_t size;
    uint32_t format;  // kQtLinearPcm
    int32_t version;  // 2
    int32_t channels;
    double sampleRate;
    int32_t bitsPerChannel;
    uint32_t formatFlags;
    int32_t bytesPerFrame;
    int32_t framesPerPacket;
};

constexpr int32_t kQtMovieError = -2048;
constexpr int32_t kQtBadTrack = -2009;
constexpr int32_t kQtEndOfMedia = -2014;
