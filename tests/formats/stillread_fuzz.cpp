// libFuzzer target of one still-image reader (Targa, BMP or TIFF, chosen by
// STILL_NODE when built): any bytes at all, opened as that kind of file and
// read as the clip reads a sequence's frame, twice, as a player that shows
// the same frame again would. The TIFF reader gets its bytes through its
// client procedures. Built by scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfiletga.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    STILL_NODE node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) {
        StreamsDataVideoImage frame;
        node.Read(&frame);
        node.Read(&frame);
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
    return 0;
}
