/*
 * Completes a device settings record for playing out a clip. Set stores two records, the device's
 * capabilities and the clip's media description, in one heap block, and Do works from both, so
 * they have to be given first. Do copies the current settings to the new record and picks a format
 * where the current one has 0. FindVideoFormat walks the formats the device lists, and
 * FindPixelFormat then works from the video format just settled, so the two run in that order. The
 * block is made in the constructor alone, so a closed object cannot be used again.
 */
#include "streams/clip/autosettings.h"

#include "streams/records/datadevice.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace {

constexpr int kDefaultPixelFormat = 2;  // "2vuy"

// A clip raster and rate that plays in a format of another raster or rate.
struct Equivalence {
    // Rates are scale over duration: 30000 and 1001 stand for about 29.97 frames per second.
    int clipWidth, clipHeight;
    int64_t clipScale, clipDuration;
    int formatWidth, formatHeight;
    int64_t formatScale, formatDuration;
    // With 0 the row takes a format whatever its scan; otherwise a progressive format must also
    // agree with the scan asked for.
    int scanFlag;
};

// The order of the rows does not matter, since the search goes through the device's formats and
// takes the first that matches any row. The second row plays a 960x720 clip at 25 frames per
// second in a 1280x720 format at 50, a pair that the search by equal rate would pass over.
constexpr Equivalence kEquivalences[] = {
    {1280, 720, 25, 1, 1280, 720, 50, 1, 0},
    {960, 720, 25, 1, 1280, 720, 50, 1, 0},
    {1280, 720, 50, 1, 1280, 720, 50, 1, 0},
    {960, 720, 50, 1, 1280, 720, 50, 1, 0},
    {1280, 720, 30000, 1001, 1280, 720, 60000, 1001, 0},
    {960, 720, 30000, 1001, 1280, 720, 60000, 1001, 0},
    {1280, 720, 60000, 1001, 1280, 720, 60000, 1001, 0},
    {960, 720, 60000, 1001, 1280, 720, 60000, 1001, 0},
    {1280, 720, 30, 1, 1280, 720, 60, 1, 0},
    {960, 720, 30, 1, 1280, 720, 60, 1, 0},
    {1280, 720, 60, 1, 1280, 720, 60, 1, 0},
    {960, 720, 60, 1, 1280, 720, 60, 1, 0},
    {1280, 720, 24000, 1001, 1280, 720, 60000, 1001, 0},
    {960, 720, 24000, 1001, 1280, 720, 60000, 1001, 0},
    {1280, 720, 24000, 1000, 1280, 720, 60, 1, 0},
    {960, 720, 24000, 1000, 1280, 720, 60, 1, 0},
    {4096, 2304, 24000, 1001, 4096, 2160, 24000, 1001, 1},
    {4096, 2304, 24000, 1000, 4096, 2160, 24000, 1000, 1},
    {4096, 2304, 25000, 1000, 4096, 2160, 25000, 1000, 1},
};

bool SameRect(const StreamsRect& a, const StreamsRect& b) {
    return a.GetLeft() == b.GetLeft() && a.GetTop() == b.GetTop() && a.GetRight() == b.GetRight() &&
           a.GetBottom() == b.GetBottom();
}

// Shared edges count as inside, so a raster fits a format of its own size.
bool Inside(const StreamsRect& inner, const StreamsRect& outer) {
    return inner.GetLeft() >= outer.GetLeft() && inner.GetTop() >= outer.GetTop() &&
           inner.GetRight() <= outer.GetRight() && inner.GetBottom() <= outer.GetBottom();
}

// Segmented frames wanted (true) or not; interlaced formats and "any" pass
// whatever the flag.
bool SegmentedAgrees(bool segmented, int scan) { return segmented == (scan == StreamsAutoSettings::kScanSegmented); }

}  // namespace

// A failed allocation leaves m_block null, the same state as after Close; Set, Query, Do and both
// searches test for it.
StreamsAutoSettings::StreamsAutoSettings() : m_block(new (std::nothrow) Block) { SetName("StreamsAutoSettings"); }

StreamsAutoSettings::~StreamsAutoSettings() = default;

int StreamsAutoSettings::Set(StreamsData* record) {
    if (m_block) {
        if (IsRecord(record, "StreamsDataDeviceFeatures")) return m_block->features.Set(record);
        if (IsRecord(record, "StreamsDataMedia")) return m_block->media.Set(record);
    }
    return STREAMS_NOT_SUPPORTED;
}

int StreamsAutoSettings::Query(StreamsData* record) {
    if (m_block) {
        if (IsRecord(record, "StreamsDataDeviceFeatures")) return m_block->features.Query(record);
        if (IsRecord(record, "StreamsDataMedia")) return m_block->media.Query(record);
    }
    return STREAMS_NOT_SUPPORTED;
}

int StreamsAutoSettings::Close() {
    m_block.reset();
    return StreamsLib::Close();
}

int StreamsAutoSettings::Do(StreamsData* current, StreamsData* next) {
    if (!m_block || !IsRecord(current, "StreamsDataDevice") || !IsRecord(next, "StreamsDataDevice")) {
        return STREAMS_NOT_SUPPORTED;
    }
    const int scan = current->GetTypeInt(StreamsDataDevice::ProgressiveKind);
    // Copied before anything is chosen, so the choices below replace just the two format fields.
    const int copied = next->Set(current);
    if (copied != STREAMS_OK) return copied;

    int result = STREAMS_OK;
    if (current->GetTypeInt(StreamsDataDevice::VideoFormat) == 0) {
        StreamsDataMedia& media = m_block->media;
        const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        const StreamsRect raster = media.GetTypeRect(StreamsDataMedia::Raster);
        const int fieldOrder = media.GetTypeInt(StreamsDataMedia::FieldOrder);
        // Ever wider nets: the clip's own scan, any scan, any raster size,
        // and at last the rate every card has.
        const QOVTimeBase fallback(30000, 1001);
        int format = FindVideoFormat(rate, raster, fieldOrder, true, scan);
        if (format == 0) format = FindVideoFormat(rate, raster, kAnyFieldOrder, true, scan);
        if (format == 0) format = FindVideoFormat(rate, raster, kAnyFieldOrder, false, scan);
        // From here the clip's rate is given up. A 1280x720 clip at 15 frames per second, a rate
        // in no table row, is now looked up as 30000/1001, and the table can give it the
        // 60000/1001 format of the same size.
        if (format == 0) format = FindVideoFormat(fallback, raster, kAnyFieldOrder, true, scan);
        if (format == 0) format = FindVideoFormat(fallback, raster, kAnyFieldOrder, false, scan);
        next->SetType64(StreamsDataDevice::VideoFormat, format);
        if (format == 0) result = STREAMS_NOT_SUPPORTED;
    }
    if (current->GetTypeInt(StreamsDataDevice::PixelFormat) == 0) {
        // Taken from the new record, so it is either the format chosen above or the one the caller
        // had already fixed.
        const int pixelFormat = FindPixelFormat(next->GetTypeInt(StreamsDataDevice::VideoFormat));
        next->SetType64(StreamsDataDevice::PixelFormat, pixelFormat);
        // The search below has a default to fall back on, but it is virtual and an override may
        // answer 0.
        if (pixelFormat == 0) result = STREAMS_NOT_SUPPORTED;
    }
    return result;
}

int StreamsAutoSettings::FindVideoFormat(const QOVTimeBase& rate, const StreamsRect& raster, int fieldOrder,
                                         bool containment, int scan) {
    if (!m_block) return 0;
    StreamsDataDeviceFeatures& features = m_block->features;
    int best = 0;
    // Larger than any real distance, so the first format that passes the tests becomes the best so
    // far.
    int64_t bestWidth = INT_MAX, bestHeight = INT_MAX;
    const int64_t count = features.GetType64(StreamsDataDeviceFeatures::VideoFormatCount);
    for (int n = 0; n < count; ++n) {
        int64_t number = 0;
        if (features.QueryType64N(StreamsDataDeviceFeatures::VideoFormats, number, n) != STREAMS_OK || number == 0) {
            continue;
        }
        const QOVVideoFormat format{int(number)};
        // 0 is this method's answer for "none", so a format with that number can never be a
        // candidate.
        if (format.GetNumber() == 0) continue;
        const int order = format.GetScanMode();
        // Tested ahead of the table, so a row cannot bring in a format of another field order.
        if (fieldOrder != kAnyFieldOrder && order != fieldOrder) continue;
        const bool interlaced = order != kScanProgressive;
        const bool segmented = format.IsSegmentedFrame();
        const QOVTimeBase formatRate = format.GetTimeBase();
        const StreamsRect formatRaster(0, 0, format.GetWidth(), format.GetHeight());

        // A table match returns at once, even over a same-rate format already kept in best.
        // Containment is not asked here: the 4096x2304 rows accept a format only 2160 lines high.
        for (const Equivalence& row : kEquivalences) {
            if (!rate.IsCloseTo(row.clipScale, row.clipDuration) ||
                !formatRate.IsCloseTo(row.formatScale, row.formatDuration) ||
                !SameRect(raster, StreamsRect(0, 0, row.clipWidth, row.clipHeight)) ||
                !SameRect(formatRaster, StreamsRect(0, 0, row.formatWidth, row.formatHeight))) {
                continue;
            }
            if (interlaced || scan == kScanAny || SegmentedAgrees(segmented, scan) || row.scanFlag == 0) {
                return format.GetNumber();
            }
        }

        if (!formatRate.IsCloseTo(rate) || (containment && !Inside(raster, formatRaster))) continue;
        // Width and height are measured apart: a 1280x720 raster is 640 and 360 away from a
        // 1920x1080 format.
        const int64_t dw = std::llabs(format.GetWidth() - raster.GetWidth());
        const int64_t dh = std::llabs(format.GetHeight() - raster.GetHeight());
        bool better = false;
        if (interlaced || scan == kScanAny) {
            better = dw < bestWidth && dh < bestHeight;
        } else if (SegmentedAgrees(segmented, scan)) {
            // A later format wins a tie.
            better = dw <= bestWidth && dh <= bestHeight;
        }
        if (better) {
            best = format.GetNumber();
            bestWidth = dw;
            bestHeight = dh;
        }
    }
    return best;
}

int StreamsAutoSettings::FindPixelFormat(int videoFormat) {
    if (!m_block) return kDefaultPixelFormat;
    StreamsDataMedia& media = m_block->media;
    const StreamsRect raster = media.GetTypeRect(StreamsDataMedia::Raster);
    const StreamsRect aspect = media.GetTypeRect(StreamsDataMedia::PixelAspect);
    int kind = 0, factor = 0;
    // A squeezed raster settles the matter before the clip's own code is looked at. The value the
    // call leaves in factor is returned as the pixel format number, without consulting the
    // device's list.
    if (QOVPixelFormat::IsSqueezedRaster(int(raster.GetWidth()), QOVVideoFormat(videoFormat).GetWidth(),
                                         int(aspect.GetWidth()), int(aspect.GetHeight()), &kind, &factor)) {
        return factor;
    }
    // In the media record VideoFormat is read as a four-character code, while the device record's
    // field of the same name holds a format number.
    const int pixelFormat = StreamsFourcc(uint32_t(media.GetType64(StreamsDataMedia::VideoFormat))).GetPixelFormat();
    if (pixelFormat == 0) return kDefaultPixelFormat;
    StreamsDataDeviceFeatures& features = m_block->features;
    const int64_t count = features.GetType64(StreamsDataDeviceFeatures::PixelFormatCount);
    for (int n = 0; n < count; ++n) {
        int64_t offered = 0;
        if (features.QueryType64N(StreamsDataDeviceFeatures::PixelFormats, offered, n) == STREAMS_OK &&
            offered == pixelFormat) {
            return pixelFormat;
        }
    }
    // Also the answer when the device does not list the clip's own format.
    return kDefaultPixelFormat;
}
