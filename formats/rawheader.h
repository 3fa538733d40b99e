// The header both of the system's own raw files share: a "qovh" or "qoah"
// chunk of (at least) 1024 bytes and an empty "qovd" or "qoad" data chunk,
// after which the frames or samples follow. The first 36 bytes are common
// (identifier, header size, time base, start timecode); each kind adds its
// own fields behind them. All numbers are little-endian.
#pragma once

#include "formats/aviformat.h"
#include "streams/io/streamsfile.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kRawHeaderBytes = 1024;
// The data chunk: identifier and a 64-bit size, always 0.
constexpr size_t kRawDataChunkBytes = 12;
// Where the frames start in a file this system writes.
constexpr int64_t kRawDataOffset = int64_t(kRawHeaderBytes + kRawDataChunkBytes);
// Where the start timecode lies.
constexpr int64_t kRawTimecodeOffset = 28;
// Where the fields of each kind start.
constexpr size_t kRawFieldsOffset = 36;

struct RawHeader {
    uint64_t headerBytes = 0;
    uint64_t timeScale = 0;
    uint64_t frameDuration = 0;
    int64_t timecode = 0;
    // The first byte behind the data chunk header.
    int64_t dataStart = 0;
    // The first 1024 bytes as read, for the fields of each kind.
    uint8_t block[kRawHeaderBytes] = {};
};

// Starts a header in out: identifier, size 1024, the time base's scale and
// duration (their low 32 bits) and the start timecode (its low 32 bits,
// sign-extended) of the media.
void RawPutHeaderStart(AviBytes& out, uint32_t identifier, StreamsDataMedia& media);
// The timecode field of a frame count: its low 32 bits, sign-extended.
uint64_t RawTimecodeField(int64_t timecode);
// Fills out to 1024 bytes, adds the empty data chunk and writes all of it
// at the start of the file. False when that failed.
[[nodiscard]] bool RawWriteHeader(StreamsFile* node, AviBytes& out, uint32_t dataIdentifier);
// Reads and checks the header and the data chunk of a file. STREAMS_OK;
// STREAMS_BAD_DATA when the file is too short for them, an identifier is
// not the one named, the header is smaller than 1024 bytes or its data
// chunk lies past the end of the file, or the data chunk's size is not 0;
// STREAMS_FILE_ERROR when a read failed.
int RawReadHeader(StreamsFile* node, uint32_t identifier, uint32_t dataIdentifier, RawHeader* header);
