/*
 * Refuses Query, Set and Read with STREAMS_NOT_SUPPORTED, so a derived node overrides just those
 * it serves.
 */
#include "streams/io/streamsio.h"

StreamsIo::StreamsIo() { SetName("StreamsIo"); }

StreamsIo::~StreamsIo() { StreamsLib::Close(); }

int StreamsIo::Query(StreamsData*) { return STREAMS_NOT_SUPPORTED; }
int StreamsIo::Set(StreamsData*) { return STREAMS_NOT_SUPPORTED; }
int StreamsIo::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }
