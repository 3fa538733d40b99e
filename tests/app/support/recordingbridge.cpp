/*
 * Logs bridge calls and answers them from canned data. The four operations go through record(),
 * which copies the incoming record into the log, fills the caller's record on a Query or Read if
 * one of that class is primed, and looks up the return code. Records are keyed by the class name
 * they report themselves, so the table of makers decides which classes can be copied or primed.
 * Logging and priming take the same lock.
 */
#include "tests/app/support/recordingbridge.h"

#include "engine/enginedatamerrow.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapack.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "streams/records/datawindow.h"

#include <functional>

namespace apptest {

namespace {

template <class Record>
std::shared_ptr<StreamsData> make() {
    return std::make_shared<Record>();
}

// The records the windows send to the bridge, by class name.
const std::map<std::string, std::function<std::shared_ptr<StreamsData>()>>& recordMakers() {
    // Built once, on the first call. Each key must equal the name the record gives through
    // GetName, because that name is what the lookups use. A class without an entry is still
    // logged, but with a null copy.
    static const std::map<std::string, std::function<std::shared_ptr<StreamsData>()>> makers = {
        {"EngineDataMerrow", make<EngineDataMerrow>},
        {"StreamsDataClip", make<StreamsDataClip>},
        {"StreamsDataControl", make<StreamsDataControl>},
        {"StreamsDataDevice", make<StreamsDataDevice>},
        {"StreamsDataDeviceFeatures", make<StreamsDataDeviceFeatures>},
        {"StreamsDataEdit", make<StreamsDataEdit>},
        {"StreamsDataEditStatus", make<StreamsDataEditStatus>},
        {"StreamsDataEdl", make<StreamsDataEdl>},
        {"StreamsDataFile", make<StreamsDataFile>},
        {"StreamsDataFramework", make<StreamsDataFramework>},
        {"StreamsDataFrameworkStatus", make<StreamsDataFrameworkStatus>},
        {"StreamsDataMedia", make<StreamsDataMedia>},
        {"StreamsDataPack", make<StreamsDataPack>},
        {"StreamsDataProtocolSetting", make<StreamsDataProtocolSetting>},
        {"StreamsDataProtocolStatus", make<StreamsDataProtocolStatus>},
        {"StreamsDataWindow", make<StreamsDataWindow>},
    };
    return makers;
}

std::string classOf(StreamsData* record) {
    // One byte longer than kMaxName and zero-filled, so a name of kMaxName characters still ends
    // in a null.
    char name[StreamsBase::kMaxName + 1] = {};
    record->GetName(name, sizeof name);
    return name;
}

}  // namespace

RecordingBridge::RecordingBridge() : QmrViewerState(nullptr) {}

RecordingBridge::~RecordingBridge() = default;

std::shared_ptr<StreamsData> RecordingBridge::makeRecord(const std::string& recordClass) {
    const auto& makers = recordMakers();
    const auto it = makers.find(recordClass);
    return it == makers.end() ? nullptr : it->second();
}

// A null record is refused before anything is logged. The return code and the primed record are
// independent: with a failure primed for "Query/StreamsDataDevice", a Query still fills the
// caller's record from the primed one, and a Read of that class still returns STREAMS_OK unless it
// has a result of its own.
int RecordingBridge::record(const char* operation, StreamsData* data, bool answerFromPrimed) {
    if (!data) return STREAMS_NOT_SUPPORTED;
    QOVAutoLock lock(&m_lock);
    const std::string recordClass = classOf(data);
    std::shared_ptr<StreamsData> copy = makeRecord(recordClass);
    // Copied before the answer is written into data, so the log shows what the caller asked, not
    // what it got.
    if (copy) copy->Set(data);
    m_calls.push_back({operation, recordClass, copy});
    if (answerFromPrimed) {
        const auto primed = m_primed.find(recordClass);
        if (primed != m_primed.end()) data->Set(primed->second.get());
    }
    const auto result = m_results.find(std::string(operation) + "/" + recordClass);
    return result == m_results.end() ? STREAMS_OK : result->second;
}

int RecordingBridge::Query(StreamsData* data) { return record("Query", data, true); }
int RecordingBridge::Set(StreamsData* data) { return record("Set", data, false); }
int RecordingBridge::Read(StreamsData* data) { return record("Read", data, true); }
int RecordingBridge::Write(StreamsData* data) { return record("Write", data, false); }

int RecordingBridge::setDeviceIndex(int index) {
    // All panel fields are read and written back with one changed, so the others keep their
    // values. This call does not go into the log.
    PanelFields fields = panelFields();
    fields.deviceIndex = index;
    setPanelFields(fields);
    return STREAMS_OK;
}

// Keeps a record of its own filled from data; a second call for the same class replaces the first.
// A class that makeRecord does not know is ignored, and its queries leave the caller's record as
// it was.
void RecordingBridge::prime(StreamsData* data) {
    std::shared_ptr<StreamsData> copy = makeRecord(classOf(data));
    if (!copy) return;
    copy->Set(data);
    QOVAutoLock lock(&m_lock);
    m_primed[classOf(data)] = copy;
}

void RecordingBridge::primeResult(const std::string& operation, const std::string& recordClass, int result) {
    QOVAutoLock lock(&m_lock);
    m_results[operation + "/" + recordClass] = result;
}

std::vector<RecordingBridge::Call> RecordingBridge::callsOf(const std::string& operation,
                                                            const std::string& recordClass) const {
    // Matches come in call order. The entries are copies and outlive clearCalls, but their records
    // are shared with the log.
    std::vector<Call> found;
    for (const Call& call : m_calls) {
        if (call.operation == operation && (recordClass.empty() || call.recordClass == recordClass))
            found.push_back(call);
    }
    return found;
}

}  // namespace apptest
