/*
 * Gives a processing node its default behaviour: opening and closing that only log, refusal of
 * records it does not know, the connection table and the log operations. Control passes through
 * virtual calls, so a derived node's Write or Open () takes over even when the call starts in a
 * routine here. The table is read and changed under m_lock, while logging takes no lock and reads
 * the sink from an atomic copy of entry 0. Log text is composed in stack buffers, wrapped in a
 * record and handed to the sink's Write on the calling thread.
 */
#include "streams/core/streamslib.h"

#include "streams/records/databuffer.h"
#include "streams/core/streamsdata.h"
#include "system/qovtime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Message and composed line buffers of the logging operations.
constexpr size_t kLogBytes = 4096;

// vsnprintf's answer turned into the length actually held by a buffer of
// kLogBytes (text longer than 4095 characters is cut).
size_t HeldLength(int n) {
    // A negative answer is an encoding error and counts as no text. Otherwise vsnprintf answers
    // the length the full text needs, so 5000 becomes 4095 and 4095 stays as it is.
    if (n < 0) return 0;
    return static_cast<size_t>(n) < kLogBytes ? static_cast<size_t>(n) : kLogBytes - 1;
}

}  // namespace

StreamsLib::StreamsLib() { SetName("StreamsLib"); }

StreamsLib::~StreamsLib() = default;

// A refusal of the second record does not undo the first Set. The last step is the virtual Open
// (), so a derived node's own opening runs after both records are in place.
int StreamsLib::Open(StreamsData* first, StreamsData* second) {
    int rc = Set(first);
    if (rc != STREAMS_OK) return rc;
    rc = Set(second);
    if (rc != STREAMS_OK) return rc;
    return Open();
}

int StreamsLib::Open(StreamsData* record) {
    const int rc = Set(record);
    if (rc != STREAMS_OK) return rc;
    return Open();
}

int StreamsLib::Open() {
    Log("Open: %s\n", ClassName());
    return STREAMS_OK;
}

int StreamsLib::Close() {
    Log("Close: %s\n", ClassName());
    return STREAMS_OK;
}

int StreamsLib::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

// The inner Write is virtual, so each record held goes to the derived node's handler, and a frame
// inside a frame is unpacked the same way. Empty places are skipped, and a failure does not stop
// the records after it.
int StreamsLib::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFrame")) return STREAMS_NOT_SUPPORTED;
    int result = STREAMS_NOT_SUPPORTED;
    bool wroteAny = false;
    const int count = record->GetCount();
    for (int i = 0; i < count; ++i) {
        StreamsData* r = record->GetData(i);
        if (!r) continue;
        const int rc = Write(r);
        // Only a result of 0 may be replaced, apart from the starting value, which wroteAny tells
        // from a real answer. Record answers 0, 7, 0, 4 give 0, 7, 7, 7, so the frame answers 7.
        if (!wroteAny || result == STREAMS_OK) result = rc;
        wroteAny = true;
    }
    return result;
}

int StreamsLib::Do(StreamsData*, StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsLib::LibSet(StreamsData* record) { return Set(record); }
int StreamsLib::LibQuery(StreamsData* record) { return Query(record); }
int StreamsLib::LibRead(StreamsData* record) { return Read(record); }
int StreamsLib::LibWrite(StreamsData* record) { return Write(record); }
int StreamsLib::LibDo(StreamsData* in, StreamsData* out) { return Do(in, out); }

int StreamsLib::SetConnection(StreamsLib* node, uint32_t index) {
    QOVAutoLock lock(&m_lock);
    if (index >= m_connections.size()) {
        try {
            // Widening before the addition keeps the largest 32-bit index from wrapping to size 0.
            // Setting index 5 in an empty table creates entries 0 to 4 as null; if the allocation
            // fails the table is unchanged.
            m_connections.resize(size_t(index) + 1, nullptr);
        } catch (const std::bad_alloc&) {
            return STREAMS_NO_ROOM;
        }
    }
    m_connections[index] = node;
    // Stored under the lock so that entry 0 and its copy change in the same order. The release
    // store pairs with the acquire load in the log operations: a thread that sees the pointer also
    // sees what was written to the node before it was connected.
    if (index == 0) m_logSink.store(node, std::memory_order_release);
    return STREAMS_OK;
}

int StreamsLib::ClearConnection(uint32_t index) {
    QOVAutoLock lock(&m_lock);
    if (index >= m_connections.size()) return STREAMS_NOT_SUPPORTED;
    m_connections[index] = nullptr;
    if (index == 0) m_logSink.store(nullptr, std::memory_order_release);
    return STREAMS_OK;
}

StreamsLib* StreamsLib::GetConnection(uint32_t index) {
    QOVAutoLock lock(&m_lock);
    return index < m_connections.size() ? m_connections[index] : nullptr;
}

// The record lives only for this call and the text is the caller's stack array, so a sink that
// needs the text after its Write returns has to copy it.
void StreamsLib::WriteLogText(StreamsLib* sink, const char* text, int64_t length) {
    StreamsDataBuffer buffer(const_cast<char*>(text), length);
    sink->Write(&buffer);
}

void StreamsLib::Log(const char* format, ...) {
    StreamsLib* sink = m_logSink.load(std::memory_order_acquire);
    if (!sink || !format) return;
    char text[kLogBytes];
    va_list args;
    va_start(args, format);
    const size_t length = HeldLength(vsnprintf(text, sizeof(text), format, args));
    va_end(args);
    // Matters when formatting failed: the length is then 0 and the buffer's content cannot be
    // relied on, so this makes it an empty string.
    text[length] = '\0';
    WriteLogText(sink, text, int64_t(length));
}

namespace {

// Appends printf-style text to line at *used, never past kLogBytes - 1.
void Append(char* line, size_t* used, const char* format, ...) __attribute__((format(printf, 3, 4)));

void Append(char* line, size_t* used, const char* format, ...) {
    // At 4095 only the terminator's place is left.
    if (*used >= kLogBytes - 1) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line + *used, kLogBytes - *used, format, args);
    va_end(args);
    // The answer n is the length wanted, not the length stored, hence the limit: with 4000 used
    // and 200 wanted, used becomes 4095.
    if (n > 0) *used = std::min(kLogBytes - 1, *used + size_t(n));
}

// Ends the composed line with its line feed even when the text had to be cut.
void EndLine(char* line, size_t* used) {
    // A full line gives up its last character: 4095 goes back to 4094, the line feed lands there
    // and the terminator at 4095, the last byte of the buffer.
    if (*used >= kLogBytes - 1) *used = kLogBytes - 2;
    line[(*used)++] = '\n';
    line[*used] = '\0';
}

}  // namespace

void StreamsLib::LogTimed(const char* format, ...) {
    StreamsLib* sink = m_logSink.load(std::memory_order_acquire);
    if (!sink || !format) return;
    char message[kLogBytes];
    va_list args;
    va_start(args, format);
    const size_t length = HeldLength(vsnprintf(message, sizeof(message), format, args));
    va_end(args);
    message[length] = '\0';

    char line[kLogBytes];
    size_t used = 0;
    // The tick count is a 32-bit multimedia-timer value that wraps.
    const uint32_t ms = static_cast<uint32_t>(QOVTime::GetTickMilliseconds());
    // The message was formatted beforehand and goes in through %s, so percent signs in it are not
    // read as a format again. The counter is raised only after the write, so a node's first line
    // shows 0.
    Append(line, &used, "[%d] [%s] [ms:%u] %s", int(m_timedLines.load(std::memory_order_relaxed)),
           ClassName(), unsigned(ms), message);
    EndLine(line, &used);
    WriteLogText(sink, line, int64_t(used));
    m_timedLines.fetch_add(1, std::memory_order_relaxed);
}

void StreamsLib::LogMicroseconds(const char* format, int64_t microseconds, StreamsData* record, ...) {
    StreamsLib* sink = m_logSink.load(std::memory_order_acquire);
    if (!sink || !format) return;
    char message[kLogBytes];
    va_list args;
    va_start(args, record);
    const size_t length = HeldLength(vsnprintf(message, sizeof(message), format, args));
    va_end(args);
    message[length] = '\0';

    char recordName[1024] = "";
    // Without a record the name stays empty and the line ends in "[]".
    if (record) record->GetName(recordName, sizeof(recordName));

    char line[kLogBytes];
    size_t used = 0;
    // Keeps the low 32 bits and reads them as signed: 5000000000 shows as 705032704, and
    // 3000000000 as -1294967296.
    const int32_t us = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(microseconds)));
    Append(line, &used, "[%d] [%s] [microsec:%d] %s [%s]", int(m_timedLines.load(std::memory_order_relaxed)),
           ClassName(), int(us), message, recordName);
    EndLine(line, &used);
    WriteLogText(sink, line, int64_t(used));
    m_timedLines.fetch_add(1, std::memory_order_relaxed);
}

void StreamsLib::LogHex(const void* data, int64_t length) {
    if (!data || !m_logSink.load(std::memory_order_acquire)) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int64_t i = 0; i < length; ++i) {
        // The line feed comes before bytes 16, 32 and so on, so the last line gets none. Bytes are
        // padded with a space, not a zero, and nothing separates them: 0a ff is logged as " aff".
        if (i != 0 && i % 16 == 0) Log("\n");
        Log("%2x", unsigned(bytes[i]));
    }
}

// The lock is held while the names are compared, so the table cannot change during the walk.
StreamsLib* StreamsLib::FindConnection(const char* text) {
    QOVAutoLock lock(&m_lock);
    for (size_t i = 1; i < m_connections.size(); ++i) {
        StreamsLib* node = m_connections[i];
        if (node && node->HasNamePart(text)) return node;
    }
    return nullptr;
}

bool StreamsLib::IsRecord(const StreamsData* record, const char* className) {
    return record && record->IsName(className);
}
