// The AVI file node: a RIFF "AVI " file with one video stream and at most
// one PCM audio stream, extended by OpenDML ("AVIX" segments, "indx" super
// indexes, "00ix"/"01ix" standard index chunks, "odml"/"dmlh") once a file
// grows past 1 GiB.
//
// Writing. OpenWrite lays out the whole first segment with empty lists, so
// every header has its final size from the start (an 8200-byte reserve per
// stream for "indx", a 260-byte slot for "odml"): later rewrites change
// values, never positions, and the file always holds a complete first
// header. Video frames go out as "00dc" chunks straight from the record's
// buffer; audio records are gathered and go out 16 at a time as one "01wb"
// chunk. A frame or audio flush about to be written into a segment that
// already exceeds the segment size closes that segment (its headers
// rewritten in place, its "movi" list closed with the standard index chunks
// and, for the first, "idx1") and starts an "AVIX" segment. Close flushes
// the audio, closes the last segment and, for an OpenDML file, rewrites the
// first segment's header with the super indexes.
//
// Failures. A video frame or audio chunk that could not be written whole is
// left out of every index and counter, the write position returns to where
// it began (the next chunk overwrites what part of it reached the disk), and
// the write answers STREAMS_FILE_ERROR; the audio records of a failed flush
// are dropped. The "indx" reserve holds 510 entries, one per segment: a
// write that would need a 511th segment is refused with STREAMS_NO_ROOM.
// Close still finishes the file for what was written and answers the first
// failure of any write, so a file that lacks something handed in is never
// reported as whole. A trailing index chunk that cannot be written (a full
// disk) is left out and the lists around it are closed before it.
//
// Reading. OpenRead walks the RIFF tree once ("RIFF" "AVI ", then each
// "AVIX"), reading every header chunk whole (never more than its list and
// the file hold) and parsing it from memory; "movi" is located, never read.
// The first "vids" and the first "auds" stream are chosen. Each stream's
// table comes from its OpenDML indexes ("indx" and the "ixNN"/"NNix"
// chunks it points at), else from the "idx1" entries carrying that
// stream's number; an entry whose data lies past the end of the file ends
// its table, so a cut file reads up to the cut; an empty video chunk
// repeats the frame before it (writers keep the sound's timing so). Sound
// is read as the file says (rate, integer or float samples,
// AviAudioBaseOf); a compressed stream is left out with a log line. A file that is no "AVI " file, has no
// "avih", holds a 17th stream or locates neither a frame nor sound does not
// open (STREAMS_BAD_DATA). The frame count is the smaller of the header's
// and the frames the tables locate.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/aviformat.h"
#include "streams/io/streamsfile.h"

#include <cstdint>
#include <memory>
#include <vector>

class StreamsFileAvi : public StreamsFile {
public:
    static constexpr int kMaxStreams = 16;
    // A segment closes once it exceeds this many bytes.
    static constexpr uint64_t kSegmentBytes = 0x40000000;
    // The entries the 8192-byte reserve of each stream's "indx" holds.
    static constexpr size_t kMaxSuperIndexEntries = 510;
    static constexpr size_t kIndexReserveBytes = 8192;
    static constexpr size_t kOdmlBytes = 260;
    static constexpr size_t kDmlhBytes = 248;
    static constexpr size_t kTimecodeTextBytes = 12;
    static constexpr size_t kAudioRecordsPerChunk = 16;
    static constexpr const char* kSoftwareName = "QOV AVI Writer 1.0";

    StreamsFileAvi();
    // For tests: segments close once they exceed segmentBytes (clamped to 1
    // to kSegmentBytes) instead of 1 GiB, so OpenDML files can be made small.
    explicit StreamsFileAvi(uint64_t segmentBytes);
    // Closes an open node.
    ~StreamsFileAvi() override;

    using StreamsLib::Open;
    // The standard open sequence (StreamsFile::OpenSequence).
    int Open() override;
    // CloseSequence, and the streams and the state freed.
    int Close() override;
    // "StreamsDataVideoImage": frame Frame's stored bytes; "StreamsDataBlip":
    // the sound of frame Position, silence past the stored sound.
    // STREAMS_NOT_SUPPORTED for other records, a stream the file lacks or a
    // frame past the tables; STREAMS_FILE_ERROR when the data could not be
    // read.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" and "StreamsDataBlip"; anything else, and a
    // record of a stream the file does not have, STREAMS_NOT_SUPPORTED.
    int Write(StreamsData* record) override;
    // Walks the file and describes it in the media record. STREAMS_OK;
    // STREAMS_BAD_DATA as the class comment says.
    int OpenRead() override;
    // Lays out the first segment from the media description. STREAMS_OK;
    // STREAMS_NOT_SUPPORTED for a frame rate or an audio format the file
    // cannot describe (audio other than 16-, 24- or 32-bit little-endian
    // integer samples); STREAMS_FILE_ERROR when the header could not be
    // written.
    int OpenWrite() override;
    // FlushAudio, then WriteSegment (not first, final). Answers the first
    // failure of any write since OpenWrite, else of these two.
    [[nodiscard]] int CloseWrite() override;

    // The chunk header at the walk position: identifier, size as stored
    // and, for "RIFF" and "LIST", the list type (else 0). False when it
    // could not be read or the list type does not fit the size.
    [[nodiscard]] virtual bool ReadChunkHeader(uint32_t* identifier, uint32_t* size, uint32_t* listType);
    // Reads the chunk or list at the walk position as the chunk table says
    // and moves past it (and its pad byte). False ends the walk: the end of
    // the list or the file, or a broken file (then m_walkBroken is set).
    [[nodiscard]] virtual bool ReadChunk(int depth, AviStream* stream);
    // Writes one chunk and everything it holds at the write position: for
    // "RIFF" and "LIST" the second argument is the list type, for "JUNK" the
    // data size; stream names the stream of "strl", "strh", "strf", "indx",
    // "00ix" and "01ix". True when all of it was written; a list whose
    // member failed is closed before that member and answers false.
    [[nodiscard]] virtual bool WriteChunk(uint32_t identifier, uint32_t second, AviStream* stream);
    // The n-th (from 0) stream whose "strh" fccType is fccType, or null.
    virtual AviStream* FindStream(int n, uint32_t fccType);
    virtual int CountStreams(uint32_t fccType);
    // Writes the gathered audio records as one "01wb" chunk. STREAMS_OK
    // (also when nothing is gathered), STREAMS_NOT_SUPPORTED without an audio
    // stream, STREAMS_FILE_ERROR when the chunk could not be written.
    [[nodiscard]] virtual int FlushAudio();
    // first: writes the first segment at the start of the file. Otherwise
    // closes the current segment when it exceeds the segment size or when
    // finishing, and unless finishing starts the next; finishing an OpenDML
    // file then rewrites the first segment's header with the super indexes.
    // STREAMS_OK; STREAMS_NO_ROOM when another segment would not fit the super index;
    // STREAMS_FILE_ERROR when a write failed.
    [[nodiscard]] virtual int WriteSegment(bool first, bool finish);
    // Fills the info tags: "ISFT", then "ICOP" and "IART" from the media's
    // copyright and author when not empty. STREAMS_NO_ROOM without a state.
    [[nodiscard]] virtual int WriteSoftwareTag();
    // "IART" and "ICOP" become the media's author and copyright.
    // STREAMS_NO_ROOM without a state.
    [[nodiscard]] virtual int ReadMetadata();

    // Lists nest at most this deep; a walk gives up after kMaxChunks chunks
    // of headers (the media chunks of "movi" are never walked).
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxChunks = 65536;
    // Header chunks are small; "idx1" and "indx" are bounded by the file.
    static constexpr uint32_t kMaxHeaderChunk = 65536;
    static constexpr size_t kMaxInfoText = 2048;

private:
    void AddCapabilities() override;
    // Reading.
    [[nodiscard]] bool ReadList(int64_t begin, int64_t end, int depth, AviStream* stream);
    [[nodiscard]] bool ReadLeaf(uint32_t identifier, int64_t body, uint32_t size, AviStream* stream);
    bool Broken(const char* why, uint32_t identifier);
    // Appends the entries of the OpenDML index chunks of a stream to its
    // table; false when the stream has no usable super index.
    bool ReadOpenDmlIndex(const AviStream& stream, std::vector<AviChunkRef>* table);
    bool ReadStandardIndex(uint64_t at, std::vector<AviChunkRef>* table);
    void ReadIdx1(int videoNumber, int audioNumber, bool wantVideo, bool wantAudio);
    // Appends a chunk of data to a table; false (nothing appended) when its
    // data does not lie inside the file.
    bool AppendChunk(std::vector<AviChunkRef>* table, uint64_t offset, uint32_t size);
    void DescribeVideo(bool fromOpenDml);
    void DescribeSound();
    [[nodiscard]] int ReadVideo(StreamsData* image);
    [[nodiscard]] int ReadAudio(StreamsData* blip);

    [[nodiscard]] int WriteVideo(StreamsData* image);
    [[nodiscard]] int WriteAudio(StreamsData* blip);
    // Keeps the first failure of the writer; answers result.
    int Fail(int result);

    // Chunk writing: the members of a list and the data of a leaf chunk.
    [[nodiscard]] bool WriteListMembers(uint32_t listType, uint64_t dataStart, AviStream* stream);
    [[nodiscard]] bool PutLeafData(AviBytes& out, uint32_t identifier, uint32_t second, AviStream* stream,
                                   uint64_t dataStart);
    [[nodiscard]] bool WriteMovi(uint64_t dataStart);
    void PutIndexChunk(AviBytes& out, const AviStream& stream, uint64_t dataStart);
    // A media chunk of the given pieces at the end of the current "movi"
    // list. On failure the write position returns to the chunk's start.
    [[nodiscard]] bool WriteMediaChunk(uint32_t identifier, const uint8_t* const* pieces, const int64_t* sizes,
                                       int count, uint64_t total);
    // Starts the next segment at segmentStart.
    [[nodiscard]] bool StartSegment();
    void DropPendingAudio();
    size_t SuperIndexEntries() const;

    // Raw output at the tracked write position.
    [[nodiscard]] bool Put(const void* data, size_t length);
    [[nodiscard]] bool SeekTo(uint64_t position);
    // Back to position after a failed write; the position is unknown when
    // even that fails.
    void Restore(uint64_t position);

    std::unique_ptr<AviStream> m_streams[kMaxStreams];
    std::unique_ptr<AviFileState> m_state;
    int m_streamCount = 0;
    uint8_t m_openDml = 0;

    uint64_t m_segmentBytes = kSegmentBytes;
    // The write position as this node moved it; -1 when unknown.
    int64_t m_position = -1;
    // Nothing is written at or past this position (-1: no limit): while
    // the first segment is rewritten at the end, so it ends exactly where
    // its first closing ended it.
    int64_t m_writeLimit = -1;
    uint64_t m_firstSegmentEnd = 0;
    bool m_segmentOpen = false;
    // A segment was closed but where it ended is not known: no segment may
    // start after it.
    bool m_segmentEndLost = false;
    bool m_finalRewrite = false;
    // The first frame decides whether the height is stored negative (RGB
    // rows top to bottom).
    bool m_orientationKnown = false;
    int m_firstError = 0;

    // Reading.
    bool m_reading = false;
    int64_t m_readFileSize = 0;
    int64_t m_walkPosition = 0;
    int64_t m_walkEnd = 0;
    int m_chunksSeen = 0;
    bool m_walkBroken = false;
    bool m_moviFound = false;
    bool m_haveMainHeader = false;
    AviStream* m_readVideo = nullptr;
    AviStream* m_readAudio = nullptr;
    QOVAudioBase m_readAudioBase;
    uint64_t m_readAudioBytes = 0;
    bool m_readBottomUp = false;
};
