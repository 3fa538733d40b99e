// A capture engine wired to the stand-ins of capturefakes.h: a fake device
// at connection 1, a recording clip at 2, and on request a preview screen
// at 6 and a codec pack at 7. The engine goes first when the rig is
// destroyed.
#pragma once

#include "engine/enginecapture.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "tests/engine/support/capturefakes.h"

#include <cstdint>
#include <functional>
#include <memory>

// The media description of a clip: raster, FourCC, field order and audio.
StreamsDataMedia CaptureMedia(int width, int height, uint32_t fourcc, int fieldOrder, const QOVAudioBase& audio);
// The audio the fake device delivers: 48 kHz, 32-bit, 8 channels, interleaved.
QOVAudioBase FakeDeviceAudio();

// Polls every pollMs milliseconds until the condition holds; false after ms.
bool WaitUntil(const std::function<bool()>& condition, int ms, int pollMs = 1);

struct CaptureRecordOptions {
    int64_t frameLimit = 0;
    int64_t startTime = 0;
    int64_t timecodeBase = -1;
    int64_t previewRate = -1;
};

template <class Engine = EngineCapture>
class CaptureFakeRig {
public:
    explicit CaptureFakeRig(const FakeCaptureDevice::Config& config = FakeCaptureDevice::Config())
        : device(config), engine(new Engine) {
        engine->SetConnection(&device, EngineCapture::Connection::Device);
        engine->SetConnection(&clip, EngineCapture::Connection::Clip);
    }
    // A write held at the closed gate would hold the engine's Close.
    ~CaptureFakeRig() {
        clip.OpenGate();
        engine.reset();
    }

    // The clip's format: the device's raster and FourCC, its audio format.
    int SetSameMedia() {
        const FakeCaptureDevice::Config& c = device.GetConfig();
        StreamsDataMedia media = CaptureMedia(c.width, c.height, c.fourcc, c.fieldOrder, FakeDeviceAudio());
        return engine->Set(&media);
    }
    int Record(const CaptureRecordOptions& o) {
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
        record.SetType64(StreamsDataControl::Argument, o.timecodeBase);
        record.SetType64(StreamsDataControl::Limit, o.frameLimit);
        record.SetType64(StreamsDataControl::Time, o.startTime);
        record.SetType64(StreamsDataControl::PreviewRate, o.previewRate);
        return engine->Write(&record);
    }
    int Stop() {
        StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
        return engine->Write(&stop);
    }
    int64_t Status(int index) {
        StreamsDataFrameworkStatus status;
        engine->Query(&status);
        return status.GetType64(index);
    }

    FakeCaptureDevice device;
    RecordingClip clip;
    std::unique_ptr<Engine> engine;
};
