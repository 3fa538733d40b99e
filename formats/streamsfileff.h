// The reader of last resort: the first video stream of any file FFmpeg 5.1
// demuxes and decodes, FFmpeg loaded at run time. Read only, video only,
// made by class name (it offers no file types of its own).
//
// Only the local file named is read: FFmpeg gets "file:" and the absolute
// path, with "file" the only protocol allowed, and every further resource
// a demuxer asks to open (a playlist's entries, a concatenation's parts, an
// image pattern's files) is refused. So "concat:", "http:" and playlists
// never reach anything else.
//
// Frame n is the n-th picture of the stream in display order: reading the
// next one goes on decoding; any other seeks to the key frame before it and
// decodes forward. The decoder is drained at the end of the file, so the
// last pictures come out too.
//
// Pictures keep their format where one of the system's pixel formats is
// exactly FFmpeg's ("2vuy", "YUY2", "rgb ", "24BG" and the four 8-bit RGB
// orders); every other picture is converted by libswscale to "BGRA" (YCbCr
// at studio range unless the stream says full range, BT.601 up to 576
// lines, BT.709 above). Raster, row bytes and size are those of the picture
// delivered.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/dynlib/dynlibff.h"
#include "streams/io/streamsfile.h"
#include "streams/records/datavideoimage.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class StreamsFileFF : public StreamsFile {
public:
    // The longest path handed to FFmpeg, "file:" included.
    static constexpr size_t kMaxPathBytes = 4096;

    StreamsFileFF();
    ~StreamsFileFF() override;

    // STREAMS_ALREADY when open; STREAMS_NO_LIBRARY when one of FFmpeg's
    // four libraries is missing; then OpenRead, or OpenWrite (refused).
    int Open() override;
    int Close() override;
    // "StreamsDataVideoImage": the picture that the record's frame number
    // names. STREAMS_NOT_SUPPORTED for another record or without a stream;
    // STREAMS_OUT_OF_RANGE past the last picture or before the first;
    // STREAMS_BAD_DATA when the picture cannot be decoded or converted;
    // STREAMS_NO_ROOM when it cannot be held.
    int Read(StreamsData* record) override;
    // Read only: STREAMS_NOT_SUPPORTED.
    int Write(StreamsData* record) override;
    // STREAMS_BAD_DATA when FFmpeg cannot open the file, finds no video
    // stream or decoder, or decodes no first picture; STREAMS_FILE_ERROR
    // for a path that cannot be given.
    int OpenRead() override;
    // STREAMS_FILE_ERROR: nothing is written through FFmpeg.
    int OpenWrite() override;
    int CloseRead() override;

    // The n-th stream (from 0) of FFmpeg's media type, or -1.
    int FindStream(int index, int mediaType) const;
    // The streams of FFmpeg's media type.
    int CountStreams(int mediaType) const;

    // The URL FFmpeg opens for a path: "file:" and the absolute path; empty
    // when it cannot be formed.
    static std::string LocalUrl(const std::string& path);

private:
    struct Calls;
    // Decodes the next picture into m_frame, with its index; false at the
    // end of the stream or on an error (m_failed set).
    bool DecodeNext();
    // Positions the decoder so that the next picture decoded is at most n.
    bool SeekBefore(int64_t n);
    // The index of the picture in m_frame from its time stamp; -1 when it
    // carries none.
    int64_t IndexOfFrame() const;
    // Makes m_frame hold picture n.
    int Position(int64_t n);
    int Deliver(StreamsDataVideoImage* image);
    void Release();

    std::unique_ptr<DynlibFF> m_libraries[DynlibFF::kLibraryCount];
    std::unique_ptr<Calls> m_calls;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    std::string m_url;
    // Time stamps in the stream's time base: of picture 0, and of one
    // picture's duration as a rational (num / den of the stream's rate).
    int64_t m_firstPts = 0;
    int64_t m_rateNum = 0;
    int64_t m_rateDen = 0;
    int64_t m_tbNum = 0;
    int64_t m_tbDen = 0;
    // The picture in m_frame (-1: none), the count of the stream.
    int64_t m_held = -1;
    int64_t m_frames = 0;
    bool m_draining = false;
    bool m_ended = false;
    bool m_failed = false;
    // The converter's source, so a change of picture makes a new one.
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    int m_swsFormat = -1;
    int m_swsFullRange = -1;
};
