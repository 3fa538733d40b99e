// Twenty seconds of 1080p59.94 captured by the real main window from the
// simulated card at its real rate while the rest of the program works as
// hard as a user can make it: 16 scripting clients loop on kept
// connections and 1,000 files are probed into the bin. The capture loses
// no frame: the engine counts no drop, the clip's frame codes follow each
// other without a gap, and ffprobe reads the file. The clip (about 5 GB)
// goes to memory (tmpfs) where there is room and is removed once judged.
#include "app/uistrings.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/mainwindow.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/httpclients.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

constexpr int kFormat1080p5994 = 30;  // framework number
// The test compares codes only with the first one found in the file, since the recording starts
// some frames after the card does.
constexpr uint32_t kFirstCode = 5000;
constexpr int kFiles = 1000;
constexpr int kSeconds = 20;

// Makes a new folder of its own in /dev/shm, or gives an empty string when the file system has
// less room than asked or the folder cannot be made. The caller takes the empty string as the sign
// to use the disk.
std::string memoryFolder(uint64_t bytes) {
    struct statvfs fs;
    if (statvfs("/dev/shm", &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < bytes) return "";
    // mkdtemp writes over the six X's in place, so the name must be a writable array and not a
    // literal.
    char name[] = "/dev/shm/merrow-capture-beside-XXXXXX";
    return mkdtemp(name) ? name : "";
}

// kFiles names of one small clip ffmpeg writes: each is probed and given
// a thumbnail as any other file would be.
QStringList makeFiles(const QString& folder) {
    const QString first = folder + "/clip0000.mov";
    const CommandResult made =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
                    "-frames:v", "2", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy", first.toStdString()});
    // An empty list stands for failure; the caller's check of the list's size turns it into a
    // failed test.
    if (made.exitCode != 0) return {};
    QStringList files{first};
    for (int i = 1; i < kFiles; ++i) {
        const QString name = folder + QStringLiteral("/clip%1.mov").arg(i, 4, 10, QLatin1Char('0'));
        // Hard links give each clip a path of its own without copying data. They need one file
        // system, which holds as both names lie in the same folder.
        if (link(first.toLocal8Bit().constData(), name.toLocal8Bit().constData()) != 0) return {};
        files << name;
    }
    return files;
}

}  // namespace

TEST(CaptureBesideLoad, TwentySecondsOf1080p5994WhileScriptingClientsLoopAndTheBinProbes) {
    ASSERT_TRUE(HaveFfmpegTools());
    apptest::resetMachine(0);
    const SimCardId card = apptest::addInputCard(apptest::cardInput(kFormat1080p5994, kFirstCode));
    ASSERT_NE(card, 0);
    ASSERT_TRUE(SimSystem::Get().SetClockMode(SimClockMode::kRealTime));

    // A frame at two bytes a pixel is 1920 x 1080 x 2 = 4,147,200 bytes, so 20 seconds are about
    // 1,199 frames or 4.97 GB. The 8 GiB asked for leave room for the frames before the clients
    // start and after they end.
    const std::string memory = memoryFolder(8ull << 30);
    const QString folder = QString::fromStdString(
        memory.empty() ? TestOutputFolder("app/CaptureBesideLoad") : memory);
    // Holds the memory folder only, so a clip on disk stays in the test output. As it is declared
    // before the window, it is destroyed after it, also when an ASSERT leaves early.
    struct Remove {
        std::string folder;
        ~Remove() {
            if (!folder.empty()) QDir(QString::fromStdString(folder)).removeRecursively();
        }
    } remove{memory};
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const QStringList files = makeFiles(media.path());
    ASSERT_EQ(files.size(), kFiles);

    const int port = apptest::freeTcpPort();
    {
        // The inner scope ends the QSettings object, which writes its changes out, before the main
        // window is built.
        QSettings settings;
        settings.setValue(QMR::uiStrings["prefs_capture_path_key"], folder + "/");
        settings.setValue(QMR::uiStrings["prefs_scripting_enable_key"], 1);
        settings.setValue(QMR::uiStrings["prefs_scripting_port_key"], port);
    }
    const auto get = [&](const QByteArray& path) {
        return apptest::runSpinning("curl", {"-s", "--max-time", "30", apptest::localUrl(port, path)}).out;
    };

    apptest::NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    std::unique_ptr<QmrMainWindow> window = apptest::makeMainWindow(&devices);
    window->show();
    QApplication::processEvents();
    QmrViewerState* bridge = window->viewer()->viewerState();
    const auto status = [&](int index) {
        StreamsDataFrameworkStatus s;
        bridge->Query(&s);
        return s.GetType64(index);
    };

    ASSERT_EQ(get("/capture/set_file_name/beside"), QByteArray("{}"));
    ASSERT_EQ(get("/capture/start_record"), QByteArray("{}"));
    // The load starts only once a frame is in the file, so that all of it falls on a running
    // capture.
    ASSERT_TRUE(apptest::spinUntil([&] { return status(StreamsDataFrameworkStatus::FramesWritten) > 0; }, 10000));

    // addPaths takes a pointer to a list it may change, while the full list is needed again below
    // to count the probes.
    QStringList adding = files;
    window->bin()->view()->addPaths(QModelIndex(), &adding, 0, false);
    const apptest::ProcessResult clients =
        apptest::runPythonSpinning(apptest::kLoopingClients, {QString::number(port), QString::number(kSeconds)},
                                   (kSeconds + 60) * 1000);
    // Drops are read before the stop and the frames written after it, so the second number
    // includes what the stop still flushes and can be compared with the finished file.
    const int64_t drops = status(StreamsDataFrameworkStatus::Drops);
    ASSERT_EQ(get("/capture/stop_record"), QByteArray("{}"));
    const int64_t written = status(StreamsDataFrameworkStatus::FramesWritten);

    // The probes ran beside the capture; the last may end after it.
    QmrBrowserView* view = window->bin()->view();
    int probed = 0;
    apptest::spinUntil(
        [&] {
            // Each pass counts all files anew; without the reset, 400 probed files would count as
            // 800 on the second pass.
            probed = 0;
            for (const QString& path : files) {
                if (!view->sourceModel()->textAt(view->itemForPath(path), QmrBrowserItem::Status).isEmpty()) ++probed;
            }
            return probed == kFiles;
        },
        120000);
    EXPECT_EQ(probed, kFiles);

    ASSERT_TRUE(clients.finished) << clients.err.constData();
    // Output that is not JSON gives an empty object, whose counts all read 0. The failure counts
    // alone would then pass, so the check for answers with 200 has to come first.
    const QJsonObject counts = QJsonDocument::fromJson(clients.out).object();
    const QByteArray shown = QJsonDocument(counts).toJson(QJsonDocument::Compact);
    EXPECT_GT(counts["200"].toInt(), 0) << shown.constData();
    for (const char* failure : {"refused", "reset", "dropped", "closed", "hung"}) {
        EXPECT_EQ(counts[failure].toInt(), 0) << failure << " " << shown.constData();
    }

    EXPECT_EQ(drops, 0);
    // 20 x 59 = 1,180 frames, against about 1,199 at the full rate.
    EXPECT_GE(written, int64_t(kSeconds * 59));
    const std::string path = window->viewer()->transport()->lastRecordPath().toStdString();
    std::string err;
    const auto probe = Ffprobe(path, {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    // A file without a video stream leaves -1 here, which can never equal the frames written.
    int64_t frames = -1;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") != "video") continue;
        frames = std::stoll(s.Get("nb_frames"));
        EXPECT_EQ(s.Get("width"), "1920");
        EXPECT_EQ(s.Get("r_frame_rate"), "60000/1001");
    }
    EXPECT_EQ(frames, written);
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(int64_t(codes.size()), frames) << err;
    // With a first code of 5012, index 10 must hold 5022. ASSERT ends the test at the first break,
    // as every later frame would fail too.
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << "after frame " << i;

    // The window goes first, since it still uses the simulated card that the reset takes away.
    window.reset();
    SimSystem::Get().Reset();
}
