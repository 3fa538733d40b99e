/*
 * Stores a command, its arguments and the answers to it as plain numbered properties, and turns
 * device status codes into text. The table sets the limits for command and status, and the base
 * class works from it. The convenience constructors go through the same setter as other callers.
 */
#include "streams/records/datacontrol.h"

// Returns string literals, which stay valid for the whole run and must not be freed.
const char* StreamsDeviceStatusText(int status) {
    switch (status) {
    case kDeviceStatusOk: return "Ok";
    case kDeviceStatusLocal: return "Device is local";
    case kDeviceStatusTapeOut: return "Device tape out";
    case kDeviceStatusOffline: return "Device offline";
    case kDeviceStatusTapeError: return "Device tape error";
    case kDeviceStatusHardError: return "Device hard error";
    default: return "Unknown error";
    }
}

const StreamsPropertyTable& StreamsDataControl::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // The command limit is kCommandCount - 1, or 42, so a command added at the end must raise
    // kCommandCount to be accepted. Numbers without a name, such as 9, pass as well. Status is
    // clamped instead of refused: 9 becomes 6. Setting it does not fill in the status text.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::command>(Command).InRange(kCommandNone, kCommandCount - 1),
        Row::Member<&Properties::argument>(Argument),
        Row::Member<&Properties::count>(Limit),
        Row::Member<&Properties::speed>(Speed),
        Row::Member<&Properties::timeBase>(TimeBase),
        Row::Member<&Properties::status>(DeviceStatus).Clamped(kDeviceStatusOk, kDeviceStatusUnknown),
        Row::Member<&Properties::statusText>(StatusText),
        Row::Member<&Properties::time>(Time),
        Row::Member<&Properties::argument9>(Argument9),
        Row::Member<&Properties::argument10>(Argument10),
        Row::Member<&Properties::callback>(Callback),
        Row::Member<&Properties::context>(CallbackContext),
        Row::Member<&Properties::previewRate>(PreviewRate),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataControl, &StreamsDataControl::m_p>(kRows);
    return kTable;
}

StreamsDataControl::StreamsDataControl() : StreamsData(Table()) { SetName("StreamsDataControl"); }

// The delegated constructor has set the defaults and the table before the value is stored. The
// setter's answer is dropped, so a refused command shows only as 0.
StreamsDataControl::StreamsDataControl(int index, int64_t value) : StreamsDataControl() { SetType64(index, value); }

StreamsDataControl::StreamsDataControl(int index, int64_t value, int index2, int64_t value2) : StreamsDataControl() {
    // Stored in argument order, so if both indexes are the same the second value wins.
    SetType64(index, value);
    SetType64(index2, value2);
}
