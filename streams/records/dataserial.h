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

    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;
    int Copy(StreamsData* source, StreamsData* destination) override;

    // Both values back to 0; the time stamp stays.
    virtual void Reset();

private:
    int64_t m_card = 0;
    int64_t m_baudRate = 0;
};
