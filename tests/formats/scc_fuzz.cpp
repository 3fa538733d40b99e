// libFuzzer target of the caption reader: any bytes at all, opened as an
// SCC file at 29.97 or 25 frames per second (the first byte chooses) and
// read frame by frame as the clip reads captions. Built by scripts/fuzz.sh,
// never part of the test run.
#include "formats/streamsfilescc.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datamedia.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    MemoryReadIo io(data + 1, size - 1);
    StreamsFileScc node;
    StreamsDataMedia media;
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, data[0] & 1 ? QOVTimeBase(25, 1) : QOVTimeBase(30000, 1001));
    node.Set(&media);
    if (OpenOverMemory(&node, &io, size - 1) == STREAMS_OK) {
        StreamsDataAncillary record;
        for (int64_t frame : {int64_t(0), int64_t(30), int64_t(107892), int64_t(2589407), int64_t(-1)}) {
            record.SetType64(StreamsDataAncillary::Frame, frame);
            node.Read(&record);
        }
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
    return 0;
}
