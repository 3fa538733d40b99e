// The movie-level state of a MOV file: the values of "mvhd", the audio and
// caption records waiting for their next chunk, and what was written so far.
#pragma once

#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Read side: one key of a movie-level "meta" atom and the value its "ilst"
// item gave.
struct MovMetadataKey {
    uint32_t keyNamespace = 0;
    std::string name;     // "com.apple.quicktime.author" ...
    std::string value;
};

struct MovMovie {
    // "mvhd".
    uint32_t versionFlags = 0;
    uint64_t creationTime = 0;        // seconds since 1904
    uint64_t modificationTime = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0;            // movie time scale units
    uint32_t preferredRate = 0;       // 16.16
    uint16_t preferredVolume = 0;     // 8.8
    uint8_t matrix[36] = {};          // as in the file
    uint32_t previewTime = 0;
    uint32_t previewDuration = 0;
    uint32_t posterTime = 0;
    uint32_t selectionTime = 0;
    uint32_t selectionDuration = 0;
    uint32_t currentTime = 0;
    uint32_t nextTrackId = 0;

    // Copies of the records written since the last flush.
    std::vector<std::unique_ptr<StreamsDataBlip>> pendingAudio;
    std::vector<std::unique_ptr<StreamsDataAncillary>> pendingCaptions;

    // Sample frames written to the first sound track.
    int64_t audioSamplesWritten = 0;
    int64_t captionSamplesWritten = 0;

    // Read side: the keys of "keys" with the values of "ilst".
    std::vector<MovMetadataKey> metadataKeys;
};
