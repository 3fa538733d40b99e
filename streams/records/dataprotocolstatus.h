// The status a deck-protocol node reports. A node answering Query sets 3 to
// 1, text 0 to its status text ("Ok", "Device is local", ...), 4 to its
// query result and 5 to the device status code.
//
//   1  the deck's time base (SetTypeTimeBase)                         default
//   2  list of status texts (SetTypePathN); an element beyond the list
//      answers 18 and changes nothing                                   empty
//   3  number of status texts: setting it empties the list and makes it n
//      empty texts; outside 0 to 1024 the list stays empty and 8 is
//      answered                                                             0
//   4  result code of the node's status query                               0
//   5  device status code 0 to 6 (StreamsDeviceStatus)                      0
#pragma once

#include "streams/core/entrylist.h"
#include "streams/core/streamsdata.h"

// The transport states of property 4 (QueryResult) that the deck's status
// query reports; the GUI's transport reads 3 and 4 as playing.
enum ProtocolTransportState : int64_t {
    kTransportUnknown = 0,  // still, cued, no tape or no answer
    kTransportNotReady = 1,  // the direct 9-pin node: no cassette, tape trouble or a hard error
    kTransportStopped = 2,
    kTransportPlaying = 3,
    kTransportRecording = 4,
};

class StreamsDataProtocolStatus : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        TimeBase = 1,
        StatusTexts = 2,
        StatusTextCount = 3,
        QueryResult = 4,
        DeviceStatus = 5,
    };

    StreamsDataProtocolStatus();

    int SetTypePathN(int index, const StreamsPath& value, int n) override;
    int SetType64(int index, int64_t value) override;
    int QueryTypePathN(int index, StreamsPath& value, int n) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        QOVTimeBase timeBase;
        StreamsEntryList<StreamsPath> texts;
        int64_t result = 0;
        int64_t status = 0;
    };

    Properties m_p;
};
