// Base of the image readers that load a whole file into memory (BMP, Targa,
// TIFF): OpenRead reads the file in one piece into the file data, which the
// derived node then decodes.
#pragma once

#include "streams/io/streamsfile.h"

#include <cstdint>
#include <memory>

class StreamsFileSeq : public StreamsFile {
public:
    StreamsFileSeq();
    // Closes (a derived node closes in its own destructor too, so that its
    // CloseRead and CloseWrite run).
    ~StreamsFileSeq() override;

    using StreamsLib::Open;
    // The standard open sequence; success sets the open and ready flags.
    int Open() override;
    // CloseSequence, and the file data freed.
    int Close() override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    // Reads the whole file: STREAMS_NO_ROOM when it cannot be held,
    // STREAMS_FILE_ERROR when it cannot be read whole.
    int OpenRead() override;
    int OpenWrite() override;

    const uint8_t* GetFileData() const { return m_fileData.get(); }
    int64_t GetFileDataSize() const { return m_fileDataSize; }

protected:
    struct FreeFileData {
        void operator()(uint8_t* p) const;
    };
    // On a 4096-byte boundary, so that an unbuffered I/O node reads the
    // file's whole blocks straight into it.
    std::unique_ptr<uint8_t, FreeFileData> m_fileData;
    int64_t m_fileDataSize = 0;
};
