/*
 * Writes and reads the fixed-size block at the start of a raw file and the data chunk header after
 * it. RawPutHeaderStart fills the first fields of a buffer, and RawWriteHeader later pads that
 * buffer and writes it out. RawReadHeader checks both parts and works out where the data begins.
 */
#include "formats/rawheader.h"

#include "formats/movreadparse.h"
#include "system/byteorder.h"

#include <algorithm>

void RawPutHeaderStart(AviBytes& out, uint32_t identifier, StreamsDataMedia& media) {
    const QOVTimeBase rate = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    out.Fourcc(identifier);
    out.U64(kRawHeaderBytes);
    out.U64(uint32_t(rate.GetFrameTimeScale()));
    out.U64(uint32_t(rate.GetFrameDuration()));
    out.U64(RawTimecodeField(media.GetType64(StreamsDataMedia::Timecode)));
}

// Keeps the low 32 bits and extends their sign, so -1 stays -1 in the 64-bit field.
uint64_t RawTimecodeField(int64_t timecode) { return uint64_t(int64_t(int32_t(uint32_t(timecode)))); }

bool RawWriteHeader(StreamsFile* node, AviBytes& out, uint32_t dataIdentifier) {
    if (out.Size() > kRawHeaderBytes) return false;
    // The padding puts the data chunk header at a fixed place. The buffer stays extended
    // afterwards, so it cannot be passed in a second time.
    out.Zeros(kRawHeaderBytes - out.Size());
    out.Fourcc(dataIdentifier);
    out.U64(0);
    return node->Seek(true, 0) == StreamsFile::kSeekOk &&
           node->WriteBuffer(out.Data(), int64_t(out.Size()), kSwapNone, false);
}

int RawReadHeader(StreamsFile* node, uint32_t identifier, uint32_t dataIdentifier, RawHeader* header) {
    const int64_t fileSize = std::max<int64_t>(node->GetFileSize(), 0);
    if (fileSize < kRawDataOffset) return STREAMS_BAD_DATA;
    if (node->Seek(true, 0) != StreamsFile::kSeekOk ||
        !node->ReadBuffer(header->block, int64_t(kRawHeaderBytes), kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    MovReadCursor c(header->block, kRawHeaderBytes, MovReadCursor::Order::kLittleEndian);
    const uint32_t found = LoadBe32(c.Here());
    c.Skip(4);
    // Fields are stored before they are checked, so the header is meaningful only when STREAMS_OK
    // is returned.
    header->headerBytes = c.U64();
    header->timeScale = c.U64();
    header->frameDuration = c.U64();
    header->timecode = int64_t(c.U64());
    if (found != identifier || header->headerBytes < kRawHeaderBytes ||
        header->headerBytes > uint64_t(fileSize - int64_t(kRawDataChunkBytes))) {
        return STREAMS_BAD_DATA;
    }
    uint8_t chunk[kRawDataChunkBytes];
    if (node->Seek(true, int64_t(header->headerBytes)) != StreamsFile::kSeekOk ||
        !node->ReadBuffer(chunk, sizeof chunk, kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    if (LoadBe32(chunk) != dataIdentifier || LoadLe64(chunk + 4) != 0) return STREAMS_BAD_DATA;
    header->dataStart = int64_t(header->headerBytes + kRawDataChunkBytes);
    return STREAMS_OK;
}
