// Result codes of framework nodes and records. Success is 0 here, unlike the
// base library (system/qovresult.h), whose success is 2: the two sets must
// never be mixed.
#pragma once

enum StreamsResult : int {
    STREAMS_OK = 0,
    STREAMS_WAS_NOT_OPEN = 1,     // Close of a node that was not open
    STREAMS_ALREADY = 2,          // already open, or the resource was not acquired
    STREAMS_NOT_SUPPORTED = 3,    // record class not handled, no such property or operation
    STREAMS_NO_ROOM = 4,          // a table is full, a size above its limit, allocation failed
    STREAMS_FILE_ERROR = 5,       // file error or missing path
    STREAMS_NOT_OPEN = 6,         // no device, or the node is not open
    STREAMS_REFUSED = 7,          // the device refused, or a needed connection is missing
    STREAMS_OUT_OF_RANGE = 8,     // the property's default was stored instead
    STREAMS_NO_VIDEO = 11,        // a frame record without a video record
    STREAMS_NO_LIBRARY = 12,      // a run-time library could not be loaded
    STREAMS_RING_EMPTY = 13,      // the card's ring has nothing to capture or no room to play out
    STREAMS_UNCHANGED = 15,       // a status setter found the value unchanged
    STREAMS_BAD_DATA = 18,        // bad header or missing data
    STREAMS_DECK_NOT_SENT = 20,   // a deck command could not be sent
    STREAMS_BAD_CAPTIONS = 21,    // malformed caption file
};
