// The video screen at 1080p59.94 "BGRA" on the offscreen platform, painted
// with repaint() at the viewer's default pane (704 x 396) and at 1280 x 720:
//   (a) the preview fitted as the engines send it: Write + paint, at most
//       2 ms at 1280 x 720;
//   (b) the full raster scaled by the paint: at most half the frame period
//       (8.3 ms), and within 1.5x of libswscale's bilinear scale of the same
//       picture to the same size on one thread;
//   (c) while the GUI thread paints (b) back to back, a thread writing at
//       59.94: Write's 99th percentile within 2x of a memcpy of the same
//       8.3 MB under the same load, none longer than the paint's median.
#include "app/viewer/videoscreen.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/qovtime.h"

#include "bench/support/benchrun.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFramePeriodMs = 1000.0 * 1001.0 / 60000.0;
constexpr int kPanes[][2] = {{704, 396}, {1280, 720}};

QmrVideoScreen* g_screen = nullptr;

// A "BGRA" picture with something in every byte, so no paint path can skip
// a constant source.
void fill(StreamsDataVideoImage& image, int width, int height) {
    image.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    image.SetType64(StreamsDataVideoImage::Width, width);
    image.SetType64(StreamsDataVideoImage::Height, height);
    image.SetType64(StreamsDataVideoImage::RowBytes, int64_t(width) * 4);
    image.SetType64(StreamsDataVideoImage::Size, int64_t(width) * 4 * height);
    uint8_t* bytes = image.GetPicture();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bytes + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            row[4 * x] = uint8_t(x);
            row[4 * x + 1] = uint8_t(y);
            row[4 * x + 2] = uint8_t(x + y);
            row[4 * x + 3] = 0xFF;
        }
    }
}

void resize(int pane) {
    g_screen->resize(kPanes[pane][0], kPanes[pane][1]);
    QCoreApplication::processEvents();
}

// (a) The engines' preview at the pane's own size: no scaling in the paint.
void BM_FittedWritePaint(benchmark::State& state) {
    const int pane = int(state.range(0));
    resize(pane);
    StreamsDataVideoImage image;
    fill(image, kPanes[pane][0], kPanes[pane][1]);
    for (auto _ : state) {
        g_screen->Write(&image);
        g_screen->repaint();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FittedWritePaint)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// (b) The full raster, scaled by the paint.
void BM_ScaledPaint(benchmark::State& state) {
    const int pane = int(state.range(0));
    resize(pane);
    StreamsDataVideoImage image;
    fill(image, kWidth, kHeight);
    g_screen->Write(&image);
    for (auto _ : state) g_screen->repaint();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ScaledPaint)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Its peer: libswscale's bilinear scale of the same picture to the same
// size, on one thread.
void BM_SwscaleBilinear(benchmark::State& state) {
    const int pane = int(state.range(0));
    const int width = kPanes[pane][0];
    const int height = kPanes[pane][1];
    StreamsDataVideoImage image;
    fill(image, kWidth, kHeight);
    std::vector<uint8_t> target(size_t(width) * 4 * size_t(height));
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        state.SkipWithError("libswscale refused the scale");
        return;
    }
    const uint8_t* const sourcePlanes[1] = {image.GetPicture()};
    const int sourceStrides[1] = {kWidth * 4};
    uint8_t* const targetPlanes[1] = {target.data()};
    const int targetStrides[1] = {width * 4};
    for (auto _ : state) {
        sws_scale(scaler, sourcePlanes, sourceStrides, 0, kHeight, targetPlanes, targetStrides);
        benchmark::DoNotOptimize(target.data());
    }
    sws_freeContext(scaler);
}
BENCHMARK(BM_SwscaleBilinear)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Spread {
    double median = 0;
    double p99 = 0;
    double worst = 0;
};

Spread spreadOf(std::vector<double> ms) {
    Spread s;
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms[ms.size() / 2];
    s.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    s.worst = ms.back();
    return s;
}

// (c) One side of the load test: a thread doing `step` at 59.94 for
// `frames` frames while the GUI thread repaints the scaled picture back to
// back. The step's times and the paints' times, in ms; for each step,
// whether the scheduler took its core away meanwhile (an involuntary
// context switch of the writer thread), which tells a slow step from a
// step that waited for a core, and whether the step touched memory not
// yet mapped (a page fault of the writer thread), which tells a step that
// allocated.
struct StepTimes {
    std::vector<double> ms;
    std::vector<bool> preempted;
    std::vector<bool> faulted;
};

struct ThreadUsage {
    long involuntarySwitches = 0;
    long faults = 0;
};

ThreadUsage threadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nivcsw, usage.ru_minflt + usage.ru_majflt};
}

template <class Step>
void underLoad(int frames, Step step, StepTimes* steps, std::vector<double>* paints) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const int64_t start = QOVTime::GetCounterMicroseconds();
        for (int n = 0; n < frames; ++n) {
            const int64_t due = start + int64_t(double(n) * kFramePeriodMs * 1000.0);
            const int64_t now = QOVTime::GetCounterMicroseconds();
            if (due > now) std::this_thread::sleep_for(std::chrono::microseconds(due - now));
            const ThreadUsage usage = threadUsage();
            const int64_t before = QOVTime::GetCounterMicroseconds();
            step();
            steps->ms.push_back(double(QOVTime::GetCounterMicroseconds() - before) / 1000.0);
            const ThreadUsage after = threadUsage();
            steps->preempted.push_back(after.involuntarySwitches != usage.involuntarySwitches);
            steps->faulted.push_back(after.faults != usage.faults);
        }
        done = true;
    });
    while (!done) {
        const int64_t before = QOVTime::GetCounterMicroseconds();
        g_screen->repaint();
        paints->push_back(double(QOVTime::GetCounterMicroseconds() - before) / 1000.0);
        QCoreApplication::processEvents();
    }
    writer.join();
}

// The longest step the scheduler left alone, how many steps were over
// `limit` ms, how many of those were preempted and how many faulted, and
// how many steps faulted at all.
struct Split {
    double worstAlone = 0;
    int over = 0;
    int overPreempted = 0;
    int overFaulted = 0;
    int faulted = 0;
};

Split splitSlowSteps(const StepTimes& steps, double limit) {
    Split split;
    for (size_t i = 0; i < steps.ms.size(); ++i) {
        if (!steps.preempted[i]) split.worstAlone = std::max(split.worstAlone, steps.ms[i]);
        if (steps.faulted[i]) ++split.faulted;
        if (steps.ms[i] > limit) {
            ++split.over;
            if (steps.preempted[i]) ++split.overPreempted;
            if (steps.faulted[i]) ++split.overFaulted;
        }
    }
    return split;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QmrVideoScreen screen;
    screen.Open();
    screen.show();
    g_screen = &screen;

    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, true, &reporter)) return 1;

    std::printf("1080p59.94 frame period %.2f ms\n", kFramePeriodMs);
    for (int pane = 0; pane < 2; ++pane) {
        const std::string arg = "/" + std::to_string(pane) + "/real_time";
        const double fitted = reporter.Time("BM_FittedWritePaint" + arg);
        const double scaled = reporter.Time("BM_ScaledPaint" + arg);
        const double peer = reporter.Time("BM_SwscaleBilinear" + arg);
        std::printf("%dx%d: (a) fitted Write + paint %.3f ms%s; (b) scaled paint %.3f ms (aim <= %.2f ms), "
                    "libswscale bilinear %.3f ms, ratio %.2f (aim <= 1.5)\n",
                    kPanes[pane][0], kPanes[pane][1], fitted, pane == 1 ? " (aim <= 2 ms)" : "", scaled,
                    kFramePeriodMs / 2, peer, peer > 0 ? scaled / peer : 0.0);
    }

    // (c) at 1280 x 720, five seconds of frames each side.
    constexpr int kFrames = 300;
    resize(1);
    StreamsDataVideoImage image;
    fill(image, kWidth, kHeight);
    screen.Write(&image);
    StepTimes writes, copies;
    std::vector<double> writePaints, copyPaints;
    underLoad(kFrames, [&] { screen.Write(&image); }, &writes, &writePaints);
    std::vector<uint8_t> copy(size_t(kWidth) * 4 * kHeight);
    underLoad(
        kFrames,
        [&] {
            std::memcpy(copy.data(), image.GetPicture(), copy.size());
            benchmark::DoNotOptimize(copy.data());
        },
        &copies, &copyPaints);
    const Spread w = spreadOf(writes.ms);
    const Spread c = spreadOf(copies.ms);
    const Spread p = spreadOf(writePaints);
    std::printf("(c) under back-to-back scaled paints (median %.3f ms): Write p99 %.3f ms, worst %.3f ms; "
                "memcpy of %.1f MB p99 %.3f ms, worst %.3f ms; ratio %.2f (aim <= 2), worst %s the paint's median\n",
                p.median, w.p99, w.worst, double(copy.size()) / 1e6, c.p99, c.worst, c.p99 > 0 ? w.p99 / c.p99 : 0.0,
                w.worst <= p.median ? "within" : "beyond");
    const Split ws = splitSlowSteps(writes, p.median);
    const Split cs = splitSlowSteps(copies, p.median);
    std::printf("    medians: Write %.3f ms, memcpy %.3f ms; beyond the paint's median: Write %d (%d of them "
                "preempted, %d page-faulted), memcpy %d (%d preempted, %d page-faulted); worst not preempted: "
                "Write %.3f ms, memcpy %.3f ms; steps that page-faulted: Write %d, memcpy %d of %d\n",
                w.median, c.median, ws.over, ws.overPreempted, ws.overFaulted, cs.over, cs.overPreempted,
                cs.overFaulted, ws.worstAlone, cs.worstAlone, ws.faulted, cs.faulted, kFrames);
    g_screen = nullptr;
    return 0;
}
