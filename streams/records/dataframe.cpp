/*
 * Holds up to 16 records, each with a flag that says who deletes it. AddData fills the entries
 * from the front and nothing here empties a single one, so the used entries stay contiguous and
 * GetCount, GetData and FindData agree on their order. Swap exchanges the contents of two frames,
 * and the destructor deletes what is owned by then.
 */
#include "streams/records/dataframe.h"

#include <utility>

StreamsDataFrame::StreamsDataFrame() { SetName("StreamsDataFrame"); }

StreamsDataFrame::~StreamsDataFrame() {
    for (Entry& e : m_entries) {
        if (e.record && !e.borrowed) delete e.record;
        e.record = nullptr;
    }
}

int StreamsDataFrame::AddData(StreamsData* record, bool borrowed) {
    if (!record || record == this) return STREAMS_NOT_SUPPORTED;
    Entry* empty = nullptr;
    for (Entry& e : m_entries) {
        // Held twice, an owned record would be deleted twice.
        if (e.record == record) return STREAMS_NOT_SUPPORTED;
        // No early exit here: the duplicate test has to see all 16 entries, and it wins over
        // STREAMS_NO_ROOM when the frame is full.
        if (!e.record && !empty) empty = &e;
    }
    if (!empty) return STREAMS_NO_ROOM;
    empty->record = record;
    empty->borrowed = borrowed;
    return STREAMS_OK;
}

StreamsData* StreamsDataFrame::GetData(int i) {
    if (i < 0 || i >= kMaxRecords) return nullptr;
    return m_entries[i].record;
}

int StreamsDataFrame::GetCount() {
    int count = 0;
    while (count < kMaxRecords && m_entries[count].record) ++count;
    return count;
}

int64_t StreamsDataFrame::GetSequence() { return m_sequence; }

StreamsData* StreamsDataFrame::FindData(const char* className, int n) {
    if (!className || n < 0) return nullptr;
    for (Entry& e : m_entries) {
        // n drops only on a name match, because && stops earlier otherwise. With n = 1 and records
        // named A, B, A, the first A lowers n to 0 and the second is returned.
        if (e.record && e.record->IsName(className) && n-- == 0) return e.record;
    }
    return nullptr;
}

void StreamsDataFrame::SetSequence(int64_t value) { m_sequence = value; }
void StreamsDataFrame::SetPoolState(int64_t value) { m_poolState = value; }
int64_t StreamsDataFrame::GetPoolState() { return m_poolState; }
void StreamsDataFrame::SetFrameTime(int64_t value) { m_frameTime = value; }
int64_t StreamsDataFrame::GetFrameTime() { return m_frameTime; }
void StreamsDataFrame::SetDeviceFrame(int64_t value) { m_deviceFrame = value; }
int64_t StreamsDataFrame::GetDeviceFrame() { return m_deviceFrame; }
void StreamsDataFrame::SetMark(int64_t value) { m_mark = value; }
int64_t StreamsDataFrame::GetMark() { return m_mark; }

void StreamsDataFrame::Swap(StreamsDataFrame* other) {
    if (!other || other == this) return;
    // Each record moves together with its borrowed flag, so an owned one still has one frame to
    // delete it.
    for (int i = 0; i < kMaxRecords; ++i) std::swap(m_entries[i], other->m_entries[i]);
    std::swap(m_sequence, other->m_sequence);
    std::swap(m_poolState, other->m_poolState);
    std::swap(m_frameTime, other->m_frameTime);
    std::swap(m_deviceFrame, other->m_deviceFrame);
    std::swap(m_mark, other->m_mark);
}

bool StreamsDataFrame::IsBorrowed(int i) const {
    return i >= 0 && i < kMaxRecords && m_entries[i].record && m_entries[i].borrowed;
}
