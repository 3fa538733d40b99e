/*
 * Converts "2vuy" to CineForm ("CFHD") and back through a decoder and an encoder object that all
 * nodes share. The first Open loads them and tries the encoder on a test frame; later ones count
 * themselves in, and the Close that brings a count to zero unloads. Each node keeps its own
 * capability entries, filled from the shared results. Encode and Decode hold the library lock from
 * start to end, because another node's Close could otherwise unload the object they are using.
 */
#include "convert/codecs/streamscodeccineform.h"

#include "convert/codecs/codectable.h"
#include "streams/dynlib/dynlibcineform.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/qovlock.h"

#include <cstring>
#include <new>

namespace {

using Image = StreamsDataVideoImage;

constexpr uint32_t kCFHD = StreamsFourccCode("CFHD");
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr char kFamily[] = "cineform";
// Pictures up to this height get the standard definition flag: 486 or 576 lines do, 720 do not.
constexpr int kStandardDefinitionLines = 625;

constexpr StreamsCodecRow kDecoderRow = {kCFHD, k2vuy, kCodecDecode, "Cineform Decoder", 0, 0, 0, 0, 3};
constexpr StreamsCodecRow kEncoderRow = {k2vuy, kCFHD, kCodecEncode, "Cineform Encoder", 0, 0, 0, 0, 3};
constexpr char kPlaceholder[] =
    "CineForm codec: decodes CFHD to 2vuy and encodes 2vuy to CFHD\n"
    "through the CineForm decoder and encoder libraries";

// The libraries every CineForm node shares; guarded by the CineForm lock.
struct Shared {
    DynlibCineform* decoder = nullptr;
    // Counts open nodes, not loads. It rises even when the load failed, so a failed load is tried
    // again only after all nodes have closed.
    int decoderCount = 0;
    bool decoderLoaded = false;
    DynlibCineform* encoder = nullptr;
    int encoderCount = 0;
    bool encoderPassed = false;
};

Shared& Libraries() {
    static Shared shared;
    return shared;
}

// Opens a library object with that key; null when it did not open.
DynlibCineform* Load(int32_t key) {
    DynlibCineform* library = new (std::nothrow) DynlibCineform;
    if (library && !library->Open(key)) {
        delete library;
        library = nullptr;
    }
    return library;
}

// Takes the pointer by reference and nulls it, so the shared record does not keep a pointer to a
// deleted object and a second call does nothing.
void Unload(DynlibCineform*& library) {
    if (!library) return;
    library->Unload();
    delete library;
    library = nullptr;
}

}  // namespace

// Open holds this lock while its test calls Encode, which takes it again, so the same thread must
// be able to enter it twice.
QOVLock& StreamsCodecCineform::LibraryLock() {
    static QOVLock lock;
    return lock;
}

StreamsCodecCineform::StreamsCodecCineform() { SetName("StreamsCodecCineform"); }

StreamsCodecCineform::~StreamsCodecCineform() { StreamsCodecCineform::Close(); }

int StreamsCodecCineform::Open() {
    const int rc = StreamsCodec::Open();
    if (rc != STREAMS_OK) return rc;
    // m_open keeps a node from counting itself twice. It is set before anything is loaded and
    // stays set when Open ends in STREAMS_NOT_SUPPORTED, so that Close still gives back both
    // counts.
    if (m_open) return STREAMS_OK;
    m_open = true;
    const int32_t wide = Is64Bit() ? 1 : 0;
    Shared& shared = Libraries();
    QOVAutoLock lock(&LibraryLock());

    if (shared.decoderCount == 0) {
        shared.decoder = Load(DynlibCineform::kKeyDecoder + wide);
        shared.decoderLoaded = shared.decoder != nullptr;
    }
    ++shared.decoderCount;
    AddCodecText(m_features, kPlaceholder);
    if (shared.decoderLoaded) AddCodecEntry(m_features, kDecoderRow, kFamily);

    if (shared.encoderCount == 0) {
        shared.encoder = Load(DynlibCineform::kKeyEncoder + wide);
        if (shared.encoder) {
            StreamsDataVideoImage source, target;
            source.SetType64(Image::Width, kTestWidth);
            source.SetType64(Image::Height, kTestHeight);
            source.SetType64(Image::PixelFormat, k2vuy);
            source.SetType64(Image::RowBytes, int64_t(kTestWidth) * 2);
            // At 3840 x 2160 this asks for 7680 x 2160 = 16,588,800 bytes. If there is no room,
            // the encoder counts as not passed and its entry is not offered.
            if (source.SetType64(Image::Size, int64_t(kTestWidth) * 2 * kTestHeight) == STREAMS_OK) {
                std::memset(source.GetPicture(), 0x80, size_t(source.GetPictureSize()));
                // Encode reads the encoder from the shared record, which is why it is stored there
                // before the test.
                shared.encoderPassed = Encode(&source, &target) == STREAMS_OK;
            }
            // The library keeps what it set up for the test's 3840 x 2160
            // (about a quarter of a gigabyte) until it is prepared for
            // another size, which an idle program never asks for: a fresh
            // encoder lets it go and sets up again for the first real frame.
            Unload(shared.encoder);
            shared.encoder = Load(DynlibCineform::kKeyEncoder + wide);
            shared.encoderPassed = shared.encoderPassed && shared.encoder != nullptr;
        }
    }
    ++shared.encoderCount;
    if (shared.encoderPassed) AddCodecEntry(m_features, kEncoderRow, kFamily);
    // One half is enough: with the decoder alone the node opens and lists just the decode entry.
    return shared.decoderLoaded || shared.encoderPassed ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
}

int StreamsCodecCineform::Close() {
    if (m_open) {
        Shared& shared = Libraries();
        QOVAutoLock lock(&LibraryLock());
        // The test for more than zero keeps the count from going negative. With two nodes open,
        // the first Close takes it from 2 to 1 and leaves the library; the second reaches 0 and
        // unloads it.
        if (shared.decoderCount > 0 && --shared.decoderCount == 0) {
            Unload(shared.decoder);
            shared.decoderLoaded = false;
        }
        if (shared.encoderCount > 0 && --shared.encoderCount == 0) {
            Unload(shared.encoder);
            shared.encoderPassed = false;
        }
        m_open = false;
        m_features.Reset();
    }
    return StreamsCodec::Close();
}

int StreamsCodecCineform::Encode(StreamsData* source, StreamsData* target) {
    QOVAutoLock lock(&LibraryLock());
    DynlibCineform* encoder = Libraries().encoder;
    void* picture = reinterpret_cast<void*>(source->GetTypePointer(Image::Picture));
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    const int64_t rowBytes = source->GetType64(Image::RowBytes);
    // The upper limits let the casts to int below keep their values. They also hold rowBytes *
    // height under 2^62, so the size check that follows cannot overflow.
    if (!encoder || uint32_t(source->GetType64(Image::PixelFormat)) != k2vuy || !picture || width <= 0 ||
        height <= 0 || rowBytes <= 0 || width > INT32_MAX || height > INT32_MAX || rowBytes > INT32_MAX) {
        return STREAMS_NOT_SUPPORTED;
    }
    // The library reads rowBytes for every row it encodes.
    if (source->GetType64(Image::Size) < rowBytes * height) return STREAMS_NOT_SUPPORTED;
    const int64_t fieldOrder = source->GetType64(Image::FieldOrder);
    int32_t flags = 0;
    // A 1080-line picture with upper field first sets the interlaced flag alone; a 486-line one
    // with lower field first sets both flags.
    if (fieldOrder == kScanLowerFieldFirst || fieldOrder == kScanUpperFieldFirst) flags |= kFlagInterlaced;
    if (height <= kStandardDefinitionLines) flags |= kFlagStandardDefinition;

    void* sample = nullptr;
    size_t sampleSize = 0;
    // Preparation is repeated for each frame, so size and flags may change from one to the next.
    // The chain stops at the first refusal.
    const bool encoded = encoder->CFHD_PrepareToEncode(int(width), int(height), int32_t(k2vuy), 0, flags,
                                                       kQualityHigh) &&
                         encoder->CFHD_EncodeSample(picture, int(rowBytes)) &&
                         encoder->CFHD_GetSampleData(&sample, &sampleSize);
    if (!encoded) return STREAMS_NO_LIBRARY;
    if (!sample || sampleSize == 0 || int64_t(sampleSize) > StreamsDataVideoImage::kMaxPictureSize) {
        return STREAMS_NOT_SUPPORTED;
    }

    if (target->SetType64(Image::Size, int64_t(sampleSize)) != STREAMS_OK) return STREAMS_NOT_SUPPORTED;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NOT_SUPPORTED;
    // The sample is the encoder's own memory, so it is copied out while the lock is still held.
    std::memcpy(out, sample, sampleSize);
    const int descriptionSize = GetImageDescriptionSize(true);
    if (target->SetType64(Image::SideDataSize, descriptionSize) != STREAMS_OK) return STREAMS_NOT_SUPPORTED;
    uint8_t* side = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::SideData));
    const StreamsRect aspect = source->GetTypeRect(Image::PixelAspect);
    // The builder must fill exactly the size reserved above; any other answer fails the frame, so
    // a partial description is not passed on as good.
    if (!side ||
        BuildImageDescription(side, descriptionSize, StreamsFourccCode("cine"), "GoPro-CineForm Codec", kCFHD,
                              int32_t(width), int32_t(height), uint32_t(aspect.GetWidth()),
                              uint32_t(aspect.GetHeight()), int32_t(fieldOrder), 0, 1024, 24,
                              true) != descriptionSize) {
        return STREAMS_NOT_SUPPORTED;
    }
    target->SetType64(Image::PixelFormat, kCFHD);
    return STREAMS_OK;
}

int StreamsCodecCineform::Decode(StreamsData* source, StreamsData* target) {
    QOVAutoLock lock(&LibraryLock());
    DynlibCineform* decoder = Libraries().decoder;
    if (!decoder) return STREAMS_NOT_SUPPORTED;
    void* sample = reinterpret_cast<void*>(source->GetTypePointer(Image::Picture));
    const int64_t sampleSize = source->GetType64(Image::Size);
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    if (!sample || sampleSize <= 0) return STREAMS_NOT_SUPPORTED;

    int actualWidth = 0, actualHeight = 0;
    int32_t actualFormat = 0;
    // The source's size is a request; the decoder reports the size it will give, and the target is
    // laid out from that. A refusal here or in the metadata call leaves the target untouched.
    if (!decoder->CFHD_PrepareToDecode(int(width), int(height), int32_t(k2vuy), kResolutionFull, 0, sample,
                                       size_t(sampleSize), &actualWidth, &actualHeight, &actualFormat) ||
        actualWidth <= 0 || actualHeight <= 0) {
        return STREAMS_NO_LIBRARY;
    }
    if (!decoder->CFHD_InitSampleMetadata(kMetadataTrack, sample, size_t(sampleSize))) return STREAMS_NO_LIBRARY;

    // "2vuy" takes two bytes a pixel: 1920 x 1080 gives a pitch of 3840 and a size of 4,147,200
    // bytes.
    const int64_t pitch = int64_t(actualWidth) * 2;
    const int64_t size = pitch * actualHeight;
    // The library writes pitch bytes for every row it was told of: the
    // picture must hold them all.
    if (target->SetType64(Image::Size, size) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out || target->GetType64(Image::Size) != size) return STREAMS_NO_ROOM;
    target->SetType64(Image::Width, actualWidth);
    target->SetType64(Image::Height, actualHeight);
    target->SetType64(Image::PixelFormat, k2vuy);
    target->SetType64(Image::RowBytes, pitch);
    target->SetType64(Image::Frame, source->GetType64(Image::Frame));
    target->SetType64(Image::BottomUp, 0);
    target->SetTypeTimeBase(Image::FrameRate, source->GetTypeTimeBase(Image::FrameRate));
    CopyImageProperties(target, source, {Image::Timecode, Image::Value14, Image::CaptureTime});
    // Runs after the properties are set, so on failure the target already describes a frame it
    // does not hold; callers must go by the result code.
    if (!decoder->CFHD_DecodeSample(sample, size_t(sampleSize), out, int(pitch))) return STREAMS_NO_LIBRARY;
    return STREAMS_OK;
}
