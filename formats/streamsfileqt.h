// The second MOV reader and writer: the container work is the QuickTime
// layer's movie side (libstreamsqt.so), the node only hands it samples and
// takes them back. The registry lists it after the system's own MOV node,
// so a file reaches it for reading when no earlier reader of "mov" opens
// it (a fragmented movie), and for writing only when named by class. It
// registers and opens only when the layer started with its movie side.
//
// Reading: the first video track with samples and up to 16 linear PCM
// sound tracks; sound is handed out one block per channel. Frame n's
// timecode is the movie's start timecode plus n.
//
// Writing: one video track of the media's pixel format, sound as mono
// tracks when the channel count is odd, else as stereo pairs, at most 16
// (more channels are refused at open), each with the sample rate as time
// scale; the start timecode goes into a timecode track. The movie is
// complete only when the node has closed without an error.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/dynlib/qtlayout.h"
#include "streams/io/streamsfile.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DynlibQt;

class StreamsFileQt : public StreamsFile {
public:
    static constexpr int kMaxSoundTracks = 16;
    // Blips gathered before they are written as one run per track.
    static constexpr size_t kPendingBlips = 16;
    // File-type flags: read, movie, audio (never offered for writing).
    static constexpr int32_t kFileTypeFlags = 0x0E;

    StreamsFileQt();
    ~StreamsFileQt() override;

    // Whether the layer started with its movie side.
    static bool IsAvailable();

    // STREAMS_ALREADY when open; STREAMS_NOT_SUPPORTED without the layer;
    // then OpenWrite or OpenRead.
    int Open() override;
    int Close() override;
    // "StreamsDataVideoImage": sample n with its description;
    // STREAMS_FILE_ERROR when the layer cannot hand it out.
    // "StreamsDataBlip": the sound of frame n, one block per channel,
    // silence past the tracks' end. STREAMS_NOT_SUPPORTED for another record.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage": STREAMS_NOT_SUPPORTED when the layer refuses
    // the sample or its format is not the track's. "StreamsDataBlip":
    // gathered, written as a run per track every kPendingBlips
    // (STREAMS_REFUSED when that fails).
    int Write(StreamsData* record) override;
    // STREAMS_BAD_DATA when the layer cannot read the file or it holds no
    // usable track.
    int OpenRead() override;
    // STREAMS_FILE_ERROR when the layer cannot make the file; STREAMS_REFUSED
    // when it refuses a track; STREAMS_NOT_SUPPORTED for sound of more
    // channels than 16 tracks carry.
    int OpenWrite() override;
    // Writes what is gathered and finishes the movie: STREAMS_FILE_ERROR
    // when it could not be finished.
    int CloseWrite() override;

private:
    void AddCapabilities() override;
    int ReadVideo(StreamsDataVideoImage* image);
    int ReadSound(StreamsDataBlip* blip);
    int FlushAudio();
    void ParseExtensions();
    void Release();
    std::string AbsolutePath();

    DynlibQt* m_qt = nullptr;
    QtMovie m_movie = nullptr;
    bool m_writing = false;
    int32_t m_videoTrack = -1;
    std::vector<int32_t> m_soundTracks;
    std::vector<int> m_trackChannels;
    bool m_monoTracks = false;
    int64_t m_frameDuration = 0;
    std::vector<uint8_t> m_videoDescription;
    std::vector<std::unique_ptr<StreamsDataBlip>> m_pendingAudio;
    std::vector<uint8_t> m_scratch;
};
