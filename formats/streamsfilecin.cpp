/*
 * Builds and checks the Cineon header of a 10-bit RGB frame and loads the pixels that lie behind
 * it. PutHeader fills m_header from the record, the file path and the media description.
 * ParseHeader goes the other way: it turns m_header into m_imageOffset, m_bottomUp and the fields
 * of m_media. ReadPicture relies on those results, so it needs a successful ParseHeader first.
 * Both directions use the same CinField offsets, so moving one changes the written and the
 * accepted layout together.
 */
#include "formats/streamsfilecin.h"

#include "formats/tenbitimage.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/path.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Write, read, numbered sequence.
constexpr int32_t kCinFlags = 0x83;
constexpr uint32_t kMagic = 0x802A5FD7u;
// The bytes of kMagic in reverse order. ParseHeader loads the magic as big-endian whatever the
// file is, so the constant that matches tells the byte order of the other fields.
constexpr uint32_t kMagicSwapped = 0xD75F2A80u;
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum CinField : size_t {
    kMagicField = 0,
    kImageOffset = 4,
    kGenericSize = 8,
    kIndustrySize = 12,
    kUserSize = 16,
    kFileSize = 20,
    kVersion = 24,
    kFileName = 32,
    kCreationDate = 132,
    kCreationTime = 144,
    kOrientation = 192,
    kChannelCount = 193,
    kChannels = 196,
    kInterleave = 680,
    kPacking = 681,
    kEndOfLinePadding = 684,
    kEndOfChannelPadding = 688,
    kSourceName = 720,
    kSourceDate = 820,
    kSourceTime = 832,
    kDeviceModel = 908,
    kDeviceSerial = 940,
    kFilmCodes = 1024,
    kPrefix = 1028,
    kCount = 1032,
    kFrameRate = 1072,
};
// Each channel record: designator (2), bits (1), pad (1), pixels per line,
// lines per image, then four floats.
constexpr size_t kChannelBytes = 28;
// Offsets inside one channel record, not inside the header: the width of channel 1 lies at 196 +
// 28 + 4 = 228.
constexpr size_t kChannelBits = 2;
constexpr size_t kChannelWidth = 4;
constexpr size_t kChannelHeight = 8;
constexpr int kRgbChannels = 3;
constexpr uint8_t kBits = 10;
constexpr size_t kNameBytes = 100;
constexpr size_t kDateBytes = 12;
constexpr size_t kDeviceBytes = 32;
constexpr uint8_t kOrientationTopDown = 0;
constexpr uint8_t kOrientationBottomUp = 1;
// Packing 0 and 5 ("32-bit words, left-justified") are both found for three
// 10-bit channels in one word.
constexpr uint8_t kPackingWords = 0;
constexpr uint8_t kPackingLeftJustified = 5;
constexpr float kDefaultRate = 24.0f;
constexpr float kLowestRate = 1.0f;
constexpr float kHighestRate = 100.0f;

// Both fields hold 12 bytes. The date takes 10 characters, and the time at most 11, as in
// "12:34:56UTC"; five seconds past gives "12:34:5UTC".
void PutDateAndTime(uint8_t* date, uint8_t* time, const std::tm& utc) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    PutHeaderText(date, kDateBytes, text);
    // The seconds without a leading zero, and "UTC" right behind them.
    std::snprintf(text, sizeof text, "%.2d:%.2d:%dUTC", utc.tm_hour, utc.tm_min, utc.tm_sec);
    PutHeaderText(time, kDateBytes, text);
}

}  // namespace

StreamsFileCin::StreamsFileCin()
    : StreamsFileTenBit(TenBitLayout{"CIN", kHeaderBytes, kGenericHeaderBytes, false}) {
    SetName("StreamsFileCin");
}

void StreamsFileCin::AddCapabilities() {
    AppendFileType("cin", "CIN File", kCinFlags, nullptr);
    AppendToolkit("QOV CIN File Parser");
    AppendFormat(true, "cin", StreamsFourccCode("R10g"));
    AppendFormat(true, "cin", StreamsFourccCode("R10k"));
}


// The pixel format parameter stays unnamed because the header is the same big-endian one for each
// format this node registers.
void StreamsFileCin::PutHeader(StreamsData* record, uint32_t, int64_t width, int64_t height, int64_t rowLength) {
    const bool be = true;

    uint8_t* h = m_header;
    // Clearing first matters beyond tidiness: interleave, packing and both paddings are not set
    // below, and ParseHeader accepts them because they are zero.
    std::memset(h, 0, kHeaderBytes);
    StoreBe32(h + kMagicField, kMagic);
    StoreBe32(h + kImageOffset, uint32_t(kHeaderBytes));
    StoreBe32(h + kGenericSize, uint32_t(kGenericHeaderBytes));
    StoreBe32(h + kIndustrySize, uint32_t(kHeaderBytes - kGenericHeaderBytes));
    StoreBe32(h + kUserSize, 0);
    // Header plus all rows: 1080 rows of 7680 bytes give 8294400 + 2048 = 8296448.
    StoreBe32(h + kFileSize, uint32_t(rowLength * height + int64_t(kHeaderBytes)));
    std::memcpy(h + kVersion, "V4.5", 4);

    char path[4096] = "";
    m_file.GetTypePath(StreamsDataFile::Path).Get(path, sizeof path);
    // The file name field gets the path as the file object gives it, the source name field further
    // down only the name part that Split returns.
    PutHeaderText(h + kFileName, kNameBytes, path);
    StreamsPath name;
    m_file.GetTypePath(StreamsDataFile::Path).Split(nullptr, &name, nullptr);
    char nameText[4096] = "";
    name.Get(nameText, sizeof nameText);
    PutHeaderText(h + kSourceName, kNameBytes, nameText);
    // One reading of the clock serves both pairs, so the creation and source stamps agree.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    PutDateAndTime(h + kCreationDate, h + kCreationTime, utc);
    PutDateAndTime(h + kSourceDate, h + kSourceTime, utc);

    const bool bottomUp = record->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    h[kOrientation] = bottomUp ? kOrientationBottomUp : kOrientationTopDown;
    h[kChannelCount] = kRgbChannels;
    // Each channel repeats the same depth and raster, since ParseHeader refuses a file whose three
    // records differ.
    for (int c = 0; c < kRgbChannels; ++c) {
        uint8_t* channel = h + kChannels + size_t(c) * kChannelBytes;
        channel[kChannelBits] = kBits;
        Store32(channel + kChannelWidth, uint32_t(width), be);
        Store32(channel + kChannelHeight, uint32_t(height), be);
    }
    PutHeaderText(h + kDeviceModel, kDeviceBytes, "Software");
    PutHeaderText(h + kDeviceSerial, kDeviceBytes, "v1.0.0");
    // All bits set marks a field as undefined; zeros would read as real values.
    std::memset(h + kFilmCodes, 0xFF, 4);
    StoreBe32(h + kPrefix, kNone);
    StoreBe32(h + kCount, kNone);
    StoreFloat(h + kFrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate).GetFramesPerSecond(), be);
}

int StreamsFileCin::ParseHeader() {
    const uint8_t* h = m_header;
    const uint32_t magic = LoadBe32(h + kMagicField);
    if (magic != kMagic && magic != kMagicSwapped) {
        Log("CIN: no Cineon magic\n");
        return STREAMS_FILE_ERROR;
    }
    const bool be = magic == kMagic;
    m_imageOffset = Load32(h + kImageOffset, be);
    // The first channel's raster stands for the picture, and the loop below holds the other
    // channels to it. The 32-bit values are widened, so a large one does not turn negative.
    const int64_t width = Load32(h + kChannels + kChannelWidth, be);
    const int64_t height = Load32(h + kChannels + kChannelHeight, be);
    bool layout = h[kChannelCount] == kRgbChannels && h[kInterleave] == 0 &&
                  (h[kPacking] == kPackingWords || h[kPacking] == kPackingLeftJustified) &&
                  Load32(h + kEndOfLinePadding, be) == 0 && Load32(h + kEndOfChannelPadding, be) == 0 &&
                  (h[kOrientation] == kOrientationTopDown || h[kOrientation] == kOrientationBottomUp);
    for (int c = 0; c < kRgbChannels; ++c) {
        const uint8_t* channel = h + kChannels + size_t(c) * kChannelBytes;
        layout = layout && channel[kChannelBits] == kBits && Load32(channel + kChannelWidth, be) == width &&
                 Load32(channel + kChannelHeight, be) == height;
    }
    if (!layout) {
        Log("CIN: %u channels of %u bits, interleave %u, packing %u, orientation %u: not the 10-bit RGB this "
            "reader knows\n",
            unsigned(h[kChannelCount]), unsigned(h[kChannels + kChannelBits]), unsigned(h[kInterleave]),
            unsigned(h[kPacking]), unsigned(h[kOrientation]));
        return STREAMS_BAD_DATA;
    }
    // Checked before m_media is touched, so a raster that does not fit leaves the description as
    // it was, and ReadPicture gets sizes that lie within the file.
    if (!TenBitRasterFits(m_imageOffset, width, height, m_fileSize)) {
        Log("CIN: a %lld x %lld raster at %lld does not lie inside the file of %lld bytes\n",
            static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(m_imageOffset),
            static_cast<long long>(m_fileSize));
        return STREAMS_BAD_DATA;
    }
    m_bottomUp = h[kOrientation] == kOrientationBottomUp;
    // The second argument selects the log formats. It is fixed here because this reader takes
    // Cineon pixels as log data; only the byte order varies.
    DescribeRaster(TenBitFourcc(be, true), width, height);
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, kScanProgressive);

    // The rate lies in the industry header, which the pixels may replace.
    float rate = kDefaultRate;
    // The field ends at 1072 + 4 = 1076. A file whose pixels start at 1024 therefore keeps the
    // default of 24 instead of taking pixel bits for a rate.
    if (m_imageOffset >= int64_t(kFrameRate + 4)) {
        const float stored = LoadFloat(h + kFrameRate, be);
        // A stored 25.0 is used; 0, a NaN or 1000 leaves the default in place.
        if (std::isfinite(stored) && stored >= kLowestRate && stored <= kHighestRate) rate = stored;
    }
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase::FromFramesPerSecond(rate));
    return STREAMS_OK;
}

int StreamsFileCin::ReadPicture(StreamsData* record) {
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    const int64_t rowBytes = m_media.GetType64(StreamsDataMedia::RowBytes);
    // The size goes in first, because the picture pointer is asked for only after the record has
    // accepted that many bytes.
    if (record->SetType64(StreamsDataVideoImage::Size, rowBytes * height) != STREAMS_OK) return STREAMS_NO_ROOM;
    auto* picture = static_cast<StreamsDataVideoImage*>(record)->GetPicture();
    if (!picture) return STREAMS_NO_ROOM;
    // No swap in either byte order: the pixel format chosen in ParseHeader already says how the
    // words are laid out.
    if (Seek(true, m_imageOffset) != kSeekOk || !ReadBuffer(picture, rowBytes * height, kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    return STREAMS_OK;
}
