#include "deck/protocol/serialdrain.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/core/streamslib.h"

uint32_t DrainSerialPort(StreamsLib* port) {
    if (port == nullptr) return 0;
    uint8_t scratch[16];
    uint32_t drained = 0;
    while (drained < kDrainLimit) {
        int64_t want = sizeof scratch;
        StreamsDataControl waiting(StreamsDataControl::Command, kCommandQuerySize);
        if (port->Read(&waiting) == STREAMS_OK) {
            const int64_t count = waiting.GetType64(StreamsDataControl::Argument);
            if (count <= 0) break;
            // The card's port says only whether a byte waits, not how many:
            // never ask for more than it promised, so no read waits.
            if (count < want) want = count;
        }
        StreamsDataBuffer buffer(scratch, want);
        if (port->Read(&buffer) != STREAMS_OK || buffer.GetTransferred() <= 0) break;
        drained += uint32_t(buffer.GetTransferred());
    }
    return drained;
}
