/*
 * Offers QuickTime's compressors and decompressors as codec entries and runs frames through them.
 * Open walks the installed components and lists the recognised ones. Encode and Decode share one
 * set-up: an offscreen world over the node's pixel buffer, an image description and a sequence.
 * Setup keeps it while direction, size and formats stay the same and builds it anew otherwise; the
 * first frame after that begins the sequence. Configure stores the settings chosen in a
 * compressor's dialog, which the next compression sequence picks up. The lock covers the set-up,
 * so one frame is coded at a time.
 */
#include "convert/codecs/streamscodecqt.h"

#include "convert/codecs/codectable.h"
#include "convert/codecs/qtcodectable.h"
#include "streams/dynlib/dynlibqt.h"
#include "streams/dynlib/toolkitavailability.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataCodecFeatures;

constexpr char kFamily[] = "quicktime";
constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kApple = StreamsFourccCode("appl");
// The settings dialog's placement; its left edge is ours to choose.
constexpr QtRect kDialogPlacement = {200, 200, 400, 400};
// The dialog is shown a second time only after it answers kQtBadParam; see the end of the loop in
// Configure.
constexpr int kDialogTries = 2;

// A code's four characters when each is printable and no blank.
bool Printable(uint32_t code) {
    // Looks at the highest byte first. The shift binds tighter than the mask, so c is one byte.
    // "dvc " fails at its last character, a blank (0x20), which lies below '!'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int c = int(code >> shift & 0xFF);
        if (c < '!' || c > 'z') return false;
    }
    return true;
}

// A code as a table row writes it: as its characters, or as a number
// when any of them would not read back.
std::string CodeText(uint32_t code, const char* characterTail, const char* numberTail) {
    // The number form is signed, so a code whose top bit is set is written as a negative number.
    // "dvc " (0x64766320) comes out as 1685480224.
    char text[64];
    if (Printable(code)) {
        std::snprintf(text, sizeof text, "QOV_FOURCC('%c','%c','%c','%c')%s", char(code >> 24), char(code >> 16),
                      char(code >> 8), char(code), characterTail);
    } else {
        std::snprintf(text, sizeof text, "%d%s", int32_t(code), numberTail);
    }
    return text;
}

// The Avid extensions of a description the node builds itself.
std::vector<uint8_t> AvidExtension(uint32_t type, const uint8_t* frame, int64_t frameSize, int32_t width,
                                   int32_t height) {
    // Numbers go in big-endian, whatever the machine's own order. An extension other than "ARES"
    // is complete after four words, 16 bytes.
    std::vector<uint8_t> bytes;
    AppendBe32(&bytes, type);
    AppendBe32(&bytes, StreamsFourccCode("0001"));
    if (type != StreamsFourccCode("ARES")) {
        AppendBe32(&bytes, 2);
        AppendBe32(&bytes, 0);
        return bytes;
    }
    // The frame's own word at byte 40, as it stands, where the frame holds
    // one; zeros otherwise.
    uint8_t word[4] = {};
    // The word takes bytes 40 to 43, so the frame must hold at least 44. It is copied rather than
    // converted, which keeps its byte order.
    if (frameSize >= 44) std::memcpy(word, frame + 40, sizeof word);
    bytes.insert(bytes.end(), word, word + 4);
    // The second number is the height of one field: 540 for a picture of 1080 rows.
    for (uint32_t v : {uint32_t(width), uint32_t(height / 2), 2u, 0u, 4u, 0u}) AppendBe32(&bytes, v);
    // Two words, the frame's word and these six make 36 bytes; zeros fill the extension up to 112.
    bytes.resize(112, 0);
    return bytes;
}

}  // namespace

StreamsCodecQt::StreamsCodecQt() { SetName("StreamsCodecQt"); }

// The sequence, world and handles must be given back while this class's members still exist.
StreamsCodecQt::~StreamsCodecQt() { StreamsCodecQt::Close(); }

DynlibQt* StreamsCodecQt::StartedLayer() { return StreamsQtInitForCodecs().Layer(); }

bool StreamsCodecQt::IsExcludedCode(uint32_t code) { return IsExcludedQtCode(code); }

// The layer comes first: without QuickTime the base is not opened at all. The list is emptied
// before the walk, so a second Open does not enter the codecs twice. Decompressors are listed
// ahead of compressors.
int StreamsCodecQt::Open() {
    m_qt = StartedLayer();
    if (!m_qt) return STREAMS_NOT_SUPPORTED;
    const int rc = StreamsCodec::Open();
    if (rc != STREAMS_OK) return rc;
    m_features.Reset();
    Enumerate(kQtDecompressorType, kDecode);
    Enumerate(kQtCompressorType, kEncode);
    return STREAMS_OK;
}

// Goes through the components of one type and adds an entry for each pixel format a recognised one
// supports, so a single component may give several entries. The zeros in the search description
// match anything.
void StreamsCodecQt::Enumerate(uint32_t type, int direction) {
    const QtComponentDescription looking = {type, 0, 0, 0, 0};
    int64_t count = 0;
    for (QtComponent c = m_qt->FindNextComponent(nullptr, &looking); c; c = m_qt->FindNextComponent(c, &looking)) {
        // Counts each component found, including those skipped below. Configure walks the
        // compressors in the same way and needs this number: the third compressor keeps number 3
        // even when the first two are not recognised.
        ++count;
        QtComponentDescription d;
        QtCodecInfo info;
        if (m_qt->GetComponentDescription(c, &d) != kQtOk || m_qt->GetCodecInfo(&info, d.subType, c) != kQtOk) {
            continue;
        }
        // The name is a Pascal string: its first byte is the length and the text follows. The
        // limit of 31 keeps a wrong length from reading past the field.
        const std::string name(reinterpret_cast<const char*>(info.name + 1), std::min<size_t>(info.name[0], 31));
        const bool recognised = IsKnownQtCodec(type, name.c_str(), d.subType, d.manufacturer);
        // Printed before the test, so the log also shows the components that are left out.
        PrintCodecTable(name.c_str(), type, d.subType, d.manufacturer, recognised);
        if (!recognised) continue;
        // A smallest height above 400 is taken to mean that the codec works at that one size. A
        // minimum of 1280 x 720 is entered as such, while one of 16 x 16 gives 0 x 0, no stated
        // size.
        const bool fixed = info.minimumHeight > 400;
        const int32_t width = fixed ? info.minimumWidth : 0;
        const int32_t height = fixed ? info.minimumHeight : 0;

        std::vector<uint32_t> formats;
        QtHandle resource = nullptr;
        // The resource is a plain run of big-endian codes of four bytes each; a remainder is
        // ignored, so 10 bytes give two formats. The codes are copied out before the handle is
        // disposed of. A resource that is there but empty gives no entries, as the default format
        // stands in only for a missing one.
        if (m_qt->GetComponentResource(c, kQtPixelFormatsResource, kQtPixelFormatsResourceId, &resource) == kQtOk &&
            resource) {
            const int32_t size = m_qt->GetHandleSize(resource);
            const uint8_t* bytes = static_cast<const uint8_t*>(m_qt->HandleBytes(resource));
            for (int32_t at = 0; bytes && at + 4 <= size; at += 4) formats.push_back(LoadBe32(bytes + at));
            m_qt->DisposeHandle(resource);
        } else {
            formats.push_back(kQtDefaultPixelFormat);
        }

        // Only compressors are asked about a settings dialog. Asking takes an open instance, which
        // is closed again at once; a component that does not open counts as having no dialog.
        bool configure = false;
        if (direction == kEncode) {
            QtInstance instance = nullptr;
            if (m_qt->OpenComponent(c, &instance) == kQtOk && instance) {
                configure = m_qt->ComponentCanDo(instance, kQtRequestSettingsDialog);
                m_qt->CloseComponent(instance);
            }
        }
        for (uint32_t f : formats) {
            // An entry must join a pixel format StreamsFourcc knows to a codec code it does not
            // know. This drops components that merely turn one known format into another.
            if (f == kV210 || !StreamsFourcc(f).IsKnown() || StreamsFourcc(d.subType).IsKnown() ||
                IsExcludedCode(d.subType) || IsExcludedCode(f)) {
                continue;
            }
            // The number of entries is read before the new one goes in, so n is its index for the
            // three values set afterwards. Source and target swap with the direction: a
            // decompressor turns its own code into f, a compressor turns f into its own code.
            const bool decode = direction == kDecode;
            const int n = m_features.GetEntryCount();
            AddCodecEntry(m_features,
                          {decode ? d.subType : f, decode ? f : d.subType,
                           decode ? kCodecDecode : kCodecEncode, name.c_str(), width, height, 0, 0, 3},
                          kFamily);
            m_features.SetType64N(Features::HasConfigure, configure, n);
            m_features.SetType64N(Features::HasAbout, 0, n);
            m_features.SetType64N(Features::CodecNumber, count, n);
        }
    }
}

// Builds one line in the form of a table row, with the component type, name, code and
// manufacturer; a null name is written as an empty one.
void StreamsCodecQt::PrintCodecTable(const char* name, uint32_t type, uint32_t subType, uint32_t manufacturer,
                                     bool recognised) {
    std::string line = "{";
    line += type == kQtDecompressorType ? "decompressorComponentType," : "compressorComponentType,  ";
    line += std::string("\"") + (name ? name : "") + "\", ";
    line += CodeText(subType, ",   ", ", ");
    line += CodeText(manufacturer, "   ", "  ");
    line += "},";
    if (recognised) line += "....is recognized";
    // The line goes in as an argument, not as the format, because a component's name may contain a
    // percent sign.
    Log("%s\n", line.c_str());
}

// Brings the node back to having no set-up; callers hold m_lock. The sequence ends first, as it
// uses the description and the world, and the world goes before the pixels it draws into. The size
// and pixel format keep their old values, but without a world and a direction Setup does not take
// them for current ones.
void StreamsCodecQt::TearDown() {
    if (!m_qt) return;
    if (m_sequence) m_qt->EndSequence(m_sequence);
    m_sequence = nullptr;
    m_qt->DisposeHandle(m_description);
    m_description = nullptr;
    m_qt->DisposeOffscreen(m_world);
    m_world = nullptr;
    // Clearing alone would keep the memory of a whole picture, so its release is asked for as
    // well.
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_direction = kNone;
    m_codec = 0;
    m_maxSize = 0;
}

// The lock is released before the base's Close is called. The settings stored by Configure stay,
// so they still apply when the node is opened again.
int StreamsCodecQt::Close() {
    {
        QOVAutoLock hold(&m_lock);
        TearDown();
        m_storedDescription.clear();
        m_sourceDescription.clear();
    }
    return StreamsCodec::Close();
}

// Makes sure that the world, its pixels and the description fit this frame. It does not begin the
// sequence: callers do so when m_sequence is still null on return. The caller holds m_lock and has
// set the target's pixel format, which is read here.
int StreamsCodecQt::Setup(StreamsData* source, StreamsData* target, int direction) {
    if (!source || !target || !m_qt) return STREAMS_NOT_SUPPORTED;
    const bool encode = direction == kEncode;
    const uint32_t sourceCode = uint32_t(source->GetType64(Image::PixelFormat));
    const uint32_t targetCode = uint32_t(target->GetType64(Image::PixelFormat));
    // The uncompressed format decides the world's layout and the packed one the codec, whichever
    // side of the conversion each is on.
    const uint32_t plain = encode ? sourceCode : targetCode;
    const uint32_t packed = encode ? targetCode : sourceCode;
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);

    // m_codec gets its code only once a sequence is fully begun. After a failed beginning it is
    // still 0, so the next frame does not match and starts from a fresh set-up.
    bool same = m_world && m_direction == direction && width == m_rect.right && height == m_rect.bottom &&
                plain == m_pixelFormat && packed == m_codec;
    // A decode's sequence also follows the description its source brings;
    // an encode's set-up depends on nothing more than the above.
    if (same && !encode) {
        const int64_t sideSize = source->GetType64(Image::SideDataSize);
        const uint8_t* side = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::SideData));
        const size_t n = side && sideSize > 0 ? size_t(sideSize) : 0;
        // A source without a description counts as length 0 and matches the empty copy that
        // BeginDecompression leaves for it; the memcmp is then skipped, as side may be null.
        same = n == m_sourceDescription.size() && (n == 0 || std::memcmp(side, m_sourceDescription.data(), n) == 0);
    }
    if (same) return STREAMS_OK;

    // The old set-up goes before the new size is tested, so after a refusal no part of it is left
    // to be mistaken for this frame's.
    TearDown();
    // QtRect holds 16-bit coordinates, so 32767 is the largest side that fits.
    if (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX) return STREAMS_NOT_SUPPORTED;
    const int64_t rowBytes = StreamsFourcc(plain).GetRowBytes(int(width));
    // The product is taken in 64 bits and limited before it becomes the size of the buffer.
    if (rowBytes <= 0 || rowBytes * height > Image::kMaxPictureSize) return STREAMS_NOT_SUPPORTED;
    try {
        m_pixels.assign(size_t(rowBytes * height), 0);
    } catch (const std::bad_alloc&) {
        return STREAMS_NO_ROOM;
    }
    m_rowBytes = int32_t(rowBytes);
    m_pixelFormat = plain;
    // The order is top, left, bottom, right: a 1920 x 1080 picture gives {0, 0, 1080, 1920}.
    // Elsewhere m_rect.right therefore serves as the width and m_rect.bottom as the height.
    m_rect = {0, 0, int16_t(height), int16_t(width)};
    // The world draws into m_pixels without owning it, so the vector must not be resized while the
    // world exists.
    if (m_qt->NewOffscreen(&m_world, plain, &m_rect, nullptr, nullptr, 0, m_pixels.data(), m_rowBytes) != kQtOk ||
        !m_world) {
        m_world = nullptr;
        return STREAMS_REFUSED;
    }
    m_direction = direction;
    // The handle only makes room here. Beginning a compression fills it in, while
    // BeginDecompression writes its contents itself.
    m_description = m_qt->NewHandle(kDescriptionSize);
    m_codec = 0;
    return m_description ? STREAMS_OK : STREAMS_NO_ROOM;
}

// Copies a handle's bytes into memory the node owns. It fails for an empty handle or one without
// bytes, and then leaves the old contents of the vector alone.
bool StreamsCodecQt::CopyHandle(QtHandle handle, std::vector<uint8_t>* to) {
    const int32_t size = m_qt->GetHandleSize(handle);
    const uint8_t* bytes = static_cast<const uint8_t*>(m_qt->HandleBytes(handle));
    if (size <= 0 || !bytes) return false;
    to->assign(bytes, bytes + size);
    return true;
}

// Manufacturer 0 matches any, and the first stored match wins. The pointer leads into m_settings,
// so adding to that vector makes it invalid.
StreamsCodecQt::Settings* StreamsCodecQt::FindSettings(uint32_t subType, uint32_t manufacturer) {
    for (Settings& s : m_settings) {
        if (s.subType == subType && (manufacturer == 0 || s.manufacturer == manufacturer)) return &s;
    }
    return nullptr;
}

// Begins the sequence for the current world and finds out how large a frame can get. The settings
// sought are those of Apple's compressor when it exists; without it, settings stored under any
// manufacturer will do.
int StreamsCodecQt::BeginCompression(uint32_t code) {
    // Apple's own compressor of the code where there is one; QuickTime
    // chooses otherwise.
    const QtComponentDescription apple = {kQtCompressorType, code, kApple, 0, 0};
    QtComponent compressor = m_qt->FindNextComponent(nullptr, &apple);
    const Settings* settings = FindSettings(code, compressor ? kApple : 0);
    QtHandle settingsHandle = nullptr;
    if (settings && !settings->bytes.empty()) {
        // Settings stored with no bytes count as none, and a null handle is passed instead.
        settingsHandle = m_qt->NewHandle(int32_t(settings->bytes.size()));
        if (!settingsHandle) return STREAMS_NO_ROOM;
        std::memcpy(m_qt->HandleBytes(settingsHandle), settings->bytes.data(), settings->bytes.size());
    }
    QtPixMap pixmap = m_qt->OffscreenPixMap(m_world);
    const int32_t begun = m_qt->BeginCompression(&m_sequence, pixmap, &m_rect, 0, code, compressor,
                                                 kQtMaxSpatialQuality, 0, 0, kQtCompressKeyFramesOnly,
                                                 m_description, settingsHandle);
    // Disposed of before the result is looked at, so both outcomes release it.
    m_qt->DisposeHandle(settingsHandle);
    if (begun != kQtOk || !m_sequence) {
        m_sequence = nullptr;
        return kQuickTimeError;
    }
    int32_t size = 0;
    // Asked with the same pixels, rectangle, quality, code and compressor as the sequence, since
    // the answer sizes the buffer that CompressFrame writes into.
    if (m_qt->MaxCompressionSize(pixmap, &m_rect, 0, kQtMaxSpatialQuality, code, compressor, &size) != kQtOk ||
        size <= 0 || size > Image::kMaxPictureSize || !CopyHandle(m_description, &m_storedDescription)) {
        return kQuickTimeError;
    }
    // Set last, after each step has succeeded: a code in m_codec lets Setup reuse the sequence,
    // and m_maxSize must be valid by then.
    m_maxSize = size;
    m_codec = code;
    return STREAMS_OK;
}

// Copies the picture into the world's pixels, compresses it into m_work, and then gives the target
// the frame and, as side data, its image description. The lock is held throughout, since Setup may
// replace what the later steps use.
int StreamsCodecQt::Encode(StreamsData* source, StreamsData* target) {
    QOVAutoLock hold(&m_lock);
    int rc = Setup(source, target, kEncode);
    if (rc != STREAMS_OK) return rc;

    const uint8_t* picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    if (!picture || m_pixels.empty()) return kQuickTimeError;
    const int64_t height = m_rect.bottom;
    // A source that states no row length is taken to have rows of its format's usual length.
    const int64_t stated = source->GetType64(Image::RowBytes);
    const int64_t sourceRow = stated > 0 ? stated : StreamsFourcc(m_pixelFormat).GetRowBytes(m_rect.right);
    // Source rows may be padded. With 4096 bytes a row in the source and 3840 in the world, 3840
    // are copied and the source pointer moves on by 4096; for 1080 rows the source must hold 4096
    // * 1079 + 3840 = 4423424 bytes.
    const int64_t rowLength = std::min<int64_t>(sourceRow, m_rowBytes);
    // The rows are read only where the source holds them.
    if (rowLength <= 0 || source->GetType64(Image::Size) < sourceRow * (height - 1) + rowLength) {
        return STREAMS_NOT_SUPPORTED;
    }
    for (int64_t y = 0; y < height; ++y) {
        std::memcpy(m_pixels.data() + y * m_rowBytes, picture + y * sourceRow, size_t(rowLength));
    }

    const uint32_t code = uint32_t(target->GetType64(Image::PixelFormat));
    // Runs for the first frame after a new set-up; later frames go on with the same sequence.
    if (!m_sequence && (rc = BeginCompression(code)) != STREAMS_OK) return rc;
    try {
        // The frame's length is known only after compression, so it is made in a buffer of the
        // largest size and the target is then sized to what was used. The buffer is kept from
        // frame to frame.
        m_work.resize(size_t(m_maxSize));
    } catch (const std::bad_alloc&) {
        return STREAMS_NO_ROOM;
    }
    int32_t length = 0;
    if (m_qt->CompressFrame(m_sequence, m_qt->OffscreenPixMap(m_world), &m_rect, 0, m_work.data(), m_maxSize,
                            &length) != kQtOk ||
        length <= 0 || length > m_maxSize) {
        return kQuickTimeError;
    }
    if (target->SetType64(Image::Size, length) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NO_ROOM;
    std::memcpy(out, m_work.data(), size_t(length));
    CopyImageProperties(target, source,
                        {Image::Width, Image::Height, Image::Frame, Image::BottomUp, Image::FrameRate,
                         Image::FieldOrder, Image::Timecode, Image::Value13, Image::Value14, Image::CaptureTime});
    // Copied again for each frame, so the side data holds the description as it stands after this
    // frame was compressed.
    if (!CopyHandle(m_description, &m_storedDescription)) return kQuickTimeError;
    if (target->SetType64(Image::SideDataSize, int64_t(m_storedDescription.size())) != STREAMS_OK) {
        return STREAMS_NO_ROOM;
    }
    uint8_t* side = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::SideData));
    if (!side) return STREAMS_NO_ROOM;
    std::memcpy(side, m_storedDescription.data(), m_storedDescription.size());
    return STREAMS_OK;
}

// Begins the sequence with the source's own description when it brings one of acceptable size, and
// with one built from the code and picture size otherwise. Setup must have made the world and the
// description handle first.
int StreamsCodecQt::BeginDecompression(StreamsData* source, const uint8_t* data, int32_t size) {
    const uint32_t code = uint32_t(source->GetType64(Image::PixelFormat));
    const int64_t sideSize = source->GetType64(Image::SideDataSize);
    const uint8_t* side = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::SideData));
    if (side && sideSize > 0 && sideSize <= Image::kMaxSideDataSize) {
        // The file's own description.
        m_sourceDescription.assign(side, side + sideSize);
        if (m_qt->SetHandleSize(m_description, int32_t(sideSize)) != kQtOk) return STREAMS_NO_ROOM;
        std::memcpy(m_qt->HandleBytes(m_description), side, size_t(sideSize));
    } else {
        // Empty stands for "none", which Setup matches against later frames that have no side data
        // either.
        m_sourceDescription.clear();
        QtImageDescription d = {};
        d.size = kDescriptionSize;
        d.codecType = code;
        d.version = 2;
        d.spatialQuality = kQtNormalQuality;
        d.width = m_rect.right;
        d.height = m_rect.bottom;
        d.horizontalResolution = kQtDescriptionResolution;
        d.verticalResolution = kQtDescriptionResolution;
        d.frameCount = 1;
        d.depth = 24;
        d.colorTableId = -1;
        // The flags for the code decide whether the description names Avid as vendor, and which of
        // the three extensions below it gets.
        const uint32_t flags = QtAvidDescriptionFlags(code);
        if (flags & kQtAvidVendor) {
            d.version = 1;
            d.revision = 1;
            d.vendor = StreamsFourccCode("AVID");
            d.depth = 32;
        }
        if (m_qt->SetHandleSize(m_description, kDescriptionSize) != kQtOk) return STREAMS_NO_ROOM;
        std::memcpy(m_qt->HandleBytes(m_description), &d, sizeof d);
        const struct {
            uint32_t flag;
            uint32_t type;
        } extensions[] = {{kQtAvidClr, StreamsFourccCode("ACLR")},
                          {kQtAvidPrg, StreamsFourccCode("APRG")},
                          {kQtAvidRes, StreamsFourccCode("ARES")}};
        // Each flag is tested by itself, so a code may get several extensions, in this order. The
        // first frame's data is passed along because "ARES" takes a word from it.
        for (const auto& e : extensions) {
            if (!(flags & e.flag)) continue;
            const std::vector<uint8_t> bytes = AvidExtension(e.type, data, size, d.width, d.height);
            QtHandle extension = m_qt->NewHandle(int32_t(bytes.size()));
            if (!extension) return STREAMS_NO_ROOM;
            std::memcpy(m_qt->HandleBytes(extension), bytes.data(), bytes.size());
            const int32_t added = m_qt->AddDescriptionExtension(m_description, extension, e.type);
            // Released whether or not it was added, so that the error return below does not leak
            // it.
            m_qt->DisposeHandle(extension);
            if (added != kQtOk) return kQuickTimeError;
        }
    }
    if (!CopyHandle(m_description, &m_storedDescription)) return kQuickTimeError;
    if (m_qt->BeginDecompression(&m_sequence, m_description, data, size, m_world, nullptr, kQtNormalQuality,
                                 nullptr) != kQtOk ||
        !m_sequence) {
        m_sequence = nullptr;
        return kQuickTimeError;
    }
    // Set only after the sequence has begun; until then Setup treats the next frame as a new
    // start.
    m_codec = code;
    return STREAMS_OK;
}

// Expands one frame into a format chosen here, not by the caller. The pointers are tested before
// Setup because the source's code is needed to choose that format.
int StreamsCodecQt::Decode(StreamsData* source, StreamsData* target) {
    QOVAutoLock hold(&m_lock);
    if (!source || !target) return STREAMS_NOT_SUPPORTED;
    const uint32_t code = uint32_t(source->GetType64(Image::PixelFormat));
    uint32_t format = 0;
    // The first entry with this source code wins. For a codec that supports several pixel formats,
    // that is the first one its component listed.
    for (int n = 0; n < m_features.GetEntryCount() && format == 0; ++n) {
        const codecEntry& e = m_features.GetEntry(n);
        if (e.source == code) format = e.target;
    }
    if (format == 0) return STREAMS_NOT_SUPPORTED;
    // Must come before Setup, which reads the world's pixel format from the target.
    target->SetType64(Image::PixelFormat, format);
    int rc = Setup(source, target, kDecode);
    if (rc != STREAMS_OK) return rc;

    const uint8_t* data = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    const int64_t size = source->GetType64(Image::Size);
    if (!data || size <= 0 || size > INT32_MAX) return STREAMS_NO_ROOM;
    // The first frame's data goes into the beginning of the sequence and is then decoded below
    // like the others.
    if (!m_sequence && (rc = BeginDecompression(source, data, int32_t(size))) != STREAMS_OK) return rc;

    const int64_t previousSize = target->GetType64(Image::Size);
    // m_pixels has the size of one whole picture, rows times height, so the target matches the
    // world's layout exactly.
    if (target->SetType64(Image::Size, int64_t(m_pixels.size())) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NO_ROOM;
    // The world draws straight into the target, which saves copying a whole
    // picture a frame; it goes back to the node's own buffer after, so that
    // it never holds on to a target the caller may free.
    const bool direct = m_qt->SetOffscreenPixels(m_world, out, m_rowBytes) == kQtOk;
    const int32_t decoded = m_qt->DecompressFrame(m_sequence, data, int32_t(size), 0);
    if (direct) m_qt->SetOffscreenPixels(m_world, m_pixels.data(), m_rowBytes);
    if (decoded != kQtOk) {
        // A frame that did not decode leaves the target its old size.
        target->SetType64(Image::Size, previousSize);
        return kQuickTimeError;
    }
    // When the world could not be pointed at the target, the picture was drawn into the node's own
    // buffer and has to be copied over.
    if (!direct) std::memcpy(out, m_pixels.data(), m_pixels.size());
    CopyImageProperties(target, source, {Image::Width, Image::Height, Image::Timecode, Image::BottomUp,
                                         Image::FrameRate});
    target->SetType64(Image::RowBytes, m_rowBytes);
    return STREAMS_OK;
}

// Shows the settings dialog of one compressor and keeps what was chosen. The number counts from 1
// and is the CodecNumber of an encode entry, because only compressors are walked here.
int StreamsCodecQt::Configure(int64_t codec, int64_t) {
    if (codec < 1) return STREAMS_NOT_SUPPORTED;
    // The layer is fetched if need be, so this also works on a node that has not been opened.
    if (!m_qt) m_qt = StartedLayer();
    if (!m_qt) return STREAMS_NOT_SUPPORTED;
    const QtComponentDescription looking = {kQtCompressorType, 0, 0, 0, 0};
    QtComponent component = m_qt->FindNextComponent(nullptr, &looking);
    // Number 3 means two steps beyond the first. A number past the last compressor ends with null
    // and is refused below.
    for (int64_t n = 1; component && n < codec; ++n) component = m_qt->FindNextComponent(component, &looking);
    QtComponentDescription d;
    QtInstance instance = nullptr;
    if (!component || m_qt->GetComponentDescription(component, &d) != kQtOk ||
        m_qt->OpenComponent(component, &instance) != kQtOk || !instance) {
        return STREAMS_NOT_SUPPORTED;
    }
    bool stored = false;
    for (int attempt = 0; attempt < kDialogTries; ++attempt) {
        Settings* known = FindSettings(d.subType, d.manufacturer);
        // The dialog opens with the settings stored for this compressor, or with an empty handle
        // the first time.
        const std::vector<uint8_t> start = known ? known->bytes : std::vector<uint8_t>();
        QtHandle shown = m_qt->NewHandle(int32_t(start.size()));
        if (!shown) break;
        if (!start.empty()) std::memcpy(m_qt->HandleBytes(shown), start.data(), start.size());
        const QtRect placement = kDialogPlacement;
        const int32_t answer = m_qt->CallComponent(instance, kQtRequestSettingsDialog,
                                                   reinterpret_cast<intptr_t>(shown),
                                                   reinterpret_cast<intptr_t>(&placement));
        m_qt->DisposeHandle(shown);
        // A dialog that failed or was cancelled leaves the settings as
        // they were.
        if (answer == kQtOk) {
            // The dialog's own answer does not carry the settings; a second request writes them
            // into this empty handle.
            QtHandle chosen = m_qt->NewHandle(0);
            if (chosen && m_qt->CallComponent(instance, kQtRequestGetSettings, reinterpret_cast<intptr_t>(chosen),
                                              0) == kQtOk) {
                const int32_t size = m_qt->GetHandleSize(chosen);
                const uint8_t* bytes = static_cast<const uint8_t*>(m_qt->HandleBytes(chosen));
                std::vector<uint8_t> kept = bytes && size > 0 ? std::vector<uint8_t>(bytes, bytes + size)
                                                              : std::vector<uint8_t>();
                // The next encode begins a sequence with them.
                QOVAutoLock hold(&m_lock);
                // The lock is taken only now, so frames are not held up while the dialog is open.
                // Only a compression set-up is dropped, as decoding does not use these settings.
                if (m_direction == kEncode) TearDown();
                // known still points to the right entry, because m_settings grows only in the
                // other branch, where there was none.
                if (known) {
                    known->bytes = std::move(kept);
                } else {
                    m_settings.push_back({d.subType, d.manufacturer, std::move(kept)});
                }
                stored = true;
            }
            m_qt->DisposeHandle(chosen);
        }
        // Only kQtBadParam leads to another try; success, cancelling or another error ends the
        // loop.
        if (answer != kQtBadParam) break;
    }
    // Reached however the loop ends, so the instance is closed even when a handle could not be
    // made.
    m_qt->CloseComponent(instance);
    return stored ? STREAMS_OK : STREAMS_NOT_SUPPORTED;
}
