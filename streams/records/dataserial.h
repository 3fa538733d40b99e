// Which card's serial port the serial I/O node opens, and at which rate.
//
//   1  card index                                                           0
//   2  baud rate (the GUI asks for 115200)                                  0
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataSerial : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Card = 1,
        BaudRate = 2,
    };

    StreamsDataSerial();
    // The time stamp and both values.
    StreamsDataSerial& operator=(const StreamsDataSerial& other);

    // Both values back to 0; the time stamp stays.
    virtual void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int64_t card = 0;
        int64_t baudRate = 0;
    };

    Properties m_p;
};
