/*
 * Names the node and answers Open and Close without work.
 */
#include "convert/streamsaudio.h"

StreamsAudio::StreamsAudio() {
    SetName("StreamsAudio");
}

int StreamsAudio::Open() {
    return STREAMS_OK;
}

int StreamsAudio::Close() {
    return STREAMS_OK;
}
