// The capture setup page's 2 s refresh on the GUI thread, on simulated card
// 0, beside the frame period of 1080p59.94 (16.7 ms) that the preview must
// keep: without a format change (clip name rebuilt and stored, free space,
// format read) at most 1 ms; with one (both menus rebuilt, chosen and the
// choice stored) at most 8 ms.
#include "app/capture/capturesetup.h"
#include "app/capture/capturesettingsstore.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/widgets/qovmenu.h"
#include "card/devicefactory.h"
#include "card/streamsdevice.h"
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datadevice.h"
#include "streams/values/fourcc.h"

#include "bench/app/support/benchapplication.h"
#include "bench/support/benchrun.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFormat720p5994 = 14;
constexpr int kFormat1080i2997 = 17;
constexpr double kFramePeriodMs = 1000.0 * 1001.0 / 60000.0;

// A node of the bench's own that sets the card's format, as a capture does.
std::unique_ptr<StreamsDevice> g_card;
QmrCaptureSetup* g_page = nullptr;

void BM_TickWithoutFormatChange(benchmark::State& state) {
    for (auto _ : state) g_page->updateTimer();
}
BENCHMARK(BM_TickWithoutFormatChange)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each tick finds the other raster: DNxHD (the remembered pick) at 1080,
// the built-in format at 720, so both menus are rebuilt and the choice
// stored every time.
void BM_TickWithFormatChange(benchmark::State& state) {
    bool high = false;
    for (auto _ : state) {
        state.PauseTiming();
        high = !high;
        g_card->SetVideoFormat(high ? kFormat1080i2997 : kFormat720p5994);
        state.ResumeTiming();
        g_page->updateTimer();
    }
}
BENCHMARK(BM_TickWithFormatChange)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, 0, true);
    if (!application.ok()) return 1;

    StreamsDeviceFactory factory;
    g_card.reset(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag));
    if (!g_card) return 1;
    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::Board, 0);
    g_card->Set(&device);
    if (g_card->OpenDevice(0) != 0 || !g_card->SetVideoFormat(kFormat1080i2997) ||
        !g_card->SetPixelFormat(StreamsFourcc(StreamsFourccCode("2vuy")).GetPixelFormat())) {
        std::fprintf(stderr, "simulated card 0 did not take 1080i\n");
        return 1;
    }
    QSettings().setValue(QMR::uiStrings["prefs_capture_path_key"], application.home() + "/");
    QMR::CaptureSettingsStore::write("video_codec_MOV File", "AVID DNxHD 1080i 145Mbit");
    QmrCaptureSetup page(nullptr, 0);
    page.show();
    g_page = &page;

    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, false, &reporter)) return 1;
    const double steady = reporter.Time("BM_TickWithoutFormatChange/real_time");
    const double change = reporter.Time("BM_TickWithFormatChange/real_time");
    std::printf("1080p59.94 frame period %.2f ms\n", kFramePeriodMs);
    std::printf("tick without format change: %.3f ms, %.3f of a frame period (aim: at most 1 ms)\n", steady,
                steady / kFramePeriodMs);
    std::printf("tick with format change:    %.3f ms, %.3f of a frame period (aim: at most 8 ms)\n", change,
                change / kFramePeriodMs);
    g_page = nullptr;
    g_card.reset();
    return 0;
}
