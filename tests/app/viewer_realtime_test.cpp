// Twenty seconds of 1080p59.94 captured through the whole viewer from the
// simulated card at its real rate, with a preview of every frame painted
// on the screen: no frame dropped, and ffprobe counts in the file the
// frames the engine wrote. The file (about 5 GB) goes to memory (tmpfs)
// where there is room and is removed once judged.
#include "app/viewer/viewer.h"

#include "app/capture/capturesettingsstore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binpanel.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// This number goes through QOVVideoFormatJux2::ToCard before the simulated input gets it, because
// SimInputConfig holds the card's own format value and not this one.
constexpr int kFormat1080p5994 = 30;
// At 60000/1001 frames a second, 1199 frames last 1199 × 1001 / 60000 = 20.003 s. This is the
// least the test waits for, so the finished file may hold more.
constexpr int64_t kFrames = 1199;  // 20.0 s

// Returns a new folder under /dev/shm, or an empty string when the file system cannot be read, has
// fewer than `bytes` free for ordinary users, or refuses the folder. The block count is widened to
// 64 bits before the multiplication so that large sizes do not wrap.
std::string memoryFolder(uint64_t bytes) {
    struct statvfs fs;
    if (statvfs("/dev/shm", &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < bytes) return "";
    // mkdtemp writes the unique suffix over the X characters in place, so the name has to be a
    // writable array and not a pointer to a literal.
    char name[] = "/dev/shm/merrow-viewer-realtime-XXXXXX";
    return mkdtemp(name) ? name : "";
}

}  // namespace

TEST(ViewerRealtime, TwentySecondsOf1080p5994WithAPreviewOfEveryFrame) {
    ASSERT_TRUE(HaveFfmpegTools());
    QSettings().clear();
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
    const SimCardId card = sim.AddCard("heron");
    ASSERT_NE(card, 0);
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat1080p5994));
    ASSERT_TRUE(sim.SetInput(card, 1, input));
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));

    // 8ull << 30 is 8 GiB, which leaves room above the roughly 5 GB the take needs. With less room
    // the ordinary test output folder is used.
    const std::string memory = memoryFolder(8ull << 30);
    const std::string folder = memory.empty() ? TestOutputFolder("app/ViewerRealtime") : memory;
    // A failed ASSERT returns from the test at once, so the removal sits in a destructor. It holds
    // `memory` and not `folder`: in the fallback case it is empty and the output folder stays.
    struct Remove {
        std::string folder;
        ~Remove() {
            if (!folder.empty()) QDir(QString::fromStdString(folder)).removeRecursively();
        }
    } remove{memory};
    QSettings().setValue("prefs/capture_path", QString::fromStdString(folder));
    QSettings().setValue("viewer/preview_rate_mode", 0);  // every frame
    QSettings().setValue(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName), "realtime.mov");
    std::vector<QmrPrompt::Question> questions;
    QmrPrompt::setResponder([&](const QmrPrompt::Question& question) {
        questions.push_back(question);
        return QmrPrompt::nonDestructiveAnswer(question);
    });

    {
        QmrBrowser bin;
        QovSegmentControl modeControl;
        for (const char* name : {"Capture", "Playback", "Output"}) modeControl.addSegment(name);
        QmrViewer viewer(&modeControl, nullptr, Qt::WindowFlags(), 0, QmrViewerMode::Capture);
        // The viewer lives on the stack, so Qt must not delete it when it is closed.
        viewer.setAttribute(Qt::WA_DeleteOnClose, false);
        viewer.show();
        QmrViewerState* bridge = viewer.viewerState();
        const auto status = [&](int index) {
            StreamsDataFrameworkStatus s;
            bridge->Query(&s);
            return s.GetType64(index);
        };
        // The simulated input draws its still parts on the first frames.
        QTest::qWait(1500);
        viewer.crashRecord();
        ASSERT_TRUE(QmrDataSingleton::isCapturing()) << (questions.empty() ? "" : questions.back().text.toStdString());
        // qWaitFor keeps the event loop running, so previews are painted while the frames are
        // written. The limit is three times the 20 s the take needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return status(StreamsDataFrameworkStatus::FramesWritten) >= kFrames; },
                                    60000))
            << status(StreamsDataFrameworkStatus::FramesWritten);
        const int64_t drops = status(StreamsDataFrameworkStatus::Drops);
        viewer.stop(QString());
        // Read after the stop, since frames can still be written between the wait's end and the
        // stop. Only this final count can be compared with the file's.
        const int64_t frames = status(StreamsDataFrameworkStatus::FramesWritten);
        EXPECT_EQ(drops, 0);
        EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();

        const std::string path = viewer.transport()->lastRecordPath().toStdString();
        std::string err;
        const auto probe = Ffprobe(path, {"-show_streams"}, &err);
        ASSERT_FALSE(probe.empty()) << err;
        // Stays -1 when the file has no video stream, which then fails the comparison with the
        // engine's count.
        int64_t probed = -1;
        for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
            if (s.Get("codec_type") != "video") continue;
            probed = std::stoll(s.Get("nb_frames"));
            EXPECT_EQ(s.Get("width"), "1920");
            EXPECT_EQ(s.Get("r_frame_rate"), "60000/1001");
        }
        EXPECT_EQ(probed, frames);
    }
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    SimSystem::Get().Reset();
}
