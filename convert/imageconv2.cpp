/*
 * Converts whole pictures with the line converters of a fixed dispatch table. Open sorts the
 * table's rows into groups by source format and prepares the colour tables; Do then has Find pick
 * the row for the format pair and picture height, checks the source, sizes the target and lets
 * SSE_Frame do the pixels. The index and the colour-table flag are the node's only state of its
 * own, and until Open has filled the index Do finds no converter.
 */
#include "convert/imageconv2.h"

#include <climits>
#include <new>

#include "convert/imageconv.h"
#include "convert/imageconvtables.h"
#include "streams/records/datavideoimage.h"
#include "system/qovtime.h"

// The allocation may fail without throwing. A null index is then a state each user tests for: Open
// skips building and Find answers null.
StreamsImageConv2::StreamsImageConv2() : m_index(new (std::nothrow) std::vector<Group>) {
    // The base's class name, which callers of this node know it by.
    SetName("StreamsLib");
}

StreamsImageConv2::~StreamsImageConv2() = default;

int StreamsImageConv2::Open() {
    const int result = StreamsImage::Open();
    if (m_index && m_index->empty()) {
        for (const sseConvEntry& row : kSseConvTable) {
            Group* group = nullptr;
            // The group pointer is used before anything is added to the index, since a push_back
            // there may move the groups.
            for (Group& g : *m_index) {
                if (g.front()->source == row.source) group = &g;
            }
            if (group) {
                group->push_back(&row);
            } else {
                // A group is born with its first row and so is never empty, which lets the search
                // above and Find call front() without a test.
                m_index->push_back(Group{&row});
            }
        }
        m_tablesReady = SSE_Initialize();
    }
    return result;
}

// The index and the colour-table flag are kept, so a node opened again finds its index filled and
// does not build it twice.
int StreamsImageConv2::Close() {
    return StreamsImage::Close();
}

// Codes are compared whole, not by base code as FindImageConverter does. Among rows for the same
// pair the first that suits the height wins: at 1080 lines a kSseMatrix601 row is passed over, at
// 576 a kSseMatrix709 row, while kSseMatrixAny fits both.
const sseConvEntry* StreamsImageConv2::Find(uint32_t source, uint32_t target, int height) const {
    if (!m_index) return nullptr;
    for (const Group& group : *m_index) {
        if (group.front()->source != source) continue;
        for (const sseConvEntry* row : group) {
            if (row->target != target || !row->converter) continue;
            if (row->matrix == kSseMatrix601 && YccUses709(height)) continue;
            if (row->matrix == kSseMatrix709 && !YccUses709(height)) continue;
            return row;
        }
    }
    return nullptr;
}

int StreamsImageConv2::Do(StreamsData* source, StreamsData* target) {
    const bool verbose = GetVerbose();
    const int64_t start = verbose ? QOVTime::GetCounterMicroseconds() : 0;
    // The lambda gathers the many early returns into one result, so the timing below is logged for
    // failures too.
    const int result = [&] {
        if (!IsRecord(source, "StreamsDataVideoImage") || !IsRecord(target, "StreamsDataVideoImage")) {
            return StreamsLib::Do(source, target);
        }
        using Image = StreamsDataVideoImage;
        const StreamsFourcc sourceFormat(uint32_t(source->GetType64(Image::PixelFormat)));
        const uint8_t* const picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
        const int64_t sourceRowBytes = source->GetType64(Image::RowBytes);
        const int width = source->GetTypeInt(Image::Width);
        const int height = source->GetTypeInt(Image::Height);
        const StreamsFourcc targetFormat(uint32_t(target->GetType64(Image::PixelFormat)));

        const sseConvEntry* row = Find(sourceFormat.GetFourcc(), targetFormat.GetFourcc(), height);
        // Without the colour tables only the rows that need none can run.
        if (!row || (!m_tablesReady && row->matrix != kSseMatrixAny)) return int(STREAMS_NOT_SUPPORTED);

        // Every row the source claims must lie in its picture, long enough
        // for the width: the line converters read whole rows.
        const int64_t pictureSize = source->GetType64(Image::Size);
        // SSE_Frame takes row distances as int, hence the INT_MAX limits here and on the target's
        // rows; without them the casts below could cut a distance short.
        if (!picture || width < 0 || height < 0 || sourceRowBytes > INT_MAX ||
            sourceRowBytes < ImageMinimumRowBytes(sourceFormat, width) || pictureSize < height * sourceRowBytes ||
            pictureSize < ImageMinimumBytes(sourceFormat, width, height, sourceRowBytes)) {
            return int(STREAMS_NO_ROOM);
        }

        const int64_t rowBytes = targetFormat.GetRowBytes(width);
        if (rowBytes > INT_MAX) return int(STREAMS_NO_ROOM);
        const ImageFrameProperties properties = ImageFrameProperties::Read(source);
        // The size first: a target that cannot take the picture keeps
        // everything it had.
        if (target->SetType64(Image::Size, height * rowBytes) != STREAMS_OK) return int(STREAMS_NO_ROOM);
        target->SetType64(Image::RowBytes, rowBytes);
        properties.Write(target);
        SSE_Frame(row->converter, reinterpret_cast<void*>(target->GetTypePointer(Image::Picture)), int(rowBytes), picture,
                  int(sourceRowBytes), width, height);
        return int(STREAMS_OK);
    }();
    if (verbose) LogMicroseconds("%s", QOVTime::GetCounterMicroseconds() - start, source, "Do Performance:");
    return result;
}
