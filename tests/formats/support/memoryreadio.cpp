/*
 * Serves seeks and buffer reads from a caller's block of bytes through one shared position, and
 * opens a file node on top of it. Set moves or reports the position, and Read copies from there
 * and advances it.
 */
#include "tests/formats/support/memoryreadio.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"

#include <algorithm>
#include <cstring>

int MemoryReadIo::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsIo::Set(record);
    auto* control = static_cast<StreamsDataControl*>(record);
    const int64_t value = control->GetType64(StreamsDataControl::Argument);
    int64_t target = 0;
    switch (control->GetType64(StreamsDataControl::Command)) {
    case kCommandGoTo: target = value; break;
    case kCommandGoToRelative: target = m_position + value; break;
    case kCommandGoToFromEnd: target = m_size + value; break;
    case kCommandQueryPosition: return control->SetType64(StreamsDataControl::Argument, m_position);
    case kCommandQuerySize: return control->SetType64(StreamsDataControl::Argument, m_size);
    default: return STREAMS_FILE_ERROR;
    }
    // Only negative targets are refused: over 10 bytes, going to 15 succeeds and the next Read
    // fails.
    if (target < 0) return STREAMS_FILE_ERROR;
    m_position = target;
    return STREAMS_OK;
}

int MemoryReadIo::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Read(record);
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    // Cleared first, so a failed read reports 0 bytes.
    buffer->SetTransferred(0);
    if (!buffer->GetPointer() || buffer->GetLength() <= 0 || m_position >= m_size) return STREAMS_FILE_ERROR;
    // A read near the end is shortened: with 10 bytes, position 8 and length 4, it copies 2 and
    // still answers STREAMS_OK.
    const int64_t count = std::min(buffer->GetLength(), m_size - m_position);
    std::memcpy(buffer->GetPointer(), m_data + m_position, size_t(count));
    m_position += count;
    buffer->SetTransferred(count);
    return STREAMS_OK;
}

int OpenOverMemory(StreamsFile* node, MemoryReadIo* io, size_t size) {
    node->SetConnection(io, StreamsFile::Connection::Io);
    StreamsDataFile request;
    request.SetType64(StreamsDataFile::Read, 1);
    request.SetType64(StreamsDataFile::Size, int64_t(size));
    node->Set(&request);
    return node->Open();
}
