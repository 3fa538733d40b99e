// The clip node: one video file (or one numbered image sequence) with an
// optional companion audio file and an optional companion caption file,
// behind one node that reads and writes video images, audio blocks and
// caption records.
//
// Open chooses the reader or writer of each file by its extension through
// the file-node factory and the media-features registry, gives each file
// node an I/O node of its own, and sets the mode flags by which every
// record is routed (the file-type flag bits of datamediafeatures.h):
//   0x01 writing: the writer's entry allows it
//   0x04 a movie: the video file holds the frames
//   0x08 the video file holds the audio (writing: audio is written)
//   0x10 the audio comes from (goes to) a companion audio file
//   0x20 captions are read or written
//   0x40 reading: a single still image
//   0x80 a numbered image sequence, one file per frame
//
// Companion files: "wav" beside an image sequence (the one named like the
// sequence without its number, else the first in name order), "wav" and
// then "qova" beside a movie, "scc" captions beside a clip (and written
// beside standard-definition clips).
//
// Threads: Open, Close, Query and Set hold the operation lock. Read and
// Write take a lock per stream (video, audio, captions), so one thread may
// move video while another moves audio; writing captions into the video
// file takes the caption lock and then the video lock. The settings and the
// media description are read and changed only under the operation lock,
// which a stream lock may wait for but never the reverse. The owner stops
// every Read and Write before Close or a new Open.
#pragma once

#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/io/iofile.h"
#include "streams/core/streamslib.h"
#include "system/qovlock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FolderListing;

class StreamsClip : public StreamsLib {
public:
    // Nothing in the system connects the two audio hooks; a host may.
    struct Connection {
        enum : uint32_t {
            Log = 0,             // shared with every file node the clip creates
            AudioProcessor = 4,  // Do on each audio block read or written
            AudioMonitor = 6,    // Write of each audio block read or written
        };
    };

    StreamsClip();
    // Closes.
    ~StreamsClip() override;

    // "StreamsDataClip" the settings; "StreamsDataMedia" the media
    // description (with the companion file's audio format when reading, and
    // the settings' overrides); "StreamsDataFile" the file request;
    // "StreamsDataMediaFeatures" the media-features registry.
    int Query(StreamsData* record) override;
    // "StreamsDataClip", "StreamsDataMedia" and "StreamsDataFile" replace
    // the member of that class.
    int Set(StreamsData* record) override;
    using StreamsLib::Open;
    // Opens the file of the request for writing (its Write) or reading (its
    // Read). STREAMS_FILE_ERROR for an empty path or a request that
    // does not ask for exactly one direction, STREAMS_ALREADY when open.
    // A failed write open leaves no file behind.
    int Open() override;
    // Closes and deletes every file node, then every I/O node. Answers the
    // first failure among them: a writer that could not finish its file is
    // never reported as 0.
    int Close() override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    virtual bool IsOpen() const;
    virtual uint64_t GetFlags() const;

private:
    // What Read and Write consult of the settings, read under the
    // operation lock.
    struct Settings {
        int64_t digits = 0;
        bool video = false;
        bool audio = false;
        bool captions = false;
        int64_t overrides = 0;
        int64_t bottomUp = 0;
        QOVTimeBase timeBase;
        int64_t fieldOrder = 0;
        StreamsRect aspect;
    };

    [[nodiscard]] int OpenForWrite();
    [[nodiscard]] int OpenForRead();
    // Creates an I/O node for the request, opens it and refreshes the
    // request from it.
    [[nodiscard]] int OpenIo(std::unique_ptr<StreamsIoFile>& io, StreamsDataFile& request);
    // Closes and deletes every node; with discard, the files opened for
    // writing are deleted as they close. Answers the first failure.
    int ReleaseNodes(bool discard);
    // An entry of the registry writes files of this extension.
    bool HasWriterFor(const char* extension) const;

    // The companion audio file of a video file, or false. listing (may be
    // null) is the video's folder as already listed.
    bool FindCompanionAudioFile(const StreamsPath& video, uint64_t flags, const FolderListing* listing,
                                StreamsPath* audio) const;
    // The companion caption file of a video file, or false.
    bool OpenCompanionCaptions(const StreamsPath& video, uint64_t flags, StreamsPath* captions) const;
    // The file delta numbers after path in its sequence: path becomes its
    // name. False when path has no number or the number would not fit its
    // digits (path unchanged); whether the file exists is not asked.
    static bool StepSequence(StreamsPath* path, int64_t delta);
    // The frames of the sequence from first on: first and the files numbered
    // after it without a gap. listing is first's folder.
    static int64_t CountSequence(const StreamsPath& first, const FolderListing& listing);
    static bool FileExists(const StreamsPath& path);

    Settings ReadSettings();
    [[nodiscard]] int ReadFrame(StreamsData* image);
    [[nodiscard]] int WriteFrame(StreamsData* image, int64_t digits);
    [[nodiscard]] int ReadSequenceFrame(StreamsData* image);
    [[nodiscard]] int WriteSequenceFrame(StreamsData* image, int64_t digits);
    [[nodiscard]] int WriteCaptions(StreamsData* record);
    // The audio processing node and the monitor; answers the first failure.
    [[nodiscard]] int RunAudioHooks(StreamsData* blip);
    void ApplyImageOverrides(StreamsData* image, const Settings& settings);

    StreamsDataClip m_settings;
    StreamsDataMedia m_media;
    StreamsDataFile m_request;
    // The path of the current opening.
    StreamsPath m_path;

    std::unique_ptr<StreamsIoFile> m_videoIo;
    std::unique_ptr<StreamsIoFile> m_audioIo;
    std::unique_ptr<StreamsIoFile> m_captionIo;
    std::unique_ptr<StreamsLib> m_video;
    std::unique_ptr<StreamsLib> m_audio;
    std::unique_ptr<StreamsLib> m_caption;

    std::atomic<bool> m_open{false};
    uint64_t m_flags = 0;
    bool m_pathPublished = false;
    bool m_captionsInVideo = false;
    // Captions were asked for a file that carries none and no caption file
    // is written: caption records are accepted and dropped.
    bool m_captionsDropped = false;
    // Reading: the video file itself carries the captions.
    bool m_captionsFromVideo = false;

    QOVLock m_operationLock;
    QOVLock m_videoLock;
    QOVLock m_audioLock;
    QOVLock m_captionLock;
};
