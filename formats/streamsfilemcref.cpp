/*
 * Passes on the base open's failure and refuses even its success, so Open never returns
 * STREAMS_OK.
 */
#include "formats/streamsfilemcref.h"

StreamsFileMcRef::StreamsFileMcRef() { SetName("StreamsFileMcRef"); }

StreamsFileMcRef::~StreamsFileMcRef() = default;

int StreamsFileMcRef::Open() {
    if (m_isOpen) return STREAMS_ALREADY;
    const int rc = StreamsFile::Open();
    if (rc != STREAMS_OK) return rc;
    return STREAMS_NOT_SUPPORTED;
}
