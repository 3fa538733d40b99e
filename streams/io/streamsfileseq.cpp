#include "streams/io/streamsfileseq.h"

#include <new>

StreamsFileSeq::StreamsFileSeq() = default;

StreamsFileSeq::~StreamsFileSeq() { StreamsFileSeq::Close(); }

int StreamsFileSeq::Open() { return OpenSequence(true); }

int StreamsFileSeq::Close() {
    if (!m_isOpen) return STREAMS_WAS_NOT_OPEN;
    // A writer that could not finish its file must say so: the clip reports
    // the first failure of its file nodes to whoever recorded.
    int result = STREAMS_OK;
    if (WantsWriting()) {
        result = CloseWrite();
    } else if (WantsReading()) {
        result = CloseRead();
    }
    const int closed = StreamsLib::Close();
    if (result == STREAMS_OK) result = closed;
    m_isOpen = false;
    m_fileData.reset();
    m_fileDataSize = 0;
    return result;
}

int StreamsFileSeq::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsFileSeq::Write(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsFileSeq::OpenRead() {
    const int64_t size = GetFileSize();
    m_fileData.reset();
    m_fileDataSize = 0;
    if (size < 0 || uint64_t(size) > SIZE_MAX) return STREAMS_NO_ROOM;
    m_fileData.reset(new (std::nothrow) uint8_t[size_t(size) ? size_t(size) : 1]);
    if (!m_fileData) return STREAMS_NO_ROOM;
    if (!ReadBuffer(m_fileData.get(), size, kSwapNone)) return STREAMS_FILE_ERROR;
    m_fileDataSize = size;
    return STREAMS_OK;
}

int StreamsFileSeq::OpenWrite() { return STREAMS_OK; }

int StreamsFileSeq::CloseRead() { return STREAMS_OK; }

int StreamsFileSeq::CloseWrite() { return STREAMS_OK; }
