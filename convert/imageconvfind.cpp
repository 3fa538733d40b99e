/*
 * Decides how one pixel format is turned into another and runs that choice. Constant lists, one
 * per source format, name a row function for each target that can be reached directly;
 * FindImageConverter tries a plain copy, then these lists, then a component swizzle between 8-bit
 * RGB layouts. Its answer is a small value holding the kind and either the function or the swizzle
 * map, which Run carries out. An answer of no kind means there is no single step, and the caller
 * may then look for two.
 */
#include "convert/imageconvfind.h"

namespace {

// The array type admits exactly four characters and the terminator, so a code of another length
// does not compile. Case counts: "R10g" and "r10g" are different formats.
constexpr uint32_t F(const char (&text)[5]) {
    return StreamsFourccCode(text);
}

// Swapping the bytes of each pair turns U Y V Y into Y U Y V and back again, so ConvSwapYcc422
// serves both this list and the next.
const convEntry k2vuy[] = {{F("BGRA"), Conv2vuyToBgra},
                           {F("YUY2"), ConvSwapYcc422},
                           {F("YV12"), Conv2vuyToYv12},
                           {F("yuv2"), Conv2vuyToYuv2},
                           {F("v210"), Conv2vuyToV210}};
const convEntry kYuy2[] = {{F("BGRA"), ConvYuy2ToBgra},
                           {F("2vuy"), ConvSwapYcc422},
                           {F("yuv2"), ConvYuy2ToYuv2},
                           {F("YV12"), ConvYuy2ToYv12},
                           {F("v210"), ConvYuy2ToV210}};
// "R10g" and "R10k" are handled as one layout, so going between them is a row copy; only the
// lower-case codes need their bytes swapped. The next three lists follow the same pattern.
const convEntry kR10gBe[] = {{F("R10k"), CopyImageRows},
                             {F("BGRA"), ConvRgb10BeToBgra},
                             {F("r10k"), ConvRgb10SwapEndian},
                             {F("r10g"), ConvRgb10SwapEndian}};
const convEntry kR10gLe[] = {{F("r10k"), CopyImageRows},
                             {F("BGRA"), ConvRgb10LeToBgra},
                             {F("R10k"), ConvRgb10SwapEndian},
                             {F("R10g"), ConvRgb10SwapEndian}};
const convEntry kR10kBe[] = {{F("R10g"), CopyImageRows},
                             {F("BGRA"), ConvRgb10BeToBgra},
                             {F("r10k"), ConvRgb10SwapEndian},
                             {F("r10g"), ConvRgb10SwapEndian}};
const convEntry kR10kLe[] = {{F("r10g"), CopyImageRows},
                             {F("BGRA"), ConvRgb10LeToBgra},
                             {F("R10k"), ConvRgb10SwapEndian},
                             {F("R10g"), ConvRgb10SwapEndian}};
const convEntry kV210[] = {{F("BGRA"), ConvV210ToBgra}, {F("YUY2"), ConvV210ToYuy2}, {F("2vuy"), ConvV210To2vuy}};
const convEntry kYv12[] = {{F("BGRA"), ConvYv12ToBgra}, {F("2vuy"), ConvYv12To2vuy}};
const convEntry kYuv2[] = {{F("BGRA"), ConvYuv2ToBgra}, {F("2vuy"), ConvYuv2To2vuy}, {F("YUY2"), ConvYuv2ToYuy2}};
const convEntry kB48r[] = {{F("BGRA"), ConvB48rToBgra}};
// This and the next three sources reach "r10k" directly, without first being cut to the 8 bits of
// "BGRA".
const convEntry kBgrf[] = {{F("r10k"), ConvBgrfToRgb10Le}, {F("BGRA"), ConvBgrfToBgra}};
const convEntry kFrgb[] = {{F("r10k"), ConvFrgbToRgb10Le}, {F("BGRA"), ConvFrgbToBgra}};
const convEntry kA64b[] = {{F("r10k"), ConvA64bToRgb10Le}, {F("BGRA"), ConvA64bToBgra}};
const convEntry kB64a[] = {{F("r10k"), ConvB64aToRgb10Le}, {F("BGRA"), ConvB64aToBgra}};
// Each other source list has a "BGRA" entry and this list leads back to each of those sources, so
// "BGRA" can join pairs that have no entry: "R10g" to "2vuy" goes this way. Dropping an entry here
// can break such pairs as well. "TEXT" is a target only and has no list of its own.
const convEntry kBgra[] = {
    {F("2vuy"), ConvBgraTo2vuy},    {F("YUY2"), ConvBgraToYuy2},    {F("YV12"), ConvBgraToYv12},
    {F("TEXT"), ConvBgraToText},    {F("R10g"), ConvBgraToRgb10Be}, {F("r10g"), ConvBgraToRgb10Le},
    {F("R10k"), ConvBgraToRgb10Be}, {F("r10k"), ConvBgraToRgb10Le}, {F("yuv2"), ConvBgraToYuv2},
    {F("v210"), ConvBgraToV210},    {F("b48r"), ConvBgraToB48r},    {F("BGRF"), ConvBgraToBgrf},
    {F("FRGB"), ConvBgraToFrgb},    {F("B64A"), ConvBgraToB64a},    {F("A64B"), ConvBgraToA64b}};

struct ConvList {
    uint32_t source;
    const convEntry* entries;
    int count;
};

// The count is taken from the array's type, so a list can grow without a number to keep in step.
template <size_t N>
constexpr ConvList List(uint32_t source, const convEntry (&entries)[N]) {
    return {source, entries, int(N)};
}

// A list is found only through its row here; a new source format needs both.
const ConvList kTable[] = {List(F("2vuy"), k2vuy),   List(F("YUY2"), kYuy2),   List(F("R10g"), kR10gBe),
                           List(F("r10g"), kR10gLe), List(F("R10k"), kR10kBe), List(F("r10k"), kR10kLe),
                           List(F("v210"), kV210),   List(F("YV12"), kYv12),   List(F("yuv2"), kYuv2),
                           List(F("b48r"), kB48r),   List(F("BGRF"), kBgrf),   List(F("FRGB"), kFrgb),
                           List(F("A64B"), kA64b),   List(F("B64A"), kB64a),   List(F("BGRA"), kBgra)};

bool IsRgb8(const StreamsFourcc& f) {
    return f.GetColorModel() == kColorModelRgb && f.GetBitsPerComponent() == 8;
}

}  // namespace

// An unknown source gives null together with a count of 0, so a loop over the count never touches
// the null list. count itself may be null.
const convEntry* ImageConvList(uint32_t sourceBase, int* count) {
    for (const ConvList& list : kTable) {
        if (list.source == sourceBase) {
            if (count) *count = list.count;
            return list.entries;
        }
    }
    if (count) *count = 0;
    return nullptr;
}

ImageConverter FindImageConverter(const StreamsFourcc& source, const StreamsFourcc& target) {
    ImageConverter c;
    const uint32_t from = source.GetBaseFourcc(), to = target.GetBaseFourcc();
    if (!source.IsVideo() || !target.IsVideo()) return c;
    if (from == to) {
        c.kind = ImageConverter::kRows;
        // "YV12" has separate planes and ignores row bytes, so a copy row by row would not fit it.
        c.rows = from == F("YV12") ? CopyYv12Planes : CopyImageRows;
        return c;
    }
    int count = 0;
    const convEntry* list = ImageConvList(from, &count);
    for (int i = 0; i < count; ++i) {
        if (list[i].target == to) {
            c.kind = ImageConverter::kRows;
            c.rows = list[i].converter;
            return c;
        }
    }
    if (IsRgb8(source) && IsRgb8(target)) {
        const bool in32 = source.GetBitsPerPixel() == 32, out32 = target.GetBitsPerPixel() == 32;
        c.kind = ImageConverter::kSwizzle;
        // Only 32 bits per pixel counts as four bytes; any other 8-bit RGB format is taken as
        // three. A 32-bit source and a 24-bit target give kSwizzle4To3.
        c.swizzle = in32 && out32 ? kSwizzle4To4 : in32 ? kSwizzle4To3 : out32 ? kSwizzle3To4 : kSwizzle3To3;
        int in[4], out[4];
        source.GetComponentIndices(&in[0], &in[1], &in[2], &in[3]);
        target.GetComponentIndices(&out[0], &out[1], &out[2], &out[3]);
        for (int k = 0; k < 4; ++k) {
            // The map is indexed by target position and holds the source position to take from:
            // source indices 2, 1, 0, 3 and target indices 1, 2, 3, 0 give the map 3, 2, 1, 0. A
            // component whose target index lies outside 0..3 has no place in the target and is
            // left out.
            if (out[k] >= 0 && out[k] < 4) c.map[out[k]] = in[k];
        }
    }
    return c;
}

// A converter of no kind writes nothing and reports nothing, so callers must test it first, as
// ConvertBuffers does.
void ImageConverter::Run(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                         int64_t sourceRowBytes, int width, int height) const {
    if (kind == kRows) {
        rows(ipp, target, targetRowBytes, source, sourceRowBytes, width, height);
    } else if (kind == kSwizzle) {
        ImageSwizzle(ipp, target, targetRowBytes, source, sourceRowBytes, width, height, 255, map, swizzle);
    }
}
