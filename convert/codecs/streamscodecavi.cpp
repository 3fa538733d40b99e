/*
 * Makes the Video for Windows codecs installed on the machine available for decoding and encoding
 * single frames. Open enumerates the drivers and asks each which uncompressed formats it converts,
 * and the answers become the entries of m_features. Decode and Encode take the lock and call
 * Setup, which keeps one codec instance open for as long as direction, size and codes stay the
 * same. Pictures whose layout differs from a Windows bitmap pass through the work block m_rows.
 * Open has to come first, since it loads the layer and supplies the entries from which a decode
 * picks its target format.
 */
#include "convert/codecs/streamscodecavi.h"

#include "convert/codecs/codectable.h"
#include "streams/dynlib/dynlibvfw.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/widetext.h"

#include <cstring>
#include <new>
#include <string>

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataCodecFeatures;

constexpr char kFamily[] = "avi";
constexpr uint32_t kRgba = StreamsFourccCode("RGBA");
// The drivers of the system's own codecs, which must not wrap themselves.
const char* const kOwnDrivers[] = {"Prylvfw.dll", "QovVFW.dll"};

// Stops at the first zero or after size units, so a fixed-size field that is completely filled,
// without a terminator, is read correctly.
std::string Utf8Of(const char16_t* text, size_t size) {
    std::wstring wide;
    for (size_t n = 0; n < size && text[n]; ++n) wide.push_back(wchar_t(text[n]));
    return QOVUtf8FromWide(wide);
}

// The first match wins. "YUY2" occurs twice in kProbes, so looking it up gives the row with the
// "YUY2" compression, not the one with "YUYV".
const StreamsCodecAvi::Probe* ProbeOf(uint32_t format) {
    for (const StreamsCodecAvi::Probe& p : StreamsCodecAvi::kProbes) {
        if (p.format == format) return &p;
    }
    return nullptr;
}

bool IsRgb(const VfwBitmapHeader& h) { return h.compression == kVfwBitmapRgb; }

// A bitmap row: its pixels padded to four bytes.
int64_t BitmapStride(const VfwBitmapHeader& h) { return (int64_t(h.width) * (h.bitCount / 8) + 3) & ~int64_t(3); }

// Moves height rows between a bitmap and the system's rows, turning them
// over when the bitmap runs bottom-up, and swapping red and blue for
// "RGBA" (a 32-bit bitmap stores blue first).
void MoveRows(const uint8_t* from, int64_t fromStride, uint8_t* to, int64_t toStride, int64_t rowLength,
              int64_t height, bool flip, bool swapRedBlue) {
    for (int64_t y = 0; y < height; ++y) {
        // With flip and a height of 4, output row 0 is read from input row 3 and output row 3 from
        // input row 0.
        const uint8_t* in = from + (flip ? height - 1 - y : y) * fromStride;
        uint8_t* out = to + y * toStride;
        if (!swapRedBlue) {
            std::memcpy(out, in, size_t(rowLength));
            continue;
        }
        // Exchanging bytes 0 and 2 is its own inverse, so the same loop serves decoding and
        // encoding. The bound admits whole four-byte pixels only.
        for (int64_t x = 0; x + 3 < rowLength; x += 4) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
            out[x + 3] = in[x + 3];
        }
    }
}

}  // namespace

// The order matters: Open adds entries in this order for each codec and FindDecoderTarget takes
// the first that fits, so a codec able to decode to several of these formats decodes to the
// earliest. The third column is the system's code for the bitmap described by the first two.
const StreamsCodecAvi::Probe StreamsCodecAvi::kProbes[kProbeCount] = {
    {kVfwBitmapRgb, 24, StreamsFourccCode("24BG")},
    {kVfwBitmapRgb, 32, kRgba},
    {VfwCodeOf("UYVY"), 16, StreamsFourccCode("2vuy")},
    {VfwCodeOf("YUY2"), 16, StreamsFourccCode("YUY2")},
    {VfwCodeOf("YUYV"), 16, StreamsFourccCode("YUY2")},
};

StreamsCodecAvi::StreamsCodecAvi() { SetName("StreamsCodecAvi"); }

StreamsCodecAvi::~StreamsCodecAvi() {
    // The class is named so that no virtual dispatch is involved during destruction. It must run
    // before the delete, because closing the codec instance goes through m_vfw.
    StreamsCodecAvi::Close();
    delete m_vfw;
}

bool StreamsCodecAvi::LayerOpen() {
    // Created on first use and kept until destruction. If the allocation fails the pointer stays
    // null, so the next call tries again.
    if (!m_vfw) m_vfw = new (std::nothrow) DynlibVfw;
    return m_vfw && m_vfw->Open();
}

int StreamsCodecAvi::Open() {
    const int rc = StreamsCodec::Open();
    if (rc != STREAMS_OK) return rc;
    m_features.Reset();
    // A machine without a usable Video for Windows layer is no error: the node opens with an empty
    // list of entries.
    if (!LayerOpen()) return STREAMS_OK;
    VfwCodecInfo entry;
    // The index counts every driver, including those skipped below, and the enumeration ends at
    // the first index for which ICInfo fails.
    for (uint32_t number = 0; m_vfw->ICInfo(0, number, &entry); ++number) {
        const std::string driver = Utf8Of(entry.driver, 128);
        bool own = false;
        for (const char* name : kOwnDrivers) own = own || driver == name;
        if (own) continue;
        // Opened for queries only; Setup opens its own instance for the actual conversion.
        void* codec = m_vfw->ICOpen(entry.type, entry.handler, kVfwModeQuery);
        if (!codec) continue;
        VfwCodecInfo info = {};
        // Three conditions must hold: the codec filled the whole structure, its handler is not a
        // code the system already knows, and its type is video in either spelling of the case.
        if (m_vfw->ICGetInfo(codec, &info, sizeof info) == intptr_t(sizeof info) &&
            !StreamsFourcc(VfwCode(info.handler)).IsKnown() &&
            (info.type == kVfwTypeVideo || info.type == kVfwTypeVideoUpper)) {
            const std::string name = Utf8Of(info.description, 128);
            const uint32_t code = VfwCode(info.handler);
            VfwBitmapHeader packed = {};
            packed.size = sizeof packed;
            packed.width = kProbeWidth;
            packed.height = kProbeHeight;
            packed.compression = info.handler;
            for (const Probe& p : kProbes) {
                VfwBitmapHeader plain = {};
                plain.size = sizeof plain;
                plain.width = kProbeWidth;
                plain.height = kProbeHeight;
                plain.compression = p.compression;
                plain.bitCount = p.bitCount;
                // With kVfwQueryDialog in place of a window, the codec only says whether it has
                // the dialog; nothing is shown.
                const bool configure = m_vfw->ICSendMessage(codec, kVfwConfigure, kVfwQueryDialog, 1) == kVfwOk;
                const bool about = m_vfw->ICSendMessage(codec, kVfwAbout, kVfwQueryDialog, 1) == kVfwOk;
                const auto addEntry = [&](uint32_t source, uint32_t target, StreamsCodecDirection direction) {
                    // Taken before AddCodecEntry, so it is the index of the entry about to be
                    // appended and the four properties after it join that entry. The number stored
                    // is the enumeration index, which is also what ShowDialog passes to ICInfo.
                    const int n = m_features.GetEntryCount();
                    AddCodecEntry(m_features, {source, target, direction, name.c_str(), 0, 0, 0, 0, 3}, kFamily);
                    m_features.SetType64N(Features::HasConfigure, configure, n);
                    m_features.SetType64N(Features::HasAbout, about, n);
                    m_features.SetType64N(Features::CodecNumber, number, n);
                    m_features.SetType64N(Features::CodecNumber2, number, n);
                };
                const intptr_t packedAt = reinterpret_cast<intptr_t>(&packed);
                const intptr_t plainAt = reinterpret_cast<intptr_t>(&plain);
                // Both queries take the input format first, hence the swapped arguments. A codec
                // that accepts both directions for all five probes gets ten entries, with "YUY2"
                // twice in each direction.
                if (m_vfw->ICSendMessage(codec, kVfwDecompressQuery, packedAt, plainAt) == kVfwOk) {
                    addEntry(code, p.format, kCodecDecode);
                }
                if (m_vfw->ICSendMessage(codec, kVfwCompressQuery, plainAt, packedAt) == kVfwOk) {
                    addEntry(p.format, code, kCodecEncode);
                }
            }
        }
        m_vfw->ICClose(codec);
    }
    return STREAMS_OK;
}

// Callers hold m_lock. Forgetting the instance here makes the next Setup locate a codec anew,
// whatever the other remembered values are.
void StreamsCodecAvi::CloseCodec() {
    if (m_codec && m_vfw) m_vfw->ICClose(m_codec);
    m_codec = nullptr;
    m_direction = kNone;
    m_maxSize = 0;
}

int StreamsCodecAvi::Close() {
    {
        // Taking the lock lets a Decode or Encode running on another thread finish before its
        // codec is closed. It is released before the base class closes.
        QOVAutoLock hold(&m_lock);
        CloseCodec();
    }
    return StreamsCodec::Close();
}

// Answers 0 when no decode entry has this source code, which Setup turns into
// STREAMS_NOT_SUPPORTED.
uint32_t StreamsCodecAvi::FindDecoderTarget(uint32_t code) {
    for (int n = 0; n < m_features.GetEntryCount(); ++n) {
        const codecEntry& e = m_features.GetEntry(n);
        if (e.direction == kCodecDecode && e.source == code) return e.target;
    }
    return 0;
}

int StreamsCodecAvi::Setup(StreamsData* source, StreamsData* target, int direction) {
    if (!source || !target || !m_vfw) return STREAMS_NOT_SUPPORTED;
    const bool encode = direction == kEncode;
    const uint32_t sourceCode = uint32_t(source->GetType64(Image::PixelFormat));
    const uint32_t targetCode = uint32_t(target->GetType64(Image::PixelFormat));
    // A decode's uncompressed code is the one it will produce, not whatever
    // the target held before.
    const uint32_t plainCode = encode ? sourceCode : FindDecoderTarget(sourceCode);
    const uint32_t packedCode = encode ? targetCode : sourceCode;
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    // Successive frames of the same kind reuse the open codec. Any difference, even in the height
    // alone, closes it and locates another.
    if (m_codec && m_direction == direction && m_width == width && m_height == height && m_plainCode == plainCode &&
        m_packedCode == packedCode) {
        return STREAMS_OK;
    }
    CloseCodec();
    // The old codec is already closed at this point, so a refusal here leaves none open.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX || plainCode == 0) {
        return STREAMS_NOT_SUPPORTED;
    }
    VfwBitmapHeader plain = {};
    plain.size = sizeof plain;
    plain.width = int32_t(width);
    plain.height = int32_t(height);
    plain.planes = 1;
    plain.compression = VfwCode(plainCode);
    // A probed format takes the bitmap's own compression and depth instead of the system's code:
    // "RGBA" becomes an uncompressed 32-bit bitmap and "2vuy" becomes "UYVY" at 16 bits.
    if (const Probe* p = ProbeOf(plainCode)) {
        plain.compression = p->compression;
        plain.bitCount = p->bitCount;
    }
    plain.imageSize = uint32_t(StreamsFourcc(plainCode).GetRowBytes(int(width)) * height);
    VfwBitmapHeader packed = {};
    packed.size = sizeof packed;
    packed.width = int32_t(width);
    packed.height = int32_t(height);
    packed.planes = 1;
    packed.bitCount = 24;
    packed.compression = VfwCode(packedCode);
    packed.imageSize = uint32_t(source->GetType64(Image::Size));
    // From here on m_in and m_out follow the direction of the data, so the compressed header is
    // m_in when decoding and m_out when encoding.
    m_in = encode ? plain : packed;
    m_out = encode ? packed : plain;
    m_codec = m_vfw->ICLocate(kVfwTypeVideo, VfwCode(packedCode), &m_in, &m_out,
                              encode ? kVfwModeCompress : kVfwModeDecompress);
    if (m_codec && encode) {
        const intptr_t size = m_vfw->ICSendMessage(m_codec, kVfwCompressGetSize, reinterpret_cast<intptr_t>(&m_in),
                                                   reinterpret_cast<intptr_t>(&m_out));
        // An answer that isn't positive or exceeds kMaxPictureSize is recorded as 0. Setup still
        // succeeds then, and Encode refuses on seeing the 0.
        m_maxSize = size > 0 && size <= Image::kMaxPictureSize ? uint32_t(size) : 0;
    }
    // Recorded even if no codec was found; the reuse test also requires m_codec, so the next call
    // searches again.
    m_direction = direction;
    m_width = width;
    m_height = height;
    m_plainCode = plainCode;
    m_packedCode = packedCode;
    return m_codec ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
}

int StreamsCodecAvi::Decode(StreamsData* source, StreamsData* target) {
    QOVAutoLock hold(&m_lock);
    const int rc = Setup(source, target, kDecode);
    if (rc != STREAMS_OK) return rc;
    const void* picture = reinterpret_cast<const void*>(source->GetTypePointer(Image::Picture));
    const int64_t size = source->GetType64(Image::Size);
    if (!picture || size <= 0 || size > UINT32_MAX) return STREAMS_REFUSED;
    // Compressed frames vary in length while Setup may have kept the header of an earlier one, so
    // the size is renewed for each frame.
    m_in.imageSize = uint32_t(size);

    const uint32_t format = m_plainCode;
    const int64_t rowBytes = StreamsFourcc(format).GetRowBytes(m_out.width);
    const int64_t height = m_out.height;
    if (rowBytes <= 0) return STREAMS_NOT_SUPPORTED;
    // The size comes first because it makes the room for the picture; the pointer is fetched only
    // afterwards.
    if (target->SetType64(Image::Size, rowBytes * height) != STREAMS_OK) return STREAMS_NO_ROOM;
    target->SetType64(Image::PixelFormat, format);
    target->SetType64(Image::RowBytes, rowBytes);
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NO_ROOM;

    // The codec writes a bitmap; RGB ones (bottom-up, blue first) and any
    // whose padded rows differ from ours go through a work block.
    const int64_t stride = BitmapStride(m_out);
    // Bitmap rows are padded to four bytes: 5 pixels at 16 bits take 10 bytes but a stride of 12.
    // Only a format other than RGB whose rows need no such adjustment is decoded straight into the
    // target.
    const bool direct = !IsRgb(m_out) && stride == rowBytes;
    m_out.imageSize = uint32_t(stride * height);
    if (!direct) {
        try {
            m_rows.resize(size_t(stride * height));
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
    }
    const intptr_t inAt = reinterpret_cast<intptr_t>(&m_in);
    const intptr_t outAt = reinterpret_cast<intptr_t>(&m_out);
    if (m_vfw->ICSendMessage(m_codec, kVfwDecompressBegin, inAt, outAt) != kVfwOk) return STREAMS_REFUSED;
    const int32_t decoded = m_vfw->ICDecompress(m_codec, 0, &m_in, picture, &m_out, direct ? out : m_rows.data());
    // Sent before the result is examined, so that a failed frame also ends the sequence begun
    // above.
    m_vfw->ICSendMessage(m_codec, kVfwDecompressEnd, 0, 0);
    if (decoded != kVfwOk) return STREAMS_REFUSED;
    if (!direct) {
        // Drops the padding, turns RGB rows the right way up and, for "RGBA", restores the
        // red-first order.
        MoveRows(m_rows.data(), stride, out, rowBytes, rowBytes, height, IsRgb(m_out), format == kRgba);
    }
    target->SetType64(Image::BottomUp, 0);
    return STREAMS_OK;
}

int StreamsCodecAvi::Encode(StreamsData* source, StreamsData* target) {
    QOVAutoLock hold(&m_lock);
    const int rc = Setup(source, target, kEncode);
    if (rc != STREAMS_OK) return rc;
    if (m_maxSize == 0) return STREAMS_NOT_SUPPORTED;

    const uint8_t* picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    const int64_t height = m_in.height;
    const int64_t rowLength = StreamsFourcc(m_plainCode).GetRowBytes(m_in.width);
    // A source that states no row length is taken to be tightly packed.
    const int64_t rowBytes = source->GetType64(Image::RowBytes) > 0 ? source->GetType64(Image::RowBytes) : rowLength;
    // The last row needs only its pixels, not its padding: 4 rows of 12 bytes at a stride of 16
    // need 16 x 3 + 12 = 60 bytes.
    if (!picture || rowLength <= 0 || rowBytes < rowLength ||
        source->GetType64(Image::Size) < rowBytes * (height - 1) + rowLength) {
        return STREAMS_NOT_SUPPORTED;
    }
    // RGB goes to the codec as a bottom-up bitmap, blue first; rows of
    // another stride than the bitmap's are packed first.
    const int64_t stride = BitmapStride(m_in);
    const uint8_t* in = picture;
    if (IsRgb(m_in) || stride != rowBytes) {
        try {
            // Filling with zeros gives the padding bytes, which MoveRows doesn't write, a fixed
            // value.
            m_rows.assign(size_t(stride * height), 0);
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
        // An RGB source that is already bottom-up matches the bitmap's order and must not be
        // turned over again.
        const bool bottomUp = source->GetType64(Image::BottomUp) != 0;
        MoveRows(picture, rowBytes, m_rows.data(), stride, rowLength, height, IsRgb(m_in) && !bottomUp,
                 m_plainCode == kRgba);
        in = m_rows.data();
    }
    m_in.imageSize = uint32_t(stride * height);

    // The target first gets room for the largest frame the codec announced; its size is cut to the
    // real length after compression.
    if (target->SetType64(Image::Size, m_maxSize) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NO_ROOM;
    m_out.imageSize = m_maxSize;
    const intptr_t inAt = reinterpret_cast<intptr_t>(&m_in);
    const intptr_t outAt = reinterpret_cast<intptr_t>(&m_out);
    if (m_vfw->ICSendMessage(m_codec, kVfwCompressBegin, inAt, outAt) != kVfwOk) return STREAMS_NOT_SUPPORTED;
    // Each frame is requested as a key frame and no previous picture is passed, so the result
    // doesn't depend on earlier frames.
    uint32_t chunkId = 0;
    uint32_t flags = kVfwKeyFrame;
    const int32_t compressed =
        m_vfw->ICCompress(m_codec, 1, &m_out, out, &m_in, in, &chunkId, &flags,
                          int32_t(source->GetType64(Image::Frame)), 0, 0, &m_in, nullptr);
    m_vfw->ICSendMessage(m_codec, kVfwCompressEnd, 0, 0);
    // The frame is as long as the codec says, not the room it was given.
    const uint32_t length = m_out.imageSize;
    // The codec has overwritten this field with the frame's length, so the length is read out
    // first and the capacity then restored in the header that is kept between calls.
    m_out.imageSize = m_maxSize;
    // A length above the announced maximum can't be a valid frame in the room given, so it counts
    // as a failure like an empty one.
    if (compressed != kVfwOk || length == 0 || length > m_maxSize) return STREAMS_NOT_SUPPORTED;
    target->SetType64(Image::Size, length);
    target->SetType64(Image::BottomUp, 0);
    return STREAMS_OK;
}

int StreamsCodecAvi::ShowDialog(int64_t codec, int64_t window, bool configure) {
    // The range is checked before narrowing to 32 bits, so a large number can't wrap round to
    // another driver's index. The layer is opened here if needed, so the dialogs don't depend on
    // an earlier Open.
    if (codec < 0 || codec > UINT32_MAX || !LayerOpen()) return STREAMS_NOT_SUPPORTED;
    VfwCodecInfo info;
    if (!m_vfw->ICInfo(0, uint32_t(codec), &info)) return STREAMS_NOT_SUPPORTED;
    void* instance = m_vfw->ICOpen(info.type, info.handler, kVfwModeQuery);
    if (!instance) return STREAMS_NOT_SUPPORTED;
    // Sent to an instance of its own, not to the one Decode and Encode use. The codec's answer to
    // the message is not examined, so STREAMS_OK means only that the dialog was asked for.
    m_vfw->ICSendMessage(instance, configure ? kVfwConfigure : kVfwAbout, intptr_t(window), 0);
    m_vfw->ICClose(instance);
    return STREAMS_OK;
}
