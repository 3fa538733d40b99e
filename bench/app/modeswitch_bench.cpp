// The viewer's mode switch on the simulated "heron" card at 1080i29.97, on
// the real-time clock: the bridge and the video screen switch between
// capture and playback of a 60-frame "2vuy" MOV on tmpfs, 20 times each way,
// timed to setMode's return and to the new mode's first picture on the
// screen (playback: the first frame played once told to play); beside the bare chain (the same device, clip and engine steps on
// the nodes, no bridge) in the same run. Goals: median at most 10 frame
// periods (334 ms), worst at most 15; the bridge within 1.1x of the bare
// chain.
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "card/devicefactory.h"
#include "card/streamsdevice.h"
#include "convert/registercodecnodes.h"
#include "driver/sim/simsystem.h"
#include "engine/enginecapture.h"
#include "engine/engineplayback.h"
#include "formats/registerfilenodes.h"
#include "streams/clip/autosettings.h"
#include "streams/clip/streamsclip.h"
#include "streams/clip/streamspack.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframe.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "system/qovtime.h"

#include "bench/app/support/benchapplication.h"
#include "bench/app/support/simulatedinput.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times switches between capture and playback in two ways on the same card, clip and screen:
// through the bridge, and through a chain of the same nodes driven by hand. Both write to one
// FirstPicture, which passes records on to the screen and stamps the first real picture after it
// is armed. Each side arms it after its old engine is gone and before the new one opens, so a late
// picture of the old mode cannot end the wait. timeSwitch takes the start, the return and that
// stamp as one Sample, and main prints medians, worsts and ratios. The card is held by one side at
// a time, so each side must be destroyed before the other opens.
constexpr int kFormat1080i2997 = 17;
// 1000 * 1001 / 30000 is about 33.37 ms, so the goal of 10 periods is 333.7 ms and that of 15 is
// 500.5 ms.
constexpr double kFramePeriodMs = 1000.0 * 1001.0 / 30000.0;
// Counted per side and direction over the whole run. The loops divide by kRounds as integers: 20 /
// 2 gives 10 per round, but 3 rounds would give 6 each and 18 in all.
constexpr int kSwitches = 20;
constexpr int kRounds = 2;  // bridge and bare chain alternate, half the switches each
constexpr int64_t kPictureTimeoutMs = 5000;

// Between the engines and the screen: notes when the first picture of the
// newest engine arrives. Armed once the old engine is gone.
class FirstPicture : public StreamsLib {
public:
    explicit FirstPicture(QmrVideoScreen* screen) : m_screen(screen) {}
    int Open() override { return m_screen->Open(); }
    int Close() override { return m_screen->Close(); }
    int Query(StreamsData* record) override { return m_screen->Query(record); }
    int Set(StreamsData* record) override { return m_screen->Set(record); }
    // The record goes to the screen first and the clock is read afterwards, so the screen's own
    // Write is part of the measured time. Its answer is handed back unchanged.
    int Write(StreamsData* record) override {
        const int answer = m_screen->Write(record);
        StreamsData* image = record;
        // A frame carries its image inside it, while any other record is tested as it stands. A
        // frame without an image gives null, and an image of width 0 does not count as a picture.
        if (record->IsName("StreamsDataFrame"))
            image = static_cast<StreamsDataFrame*>(record)->FindData("StreamsDataVideoImage", 0);
        if (image && image->IsName("StreamsDataVideoImage") && image->GetType64(StreamsDataVideoImage::Width) > 0) {
            int64_t none = 0;
            // The exchange succeeds only while the stamp is still 0, so later pictures leave the
            // first time alone. The members are atomic so that Write may run on another thread
            // than waitUs.
            if (m_armed.load()) m_firstUs.compare_exchange_strong(none, QOVTime::GetCounterMicroseconds());
        }
        return answer;
    }
    void arm() {
        // The old stamp is cleared before arming. The other way round, a picture landing between
        // the two stores would have its stamp wiped.
        m_firstUs.store(0);
        m_armed.store(true);
    }
    // Microseconds of the first picture since arming; -1 on time-out.
    int64_t waitUs(int64_t since) {
        const int64_t end = QOVTime::GetCounterMilliseconds() + kPictureTimeoutMs;
        while (m_firstUs.load() == 0 && QOVTime::GetCounterMilliseconds() < end) {
            QCoreApplication::processEvents();
            QOVTime::SleepMilliseconds(1);
        }
        m_armed.store(false);
        const int64_t first = m_firstUs.load();
        return first == 0 ? -1 : first - since;
    }

private:
    QmrVideoScreen* m_screen;
    std::atomic<bool> m_armed{false};
    std::atomic<int64_t> m_firstUs{0};
};

// The bridge as the viewer has it; the first picture is armed when the new
// engine is made, after the old one was closed.
class TimedBridge : public QmrViewerState {
public:
    TimedBridge(FirstPicture* output) : QmrViewerState(output), m_output(output) {}
    // Closes here, while this class's createEngine and m_output are still in place; in the base
    // destructor the override would no longer be reached.
    ~TimedBridge() override { Close(); }

protected:
    // Arms before the base makes the engine, so that even a picture sent at once is caught.
    std::unique_ptr<StreamsLib> createEngine(bool capture) override {
        m_output->arm();
        return QmrViewerState::createEngine(capture);
    }

private:
    FirstPicture* m_output;
};

// Both times run from the same start, just before the switch is asked for, so pictureMs includes
// returnMs.
struct Sample {
    double returnMs;
    double pictureMs;
};

// The bare chain: the nodes the bridge builds, driven by hand.
class BareChain {
public:
    BareChain(FirstPicture* output, const std::string& clipPath) : m_output(output), m_clipPath(clipPath) {}
    ~BareChain() {
        closeEngine();
        if (m_device) m_device->Close();
    }
    // Takes the card and goes straight into capture, the mode that each timed pair starts from.
    // False means that no device was made, the card was not opened or the first switch failed.
    bool open() {
        StreamsDeviceFactory factory;
        m_device.reset(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag));
        if (!m_device) return false;
        StreamsDataDevice request;
        request.SetType64(StreamsDataDevice::Board, 0);
        request.SetType64(StreamsDataDevice::AppKey, QmrViewerState::kAppKey);
        request.SetType64(StreamsDataDevice::Direction, kDeviceDirectionCapture);
        request.SetType64(StreamsDataDevice::Features, QmrViewerState::kDeviceFeatures);
        m_device->Set(&request);
        if (m_device->OpenDevice(QmrViewerState::kTakeCard) != STREAMS_OK) return false;
        return switchTo(true) == STREAMS_OK;
    }
    // Closes the old engine, sets up and starts the device, then builds and opens the new engine.
    // After an early return on a clip or settings error there is no engine, so engine() gives null
    // until a switch succeeds.
    int switchTo(bool capture) {
        closeEngine();
        StreamsDataDevice settings;
        // Starts from the device's present settings, so whatever is not overwritten below is
        // carried over. The video format is zeroed so that the previous mode's does not stay.
        m_device->Query(&settings);
        settings.SetType64(StreamsDataDevice::Direction, capture ? kDeviceDirectionCapture : kDeviceDirectionPlayout);
        settings.SetType64(StreamsDataDevice::VideoFormat, 0);
        if (!capture) {
            m_clip = std::make_unique<StreamsClip>();
            m_clip->SetConnection(QmrDataSingleton::codecPack(), QmrViewerState::kClipPackConnection);
            StreamsDataFile request;
            request.SetTypePath(StreamsDataFile::Path, StreamsPath(m_clipPath.c_str()));
            request.SetType64(StreamsDataFile::Read, 1);
            m_clip->Set(&request);
            if (m_clip->Open() != STREAMS_OK) return STREAMS_FILE_ERROR;
            StreamsAutoSettings automatic;
            StreamsDataMedia media;
            m_clip->Query(&media);
            StreamsDataDeviceFeatures features;
            m_device->Query(&features);
            // The clip's media and the card's features are the two inputs from which Do picks the
            // playback settings. The choice is then laid over the settings queried from the
            // device.
            automatic.Set(&media);
            automatic.Set(&features);
            settings.SetType64(StreamsDataDevice::PixelFormat, 0);
            StreamsDataDevice chosen;
            const int found = automatic.Do(&settings, &chosen);
            if (found != STREAMS_OK) return found;
            settings.Set(&chosen);
        }
        m_device->Set(&settings);
        // The device is configured and started before an engine exists; the engine gets it as a
        // running node.
        StreamsDataControl start(StreamsDataControl::Command, kCommandStartDevice);
        m_device->Write(&start);
        m_output->arm();
        if (capture) {
            m_engine = std::make_unique<EngineCapture>();
        } else {
            m_engine = std::make_unique<EnginePlayback>();
            m_engine->SetConnection(m_clip.get(), EngineCapture::Connection::Clip);
        }
        // Both engine kinds are wired with the same connection numbers, and all connections are
        // made before Open.
        m_engine->SetConnection(m_device.get(), EngineCapture::Connection::Device);
        m_engine->SetConnection(m_output, EngineCapture::Connection::Screen);
        m_engine->SetConnection(QmrDataSingleton::codecPack(), EngineCapture::Connection::Pack);
        return m_engine->Open();
    }

    StreamsLib* engine() const { return m_engine.get(); }

private:
    // The engine goes first because it was given plain pointers to the clip and the device. Both
    // steps skip what is not there, so calling this twice or after a failed switch does no harm.
    void closeEngine() {
        if (m_engine) m_engine->Close();
        m_engine.reset();
        if (m_clip) m_clip->Close();
        m_clip.reset();
    }

    FirstPicture* m_output;
    std::string m_clipPath;
    std::unique_ptr<StreamsDevice> m_device;
    std::unique_ptr<StreamsLib> m_engine;
    std::unique_ptr<StreamsClip> m_clip;
};

struct Figures {
    double median = 0;
    double worst = 0;
};

// Takes a copy because it sorts. For an even count the median is the upper of the two middle
// values: of 20 samples it is index 10, the 11th smallest. No samples give zeros.
Figures figuresOf(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.worst = ms.back();
    return f;
}

// One timed switch: the call's return and the first picture after it. A
// paused playback engine shows nothing: its first picture is the first one
// played (cue sends play).
template <class Switch, class Cue>
bool timeSwitch(const char* what, FirstPicture& output, Switch doSwitch, Cue cue, std::vector<Sample>* samples) {
    const int64_t start = QOVTime::GetCounterMicroseconds();
    int answer = doSwitch();
    const int64_t returned = QOVTime::GetCounterMicroseconds();
    // The cue runs only after a good switch, since the bare chain has no engine to write to after
    // some failures. Its time falls into the picture figure, not into the return figure.
    if (answer == STREAMS_OK) answer = cue();
    // Waits even after a failed answer, so the message can say whether a picture came all the
    // same.
    const int64_t picture = output.waitUs(start);
    if (answer != STREAMS_OK || picture < 0) {
        std::fprintf(stderr, "%s, switch %zu: answered %d, first picture %s\n", what, samples->size(), answer,
                     picture < 0 ? "never came" : "came");
        return false;
    }
    samples->push_back(Sample{double(returned - start) / 1000.0, double(picture) / 1000.0});
    return true;
}

void report(const char* what, const std::vector<Sample>& samples) {
    std::vector<double> returns, pictures;
    for (const Sample& s : samples) {
        returns.push_back(s.returnMs);
        pictures.push_back(s.pictureMs);
    }
    const Figures r = figuresOf(returns);
    const Figures p = figuresOf(pictures);
    std::printf("%-28s %2zu switches: return median %7.1f ms worst %7.1f; first picture median %7.1f ms "
                "(%.1f periods) worst %7.1f (%.1f periods)\n",
                what, samples.size(), r.median, r.worst, p.median, p.median / kFramePeriodMs, p.worst,
                p.worst / kFramePeriodMs);
}

double pictureMedian(const std::vector<Sample>& samples) {
    std::vector<double> pictures;
    for (const Sample& s : samples) pictures.push_back(s.pictureMs);
    return figuresOf(pictures).median;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, 0, true);
    if (!application.ok()) return 1;
    QmrDataSingleton::instance();

    // The process number keeps two runs at once from sharing a clip. At 2 bytes per pixel a frame
    // takes 4,147,200 bytes, so 60 frames need about 249 MB of /dev/shm and play for about 2 s.
    const std::string clip = "/dev/shm/merrow-modeswitch-" + std::to_string(getpid()) + ".mov";
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 "
                             "-frames:v 60 -field_order tt -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy " +
                             clip;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", clip.c_str());
        return 1;
    }

    if (StartSimulatedInput(kFormat1080i2997) == 0) return 1;

    QmrVideoScreen screen;
    screen.resize(704, 396);
    screen.show();
    FirstPicture output(&screen);

    std::vector<Sample> bridgeToCapture, bridgeToPlayback, bareToCapture, bareToPlayback;
    StreamsDataControl play(StreamsDataControl::Command, kCommandPlay);
    // Capture shows pictures without being told to, so its cue does nothing and reports success.
    const auto none = [] { return int(STREAMS_OK); };
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        {
            // The inner scope closes the bridge before the bare chain opens the same card; the
            // chain in turn is destroyed at the end of the round.
            TimedBridge bridge(&output);
            bridge.setDeviceIndex(0);
            bridge.setMode(QmrViewerMode::Playback);
            bridge.setClipPath(QString::fromStdString(clip));
            bridge.setMode(QmrViewerMode::Capture);
            // Lets the starting capture show its first picture, untimed, so the first measured
            // switch leaves a running mode. The result is dropped.
            output.waitUs(0);
            for (int i = 0; ok && i < kSwitches / kRounds; ++i) {
                // The && skips the way back when the way out failed, and ok then ends all the
                // loops.
                ok = timeSwitch("bridge to playback", output,
                                [&] { return bridge.setMode(QmrViewerMode::Playback); },
                                [&] { return bridge.Write(&play); },
                                &bridgeToPlayback) &&
                     timeSwitch("bridge to capture", output,
                                [&] { return bridge.setMode(QmrViewerMode::Capture); }, none,
                                &bridgeToCapture);
            }
        }
        BareChain bare(&output, clip);
        if (!bare.open()) {
            std::fprintf(stderr, "the bare chain did not open\n");
            ok = false;
        }
        output.waitUs(0);
        for (int i = 0; ok && i < kSwitches / kRounds; ++i) {
            ok = timeSwitch(
                     "bare chain to playback", output, [&] { return bare.switchTo(false); },
                     [&] { return bare.engine()->Write(&play); }, &bareToPlayback) &&
                 timeSwitch("bare chain to capture", output, [&] { return bare.switchTo(true); }, none, &bareToCapture);
        }
    }
    // Reached after a failed switch too, so the large clip does not stay in memory. By now both
    // sides have closed the card.
    unlink(clip.c_str());
    SimSystem::Get().Reset();
    if (!ok) return 1;

    std::printf("1080i29.97 frame period %.2f ms; goals: median <= 10 periods (%.0f ms), worst <= 15 (%.0f ms), "
                "bridge within 1.1x of the bare chain\n",
                kFramePeriodMs, 10 * kFramePeriodMs, 15 * kFramePeriodMs);
    report("bridge, to playback", bridgeToPlayback);
    report("bare chain, to playback", bareToPlayback);
    report("bridge, to capture", bridgeToCapture);
    report("bare chain, to capture", bareToCapture);
    const double toPlayback = pictureMedian(bareToPlayback);
    const double toCapture = pictureMedian(bareToCapture);
    // A median of 0 prints a ratio of 0.00 instead of dividing by zero. For example, 220 ms
    // against 200 ms prints 1.10. The goals are printed for the reader and do not change the exit
    // code.
    std::printf("bridge / bare chain, first picture medians: to playback %.2f, to capture %.2f (aim <= 1.1)\n",
                toPlayback > 0 ? pictureMedian(bridgeToPlayback) / toPlayback : 0.0,
                toCapture > 0 ? pictureMedian(bridgeToCapture) / toCapture : 0.0);
    return 0;
}
