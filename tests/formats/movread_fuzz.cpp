// libFuzzer target of the MOV reader: any bytes at all, opened as a MOV file
// and read frame, sound and captions as the playback engine would. Built by
// scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfilemov.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    StreamsFileMov node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) {
        StreamsDataMedia media;
        node.Query(&media);
        const int64_t frames = media.GetType64(StreamsDataMedia::Frames);
        // One picture record for every frame, as the engines keep theirs.
        StreamsDataVideoImage image;
        // The first frames, the last ones and one past the end.
        for (int64_t n : {int64_t(0), int64_t(1), frames - 1, frames, int64_t(-1)}) {
            image.SetType64(StreamsDataVideoImage::Frame, n);
            node.Read(&image);
            StreamsDataBlip blip;
            blip.SetType64(StreamsDataBlip::Position, n);
            node.Read(&blip);
            StreamsDataAncillary captions;
            captions.SetType64(StreamsDataAncillary::Frame, n);
            node.Read(&captions);
        }
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
    return 0;
}
