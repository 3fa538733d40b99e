// The capture engine: moves frames from a card's input into a clip file.
//
// Four worker threads pass pooled frames from stage to stage:
//   DMA     reads frames from the device node into the captured pool (10);
//   GUI     hands each frame on into the hand-on pool (8) and sends preview
//           images to the screen, using two frames of the preview scratch
//           pool (8);
//   modify  fits, converts and encodes a frame into the clip's format
//           (enginecaptureprocess.cpp) into the write pool (8);
//   write   writes the frame to the clip.
// Frames move by swapping record contents between pools; every frame, image,
// audio block and ancillary record is made once, so nothing is allocated
// per frame.
//
// Ancillary data: each frame carries one StreamsDataAncillary from the card
// to the clip beside its picture and sound, with the same frame index as
// the picture. It says "no caption" (0x80808080) unless the device node
// fills it; the clip writes it only where its settings ask for captions.
//
// Connections (named in Connection below): the card's device node, the clip
// node, the video screen (preview frames out; its StreamsDataWindow gives
// size and format) and the codec pack.
//
// Commands (Write of a StreamsDataControl, its Command):
//   kCommandRecord  Argument: time code of the first written frame (-1
//                   keeps the card's); Limit: frame limit (0 or less: no
//                   limit); Time: start time in microseconds of the
//                   monotonic clock (0 or less: at once); PreviewRate.
//                   Needs a device and a clip (else 3).
//   kCommandStop    see "Stop" below.
//   kCommandSetPreviewRate  PreviewRate.
//
// Status (Query of a StreamsDataFrameworkStatus):
//   CurrentFrame   time code of the frame last read from the device
//   Drops          dropped frames of this recording: every increase of the
//                  card's drop count since kCommandRecord (a baseline is
//                  taken then) while frames are still to be written, plus
//                  the length of every gap in the sequence of the frames
//                  written (a frame lost in processing is such a gap) but
//                  for the frames the codec refused
//   Counter2       frames of this recording the codec refused to encode:
//                  lost, and counted here rather than as drops
//   ReadErrors     device read errors
//   FramesWritten  frames written in this recording
//   State          kEngineStateOpen opened, kEngineStateRecording recording
//                  requested, kEngineStateRunning writing, kEngineStateIdle
//                  not recording (no clip, frame limit reached, or a failed
//                  write)
//   WriteError     the answer of the clip write that failed and ended the
//                  writing of this recording; 0 while every write
//                  succeeded. A viewer turns it into an error; the clip is
//                  left open for its owner to close.
//   FirstTimecode  time code of the first frame written
//   RecordingEnd   kRecordingEndFormatChanged when the card's input
//                  changed format during the recording: it ended there,
//                  the clip holding every frame of the old format (state
//                  kEngineStateIdle, a log line)
//
// Format change: a recording holds frames of one picture format. When Set
// finds the card's frames changed while recording, the frames already sent
// in the old format are written before the new description is taken, and
// the recording ends; a frame of another size, pixel format or rate that
// reaches the write thread ends it likewise instead of being written.
//
// Previews: while recording, one every PreviewInterval frames of the
// preview rate; otherwise the newest frame. A preview never holds a stage
// back: one that falls due on a frame with others queued behind it moves to
// the first frame without (or is shown after a second of frames all the
// same), and only a frame with none behind it waits for the card's next
// vertical interrupt before its preview.
//
// Start and stop are decided by the frames' sequence: a record command
// that starts at once records from the first frame read after it, not the
// frames read before it and still on their way through the stages; a stop
// records every frame read before it, also those still on their way, and
// none read after it. So a clip holds the frames of the time between the
// two commands whatever backlog the stages had at either.
//
// Stop: kCommandStop ends the recording at the last frame read, lets the
// stages carry the frames read before it through to the clip (only those
// the frame limit and start time allow), and answers once the write thread
// has let go of the clip: when the modify thread has passed the stop and
// the write pool holds nothing ready, or every pool is empty. After it the
// owner may detach and close the clip.
//
// The recording's clip: kCommandRecord latches the node at connection 2,
// and every frame of that recording is written to it until the recording
// ends (kCommandStop has answered, the frame limit, a failed write, a
// format change, or Close). Rewiring or clearing connection 2 meanwhile
// changes nothing for the recording: the next kCommandRecord takes the new
// node. Connections own nothing, so the owner keeps the latched clip open
// and alive until then.
//
// Close stops the threads and waits for each to end, however long a clip
// write in progress takes: the device and clip they use belong to the
// caller, who closes them next. Threads are also joined before the engine
// is deleted. Thread priorities are hints only.
//
// Open, Close, Set, Query and Write are called from one control thread (the
// bridge node, or the edit engine's thread).
#pragma once

#include "convert/audioconv.h"
#include "convert/imageconv.h"
#include "convert/imagescale.h"
#include "engine/captureframepool.h"
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframe.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datascale.h"
#include "streams/core/streamslib.h"
#include "system/mediaformat_audio.h"
#include "system/qovevent.h"
#include "system/qovlock.h"
#include "system/thread.h"

#include <array>
#include <atomic>
#include <cstdint>

class StreamsDataVideoImage;

class EngineCapture : public StreamsLib {
public:
    struct Connection {
        enum : uint32_t {
            Log = 0,
            Device = 1,  // the card's device node
            Clip = 2,    // the clip node the frames are written to
            Screen = 6,  // the video screen that takes the previews
            Pack = 7,    // the codec pack that encodes
        };
    };

    static constexpr int kCapturedFrames = 10;
    static constexpr int kHandOnFrames = 8;
    static constexpr int kWriteFrames = 8;
    static constexpr int kPreviewFrames = 8;
    // The start time that never comes (no recording).
    static constexpr int64_t kNoStartTime = 0x7FFFFFFF00000000;
    static constexpr int64_t kNoFrameLimit = 4294967295;
    static constexpr int64_t kNoPreviews = 2147483647;
    static constexpr int64_t kNoEndSequence = INT64_MAX;

    EngineCapture();
    // Closes the engine (joining its threads) before anything it owns goes.
    ~EngineCapture() override;

    using StreamsLib::Open;
    // Starts the threads (DMA, write, modify, GUI) and the device's frame
    // ring (kCommandPlay). 0, also when already open; 7 without a device; the
    // device's answer when the ring did not start (the threads are stopped
    // again).
    int Open() override;
    // Stops and joins the threads, stops the device's ring (kCommandStop) and
    // resets the capture parameters. 0 when it was not open.
    int Close() override;
    // StreamsDataFrameworkStatus: the status; StreamsDataFramework: the
    // settings kept by Set. Others 3.
    int Query(StreamsData* record) override;
    // StreamsDataFramework: kept. StreamsDataMedia: the clip's format; with
    // a device connected, the capture format is negotiated: 0 when
    // one was found, else 3 (also without a device). Others 3.
    // While open, a card whose frames changed size since Open (set up in
    // another format) has its ring started again and the pools prepared
    // for the new size, after ending a recording that runs (Format change
    // above); the same happens at kCommandRecord.
    int Set(StreamsData* record) override;
    // The engine delivers nothing on request: 3.
    int Read(StreamsData* record) override;
    // StreamsDataControl commands (above); others as StreamsLib.
    int Write(StreamsData* record) override;

    // Per-frame operations, called by the worker threads through the
    // virtual table so that a derived engine can replace a step.

    // Reads a frame from the device (7 without one; the device's error as
    // is); the frame then carries the next device sequence number.
    [[nodiscard]] virtual int ReadDeviceFrame(StreamsDataFrame* frame);
    // Video and audio processing of one frame (enginecaptureprocess.cpp):
    // 0 with chosen = the output frame (1 to 3) holding the result, or 0
    // when the source itself is the result; 15 when the frame is not a
    // recording's (see the start and stop above); else the failing step's
    // answer, and the frame is not to be written.
    [[nodiscard]] virtual int ModifyFrame(StreamsDataMedia* target, StreamsDataMedia* effective,
                                          StreamsDataFrame* source, StreamsDataFrame* out1, StreamsDataFrame* out2,
                                          StreamsDataFrame* out3, int* chosen);
    // Writes the frame to the clip of the recording it belongs to (see
    // "The recording's clip" above); 3 without one.
    [[nodiscard]] virtual int WriteFileFrame(StreamsDataFrame* frame);
    // Sends a preview of the frame to the screen: 0 without one,
    // else the first failure of the preview chain or the screen's answer.
    virtual int SendPreviewFrame(StreamsDataFrame* source, StreamsDataFrame* scratch1, StreamsDataFrame* scratch2);
    // Encodes through the codec pack when the target's FourCC is not a
    // pixel format: 0, 15 nothing to do, 3 without codec pack, or the
    // pack's answer.
    [[nodiscard]] virtual int CompressFrame(StreamsDataMedia* target, StreamsDataFrame* from, StreamsDataFrame* to);
    // Converts into the target's pixel format (or the codec's input
    // format): 0, 15 nothing to do, or the converter's answer.
    [[nodiscard]] virtual int ConvertFrame(StreamsDataMedia* target, StreamsDataMedia* effective,
                                           StreamsDataFrame* from, StreamsDataFrame* to);
    // Fits the picture into the target's raster: 0, 15 nothing to do, 4 a
    // target size of 0, or the fitter's answer.
    [[nodiscard]] virtual int ProcessVideoImage(StreamsDataMedia* target, StreamsDataFrame* from, StreamsDataFrame* to);
    // The preview chain: the source converted and scaled into the preview
    // format and box, through at most two scratch images; steps = how many
    // ran (the last image of the chain is source, scratch1 or scratch2).
    // 0, or the first failing step's answer.
    [[nodiscard]] virtual int ConvertPreviewImage(StreamsDataFrame* source, StreamsDataFrame* scratch1,
                                                  StreamsDataFrame* scratch2, int* steps, uint32_t previewFourcc,
                                                  int width, int height);
    // The effective description for a target and a device: true when a
    // format was found.
    [[nodiscard]] virtual bool NegotiateCaptureFormat(StreamsDataDevice* device, StreamsDataMedia* target,
                                                      StreamsDataMedia* effective);
    // Waits for the device's next vertical interrupt
    // (kCommandWaitInputVertical): its answer, 7 without a device.
    virtual int WaitForDeviceFrame();

    // Frames between two previews while recording: rate -1 every frame,
    // 0 or another negative none, 1 one a second, 2 or more two a second.
    static int64_t PreviewInterval(int64_t rate, int64_t frameRate);
    // The preview box fitted to a picture of displayWidth x height: the
    // box's width or height is kept, the other follows the picture's shape.
    static void FitPreviewBox(int displayWidth, int height, int* boxWidth, int* boxHeight);

protected:
    // The effective description as last negotiated (for derived engines and
    // tests).
    StreamsDataMedia GetEffectiveMedia();

private:
    // What a picture of the card is: a recording holds pictures of one.
    struct PictureFormat {
        int64_t width = 0;
        int64_t height = 0;
        int64_t fourcc = 0;
        int64_t scale = 0;
        int64_t duration = 0;
        bool operator==(const PictureFormat& o) const {
            return width == o.width && height == o.height && fourcc == o.fourcc &&
                   scale * o.duration == o.scale * duration;
        }
    };
    static PictureFormat PictureFormatOf(StreamsDataVideoImage* image);

    struct Parameters {
        int64_t frameLimit = 0;
        int64_t startTime = kNoStartTime;
        int64_t framesWritten = 0;
        int64_t timecodeBase = -1;
        int64_t lastSequence = 0;
        int64_t previewRate = -1;
        // Recording: what the previews and the drop count go by.
        StreamsLib* recordingClip = nullptr;
        // The recording's frames by their sequence, from firstSequence up
        // to endSequence (not included): what the modify thread converts
        // and the write thread writes. A recording that starts at once
        // begins with the first frame read after its command (one with a
        // start time goes by the frames' capture time alone); a stop ends
        // it after the last frame read before the stop command, however
        // far behind the stages were then.
        int64_t firstSequence = 0;
        int64_t endSequence = kNoEndSequence;
        bool Holds(int64_t sequence) const { return sequence >= firstSequence && sequence < endSequence; }
        // The clip the write thread writes to until it lets go: set with
        // the recording clip, cleared by the write thread after a failed
        // write or the drain of a stop.
        StreamsLib* writeClip = nullptr;
        bool stopPending = false;
        // Which record command the values belong to.
        uint64_t recordingId = 0;
        // The first written frame's picture: one in another format ends
        // the recording rather than going into the clip.
        PictureFormat firstPicture;
    };

    static void DoDMAThread(QOVThread* thread, void* context);
    static void DoModifyThread(QOVThread* thread, void* context);
    static void DoWriteThread(QOVThread* thread, void* context);
    static void DoGUIThread(QOVThread* thread, void* context);
    // One pass each; true when the pass did work (the thread's wait is then
    // short, or none at all while work is waiting). DmaPass also tells
    // whether the card's ring was empty.
    bool DmaPass(bool* ranDry);
    bool GuiPass(bool* more);
    bool ModifyPass(bool* more);
    bool WritePass(bool* more);

    // The first video image, audio block and ancillary record of a frame,
    // or null.
    static StreamsDataVideoImage* ImageOf(StreamsDataFrame* frame);
    static StreamsDataBlip* AudioOf(StreamsDataFrame* frame);
    static StreamsDataAncillary* AncillaryOf(StreamsDataFrame* frame);

    // The parameters of a stopped engine; the caller holds the parameter
    // lock.
    void ResetParameters();
    // Ends the writing of the recording whose command was id (the caller
    // holds the parameter lock): the clip is let go for its owner, and
    // reason (a StreamsRecordingEnd, 0 for a failed write) is reported.
    void EndWriting(uint64_t id, int reason);
    // When a recording runs and the card's frames no longer fit what the
    // pools were prepared for: the frames it sent in its old format are
    // written, and the recording ends (kRecordingEndFormatChanged).
    void EndRecordingForNewFormat();
    // Whether no frame is on its way from the device to the clip.
    bool PipelineEmpty();
    // Adds the increase of the device's drop count since the last look to
    // Drops while a recording runs.
    void CountDeviceDrops();
    // The device's drop count (-1 when it did not answer).
    int64_t QueryDeviceDrops();
    // Whether a preview of the frame just taken is due.
    bool PreviewDue(bool moreReady);
    // The codec refused frame `sequence` (modify thread): counted, and kept
    // to be told from a drop when the write thread meets its gap.
    void NoteRefusedFrame(int64_t sequence);
    // How many of the refused frames lie in [first, last], forgotten with
    // those before first (write thread; the caller holds the parameter
    // lock).
    int64_t TakeRefusedFrames(int64_t first, int64_t last);
    // The audio step of ModifyFrame.
    [[nodiscard]] int ConvertAudio(StreamsDataMedia* target, StreamsDataFrame* source, StreamsDataFrame* current);
    // Starts the four workers: 0, or 7 when one did not start (those
    // started are stopped again).
    int StartThreads();
    void StopThreads();
    // Every frame of every pool free; only while no worker runs.
    void FreeAllFrames();
    // The frames are numbered from 0 again; only while no worker runs.
    void RestartSequence();

    // The sizes the card fills in a frame of its current format.
    struct FrameShape {
        int64_t picture = -1;
        int64_t sound = -1;
        bool operator==(const FrameShape& o) const { return picture == o.picture && sound == o.sound; }
    };
    FrameShape DeviceFrameShape();
    // Sizes and touches the pictures and sound blocks of the pools that
    // carry card frames for the format the card captures now.
    void PrepareFrames();
    // When open and the card's frames no longer fit what the pools were
    // prepared for: the workers and the card's ring are stopped, the pools
    // prepared again, and workers and ring started. Not during a recording.
    // 0, else the failure (7 for the workers, the device's answer for the
    // ring), and the engine is then closed.
    int PrepareFramesForDevice();

    QOVLock m_parameterLock;
    QOVLock m_mediaLock;

    StreamsImageConv m_converter;
    StreamsImageScale m_previewScaler;
    StreamsImageScale m_fitter;
    StreamsAudioConv m_audioConverter;

    // Guarded by the parameter lock.
    StreamsDataFramework m_framework;
    StreamsDataFrameworkStatus m_status;
    Parameters m_params;
    // The device's drop count last seen in this recording; -1 none yet.
    int64_t m_lastDropCount = -1;
    // The sequences of refused frames not yet met by the write thread, in
    // order (a ring; under the parameter lock). Past its size the oldest
    // is forgotten and its gap counts as a drop as well.
    static constexpr size_t kRefusedRing = 64;
    std::array<int64_t, kRefusedRing> m_refused{};
    size_t m_refusedFirst = 0;
    size_t m_refusedCount = 0;
    // Grows with every record and stop command, so that a drop count read
    // before one is not taken for the recording after it.
    uint64_t m_recordingGeneration = 0;
    uint64_t m_nextRecordingId = 1;

    // Guarded by the media lock; the version grows with every change.
    StreamsDataMedia m_targetMedia;
    StreamsDataMedia m_effectiveMedia;
    QOVAudioBase m_deviceAudio;
    uint64_t m_mediaVersion = 1;

    // The modify thread's copies of the descriptions, refreshed when the
    // version changed.
    StreamsDataMedia m_modifyTarget;
    StreamsDataMedia m_modifyEffective;
    QOVAudioBase m_modifyDeviceAudio;
    uint64_t m_modifyVersion = 0;
    // The modify thread's audio scratch block, kept so that its samples
    // are allocated once.
    StreamsDataBlip m_audioScratch;
    // The GUI thread's preview frame and scaling request.
    StreamsDataFrame m_previewFrame;
    StreamsDataScale m_previewScale;
    // The modify thread's fitting request.
    StreamsDataScale m_fitScale;

    QOVEvent m_dmaEvent;
    QOVEvent m_modifyEvent;
    QOVEvent m_writeEvent;
    QOVEvent m_guiEvent;
    // Signalled by the write thread when it let go of the clip after a stop.
    QOVEvent m_stoppedEvent;

    EngineFramePool m_capturedPool;
    EngineFramePool m_writePool;
    EngineFramePool m_previewPool;
    EngineFramePool m_handOnPool;
    // What the pools were last prepared for, and the frame that asks the
    // card for its current shape (control thread only).
    FrameShape m_preparedShape;
    StreamsDataFrame m_shapeProbe;

    // The clip WriteFileFrame writes to: the one its recording latched,
    // set by the write thread around each write (write thread only).
    StreamsLib* m_writingClip = nullptr;

    // Numbers the frames read from the device; DMA thread only while open.
    int64_t m_deviceSequence = 0;
    // The sequence the next frame read will have, as the commands see it,
    // and the one after the last frame the modify thread finished with (a
    // stop's drain ends once it passed the stop); under the parameter lock.
    int64_t m_readSequence = 0;
    int64_t m_modifiedSequence = 0;
    // GUI thread only while open; cleared with a new recording.
    std::atomic<int64_t> m_previewCounter{0};
    std::atomic<bool> m_previewPending{false};
    int64_t m_previewPendingSince = 0;
    std::atomic<int64_t> m_frameRate{30};

    // Set by the DMA thread when the card's ring had no frame for it.
    std::atomic<bool> m_ringRanDry{false};
    // Keeps the DMA thread from reading the card while a recording ends.
    std::atomic<bool> m_holdInput{false};

    std::atomic<bool> m_dmaRunning{false};
    std::atomic<bool> m_modifyRunning{false};
    std::atomic<bool> m_writeRunning{false};
    std::atomic<bool> m_guiRunning{false};
    std::atomic<bool> m_open{false};
    std::atomic<int32_t> m_stop{0};

    // Last: destroyed (joined) first, before anything their bodies use.
    QOVThread m_dmaThread;
    QOVThread m_writeThread;
    QOVThread m_modifyThread;
    QOVThread m_guiThread;
};
