// A bridge that owns no node, for unit tests of the windows that talk to
// the viewer's bridge: its per-mode records, transport flags, panel fields
// and shuttle tables are the real ones; Query, Set, Read and Write are
// logged in order (operation, record class, a copy of the record) and
// answered from records and results the test primes. The device index and
// the capability bytes are set by the test.
#pragma once

#include "app/viewer/viewerstate.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

class RecordingBridge : public QmrViewerState {
public:
    struct Call {
        std::string operation;  // "Query", "Set", "Read", "Write"
        std::string recordClass;
        // A copy of the record as it arrived (null for a class the bridge
        // cannot copy).
        std::shared_ptr<StreamsData> record;
    };

    RecordingBridge();
    ~RecordingBridge() override;

    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    int setDeviceIndex(int index) override;

    // Query and Read of the record's class copy it into the caller's record.
    void prime(StreamsData* record);
    // The answer of one operation on one record class (0 unless primed).
    void primeResult(const std::string& operation, const std::string& recordClass, int result);
    void setCapabilityBytes(bool capture, bool play, bool deckPort) { setCapabilities(capture, play, deckPort); }

    const std::vector<Call>& calls() const { return m_calls; }
    // The calls of one operation, or of one operation and record class.
    std::vector<Call> callsOf(const std::string& operation, const std::string& recordClass = std::string()) const;
    void clearCalls() { m_calls.clear(); }

    // A fresh record of a class the GUI sends; null for another class.
    static std::shared_ptr<StreamsData> makeRecord(const std::string& recordClass);

private:
    int record(const char* operation, StreamsData* data, bool answerFromPrimed);

    std::vector<Call> m_calls;
    std::map<std::string, std::shared_ptr<StreamsData>> m_primed;
    std::map<std::string, int> m_results;
};

}  // namespace apptest
