// 8-bit 4:2:2, "yuv2" and "v210" converters, and their two-step members
// that pass through a "2vuy" row.
#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "convert/imageconvrows.h"
#include "convert/imageconvtables.h"
#include "convert/ippcalls.h"
#include "streams/values/fourcc.h"

namespace {

// Two pixels share four bytes and an odd width is rounded up to a whole pair: width 5 gives 3
// pairs, 12 bytes. This is the packed length without any row padding.
int64_t Ycc422RowBytes(int width) {
    return int64_t(width + 1) / 2 * 4;
}

// The length the format gives a row of this width, whatever distance the caller keeps between
// rows; the "v210" writers take the smaller of the two.
int64_t V210RowBytes(int width) {
    return StreamsFourcc(StreamsFourccCode("v210")).GetRowBytes(width);
}

// The library's 4:2:2 to "BGRA" routine, for pictures within its BT.601.
bool LibraryYccToBgra(DynlibIpp* ipp, int index, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                      int64_t sourceRowBytes, int width, int height) {
    // The matrix choice depends on the picture's height alone, so taller pictures never reach the
    // library.
    if (YccUses709(height)) return false;
    auto fn = ipp::Function<ipp::Ycc422ToBgraFn>(ipp, index);
    // A missing routine and one that reports an error both give false, and the caller then
    // converts the whole picture itself. 255 is the constant alpha the routine writes.
    return fn && fn(source, int(sourceRowBytes), target, int(targetRowBytes), {width, height}, 255) == ipp::kNoError;
}

void YccToBgra(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes, int width,
               int height, Ycc422Order order) {
    // Chosen once from the height of the whole picture, then shared read-only by all rows.
    const YccDecodeMatrix& m = YccDecodeFor(height);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { KernelYcc422ToBgra(t, s, width, m, order); });
}

void BgraToYcc(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
               int width, int height, Ycc422Order order) {
    // Only the Cb Y Cr Y order has a library routine here. The other order, taller pictures and a
    // failed call all go on to the kernel, which writes every row afresh.
    if (order == kOrderCbYCrY && !YccUses709(height)) {
        auto fn = ipp::Function<ipp::BgraToYcc422Fn>(ipp, DynlibIpp::kBGRToCbYCr422_8u_AC4C2R);
        if (fn && fn(source, int(sourceRowBytes), target, int(targetRowBytes), {width, height}) == ipp::kNoError) {
            return;
        }
    }
    const YccEncodeMatrix& m = YccEncodeFor(height);
    const YccPacking packing = order == kOrderCbYCrY ? kPacking2vuy : kPackingYuy2;
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { KernelRgbToYcc(t, s, width, m, kRgbBgra8, packing); });
}

// Both bytes are read before either is written, so target and source may be the same row, which
// ConvV210ToYuy2 relies on. An odd last byte would be left alone.
void SwapUnits(uint8_t* target, const uint8_t* source, int64_t bytes) {
    for (int64_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t a = source[i], b = source[i + 1];
        target[i] = b;
        target[i + 1] = a;
    }
}

// One row between 4:2:2 orders, luma and chroma mapped through the range
// tables: expand (studio to "yuv2") or compress ("yuv2" to studio). "yuv2"
// pairs are Y0 Cb Y1 Cr.
void MapYuv2(uint8_t* target, const uint8_t* source, int width, Ycc422Order from, Ycc422Order to, bool expand) {
    const ImageConvTables& t = GetImageConvTables();
    // The direction is settled once for the row, so the loop below only looks values up and has no
    // branch.
    const uint8_t* luma = expand ? t.lumaExpand8 : t.lumaCompress8;
    const uint8_t* chroma = expand ? t.chromaExpandSigned8 : t.chromaCompressSigned8;
    // Byte offsets of Y0, Cb, Y1, Cr in a pair of each order.
    static const int kPlaces[2][4] = {{1, 0, 3, 2}, {0, 1, 2, 3}};
    // The order values index kPlaces directly, so kOrderCbYCrY must be 0 and kOrderYCbYCr must be
    // 1. From the first to the second, a pair stored as Cb, Y0, Cr, Y1 is read at 1, 0, 3, 2 and
    // written as Y0, Cb, Y1, Cr.
    const int* in = kPlaces[from];
    const int* out = kPlaces[to];
    // An odd width still reads and writes its last pair whole, so both rows must hold
    // Ycc422RowBytes(width) bytes.
    const int pairs = (width + 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        const uint8_t* s = source + 4 * p;
        uint8_t* d = target + 4 * p;
        // All four samples are fetched before the first store, so a change of order would also
        // work within one row.
        const uint8_t y0 = luma[s[in[0]]], cb = chroma[s[in[1]]], y1 = luma[s[in[2]]], cr = chroma[s[in[3]]];
        d[out[0]] = y0;
        d[out[1]] = cb;
        d[out[2]] = y1;
        d[out[3]] = cr;
    }
}

// Runs first (middle row, source row) then second (target row, middle row)
// for every row, with one middle row per thread.
template <class First, class Second>
void ThroughRow(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes, int height,
                int64_t middleBytes, First first, Second second) {
    ConvertRows(height, [&](int begin, int end) {
        // Made inside the lambda, so threads working on different ranges never share it, and it is
        // allocated once for a range instead of once for each row.
        std::vector<uint8_t> middle(size_t(middleBytes) + 32);
        for (int r = begin; r < end; ++r) {
            // The middle row is overwritten for each picture row, so first must fill everything
            // that second reads; otherwise samples of the row before would show through.
            first(middle.data(), source + r * sourceRowBytes);
            second(target + r * targetRowBytes, middle.data());
        }
    });
}

void V210Pack(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes, int width,
              int height, bool fromYuy2) {
    // Capped by the target row bytes, so that a target whose rows lie closer together than the
    // format's own length is not given a length reaching into the next row.
    const int64_t padded = std::min<int64_t>(V210RowBytes(width), targetRowBytes);
    if (!fromYuy2) {
        ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                         [&](uint8_t* t, const uint8_t* s) { KernelPack2vuyToV210(t, s, width, padded); });
        return;
    }
    // The packing kernel takes only "2vuy" rows, so a "YUY2" row has its bytes swapped into the
    // middle row first. The source itself stays unchanged.
    ThroughRow(
        target, targetRowBytes, source, sourceRowBytes, height, Ycc422RowBytes(width),
        [&](uint8_t* m, const uint8_t* s) { SwapUnits(m, s, Ycc422RowBytes(width)); },
        [&](uint8_t* t, const uint8_t* m) { KernelPack2vuyToV210(t, m, width, padded); });
}

}  // namespace

void Conv2vuyToBgra(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                    int64_t sourceRowBytes, int width, int height) {
    // The library index and the order given to YccToBgra below name the same byte order and must
    // be changed together; the same holds in ConvYuy2ToBgra.
    if (LibraryYccToBgra(ipp, DynlibIpp::kCbYCr422ToBGR_8u_C2C4R, target, targetRowBytes, source, sourceRowBytes, width,
                         height)) {
        return;
    }
    YccToBgra(target, targetRowBytes, source, sourceRowBytes, width, height, kOrderCbYCrY);
}

void ConvYuy2ToBgra(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                    int64_t sourceRowBytes, int width, int height) {
    if (LibraryYccToBgra(ipp, DynlibIpp::kYCbCr422ToBGR_8u_C2C4R, target, targetRowBytes, source, sourceRowBytes, width,
                         height)) {
        return;
    }
    YccToBgra(target, targetRowBytes, source, sourceRowBytes, width, height, kOrderYCbYCr);
}

void ConvBgraTo2vuy(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                    int64_t sourceRowBytes, int width, int height) {
    BgraToYcc(ipp, target, targetRowBytes, source, sourceRowBytes, width, height, kOrderCbYCrY);
}

void ConvBgraToYuy2(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                    int64_t sourceRowBytes, int width, int height) {
    BgraToYcc(ipp, target, targetRowBytes, source, sourceRowBytes, width, height, kOrderYCbYCr);
}

void ConvSwapYcc422(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    // Only the bytes of the pixel pairs are swapped, so row padding is not written here. Swapping
    // twice restores the row, which lets one converter serve both directions.
    const int64_t bytes = Ycc422RowBytes(width);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { SwapUnits(t, s, bytes); });
}

void Conv2vuyToYuv2(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { MapYuv2(t, s, width, kOrderCbYCrY, kOrderYCbYCr, true); });
}

void ConvYuy2ToYuv2(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { MapYuv2(t, s, width, kOrderYCbYCr, kOrderYCbYCr, true); });
}

void ConvYuv2To2vuy(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { MapYuv2(t, s, width, kOrderYCbYCr, kOrderCbYCrY, false); });
}

void ConvYuv2ToYuy2(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { MapYuv2(t, s, width, kOrderYCbYCr, kOrderYCbYCr, false); });
}

void ConvYuv2ToBgra(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    const YccDecodeMatrix& m = YccDecodeFor(height);
    ThroughRow(
        target, targetRowBytes, source, sourceRowBytes, height, Ycc422RowBytes(width),
        [&](uint8_t* mid, const uint8_t* s) { MapYuv2(mid, s, width, kOrderYCbYCr, kOrderYCbYCr, false); },
        [&](uint8_t* t, const uint8_t* mid) { KernelYcc422ToBgra(t, mid, width, m, kOrderYCbYCr); });
}

void ConvBgraToYuv2(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    const YccEncodeMatrix& m = YccEncodeFor(height);
    ThroughRow(
        target, targetRowBytes, source, sourceRowBytes, height, Ycc422RowBytes(width),
        [&](uint8_t* mid, const uint8_t* s) { KernelRgbToYcc(mid, s, width, m, kRgbBgra8, kPacking2vuy); },
        [&](uint8_t* t, const uint8_t* mid) { MapYuv2(t, mid, width, kOrderCbYCrY, kOrderYCbYCr, true); });
}

void Conv2vuyToV210(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    V210Pack(target, targetRowBytes, source, sourceRowBytes, width, height, false);
}

void ConvYuy2ToV210(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    V210Pack(target, targetRowBytes, source, sourceRowBytes, width, height, true);
}

void ConvV210To2vuy(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { KernelV210To2vuy(t, s, width); });
}

void ConvV210ToYuy2(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    const int64_t bytes = Ycc422RowBytes(width);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height, [&](uint8_t* t, const uint8_t* s) {
        // The target row doubles as the middle row: it receives "2vuy" first and is then swapped
        // in place. That saves a buffer, and works only because SwapUnits accepts the same row for
        // both pointers.
        KernelV210To2vuy(t, s, width);
        SwapUnits(t, t, bytes);
    });
}

void ConvV210ToBgra(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    // Straight from 10 bits: a pass through 8-bit 4:2:2 would round every
    // sample down before the matrix.
    const YccDecodeMatrix& m = YccDecodeFor(height);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height, [&](uint8_t* t, const uint8_t* s) {
        KernelYccToRgb(t, kRgbBgra8, s, kYccSourceV210, width, m, kChromaOfPair);
    });
}

void ConvBgraToV210(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                    int width, int height) {
    // Straight to 10 bits: a pass through 8-bit 4:2:2 would lose the two
    // low bits of every sample.
    const YccEncodeMatrix& m = YccEncodeFor(height);
    // Six pixels fill a group of 16 bytes, and a part group counts as a whole one: width 8 gives
    // 13 / 6 = 2 groups, 32 bytes, and width 1920 gives 320 groups, 5120 bytes.
    const int64_t written = int64_t(width + 5) / 6 * 16;
    const int64_t padded = std::min<int64_t>(V210RowBytes(width), targetRowBytes);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height, [&](uint8_t* t, const uint8_t* s) {
        KernelRgbToYcc(t, s, width, m, kRgbBgra8, kPackingV210);
        // Clears what the format's row has beyond the last group, so no old buffer content stays
        // there. The test is needed because a negative difference would turn into a huge size_t.
        // Bytes beyond padded are not touched by this call.
        if (padded > written) std::memset(t + written, 0, size_t(padded - written));
    });
}
