// From the record button to the first frame written, on simulated card
// "heron" at 1080i29.97 on the real-time clock, into MOV on tmpfs, through
// the real bridge: the transport's crash record (settings read, checks,
// clip and media set up, engine made again, command 13) beside command 13
// alone on the same bridge with its clip already set up. Aim: the
// transport's median within one frame period (33.4 ms) of the bare record;
// a squeezed codec capture ("dvh6": the card's channel set up again for
// the squeeze, engine and clip made again) median at most 300 ms.
#include "app/capture/capturesettingsstore.h"
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "card/deviceformatmap.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "driver/sim/simsystem.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"

#include "bench/app/support/benchapplication.h"
#include "bench/app/support/simulatedinput.h"
#include "bench/support/benchrun.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFormat1080i2997 = 17;
constexpr double kFramePeriodMs = 1000.0 * 1001.0 / 30000.0;

QmrViewerState* g_bridge = nullptr;
QmrTransport* g_transport = nullptr;
QString g_folder;

int64_t framesWritten() {
    StreamsDataFrameworkStatus status;
    g_bridge->Query(&status);
    return status.GetType64(StreamsDataFrameworkStatus::FramesWritten);
}

// Polls for up to 30 s.
bool waitForFirstFrame() {
    for (int i = 0; i < 300000; ++i) {
        if (framesWritten() >= 1) return true;
        QOVTime::SleepMicroseconds(100);
    }
    return false;
}

void stop() {
    StreamsDataControl command(StreamsDataControl::Command, kCommandStop);
    g_bridge->Write(&command);
    QmrDataSingleton::setCapturing(false);
    QFile::remove(QDir(g_folder).filePath("bench.mov"));
}

// Crash records, each stopped untimed once its first frame is written; the
// transport's tick after the stop puts back a codec capture's pack list, as
// the viewer's does.
void crashRecords(benchmark::State& state) {
    for (auto _ : state) {
        g_transport->crashRecord();
        if (!waitForFirstFrame()) {
            state.SkipWithError("no frame written");
            break;
        }
        state.PauseTiming();
        stop();
        g_transport->timerTick();
        state.ResumeTiming();
    }
}

void BM_TransportCrashRecord(benchmark::State& state) { crashRecords(state); }
BENCHMARK(BM_TransportCrashRecord)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_BareRecord(benchmark::State& state) {
    const QOVVideoFormat format(kFormat1080i2997);
    for (auto _ : state) {
        state.PauseTiming();
        g_bridge->setClipPath(QDir(g_folder).filePath("bench.mov"));
        StreamsDataMedia media;
        g_bridge->Query(&media);
        media.SetType64(StreamsDataMedia::Width, format.GetWidth());
        media.SetType64(StreamsDataMedia::Height, format.GetHeight());
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
        media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("2vuy"));
        media.SetType64(StreamsDataMedia::AudioFormat, StreamsFourccCode("twos"));
        media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, 2, 1, 0, 1));
        media.SetType64(StreamsDataMedia::FieldOrder, format.GetScanMode());
        g_bridge->Set(&media);
        // The clip and engine made again, as a record makes them, untimed.
        g_bridge->reapplyMode();
        state.ResumeTiming();
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord);
        record.SetType64(StreamsDataControl::Argument, -1);
        g_bridge->Write(&record);
        if (!waitForFirstFrame()) {
            state.SkipWithError("no frame written");
            break;
        }
        state.PauseTiming();
        stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareRecord)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The crash record of a "dvh6" capture as the capture page stores it, run
// last (it leaves the card squeezed); the store goes back to the
// uncompressed capture after the run.
void BM_TransportCrashRecordDvh6(benchmark::State& state) {
    const uint32_t dvh6 = StreamsFourccCode("dvh6");
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    int64_t encoder = -1;
    for (int n = 0; n < codecs.GetType64(StreamsDataCodecFeatures::EntryCount) && encoder < 0; ++n) {
        int64_t target = 0, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Target, target, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        if (uint32_t(target) == dvh6 && direction == kCodecEncode)
            codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, encoder, n);
    }
    if (encoder < 0) {
        state.SkipWithError("no encoder of dvh6 in the pack");
        return;
    }
    namespace K = QMR::CaptureKey;
    const auto store = [](const char* key, const QVariant& value) {
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(key), value);
    };
    store(K::VideoFormatFcc, dvh6);
    store(K::VideoFormatCodecNum, qlonglong(encoder));
    store(K::VideoFormatCodecFlag, "x=1280;y=1080;xprime=1920;yprime=1080");
    crashRecords(state);
    for (const char* key : {K::VideoFormatFcc, K::VideoFormatCodecNum, K::VideoFormatCodecFlag})
        QSettings().remove(QMR::CaptureSettingsStore::captureKey(key));
}
BENCHMARK(BM_TransportCrashRecordDvh6)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, 0, true);
    if (!application.ok()) return 1;
    ReportBoxes();

    const SimCardId card = StartSimulatedInput(kFormat1080i2997);
    if (card == 0) {
        std::fprintf(stderr, "no simulated card at 1080i\n");
        return 1;
    }
    // tmpfs where there is one.
    QTemporaryDir media(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/merrow-XXXXXX") : QString());
    if (!media.isValid()) return 1;
    g_folder = media.path();
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], g_folder);
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName), "bench.mov");

    int result = 0;
    {
        QmrViewerState bridge(nullptr);
        bridge.setMode(QmrViewerMode::Capture);
        if (bridge.setDeviceIndex(0) != STREAMS_OK) return 1;
        QmrTransport transport(nullptr, &bridge);
        g_bridge = &bridge;
        g_transport = &transport;
        MedianTimes reporter;
        if (!RunBenchmarks(argc, argv, 0, false, &reporter)) result = 1;
        const double transportMs = reporter.Time("BM_TransportCrashRecord/iterations:20/real_time");
        const double bareMs = reporter.Time("BM_BareRecord/iterations:20/real_time");
        const double dvMs = reporter.Time("BM_TransportCrashRecordDvh6/iterations:20/real_time");
        std::printf("1080i29.97 frame period %.2f ms\n", kFramePeriodMs);
        std::printf("record to first frame written: transport %.2f ms, bare command 13 %.2f ms, difference %.2f ms "
                    "(aim: within one frame period)\n",
                    transportMs, bareMs, transportMs - bareMs);
        std::printf("record to first frame written, squeezed \"dvh6\": transport %.2f ms (aim: at most 300 ms)\n", dvMs);
        g_bridge = nullptr;
        g_transport = nullptr;
        bridge.Close();
    }
    SimSystem::Get().Reset();
    return result;
}
