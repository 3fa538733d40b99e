// libFuzzer target of the raw video and raw audio readers: any bytes at
// all, opened as each kind of raw file and read as the playback engine
// would. Built by scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfilerawa.h"
#include "formats/streamsfilerawv.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

namespace {

// Reads the first frames, the last ones and some past the end.
template <class Record, int FrameProperty>
void ReadAround(StreamsFile& node) {
    StreamsDataMedia media;
    node.Query(&media);
    const int64_t frames = media.GetType64(StreamsDataMedia::Frames);
    Record record;
    for (int64_t n : {int64_t(0), int64_t(1), frames - 1, frames, int64_t(-1), int64_t(1) << 40}) {
        record.SetType64(FrameProperty, n);
        node.Read(&record);
    }
}

template <class Node, class Record, int FrameProperty>
void OpenAndRead(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    Node node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) ReadAround<Record, FrameProperty>(node);
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenAndRead<StreamsFileRawV, StreamsDataVideoImage, StreamsDataVideoImage::Frame>(data, size);
    OpenAndRead<StreamsFileRawA, StreamsDataBlip, StreamsDataBlip::Position>(data, size);
    return 0;
}
