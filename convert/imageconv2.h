// The conversion node of the exported converter library: converts a whole
// picture from one format to another with the dispatch table's line
// converters (convert/sse/sseconv.h), on the converters' team.
//
// Colour follows the picture height: BT.601 up to 576 lines, BT.709 above.
// The node writes no class name of its own and carries its base's,
// "StreamsLib".
#pragma once

#include <memory>
#include <vector>

#include "convert/sse/sseconv.h"
#include "convert/streamsimage.h"

class StreamsImageConv2 : public StreamsImage {
public:
    StreamsImageConv2();
    ~StreamsImageConv2() override;

    using StreamsLib::Open;
    // StreamsImage::Open, whose answer this is; the first call with an
    // empty index builds it from the dispatch table and sets up the colour
    // tables. Later calls do neither.
    int Open() override;
    int Close() override;
    // source and target "StreamsDataVideoImage": the target takes the
    // source's size, frame properties and picture in its own PixelFormat,
    // row bytes as its format gives them for the width. STREAMS_NOT_SUPPORTED
    // for other records, a pair without a converter at this height, or,
    // when the colour tables could not be set up, a pair that needs them;
    // STREAMS_NO_ROOM, the target left as it was, for a source without a
    // picture, with rows too short for the width or fewer bytes than its
    // rows, or a target that cannot take the picture.
    int Do(StreamsData* source, StreamsData* target) override;

    // Groups of the index: rows that share a source FourCC, in the order
    // the source first occurs in the table.
    int GetGroupCount() const { return m_index ? int(m_index->size()) : 0; }

private:
    using Group = std::vector<const sseConvEntry*>;
    const sseConvEntry* Find(uint32_t source, uint32_t target, int height) const;

    std::unique_ptr<std::vector<Group>> m_index;
    bool m_tablesReady = false;
};
