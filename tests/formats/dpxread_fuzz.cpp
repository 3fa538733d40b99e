// libFuzzer target of the DPX and Cineon readers: any bytes at all, opened
// as each kind of image and its frame read as a sequence's frame is. Built
// by scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfilecin.h"
#include "formats/streamsfiledpx.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

namespace {

template <class Node>
void OpenAndRead(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    Node node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) {
        StreamsDataVideoImage image;
        node.Read(&image);
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenAndRead<StreamsFileDpx>(data, size);
    OpenAndRead<StreamsFileCin>(data, size);
    return 0;
}
