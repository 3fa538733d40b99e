/*
 * Loads a whole file into one aligned heap block on OpenRead and keeps it until Close or the next
 * OpenRead. The size is recorded only after the read succeeds, so a non-zero size means complete
 * data.
 */
#include "streams/io/streamsfileseq.h"

#include <cstdlib>

namespace {

constexpr size_t kFileDataAlignment = 4096;

}  // namespace

void StreamsFileSeq::FreeFileData::operator()(uint8_t* p) const { std::free(p); }

StreamsFileSeq::StreamsFileSeq() = default;

StreamsFileSeq::~StreamsFileSeq() { StreamsFileSeq::Close(); }

int StreamsFileSeq::Open() { return OpenSequence(true); }

int StreamsFileSeq::Close() {
    const int result = CloseSequence();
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
    // aligned_alloc wants whole blocks.
    const size_t blocks = (size_t(size) + kFileDataAlignment - 1) / kFileDataAlignment;
    // An empty file still gets one block, so null here means only a failed allocation. For 5000
    // bytes, (5000 + 4095) / 4096 gives 2 blocks, or 8192 bytes.
    m_fileData.reset(static_cast<uint8_t*>(std::aligned_alloc(kFileDataAlignment, (blocks ? blocks : 1) * kFileDataAlignment)));
    if (!m_fileData) return STREAMS_NO_ROOM;
    if (!ReadBuffer(m_fileData.get(), size, kSwapNone)) return STREAMS_FILE_ERROR;
    m_fileDataSize = size;
    return STREAMS_OK;
}

int StreamsFileSeq::OpenWrite() { return STREAMS_OK; }
