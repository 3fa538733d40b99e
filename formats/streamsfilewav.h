// The WAV file node: PCM written into RIFF "WAVE" files; PCM and IEEE float
// read from RIFF and RF64 "WAVE" files. It is the sound file beside every
// image-sequence clip and a clip of its own when opened alone. Audio moves
// as one "StreamsDataBlip" per video frame: the frame number picks the
// samples through the audio cadence of the media time base.
//
// Writing. OpenWrite lays out the header with a data size of 0: "RIFF",
// "WAVE", a 28-byte "JUNK" chunk kept free for "ds64", "fmt " (18 bytes of
// integer PCM) and "data", whose samples start at kDataOffset (82). Each
// Write appends one block's samples. Close writes the final sizes. A file
// whose sizes no longer fit 32 bits (past the size limit, 4 GiB unless a
// test lowers it) becomes "RF64": the "JUNK" chunk is rewritten as "ds64"
// with the 64-bit sizes and the 32-bit size fields hold 0xFFFFFFFF; smaller
// files stay plain RIFF. A failed sample write leaves the data size and the
// write position where they were, so the next write covers what part of it
// reached the disk; Close still finishes the file and answers the first
// failure, so a file that lacks a block handed in is never reported whole.
//
// Reading. The chunks are walked from the start of the file through the
// lists of the chunk table; "fmt " and "ds64" are read whole (never more
// than the chunk and the file hold) and parsed from memory. Every size is
// checked against the list and the file that hold it, lists nest at most
// kMaxDepth deep and the walk gives up after kMaxChunks chunks. The format
// tag, or an extensible format's sub-format, decides: integer PCM of 16 to
// 32 bits, float of 32 or 64 bits, nothing else (AviAudioBaseOf). A file
// that is no "WAVE" file, or holds no readable "fmt " and "data", does not
// open (STREAMS_BAD_DATA). A "data" size of 0xFFFFFFFF in a RIFF file (a
// streaming writer's, which could not go back) runs to the end of the
// file; in an RF64 file it stands for the size in "ds64". Reads end with
// the "data" chunk: a frame partly past it is completed with silence, one
// wholly past it is not read.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/aviformat.h"
#include "streams/io/streamsfile.h"

#include <cstdint>

class StreamsFileWav : public StreamsFile {
public:
    // Where the samples start in a file this node writes.
    static constexpr int64_t kDataOffset = 82;
    // The "JUNK" chunk after "WAVE" that an RF64 file turns into "ds64".
    static constexpr uint32_t kDs64Bytes = 28;
    // Sizes above this do not fit the 32-bit size fields of RIFF.
    static constexpr uint64_t kRiffSizeLimit = 0xFFFFFFFFu;
    // Lists deeper than this are stepped over.
    static constexpr int kMaxDepth = 8;
    // No WAV file has this many chunks before its samples.
    static constexpr int kMaxChunks = 4096;
    // "fmt " and "ds64" are a few dozen bytes; a larger one is not one.
    static constexpr int64_t kMaxParsedChunk = 65536;

    StreamsFileWav();
    // For tests: sizes above sizeLimit (clamped to at most kRiffSizeLimit)
    // count as not fitting RIFF, so RF64 files can be made small.
    explicit StreamsFileWav(uint64_t sizeLimit);
    // Closes an open node.
    ~StreamsFileWav() override;

    using StreamsLib::Open;
    // The standard open sequence (StreamsFile::OpenSequence).
    int Open() override;
    // CloseSequence, and the direction forgotten.
    int Close() override;
    // "StreamsDataBlip": the sound of its frame (interleavedsound.h);
    // STREAMS_NOT_SUPPORTED when not reading, for a frame that starts past
    // the samples and for any other record.
    int Read(StreamsData* record) override;
    // "StreamsDataBlip": its samples appended. STREAMS_NOT_SUPPORTED when
    // not writing, when the write failed and for any other record.
    int Write(StreamsData* record) override;
    // Walks the chunks and describes the sound. STREAMS_OK;
    // STREAMS_BAD_DATA for a file that is no RIFF or RF64 "WAVE" file,
    // holds a broken chunk, or holds no readable "fmt " and "data".
    int OpenRead() override;
    // STREAMS_OK; STREAMS_NOT_SUPPORTED for sound the file cannot describe
    // (AviWaveFormatForPcm); STREAMS_FILE_ERROR when the header could not
    // be written.
    int OpenWrite() override;
    // Writes the final header and the pad byte of an odd data size; the
    // first failure of any write since OpenWrite, else STREAMS_OK.
    [[nodiscard]] int CloseWrite() override;

    // Reads the chunk at the walk position, inside a list of parentType at
    // depth, and moves the walk past it. True to go on; false when the walk
    // ends, with m_walkBroken set when it ended on a broken chunk.
    [[nodiscard]] virtual bool ReadChunk(uint32_t parentType, int depth);
    // Appends one chunk of the header to out: "RIFF" or "RF64" (second: the
    // list type) with everything the header holds, "JUNK" or "ds64",
    // "fmt ", and the "data" chunk's header.
    virtual void WriteChunk(AviBytes& out, uint32_t identifier, uint32_t second);

    // What the reader found (for tests).
    int64_t GetDataStart() const { return m_dataStart; }
    uint64_t GetDataSize() const { return m_dataSize; }
    const AviWaveFormat& GetWaveFormat() const { return m_found.format; }

    // What the walk has found so far.
    struct Found {
        AviWaveFormat format;
        bool haveFormat = false;
        bool haveDs64 = false;
        uint64_t ds64RiffSize = 0;
        uint64_t ds64DataSize = 0;
        uint64_t ds64SampleCount = 0;
        // Why the last parsed chunk was refused.
        const char* refusal = nullptr;
    };

private:
    void AddCapabilities() override;
    // The chunks of a list in [begin, end).
    [[nodiscard]] bool ReadList(int64_t begin, int64_t end, uint32_t listType, int depth);
    // Reads one chunk's contents whole and parses them.
    [[nodiscard]] bool ParseChunk(uint32_t identifier, int64_t body, int64_t bytes);
    // Ends the walk on a broken chunk, saying why.
    bool Broken(const char* why, uint32_t identifier);
    [[nodiscard]] bool WriteHeader();
    bool NeedsRf64() const;
    // Keeps the first failure of the writer; answers result.
    int Fail(int result);

    uint64_t m_sizeLimit = kRiffSizeLimit;
    // Writing: the format written.
    AviWaveFormat m_format;
    int64_t m_dataStart = kDataOffset;
    uint64_t m_dataSize = 0;

    // Writing.
    bool m_writing = false;
    // The write position as this node moved it; -1 when unknown.
    int64_t m_position = -1;
    // A failed write may have left bytes behind the samples.
    bool m_tailDirty = false;
    int m_firstError = STREAMS_OK;

    // Reading.
    bool m_reading = false;
    QOVAudioBase m_audio;
    int64_t m_fileSize = 0;
    int64_t m_walkPosition = 0;
    int64_t m_walkLimit = 0;
    int m_chunksSeen = 0;
    bool m_walkBroken = false;
    bool m_rf64 = false;
    bool m_haveData = false;
    Found m_found;
};
