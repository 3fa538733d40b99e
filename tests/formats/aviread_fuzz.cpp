// libFuzzer target of the AVI reader: any bytes at all, opened as an AVI
// file and read frame by frame, picture and sound, as the playback engine
// would. Built by scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfileavi.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    StreamsFileAvi node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) {
        StreamsDataMedia media;
        node.Query(&media);
        const int64_t frames = media.GetType64(StreamsDataMedia::Frames);
        // One record of each kind, as the engines keep theirs.
        StreamsDataVideoImage image;
        StreamsDataBlip blip;
        for (int64_t n : {int64_t(0), int64_t(1), frames - 1, frames, int64_t(-1), int64_t(1) << 40}) {
            image.SetType64(StreamsDataVideoImage::Frame, n);
            node.Read(&image);
            blip.SetType64(StreamsDataBlip::Position, n);
            node.Read(&blip);
        }
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
    return 0;
}
