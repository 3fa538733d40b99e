// libFuzzer targets of the codec nodes' Decode, each through its real codec
// library: built once per node (CODEC_FUZZ_NODE 1 DNxHD, 2 CineForm, 3 DV,
// 4 Video for Windows, 5 QuickTime)
// by scripts/fuzz.sh, never part of the test run.
//
// The first byte picks the source's size and field order among the node's
// own rows (or one no row has); the DNxHD input then gives two bytes of
// side-data length, the side data (an image description) and the sample,
// and so does QuickTime (no side data: the node describes the frame
// itself); the others take the rest as the sample.
#include "convert/codecs/streamscodecavi.h"
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/codecs/streamscodeccineform.h"
#include "convert/codecs/streamscodecmainconcept.h"
#include "convert/codecs/streamscodecqt.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Image = StreamsDataVideoImage;

struct Shape {
    const char* code;
    int width, height, fieldOrder;
};

#if CODEC_FUZZ_NODE == 1
using Node = StreamsCodecAvidDnx;
const Shape kShapes[] = {{"AVdn", 1920, 1080, 2}, {"AVdn", 1920, 1080, 0}, {"AVdn", 1280, 720, 0},
                         {"AVdn", 1920, 1080, 1}};
constexpr bool kSideData = true;
#elif CODEC_FUZZ_NODE == 2
using Node = StreamsCodecCineform;
const Shape kShapes[] = {{"CFHD", 0, 0, 0}, {"CFHD", 1280, 720, 0}, {"CFHD", 1920, 1080, 2}, {"CFHD", 64, 32, 0}};
constexpr bool kSideData = false;
#elif CODEC_FUZZ_NODE == 4
using Node = StreamsCodecAvi;
const Shape kShapes[] = {{"MJPG", 720, 480, 0}, {"MJPG", 64, 32, 0}, {"dvsd", 720, 480, 1},
                         {"dvsd", 720, 576, 1}, {"dvsd", 1920, 1080, 2}};
constexpr bool kSideData = false;
#elif CODEC_FUZZ_NODE == 5
using Node = StreamsCodecQt;
const Shape kShapes[] = {{"apch", 1920, 1080, 2}, {"apch", 720, 480, 0}, {"ap4h", 1280, 720, 0},
                         {"AVDJ", 720, 480, 1},   {"AVdv", 720, 480, 1}, {"AVUI", 720, 486, 1},
                         {"AV1x", 64, 32, 0},     {"raw ", 64, 32, 0},   {"mjpb", 320, 240, 0}};
constexpr bool kSideData = true;
#else
using Node = StreamsCodecMainConcept;
const Shape kShapes[] = {{"dvc ", 720, 480, 1},   {"dvcp", 720, 576, 1}, {"dv5n", 720, 480, 1},
                         {"dvh5", 1440, 1080, 2}, {"dvh6", 1280, 1080, 2}, {"dvhp", 960, 720, 0},
                         {"dvhq", 960, 720, 0},   {"dvsd", 720, 486, 1}};
constexpr bool kSideData = false;
#endif

uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

Node* OpenNode() {
    StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
    Node* node = new Node;
    if (node->Open() != STREAMS_OK) __builtin_trap();
    return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Node* node = OpenNode();
    if (size < 1) return 0;
    const Shape& shape = kShapes[data[0] % (sizeof kShapes / sizeof kShapes[0])];
    data += 1;
    size -= 1;
    size_t sideSize = 0;
    if (kSideData) {
        if (size < 2) return 0;
        sideSize = size_t(data[0]) | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        if (sideSize > size) sideSize = size;
    }
    // Records as the engines keep theirs: one source and one target reused.
    static Image source, target;
    source.SetType64(Image::PixelFormat, Code(shape.code));
    source.SetType64(Image::Width, shape.width);
    source.SetType64(Image::Height, shape.height);
    source.SetType64(Image::FieldOrder, shape.fieldOrder);
    source.SetType64(Image::SideDataSize, int64_t(sideSize));
    if (sideSize) std::memcpy(reinterpret_cast<void*>(source.GetTypePointer(Image::SideData)), data, sideSize);
    const size_t sampleSize = size - sideSize;
    source.SetType64(Image::Size, int64_t(sampleSize));
    if (sampleSize) std::memcpy(source.GetPicture(), data + sideSize, sampleSize);
    target.SetType64(Image::PixelFormat, Code("2vuy"));
    node->Do(&source, &target);
    return 0;
}
