// The playback engine: plays a clip out through a card's output and hands
// preview copies to the video screen.
//
// Connections (named in Connection below): the card's device node (a
// StreamsDevice: frames out, commands, device settings, the stamp of the
// frame on air), the clip node (media description, frames and audio in),
// the video screen (preview frames out; its StreamsDataWindow gives the
// preview size) and the codec pack (decoding, and its list of codec
// formats).
//
// Five worker threads move frames through four bounded queues
// (playbackqueue.h):
//   read       reads the frame at the play position from the clip
//              (engineplaybackread.cpp) into the read queue;
//   time-mod   decodes and converts it to the card's pixel format into the
//              output queue;
//   DMA        transfers output frames to the card, keeping its ring at
//              most one frame short of full (two frames for still frames);
//   GUI-timing makes the screen's preview copies into the screen queue;
//   screen     follows the card's stamp of the frame on air: it hands that
//              frame's preview to the screen, keeps the current frame, and
//              ends play once the last frame of the range is on air. It
//              sleeps between passes (a fraction of a frame), never spins,
//              and on a card that tells its frame edges passes just after
//              each edge, so a new frame's preview is not held back.
// A sixth thread, started by each play, resumes the card: for a play with
// a start time so that its first frame goes on air at the card's frame edge
// nearest one frame after that time (it steps through the card's last
// frames before it, so a late wake of less than a frame changes nothing),
// or without one as soon as the play's first frames fill the card's ring
// (or once none has reached it for a quarter of a second: a clip that gives
// no more frames still plays what it gave), so that the card never waits
// for the pipeline. A play joins the thread of the play before it.
// While the pipeline is paused the workers wait on their events (woken by
// the commands), the screen loop looks at the card four times less often.
//
// Commands (Write of a StreamsDataControl, its Command): kCommandGoTo seeks
// to frame Argument, kCommandGoToRelative steps by Argument frames,
// kCommandPlay plays at Speed (percent) from start time Time (microseconds
// of QOVTime::GetCounterMicroseconds, 0 at once), kCommandPlayFrom plays
// between the in and out points, kCommandSetSpeed sets Speed, kCommandPause
// and kCommandStop stop. Without a device every command answers 7; unknown
// commands 3.
//
// Ranges are inclusive: plain play runs from the media's first frame
// through its last (StreamsDataFramework MediaFirst and MediaLast, else the
// clip's frame count), play range from the in point through the out point
// (In, Out).
// Play that starts outside its range begins at the range's near end and
// shows that frame. Play continues after the frame on air, except a play
// with a start time, whose first frame is the one it starts from even when
// a seek already shows it. Audio goes out with frames played at normal speed;
// still frames and other speeds carry silence. A frame that cannot be read,
// decoded or converted goes out black (with its audio, or silence), with
// the clip's timecode for that frame.
//
// The card keeps the frame geometry its ring was set up with, so when Open
// changes the card's video or pixel format for the clip, it sets the
// channel up again (kCommandStartDevice) with the card's new formats.
//
// Status (Query of StreamsDataFrameworkStatus): CurrentFrame the frame on
// air, or the frame a seek asked for until it is; ReadErrors the frames
// that went out black because they could not be read, decoded or converted
// (since Open); State kEngineStateRunning while playing, else
// kEngineStateIdle; SoundError, set at Open, why the clip's sound cannot be
// played and goes out silent (kSoundRateNotTheCards), else kSoundPlayable.
//
// Threads: callers run Open, Close, Set, Query, Read and Write; commands
// are serialised with the end of play, which the screen thread brings
// about. Close stops every thread and waits for all of them, so the clip,
// the device and the screen may be deleted once it returned; the
// destructor closes.
#pragma once

#include "convert/audioconv.h"
#include "convert/audiopattern.h"
#include "convert/imageconv.h"
#include "convert/imagepattern.h"
#include "convert/imagescale.h"
#include "engine/engineplaybackposition.h"
#include "engine/playbackqueue.h"
#include "streams/records/datablip.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/core/streamslib.h"
#include "system/mediaformat_audio.h"
#include "system/qovevent.h"
#include "system/qovlock.h"
#include "system/qovtime.h"
#include "system/thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

class StreamsDataMedia;
class StreamsDataVideoImage;
class StreamsDevice;

class EnginePlayback : public StreamsLib {
public:
    struct Connection {
        enum : uint32_t {
            Log = 0,
            Device = 1,  // the card's device node, a StreamsDevice
            Clip = 2,    // the clip node the frames are read from
            Screen = 6,  // the video screen that takes the previews
            Pack = 7,    // the codec pack that decodes
        };
    };

    enum RunState : int32_t { kRunning = 0, kPaused = 1, kClosing = 2 };
    enum RequestKind : int32_t { kRequestNone = 0, kRequestPlay = 1, kRequestShow = 2, kRequestShowCurrent = 3 };
    enum Worker : int { kReadThread, kTimeModThread, kDmaThread, kGuiThread, kScreenThread, kDelayThread, kWorkers };

    static constexpr int kReadFrames = 10;
    static constexpr int kOutputFrames = 10;
    static constexpr int kScreenFrames = 8;
    static constexpr int kScratchFrames = 5;

    EnginePlayback();
    // Closes, and closes the converters and generators.
    ~EnginePlayback() override;

    EnginePlayback(const EnginePlayback&) = delete;
    EnginePlayback& operator=(const EnginePlayback&) = delete;

    using StreamsLib::Open;
    // STREAMS_REFUSED without a StreamsDevice connected,
    // STREAMS_NOT_SUPPORTED without a clip, STREAMS_ALREADY when open.
    // Sets the card up for the clip, starts the workers paused and the
    // card's ring; answers the device's answer to the start.
    int Open() override;
    // Stops and joins every worker, stops the card's ring. 0 when not open.
    int Close() override;
    // A change of the clip connection waits for a read of the clip in
    // progress, and no read begins on the clip taken away: its owner may
    // close it as soon as the call returns, while the engine plays or
    // shows a still.
    int SetConnection(StreamsLib* node, uint32_t index) override;
    int ClearConnection(uint32_t index) override;
    // StreamsDataFrameworkStatus and StreamsDataFramework.
    int Query(StreamsData* record) override;
    // StreamsDataFramework: stored; loop, video and audio flags, media
    // range and in/out points taken (clamped).
    int Set(StreamsData* record) override;
    // StreamsDataVideoImage: described as the preview the engine delivers.
    int Read(StreamsData* record) override;
    // StreamsDataControl: the commands above.
    int Write(StreamsData* record) override;

    // The frame steps the worker loops call (engineplaybackread.cpp).
    //
    // Reads clip frame clipFrame into the frame's image and audio block:
    // black for a picture that is not wanted or could not be read or is in
    // a format nothing here decodes; generated silence for audio that is
    // not wanted or could not be read. STREAMS_REFUSED without clip, device
    // or image.
    [[nodiscard]] virtual int ReadClipFrame(StreamsDataFrame* frame, int64_t clipFrame, bool videoWanted,
                                            bool audioWanted);
    // Decodes (through the codec pack) and converts the source's picture to
    // the card's pixel format. resultIndex: -1 the source itself holds the
    // result, 0 scratch0, 1 scratch1. A picture that could not be decoded
    // or converted becomes black in scratch1 (drawn through scratch2).
    // Answers 0, 15 when nothing needed doing, or the failing step's answer
    // (the result then holds black).
    virtual int ProcessFrame(StreamsDataFrame* source, StreamsDataFrame* scratch0, StreamsDataFrame* scratch1,
                             StreamsDataFrame* scratch2, int* resultIndex);
    // Scales and converts the source's picture for the screen into fourcc
    // at width x height fitted to the source's shape, through scratch1 and
    // scratch2; steps: how many were needed (0: the source is the preview).
    [[nodiscard]] virtual int MakePreview(StreamsDataFrame* source, StreamsDataFrame* scratch1,
                                          StreamsDataFrame* scratch2, int* steps, uint32_t fourcc, int width,
                                          int height);

    // Waits for the card's next frame edge (command 21 to the device); the
    // delayed start steps from edge to edge with it.
    [[nodiscard]] virtual int WaitForDeviceFrame();

    // Card formats read at Open (framework numbers).
    int GetDeviceVideoFormat() const { return m_videoFormat; }
    int GetDevicePixelFormat() const { return m_pixelFormat; }

private:
    struct OnAirEntry {
        uint32_t stamp = 0;
        int64_t sequence = 0;
        int64_t frame = -1;
        bool valid = false;
    };

    static void ReadBody(QOVThread* thread, void* context);
    static void TimeModBody(QOVThread* thread, void* context);
    static void DmaBody(QOVThread* thread, void* context);
    static void GuiBody(QOVThread* thread, void* context);
    static void ScreenBody(QOVThread* thread, void* context);
    static void DelayBody(QOVThread* thread, void* context);
    void ReadLoop();
    void TimeModLoop();
    void DmaLoop();
    void GuiLoop();
    void ScreenLoop();
    void DelayedStart();
    // The delayed start's waits: until the time, and until the moment to
    // send the resume that puts the play on air at the edge nearest onAir;
    // false when the start was given up meanwhile.
    [[nodiscard]] bool DelayUntil(int64_t time);
    [[nodiscard]] bool WaitToResume(int64_t onAir, int64_t frame);
    // How long the running screen loop sleeps before its next pass: until
    // just after the card's next frame edge, or half a frame after its
    // last one when that comes first; passMs when the card does not tell
    // its edges.
    int ScreenPassWaitMs(int passMs, int64_t frame);
    [[nodiscard]] bool StartWorker(Worker worker, QOVThreadFunction body);
    // Joins the worker's thread if one ran.
    void JoinWorker(Worker worker);

    StreamsDevice* Device();
    int DeviceCommand(int command);
    // Chooses and sets the card's formats for the clip; sets the channel up
    // again when they changed.
    void SetUpDevice(StreamsDataMedia& media);
    // Sizes and touches the queues' pictures and sound blocks for the clip
    // and the card.
    void PrepareFrames(StreamsDataMedia& media);

    // Commands; the command lock held.
    int Seek(int64_t target);
    void StartPlay(int64_t speedPercent, int64_t startTime, bool range);
    void StopPlay();
    // Stops a running pipeline with the card paused and its ring flushed;
    // false when it was not running (nothing done).
    bool PausePipeline();
    void SetRequest(int32_t kind, int64_t value);
    // The delayed-start thread of an earlier play is told to give up and
    // joined.
    void CancelDelayedStart();

    // The frame to read next while playing; -1 at the end of the range.
    int64_t NextPosition();
    // What the DMA loop sent, by stamp; the frame the card shows, from its
    // stamp; false when unknown.
    void RecordOnAir(int64_t sequence, int64_t frame);
    [[nodiscard]] bool FrameOnAir(uint32_t stamp, int64_t* frame, int64_t* sequence) const;
    [[nodiscard]] bool QueryStamp(uint32_t* stamp);
    // The screen loop's bookkeeping for the frame on air: the current frame
    // and the end of play.
    void FollowCard(uint32_t stamp);
    // Frames sent to the card that have not gone on air yet; -1 when the
    // card does not say.
    int64_t FramesWaitingOnCard();
    // Black into the image at the card's raster: "BGRA" as the generator
    // draws it, or in the card's format (drawn into work and converted);
    // with the clip's timecode for clipFrame.
    int FillBlack(StreamsDataVideoImage* image, int64_t clipFrame, bool inCardFormat, StreamsDataVideoImage* work);
    void StampTimecode(StreamsDataVideoImage* image, int64_t clipFrame);
    // Status 5: a frame went out black because it could not be read,
    // decoded or converted.
    void CountFailedFrame();
    bool IsDecodable(uint32_t fourcc) const;
    uint32_t DecodeTarget(uint32_t codec) const;
    static void CopyFrameValues(StreamsDataFrame* from, StreamsDataFrame* to);
    bool IsCurrentGeneration(StreamsDataFrame* frame) const;

    StreamsDataFramework m_settings;
    StreamsDataFrameworkStatus m_status;

    QOVThread m_threads[kWorkers];
    std::atomic<bool> m_running[kWorkers];
    QOVEvent m_readEvent;
    QOVEvent m_timeModEvent;
    QOVEvent m_dmaEvent;
    QOVEvent m_guiEvent;
    // Wakes the screen loop from a paused pipeline's long sleep: a play or
    // a seek puts a new frame on air soon.
    QOVEvent m_screenWake;
    // Wakes the delayed-start thread: to give up, or to look at the
    // frames sent so far.
    QOVEvent m_delayWake;
    std::atomic<bool> m_delayCancelled{false};

    // Guards the play position, speed, ranges, flags and start time, and
    // the current frame's bookkeeping.
    QOVLock m_stateLock;
    // Guards the pending and the active request.
    QOVLock m_requestLock;
    // Serialises commands with the end of play.
    QOVLock m_commandLock;
    // Held by a worker from taking the clip connection to the end of its
    // read, and by a change of that connection.
    QOVLock m_clipReadLock;

    StreamsImageConv m_converter;
    StreamsImageConv m_previewConverter;
    StreamsImageScale m_scaler;
    StreamsAudioConv m_audioConverter;
    StreamsImagePattern m_blackGenerator;
    StreamsAudioPattern m_audioGenerator;

    EngineFrameQueue m_readQueue{kReadFrames};
    EngineFrameQueue m_outputQueue{kOutputFrames};
    EngineFrameQueue m_screenQueue{kScreenFrames};
    EngineFrameQueue m_scratchQueue{kScratchFrames};

    std::atomic<int32_t> m_runState{kRunning};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_dmaBusy{false};
    std::atomic<bool> m_open{false};
    // Raised by every pause of the pipeline: frames made before it are
    // stale wherever they are.
    std::atomic<int64_t> m_generation{0};

    // Under the state lock.
    PlaybackPosition m_position;
    double m_speed = 1.0;
    QOVTimeBase m_sourceTimeBase;
    QOVTimeBase m_outputTimeBase;
    int64_t m_in = 0;
    int64_t m_out = 2147483647;
    int64_t m_first = 0;
    int64_t m_last = 0;
    bool m_loop = false;
    bool m_range = false;
    bool m_video = true;
    bool m_audio = true;
    int64_t m_startTime = 0;
    // The card is paused until the delayed-start thread resumes it: at the
    // start time, or once the first frames of the play are on the card.
    std::atomic<bool> m_delayedStart{false};
    // The DMA loop found the card's ring full while it was paused.
    std::atomic<bool> m_ringFull{false};
    // When the play was asked for, then when the DMA loop last put one of
    // its frames on the paused card (microsecond clock).
    std::atomic<int64_t> m_lastRingFill{0};
    // Play begins on a frame that is not on air: it is read first.
    bool m_playFromPosition = false;
    // Frames read since this sequence value belong to the active request.
    int64_t m_requestSequence = 0;
    // The read loop has read the last frame of the range (endSequence is
    // its sequence value, -1 when play read none).
    bool m_endReached = false;
    int64_t m_endSequence = -1;
    // The clip's first timecode and drop-frame flag, for black frames.
    int64_t m_clipTimecode = 0;
    int64_t m_clipDropFrame = 0;

    std::atomic<int64_t> m_currentFrame{-1};
    // The current frame is on the card (not only asked for).
    bool m_currentOnAir = false;
    std::atomic<int64_t> m_readCounter{1};
    std::atomic<int64_t> m_screenLag{0};

    // Under the request lock.
    int32_t m_pendingKind = kRequestNone;
    int64_t m_pendingValue = 0;
    int32_t m_activeKind = kRequestNone;
    int64_t m_activeFrame = 0;

    // What went to the card lately, by the stamp it carries.
    static constexpr int kOnAirEntries = 64;
    mutable QOVLock m_onAirLock;
    OnAirEntry m_onAir[kOnAirEntries];
    int m_onAirNext = 0;

    // Read at Open.
    int m_videoFormat = 0;
    int m_pixelFormat = 0;
    uint32_t m_cardFourcc = 0;
    int m_cardWidth = 0;
    int m_cardHeight = 0;
    QOVAudioBase m_cardAudio;
    // The codec pack's decoders (source, target), read at Open.
    std::vector<std::pair<uint32_t, uint32_t>> m_decoders;
    // The read loop's block for the clip's samples.
    StreamsDataBlip m_clipAudio;
};
