/*
 * Routes each record, by its class name, to one of the node's public record members or on to
 * StreamsLib. Tests can fill those members directly and read back what a Set stored in them. A
 * device record is answered from its member on Query only; a Set of one goes to the base class.
 */
#include "tests/app/support/recordingnode.h"

namespace apptest {

RecordingNode::RecordingNode() {
    SetName("RecordingNode");
}

int RecordingNode::Query(StreamsData* record) {
    if (record->IsName(&clip)) return clip.Query(record);
    if (record->IsName(&setting)) return setting.Query(record);
    if (record->IsName(&device) && hasDevice) return device.Query(record);
    return StreamsLib::Query(record);
}

int RecordingNode::Set(StreamsData* record) {
    char name[64] = {};
    record->GetName(name, sizeof name);
    // Counted before the dispatch, so a Set that is refused counts too.
    ++m_sets[name];
    if (record->IsName(&clip)) return clip.Set(record);
    if (record->IsName(&setting)) {
        const int result = setting.Set(record);
        // Must follow setting.Set, which would otherwise overwrite the deck's rate with the
        // caller's. The caller still gets the result of its own Set.
        if (deckRate) setting.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, *deckRate);
        return result;
    }
    return StreamsLib::Set(record);
}

int RecordingNode::sets(const char* recordClass) const {
    const auto it = m_sets.find(recordClass);
    return it == m_sets.end() ? 0 : it->second;
}

}  // namespace apptest
