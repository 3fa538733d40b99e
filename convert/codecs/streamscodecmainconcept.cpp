/*
 * Compresses "2vuy" pictures to DV frames and expands DV frames back, one whole frame per call.
 * Open loads a separate library for each direction and lists the table rows of those that loaded;
 * a null library pointer afterwards means that direction is not offered. Encode has to find its
 * row in the table, because the row carries the library flags and the name for the image
 * description, while Decode goes by the frame's own width and height and never looks at the table.
 * Close gives up both libraries and the list.
 */
#include "convert/codecs/streamscodecmainconcept.h"

#include "convert/codecs/codectable.h"
#include "streams/dynlib/dynlibmainconcept.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"

#include <cstring>
#include <new>

namespace {

using Image = StreamsDataVideoImage;

constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
// The library's code for the byte order of a "2vuy" picture. It goes only into the library calls;
// the frames themselves keep k2vuy as their format.
constexpr uint32_t kPixelOrderUyvy = StreamsFourccCode("UYVY");
constexpr char kFamily[] = "mainconcept";
constexpr int kLower = kScanLowerFieldFirst;
constexpr int kUpper = kScanUpperFieldFirst;
constexpr int kProgressive = kScanProgressive;

// Takes exactly four characters and the closing zero, so a table code written without its blank,
// "dvc" for "dvc ", does not compile.
constexpr uint32_t C(const char (&text)[5]) { return StreamsFourccCode(text); }

// Takes the pointer by reference and clears it, so a member can be unloaded twice, or without
// having been loaded, and then reads as "not offered".
void Unload(DynlibMainConcept*& library) {
    if (!library) return;
    library->Unload();
    delete library;
    library = nullptr;
}

// Gives null both when memory runs out and when the library does not open, so callers have a
// single test to make. The object belongs to the caller, who hands it back through Unload.
DynlibMainConcept* Load(int32_t key) {
    DynlibMainConcept* library = new (std::nothrow) DynlibMainConcept;
    if (library && !library->Open(key)) Unload(library);
    return library;
}

}  // namespace

// The 720p rasters are progressive: their rows carry field order 0.
const StreamsCodecMainConcept::Row StreamsCodecMainConcept::kRows[kRowCount] = {
    {C("dvc "), k2vuy, true, "MC DV25 NTSC", 720, 480, 720, 486, kLower, 0},
    {C("dv25"), k2vuy, true, "MC DV25 NTSC", 720, 480, 720, 486, kLower, 0},
    {C("dvsd"), k2vuy, true, "MC DV25 NTSC", 720, 480, 720, 486, kLower, 0},
    {k2vuy, C("dvc "), false, "MC DV25 NTSC", 720, 480, 720, 486, kLower, 0xA},
    {C("dvcp"), k2vuy, true, "MC DV25 PAL", 720, 576, 720, 576, kLower, 0},
    {C("dvsd"), k2vuy, true, "MC DV25 PAL", 720, 576, 720, 576, kLower, 0},
    {k2vuy, C("dvcp"), false, "MC DV25 PAL", 720, 576, 720, 576, kLower, 0xA},
    {C("dv5n"), k2vuy, true, "MC DVCPRO50 NTSC", 720, 480, 720, 486, kLower, 0},
    {k2vuy, C("dv5n"), false, "MC DVCPRO50 NTSC", 720, 480, 720, 486, kLower, 0x10A},
    {C("dv5p"), k2vuy, true, "MC DVCPRO50 PAL", 720, 576, 720, 576, kLower, 0},
    {k2vuy, C("dv5p"), false, "MC DVCPRO50 PAL", 720, 576, 720, 576, kLower, 0x10A},
    {C("dvh5"), k2vuy, true, "MC DVCPRO HD 1080i50", 1920, 1080, 1920, 1080, kUpper, 0},
    {C("dvh5"), k2vuy, true, "MC DVCPRO HD 1080i50", 1440, 1080, 1920, 1080, kUpper, 0},
    {k2vuy, C("dvh5"), false, "MC DVCPRO HD 1080i50", 1440, 1080, 1920, 1080, kUpper, 0x442},
    {C("dvh6"), k2vuy, true, "MC DVCPRO HD 1080i60", 1920, 1080, 1920, 1080, kUpper, 0},
    {C("dvh6"), k2vuy, true, "MC DVCPRO HD 1080i60", 1280, 1080, 1920, 1080, kUpper, 0},
    {k2vuy, C("dvh6"), false, "MC DVCPRO HD 1080i60", 1280, 1080, 1920, 1080, kUpper, 0x402},
    {C("dvhq"), k2vuy, true, "MC DVCPRO HD 720p50", 1280, 720, 1280, 720, kProgressive, 0},
    {C("dvhq"), k2vuy, true, "MC DVCPRO HD 720p50", 960, 720, 1280, 720, kProgressive, 0},
    {k2vuy, C("dvhq"), false, "MC DVCPRO HD 720p50", 960, 720, 1280, 720, kProgressive, 0x442},
    {C("dvhp"), k2vuy, true, "MC DVCPRO HD 720p60", 1280, 720, 1280, 720, kProgressive, 0},
    {C("dvhp"), k2vuy, true, "MC DVCPRO HD 720p60", 960, 720, 1280, 720, kProgressive, 0},
    {k2vuy, C("dvhp"), false, "MC DVCPRO HD 720p60", 960, 720, 1280, 720, kProgressive, 0x402},
};

StreamsCodecMainConcept::StreamsCodecMainConcept() { SetName("StreamsCodecMainConcept"); }

// Once the base destructor runs, this class's Close is out of reach, so the libraries have to go
// here.
StreamsCodecMainConcept::~StreamsCodecMainConcept() { StreamsCodecMainConcept::Close(); }

int StreamsCodecMainConcept::Open() {
    const int rc = StreamsCodec::Open();
    if (rc != STREAMS_OK) return rc;
    // A second Open keeps what is loaded. Loading again would overwrite the only pointers to the
    // libraries and list the rows twice.
    if (m_decoder || m_encoder) return STREAMS_OK;
    const int32_t wide = Is64Bit() ? 1 : 0;
    AddCodecText(m_features, "MainConcept Codec found");
    // The key of the 64-bit library is one above the 32-bit one. Either load may fail by itself;
    // the other direction is then still offered.
    m_decoder = Load(DynlibMainConcept::kKeyDecoder + wide);
    m_encoder = Load(DynlibMainConcept::kKeyEncoder + wide);
    // Decode rows are added before encode rows, whatever their order in the table. With the
    // decoder alone, only the 15 decode rows are gone through.
    for (bool decode : {true, false}) {
        if (!(decode ? m_decoder : m_encoder)) continue;
        for (const Row& r : kRows) {
            if (r.decode != decode) continue;
            const StreamsCodecRow entry = {r.source,        r.target,          decode ? kCodecDecode : kCodecEncode,
                                           r.name,          r.codedWidth,      r.codedHeight,
                                           r.displayWidth,  r.displayHeight,   r.fieldOrder};
            AddCodecEntry(m_features, entry, kFamily);
        }
    }
    // The table has rows of both directions, so an empty list means that neither library loaded.
    // Close then also undoes the base Open and drops the text added above.
    if (m_features.GetEntryCount() == 0) {
        Close();
        return STREAMS_NOT_SUPPORTED;
    }
    return STREAMS_OK;
}

int StreamsCodecMainConcept::Close() {
    Unload(m_encoder);
    Unload(m_decoder);
    m_features.Reset();
    return StreamsCodec::Close();
}

int StreamsCodecMainConcept::Encode(StreamsData* source, StreamsData* target) {
    if (!m_encoder) return STREAMS_NOT_SUPPORTED;
    const uint32_t sourceCode = uint32_t(source->GetType64(Image::PixelFormat));
    const uint32_t targetCode = uint32_t(target->GetType64(Image::PixelFormat));
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    const Row* row = nullptr;
    // The picture must already have the coded size, not the display size: for "dvh5" a 1440 x 1080
    // source finds its row, and a 1920 x 1080 one is refused.
    for (const Row& r : kRows) {
        if (!r.decode && r.source == sourceCode && r.target == targetCode && r.codedWidth == width &&
            r.codedHeight == height) {
            row = &r;
            break;
        }
    }
    if (!row) return STREAMS_NOT_SUPPORTED;
    const void* picture = reinterpret_cast<const void*>(source->GetTypePointer(Image::Picture));
    // A 720 x 480 picture needs rows of at least 1440 bytes and, with rows of just that length,
    // 1440 * 479 + 1440 = 691200 bytes in all. Padding after the last row is not asked for.
    const int64_t rowBytes = source->GetType64(Image::RowBytes);
    // The library reads rowBytes for every row but the last.
    if (!picture || rowBytes < width * 2 || rowBytes > INT32_MAX ||
        source->GetType64(Image::Size) < rowBytes * (height - 1) + width * 2) {
        return STREAMS_NOT_SUPPORTED;
    }
    // The encoder writes the frame straight into the target, sized to the
    // work buffer first (its block only grows) and to the frame after.
    if (target->SetType64(Image::Size, kWorkBufferSize) != STREAMS_OK) return STREAMS_NO_ROOM;
    // Fetched after the size is set, since growing the block may move it.
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NO_ROOM;
    const int32_t compressed =
        m_encoder->DVCompressBuffer(picture, int32_t(rowBytes), out, kWorkBufferSize, int32_t(width),
                                    int32_t(height), 0, row->encoderFlags, kPixelOrderUyvy, 0, 0);
    // The result is the frame's length in bytes. On failure the size goes back to 0, so that the
    // work buffer's 1048576 bytes do not pass for a frame.
    if (compressed <= 0 || uint32_t(compressed) > kWorkBufferSize) {
        target->SetType64(Image::Size, 0);
        return STREAMS_NOT_SUPPORTED;
    }
    if (target->SetType64(Image::Size, compressed) != STREAMS_OK) return STREAMS_NO_ROOM;
    // A compressed frame has no rows, so neither a row length nor a direction applies to it.
    target->SetType64(Image::BottomUp, 0);
    target->SetType64(Image::RowBytes, 0);
    CopyImageProperties(target, source,
                        {Image::Width, Image::Height, Image::Frame, Image::FrameRate, Image::FieldOrder,
                         Image::Timecode, Image::Value13, Image::Value14, Image::CaptureTime});

    // The side data gets its room before it is filled. A description of any other length fails the
    // call, although the compressed frame is in the target by then.
    const int descriptionSize = GetImageDescriptionSize(true);
    if (target->SetType64(Image::SideDataSize, descriptionSize) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* side = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::SideData));
    const StreamsRect aspect = source->GetTypeRect(Image::PixelAspect);
    if (!side || BuildImageDescription(side, descriptionSize, StreamsFourccCode("appl"), row->name, targetCode,
                                       int32_t(width), int32_t(height), uint32_t(aspect.GetWidth()),
                                       uint32_t(aspect.GetHeight()), int32_t(source->GetType64(Image::FieldOrder)),
                                       0, 1024, 24, true) != descriptionSize) {
        return STREAMS_NO_ROOM;
    }
    return STREAMS_OK;
}

int StreamsCodecMainConcept::Decode(StreamsData* source, StreamsData* target) {
    const void* picture = reinterpret_cast<const void*>(source->GetTypePointer(Image::Picture));
    const int64_t size = source->GetType64(Image::Size);
    // The library takes the frame's length as 32 bits without sign, which sets the upper limit
    // here.
    if (!m_decoder || !picture || size <= 0 || size > UINT32_MAX) return STREAMS_NOT_SUPPORTED;
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    // Within 32767 each way the casts to int below lose nothing.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return STREAMS_NOT_SUPPORTED;
    const int rowBytes = StreamsFourcc(k2vuy).GetRowBytes(int(width));

    CopyImageProperties(target, source,
                        {Image::Width, Image::Height, Image::Frame, Image::FrameRate, Image::Timecode,
                         Image::Value14});
    target->SetType64(Image::BottomUp, 0);
    target->SetType64(Image::PixelFormat, k2vuy);
    target->SetType64(Image::RowBytes, rowBytes);
    // The size must be set before the pointer is fetched, as the decoder writes straight into the
    // target.
    if (target->SetType64(Image::Size, int64_t(rowBytes) * height) != STREAMS_OK) return STREAMS_NOT_SUPPORTED;
    target->SetType64(Image::FieldOrder, kLower);
    void* out = reinterpret_cast<void*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NOT_SUPPORTED;
    const int32_t decoded = m_decoder->DVDecompressBuffer(picture, uint32_t(size), out, rowBytes, int32_t(width),
                                                          int32_t(height), 0, kPixelOrderUyvy, 0, 0);
    // Here the result only tells success, nonzero, from failure; it is not a length as in Encode.
    return decoded != 0 ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
}
