#include "streams/dynlib/toolkitavailability.h"

// There is no QuickTime Media Layer to start here; the flag stays clear.
StreamsQtInit::StreamsQtInit() = default;

const StreamsQtInit& StreamsQtInitForFiles() {
    static const StreamsQtInit init;
    return init;
}

const StreamsQtInit& StreamsQtInitForCodecs() {
    static const StreamsQtInit init;
    return init;
}

const StreamsMcRefInit& StreamsMcRefAvailability() {
    static const StreamsMcRefInit init;
    return init;
}
