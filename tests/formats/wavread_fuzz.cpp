// libFuzzer target of the WAV reader: any bytes at all, opened as a WAV
// file and read frame by frame as the playback engine would. Built by
// scripts/fuzz.sh, never part of the test run.
#include "formats/streamsfilewav.h"
#include "streams/records/datablip.h"
#include "streams/records/datamedia.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    StreamsFileWav node;
    if (OpenOverMemory(&node, &io, size) == STREAMS_OK) {
        StreamsDataMedia media;
        node.Query(&media);
        const QOVAudioBase audio = media.GetTypeAudioBase(StreamsDataMedia::Audio);
        const int64_t frames = audio.SamplesToFrames(media.GetType64(StreamsDataMedia::AudioSamples), 30000, 1001);
        // One record for every frame, as the engines keep theirs.
        StreamsDataBlip blip;
        for (int64_t n : {int64_t(0), int64_t(1), frames - 1, frames, frames + 1, int64_t(-1), int64_t(1) << 40}) {
            blip.SetType64(StreamsDataBlip::Position, n);
            node.Read(&blip);
        }
    }
    node.Close();
    node.ClearConnection(StreamsFile::Connection::Io);
    return 0;
}
