// Loader of the QuickTime layer ("libstreamsqt.so", looked for in the
// program's folder and then in its lib/ subfolder), and QuickTime's calls
// through it: the media layer's start and end, the dispatcher, and the
// image-codec side (components, their resources and requests, image
// sequences, offscreen worlds, handles). With the layer missing every call
// answers as QuickTime without components would.
//
// Layouts, requests and results: streams/dynlib/qtlayout.h.
#pragma once

#include "streams/dynlib/dynlib.h"
#include "streams/dynlib/qtlayout.h"

#include <cstdint>

class DynlibQt : public StreamsDynlib {
public:
    static constexpr int32_t kKey = 0;  // add 1 in a 64-bit build

    enum EntryIndex : int32_t {
        kInitialize = 0,
        kTerminate,
        kDispatch,
        kFindNextComponent,
        kGetComponentDescription,
        kOpenComponent,
        kCloseComponent,
        kGetComponentResource,
        kGetCodecInfo,
        kComponentCanDo,
        kCallComponent,
        kBeginCompression,
        kMaxCompressionSize,
        kCompressFrame,
        kBeginDecompression,
        kDecompressFrame,
        kEndSequence,
        kAddDescriptionExtension,
        kNewOffscreen,
        kDisposeOffscreen,
        kOffscreenPixMap,
        kSetOffscreenPixels,
        kNewHandle,
        kDisposeHandle,
        kGetHandleSize,
        kSetHandleSize,
        kHandleBytes,
        kTestAddComponent,
        kTestNextDialog,
        kTestSequenceCount,
        kTestInitializeCount,
        // The movie side.
        kOpenMovie,
        kCreateMovie,
        kDisposeMovie,
        kCountTracks,
        kGetTrackInfo,
        kGetTrackDescription,
        kGetMediaSample,
        kGetMovieTimecode,
        kAddVideoTrack,
        kAddSoundTrack,
        kSetMovieTimecode,
        kAddMediaSample,
        kFinishMovie,
        kEntryCount
    };

    DynlibQt();
    ~DynlibQt() override;

    // Loads the layer; false when it is not there.
    virtual bool Open();

    // The media layer: counted initialisations, each ended by its caller.
    int32_t Initialize(uint32_t flags);
    void Terminate();
    int32_t Dispatch(uint32_t selector, intptr_t first, intptr_t second);

    // The next component after that one (null: from the first) matching
    // the description's non-zero fields; null when none.
    QtComponent FindNextComponent(QtComponent after, const QtComponentDescription* looking);
    int32_t GetComponentDescription(QtComponent component, QtComponentDescription* out);
    int32_t OpenComponent(QtComponent component, QtInstance* out);
    int32_t CloseComponent(QtInstance instance);
    // A new handle with the component's public resource; the caller
    // disposes it.
    int32_t GetComponentResource(QtComponent component, uint32_t type, int16_t id, QtHandle* out);
    int32_t GetCodecInfo(QtCodecInfo* info, uint32_t codecType, QtComponent component);
    bool ComponentCanDo(QtInstance instance, int16_t request);
    int32_t CallComponent(QtInstance instance, int16_t request, intptr_t first, intptr_t second);

    int32_t BeginCompression(QtSequence* out, QtPixMap source, const QtRect* bounds, int16_t depth,
                             uint32_t codecType, QtComponent compressor, uint32_t spatialQuality,
                             uint32_t temporalQuality, int32_t keyFrameRate, uint32_t flags, QtHandle description,
                             QtHandle settings);
    int32_t MaxCompressionSize(QtPixMap source, const QtRect* bounds, int16_t depth, uint32_t quality,
                               uint32_t codecType, QtComponent compressor, int32_t* size);
    int32_t CompressFrame(QtSequence sequence, QtPixMap source, const QtRect* bounds, uint32_t flags, void* data,
                          int32_t room, int32_t* size);
    int32_t BeginDecompression(QtSequence* out, QtHandle description, const void* data, int32_t size,
                               QtOffscreen destination, const QtRect* sourceBounds, uint32_t accuracy,
                               QtComponent decompressor);
    int32_t DecompressFrame(QtSequence sequence, const void* data, int32_t size, uint32_t flags);
    int32_t EndSequence(QtSequence sequence);
    int32_t AddDescriptionExtension(QtHandle description, QtHandle extension, uint32_t type);

    int32_t NewOffscreen(QtOffscreen* out, uint32_t pixelFormat, const QtRect* bounds, void* colorTable, void* device,
                         uint32_t flags, void* pixels, int32_t rowBytes);
    void DisposeOffscreen(QtOffscreen world);
    QtPixMap OffscreenPixMap(QtOffscreen world);
    // The world draws into that buffer from now on: one of the world's
    // format, at least as many rows of rowBytes bytes as it has; the
    // caller keeps it alive while the world may draw.
    int32_t SetOffscreenPixels(QtOffscreen world, void* pixels, int32_t rowBytes);

    QtHandle NewHandle(int32_t size);
    void DisposeHandle(QtHandle handle);
    int32_t GetHandleSize(QtHandle handle);
    int32_t SetHandleSize(QtHandle handle, int32_t size);
    // The handle's bytes; they move when its size changes.
    void* HandleBytes(QtHandle handle);

    // The movie side. A movie is read from, or written to, the file at an
    // absolute path; a new movie replaces the file.
    int32_t OpenMovie(const char* path, QtMovie* out);
    int32_t CreateMovie(const char* path, QtMovie* out);
    void DisposeMovie(QtMovie movie);
    // Tracks in the movie's order: its video track, its sound tracks.
    int32_t CountTracks(QtMovie movie);
    int32_t GetTrackInfo(QtMovie movie, int32_t track, QtTrackInfo* out);
    // The track's sample description into the handle: an image description
    // with its extensions, or a QtSoundDescription.
    int32_t GetTrackDescription(QtMovie movie, int32_t track, QtHandle description);
    // Video: the sample at that decode time. Sound: up to *count sample
    // frames from that time (*count answers how many). Without a buffer
    // only *size is answered.
    int32_t GetMediaSample(QtMovie movie, int32_t track, int64_t time, void* buffer, int64_t room, int64_t* size,
                           int64_t* count);
    // The start timecode as a frame count; kQtBadTrack without one.
    int32_t GetMovieTimecode(QtMovie movie, int64_t* frame, int32_t* dropFrame);
    int32_t AddVideoTrack(QtMovie movie, uint32_t codecType, int32_t width, int32_t height, int32_t timeScale,
                          int32_t frameDuration, int32_t* track);
    int32_t AddSoundTrack(QtMovie movie, const QtSoundDescription* description, int32_t* track);
    // Before the first sample.
    int32_t SetMovieTimecode(QtMovie movie, int64_t frame, int32_t dropFrame);
    int32_t AddMediaSample(QtMovie movie, int32_t track, const void* data, int64_t size, int64_t durationPerSample,
                           int64_t sampleCount, uint32_t flags);
    // The movie is complete only when this answers kQtOk.
    int32_t FinishMovie(QtMovie movie);
    // Whether every call of the movie side is there.
    bool HasMovieCalls();

    // Tests: a fake component behind the installed ones (formatCount -1:
    // no "cpix" resource); a null name removes the fakes and the scripted
    // dialog answers. Answers the components installed, -1 without the
    // layer.
    int32_t TestAddComponent(uint32_t type, uint32_t subType, uint32_t manufacturer, const char* name,
                             int16_t minimumWidth, int16_t minimumHeight, const uint32_t* formats, int32_t formatCount,
                             bool settingsDialog);
    // Tests: the next settings dialog's answer and the settings it gives
    // back (size -1: those it was given).
    void TestNextDialog(int32_t result, const void* settings, int32_t size);
    // Tests: image sequences begun so far; -1 without the layer.
    int32_t TestSequenceCount();
    // Tests: media layer initialisations not yet ended; -1 without the
    // layer.
    int32_t TestInitializeCount();
};
