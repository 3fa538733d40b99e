/*
 * Holds one still picture in an ImageMagick wand between Open and Close. Open loads the library,
 * makes the wand and builds the coder-prefixed name before the sequence open, because OpenRead and
 * OpenWrite both refuse an empty name. OpenRead decodes the file and fills the media description,
 * from which Read later takes the size when it exports the pixels. Write builds the image from a
 * frame and saves it at once, so Close has no picture left to finish and lets the wand and the
 * library go through Release.
 */
#include "formats/streamsfilemagick.h"

#include "formats/stillimage.h"
#include "streams/values/fourcc.h"
#include "system/widetext.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <new>
#include <vector>

namespace {

// The "BGRA" strings given to ImageMagick in Read and Write must name the same byte order as this
// code.
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");

// The formats offered, and the coder each extension is read and written
// with. An extension not listed is never handed to ImageMagick.
struct Format {
    const char* name;         // ImageMagick's format name, as asked for
    const char* description;  // of the file-type entry
    const char* extension;    // of the file-type entry
};
const Format kFormats[] = {
    {"tif", "Image Magick TIFF", "tif"},
    {"jpg", "Image Magick JPEG", "jpg"},
};

struct Coder {
    const char* extension;
    const char* coder;
};
// Extensions stand in lower case because CoderName compares them with lowered text; a capital here
// would never match.
const Coder kCoders[] = {
    {"tif", "TIFF"},
    {"tiff", "TIFF"},
    {"jpg", "JPEG"},
    {"jpeg", "JPEG"},
};

// ImageMagick's OrientationType values the frame can carry as it is stored.
constexpr int32_t kOrientationUndefined = 0;
constexpr int32_t kOrientationTopLeft = 1;
constexpr int32_t kOrientationBottomLeft = 4;

std::string Lower(std::string text) {
    // The cast matters for UTF-8 bytes above 127: where char is signed they would reach tolower as
    // negative values, which is undefined.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

StreamsFileMagick::StreamsFileMagick() { SetName("StreamsFileMagick"); }

StreamsFileMagick::~StreamsFileMagick() {
    if (m_isOpen) Close();
    Release();
}

std::string StreamsFileMagick::CoderName(const std::string& path) {
    if (path.empty()) return std::string();
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/a.b/clip" the dot is at 2 and the
    // slash at 4, so the path has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    const std::string extension = Lower(path.substr(dot + 1));
    const char* coder = nullptr;
    for (const Coder& c : kCoders) {
        if (extension == c.extension) coder = c.coder;
    }
    if (!coder) return std::string();
    std::string absolute = path;
    // A relative path is joined to the working folder as it is now: "x.JPG" in "/tmp" ends as
    // "JPEG:/tmp/x.JPG", the file's own capitals kept.
    if (path[0] != '/') {
        char folder[PATH_MAX];
        if (!getcwd(folder, sizeof folder)) return std::string();
        absolute = std::string(folder) + "/" + path;
    }
    std::string name = std::string(coder) + ":" + absolute;
    // Leaves room for a terminating zero within the limit: 8191 bytes pass, 8192 do not.
    if (name.size() >= kMaxNameBytes) return std::string();
    return name;
}

void StreamsFileMagick::AddCapabilities() {
    DynlibMagick core;
    // Probing needs just the core library, loaded here and unloaded at the end of the call.
    // Without it no file type is registered.
    if (!core.Open(DynlibMagick::kKeyCore + (Is64Bit() ? 1 : 0))) return;
    DynlibMagick::ExceptionInfo* exception = core.AcquireExceptionInfo();
    bool any = false;
    for (const Format& f : kFormats) {
        if (!core.GetMagickInfo(f.name, exception)) continue;
        AppendFileType(f.extension, f.description, kFileTypeFlags, nullptr);
        any = true;
    }
    if (any) SetToolkit("Image Magick Library");
    if (exception) core.DestroyExceptionInfo(exception);
    core.Unload();
}

// The wand goes before the library, whose code is needed to destroy it. Failed opens end here too,
// so the next Open starts from null pointers and cleared flags; m_name stays until that Open
// rebuilds it.
void StreamsFileMagick::Release() {
    if (m_magick) {
        m_magick->DestroyMagickWand(m_wand);
        m_magick->Unload();
    }
    m_wand = nullptr;
    m_magick.reset();
    m_hasImage = false;
    m_bottomUp = false;
    m_frameWritten = false;
}

int StreamsFileMagick::Open() {
    if (m_isOpen) return STREAMS_ALREADY;
    m_magick.reset(new (std::nothrow) DynlibMagick);
    if (!m_magick || !m_magick->Open(DynlibMagick::kKeyWand + (Is64Bit() ? 1 : 0))) {
        Release();
        return STREAMS_NO_LIBRARY;
    }
    m_wand = m_magick->NewMagickWand();
    if (!m_wand) {
        Release();
        return STREAMS_NOT_SUPPORTED;
    }
    m_name = CoderName(QOVUtf8FromWide(m_file.GetTypePath(StreamsDataFile::Path).GetWide()));
    const int result = OpenSequence(false);
    if (result != STREAMS_OK) Release();
    return result;
}

int StreamsFileMagick::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    Release();
    const int result = StreamsFile::Close();
    m_isOpen = false;
    return result;
}

int StreamsFileMagick::OpenRead() {
    if (m_name.empty()) {
        Log("ImageMagick: the file's extension names no image coder\n");
        return STREAMS_BAD_DATA;
    }
    if (!m_magick->MagickReadImage(m_wand, m_name.c_str())) {
        Log("ImageMagick: cannot read the file\n");
        return STREAMS_BAD_DATA;
    }
    // A file may hold several pages; orientation, size and pixels must all be taken from the same
    // one, the first.
    m_magick->MagickSetFirstIterator(m_wand);
    const int32_t orientation = m_magick->MagickGetImageOrientation(m_wand);
    m_bottomUp = orientation == kOrientationBottomLeft;
    // Orientations 0, 1 and 4 keep the pixels as stored. Any other is turned before the size is
    // read, because a quarter turn swaps the sides: 4000 x 3000 with orientation 6 becomes 3000 x
    // 4000.
    if (orientation != kOrientationUndefined && orientation != kOrientationTopLeft && !m_bottomUp &&
        !m_magick->MagickAutoOrientImage(m_wand)) {
        Log("ImageMagick: cannot turn the picture upright\n");
        return STREAMS_BAD_DATA;
    }
    const size_t width = m_magick->MagickGetImageWidth(m_wand);
    const size_t height = m_magick->MagickGetImageHeight(m_wand);
    // The rectangle below takes int sides. The limit also keeps the product in the next test
    // within 64 bits, since four times INT_MAX squared is still below 2^64.
    if (width == 0 || height == 0 || width > size_t(INT_MAX) || height > size_t(INT_MAX)) return STREAMS_BAD_DATA;
    if (uint64_t(width) * height * 4 > uint64_t(StreamsDataVideoImage::kMaxPictureSize)) {
        Log("ImageMagick: a %zu x %zu picture cannot be held\n", width, height);
        return STREAMS_NO_ROOM;
    }
    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, int(width), int(height)));
    m_media.SetType64(StreamsDataMedia::VideoFormat, kBgra);
    m_media.SetType64(StreamsDataMedia::RowBytes, int64_t(width) * 4);
    m_media.SetType64(StreamsDataMedia::Frames, 1);
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(1, 1));
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, 0);
    // Set last, so that Read finds an image only after the whole description has been filled.
    m_hasImage = true;
    return STREAMS_OK;
}

// Nothing is put on disk here; the file is written by the first successful Write.
int StreamsFileMagick::OpenWrite() {
    if (m_name.empty()) {
        Log("ImageMagick: the file's extension names no image coder\n");
        return STREAMS_FILE_ERROR;
    }
    return STREAMS_OK;
}

int StreamsFileMagick::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return STREAMS_NOT_SUPPORTED;
    if (!m_hasImage || !m_wand) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    // The size is the one OpenRead described, not what the caller's record held before.
    const int64_t width = m_media.GetType64(StreamsDataMedia::Width);
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    StillDescribeFrame(image, m_media, width * 4, m_bottomUp);
    // A still is frame 0 whatever was asked.
    image->SetType64(StreamsDataVideoImage::Frame, 0);
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    // The size is set before the picture pointer is fetched, so the buffer can hold the export:
    // 1920 x 1080 needs 8294400 bytes.
    if (image->SetType64(StreamsDataVideoImage::Size, width * height * 4) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* pixels = image->GetPicture();
    if (!pixels) return STREAMS_NOT_SUPPORTED;
    // ImageMagick exports rows without padding, which is why the frame was described with width *
    // 4 row bytes.
    if (!m_magick->MagickGetImagePixels(m_wand, 0, 0, size_t(width), size_t(height), "BGRA",
                                        DynlibMagick::kCharPixel, pixels)) {
        return STREAMS_NOT_SUPPORTED;
    }
    return STREAMS_OK;
}

int StreamsFileMagick::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage") || !m_wand || m_name.empty()) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    if (uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)) != kBgra || !image->GetPicture()) {
        return STREAMS_NOT_SUPPORTED;
    }
    if (m_frameWritten) {
        Log("ImageMagick: a still holds one frame\n");
        return STREAMS_NOT_SUPPORTED;
    }
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    // Keeps the packed row length within an int: the widest frame accepted is 536870911 pixels.
    if (width <= 0 || width > INT_MAX / 4) return STREAMS_NOT_SUPPORTED;
    const int64_t packed = width * 4;
    const int rows = StillCheckFrameRows(image, packed);
    if (rows != STREAMS_OK) return rows;
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    const bool bottomUp = image->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    const uint8_t* pixels = image->GetPicture();
    std::vector<uint8_t> packedRows;
    // MagickConstituteImage takes no row length and expects the top row first. A frame 101 pixels
    // wide with 416-byte rows has 404 packed bytes, so its rows are copied; a packed, top-down
    // frame is passed on without a copy.
    if (rowBytes != packed || bottomUp) {
        try {
            packedRows.resize(size_t(packed * height));
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
        StillCopyRows(packedRows.data(), size_t(packed), pixels, size_t(rowBytes), size_t(packed), size_t(height),
                      bottomUp);
        pixels = packedRows.data();
    }
    if (!m_magick->MagickConstituteImage(m_wand, size_t(width), size_t(height), "BGRA", DynlibMagick::kCharPixel,
                                         pixels) ||
        !m_magick->MagickWriteImage(m_wand, m_name.c_str())) {
        Log("ImageMagick: cannot write the file\n");
        return STREAMS_NOT_SUPPORTED;
    }
    // Set after the save succeeded, so a failed attempt does not count as the still's one frame.
    m_frameWritten = true;
    return STREAMS_OK;
}
