// The MOV file node: writes and reads QuickTime movie files with its own
// atom code.
//
// Writing: the clip hands it video images, audio blocks and caption
// records. Video frames go straight from the frame's buffer into the
// "mdat" that opens the file, each on a 4096-byte boundary of the file;
// audio is gathered and written 16 records at a time as one chunk per sound
// track, captions 64 at a time as one chunk;
// tracks appear as their first data arrives (video and timecode with the
// first frame, sound with the first audio flush, captions with the first
// caption flush). Close finishes the file: the remaining audio and
// captions, then "moov" at the end and the final "mdat" size.
//
// A failed write is answered STREAMS_FILE_ERROR and leaves nothing in the
// tables: the file
// position returns to where the failed data began, so the file stays
// readable up to the last data written, and Close (which still writes
// "moov") answers the first failure of the capture.
//
// Reading: OpenRead walks the atom tree into the tracks and fills the media
// description; Read delivers a frame, the audio of a frame, or the captions
// of a frame. The video track and the sound tracks are read as their edit
// lists present them (moveditlist.h): frame numbers, sample numbers and the
// media description's counts are those of the movie's time line. A movie
// with no usable track, and a fragmented movie (a "moof" at the top or an
// "mvex" in "moov"), whose samples lie in fragments, open with
// STREAMS_BAD_DATA and a log line.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/movatom.h"
#include "formats/moveditlist.h"
#include "formats/movmovie.h"
#include "formats/movreadtables.h"
#include "formats/movtrack.h"
#include "streams/io/streamsfile.h"
#include "system/qovtime.h"

#include <cstdint>
#include <memory>
#include <vector>

class StreamsFileMov : public StreamsFile {
public:
    static constexpr int kMaxTracks = 32;
    // Records gathered before a flush.
    static constexpr size_t kAudioRecordsPerFlush = 16;
    static constexpr size_t kCaptionRecordsPerFlush = 64;
    // Every video chunk starts on a page of the file, with zeros in the
    // space before it: the system copies a picture into a file's pages a
    // good deal faster when it starts on one than mid-page. Sound, timecode
    // and caption chunks follow whatever came before them.
    static constexpr int64_t kVideoChunkAlignment = 4096;

    StreamsFileMov();
    // Closes (a writer finishes its file).
    ~StreamsFileMov() override;

    using StreamsLib::Open;
    // The shared container open: base open, STREAMS_ALREADY when already
    // open, then OpenWrite or OpenRead by the file request.
    int Open() override;
    // STREAMS_WAS_NOT_OPEN when not open. A writer answers CloseWrite's
    // answer; a reader STREAMS_OK.
    // Frees the tracks and the movie record.
    int Close() override;
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage", "StreamsDataBlip", "StreamsDataAncillary";
    // any other record answers STREAMS_OK and writes nothing.
    int Write(StreamsData* record) override;
    int OpenRead() override;
    // The 16-byte extended "mdat" header; STREAMS_OK, or STREAMS_FILE_ERROR
    // when it cannot be written.
    int OpenWrite() override;
    // Flushes audio and captions, writes "moov" and patches the "mdat"
    // size. Answers the first failure of the whole capture (a write that
    // failed before, a flush, "moov"), else STREAMS_OK.
    [[nodiscard]] int CloseWrite() override;
    // Nothing to finish: STREAMS_OK.
    int CloseRead() override;

    // Tracks in creation order.
    int GetTrackCount() const { return m_trackCount; }
    // The track in slot i (0-based), or null.
    MovTrack* GetTrack(int i) const;
    MovMovie* GetMovie() const { return m_movie.get(); }
    bool IsReadMode() const { return m_readMode; }

    // The n-th (0-based) track of a kind in slot order, or null.
    MovTrack* FindTrack(int n, uint32_t kind) const;
    int CountTracks(uint32_t kind) const;

    // New tracks in the next slot; null when 32 tracks exist. The frame
    // record gives size and time base, the audio record the sample format
    // and rate.
    MovTrack* AddVideoTrack(StreamsData* frame);
    MovTrack* AddTimecodeTrack(StreamsData* frame);
    MovTrack* AddSoundTrack(StreamsData* firstAudio, int channels);
    MovTrack* AddCaptionTrack(bool cea708);

    // The timecode track with its one sample (the timecode of the first
    // frame entered in the video track), written once, right behind that
    // frame. STREAMS_OK; STREAMS_NO_ROOM when the track cannot be made,
    // STREAMS_FILE_ERROR when the write fails.
    [[nodiscard]] int WriteTimecodeSample(StreamsData* frame);
    // Pending audio records -> one chunk per sound track. STREAMS_OK;
    // STREAMS_NO_ROOM without memory or track room; STREAMS_FILE_ERROR when a
    // write failed (every sound track is then left as it was and the records
    // are dropped).
    [[nodiscard]] int FlushAudio();
    // Pending caption records -> one chunk of the caption track. STREAMS_OK;
    // STREAMS_NO_ROOM; STREAMS_FILE_ERROR when the write failed (the records
    // stay pending).
    [[nodiscard]] int FlushCaptions();
    // Writes one atom with its children at the current file position. The
    // outermost call lays the whole atom out in memory and writes it in one
    // piece; true when that write succeeded. parentType decides atoms that
    // occur in two places ("hdlr" under "mdia" or "minf"; "tmcd" under
    // "tref", "gmhd" or "stsd"); track is null for "moov" and "mvhd".
    [[nodiscard]] bool WriteAtom(uint32_t type, int depth, MovTrack* track, uint32_t parentType);

    // Read side.
    // Reads one atom and its children; true while the walk may go on.
    [[nodiscard]] bool ReadAtoms(int depth, MovTrack* track, uint32_t parentType);
    // Size, type and (size 1) the 64-bit size at the current position;
    // false when a read fails.
    [[nodiscard]] bool ReadMovAtomHeader(MovAtomHeader* header);
    // Sample n of the first video / caption track into buffer; false when
    // not reading, n is beyond the samples, or the read fails.
    [[nodiscard]] bool ReadVideoSample(int64_t n, void* buffer, int64_t bytes);
    [[nodiscard]] bool ReadCaptionSample(int64_t n, void* buffer, int64_t bytes);
    // bytes of the track's PCM stream from offset into buffer; silence where
    // no chunk covers the range. STREAMS_OK, STREAMS_NOT_SUPPORTED without a
    // chunk table, STREAMS_FILE_ERROR when a read fails.
    [[nodiscard]] int ReadAudioRange(MovTrack* track, int64_t offset, int64_t bytes, void* buffer);
    int64_t GetSampleSize(MovTrack* track, int64_t n) const;
    int64_t GetTrackSampleCount(MovTrack* track) const;
    QOVTimeBase GetTrackTimeBase(MovTrack* track) const;

protected:
    void AddCapabilities() override;

    // Writer helpers.
    [[nodiscard]] int WriteVideo(StreamsData* frame);
    [[nodiscard]] int WriteAudio(StreamsData* blip);
    [[nodiscard]] int WriteCaptions(StreamsData* ancillary);
    // Writes bytes at the end of the media data, from the next multiple of
    // alignment (at most kVideoChunkAlignment) on, zeros before them;
    // position receives where they begin. On failure the position returns
    // to the end of the media data as it was and false is answered.
    [[nodiscard]] bool WriteMedia(const void* bytes, int64_t count, int64_t* position, int64_t alignment = 1);
    // Puts the file back at m_mediaEnd after a failed write; false (and
    // every later media write refused until it succeeds) when it cannot.
    bool ReturnToMediaEnd();
    // Remembers the first failure of the capture; answers result.
    int NoteResult(int result);
    // The movie header values every track creation sets.
    void SetMovieHeader(const QOVTimeBase& timeBase);
    // "fiel" of a field order: lower first -> {2, 6}, upper first -> {2, 1},
    // else {1, 0}. Other programs take the second byte for the field shown
    // first, and read 1 and 6 the way this reader does.
    static void SetFieldOrder(MovSampleDescription& d, int64_t fieldOrder);
    MovTrack* NewTrack(uint32_t kind);
    // Atom contents, in streamsfilemovwriteatoms.cpp.
    bool WriteAtomContents(MovAtomBuffer& out, uint32_t type, int depth, MovTrack* track,
                           uint32_t parentType);
    void WriteSampleDescription(MovAtomBuffer& out, MovTrack* track);
    void WriteVideoDescription(MovAtomBuffer& out, MovTrack* track);
    // Frees tracks, pending records and the movie's values.
    void ResetState();

    std::unique_ptr<MovTrack> m_tracks[kMaxTracks];
    int m_trackCount = 0;
    std::unique_ptr<MovMovie> m_movie;
    bool m_readMode = false;
    bool m_writeMode = false;

    // Writer state.
    // Where the next media data goes (the end of the media data).
    int64_t m_mediaEnd = 0;
    // The first failure of the capture, answered by CloseWrite.
    int m_firstError = 0;
    // A write failed part-way: bytes may lie past the end of the media
    // data, and the file is cut behind "moov".
    bool m_tailDirty = false;
    bool m_positionLost = false;  // a failed write could not return to m_mediaEnd
    // The timecode of the first frame entered in the video track, for the
    // timecode sample.
    bool m_haveStartTimecode = false;
    int64_t m_startTimecode = 0;
    bool m_startDropFrame = false;
    // The audio format of the sound tracks, fixed by the first flush.
    bool m_haveAudioFormat = false;
    QOVAudioBase m_audioFormat;
    // The atom layout of the outermost WriteAtom call in progress.
    MovAtomBuffer* m_atomOut = nullptr;

    // Read side.
    // Where the atom walk stands and the end of the atom it is inside.
    int64_t m_walkPosition = 0;
    int64_t m_walkLimit = 0;
    int64_t m_readFileSize = 0;
    // The walk met a movie fragment ("moof") or fragment defaults ("mvex"):
    // samples live outside the sample tables this reader reads.
    bool m_fragmented = false;
    // The sound tracks a Read of audio delivers, in slot order: those of the
    // first usable track's format.
    std::vector<MovTrack*> m_readSoundTracks;
    // What the edit list of each of those presents.
    std::vector<MovSoundSpan> m_soundSpans;
    // The frames the first video track's edit list presents.
    MovFrameMap m_frameMap;
    // The caption track's "stts" as a time line.
    MovSampleTimeline m_captionTimeline;
    // The Read of each record class, and OpenRead's parts.
    [[nodiscard]] int ReadVideoFrame(StreamsData* image);
    [[nodiscard]] int ReadAudioFrame(StreamsData* blip);
    [[nodiscard]] int ReadCaptionFrame(StreamsData* ancillary);
    [[nodiscard]] int DescribeTracks();
    void DescribeVideo(MovTrack* video);
    void DescribeSound();
    void DescribeTimecode(MovTrack* timecode);
    void DescribeMetadata();
    // The track's edit list as the reads apply it; logs what is not applied.
    MovEditWindow EditWindowOf(const MovTrack* track);
    // Clip samples [first, first + samples) of a sound track into out, each
    // frameBytes long (all the track's channels, interleaved as it holds
    // them): silence where its edit list presents nothing. STREAMS_OK or
    // ReadAudioRange's answer.
    [[nodiscard]] int ReadPresentedSound(MovTrack* track, const MovSoundSpan& span, int64_t first, int64_t samples,
                                         int64_t frameBytes, uint8_t* out);
};
