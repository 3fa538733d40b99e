// libFuzzer target of one list reader (EDL_READER names its class): any
// bytes at all, loaded as a list file and read into a list. Built by
// scripts/fuzz.sh, never part of the test run.
#include "formats/edl/streamsedlale.h"
#include "formats/edl/streamsedlfcp.h"
#include "formats/edl/streamsedlflex.h"
#include "formats/edl/streamsedlgvg.h"
#include "streams/records/datafile.h"
#include "tests/formats/support/memoryreadio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReadIo io(data, size);
    EDL_READER reader;
    reader.SetConnection(&io, StreamsEdl::Connection::Io);
    StreamsDataFile request;
    request.SetType64(StreamsDataFile::Read, 1);
    reader.Set(&request);
    if (reader.Open() == STREAMS_OK) {
        StreamsDataEdl list;
        reader.Read(&list);
    }
    reader.Close();
    reader.ClearConnection(StreamsEdl::Connection::Io);
    return 0;
}
