// scripts/run.sh as a script drives it: the Release program on its own X
// server with scripting switched on at the port the script prints, driven
// by curl at the card's real rate through a capture of two seconds, its
// playback and the quit. ffprobe judges the file.
#include "app/uistrings.h"
#include "tests/app/support/runscript.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

using apptest::Script;

// One request through curl; the body, or what curl said when it failed.
QByteArray curl(int port, const QByteArray& path) {
    QProcess process;
    process.start("curl", {"-s", "--max-time", "20",
                           QStringLiteral("http://127.0.0.1:%1").arg(port) +
                               QString::fromLatin1(path.toPercentEncoding("/"))});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return "curl failed: " + process.readAllStandardError();
    }
    return process.readAllStandardOutput();
}

TEST(RunScriptScripting, ACaptureAndItsPlaybackDrivenByCurl) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_FAIL() << "Xvfb is needed (scripts/deps.sh)";
    ASSERT_TRUE(HaveFfmpegTools());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.path() + "/captures";
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The capture folder in the run's own settings; run.sh adds scripting.
        QSettings settings(home.path() + "/.config/QOV/Merrow.conf", QSettings::IniFormat);
        settings.setValue(QMR::uiStrings["prefs_capture_path_key"], folder + "/");
    }
    // A sanitized build's leak check at the program's exit is not what this
    // judges (the tests that build the window in process do).
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan.isEmpty() ? QByteArray("detect_leaks=0") : asan + ":detect_leaks=0");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QPA_PLATFORM");
    Script script({"/bin/bash", std::string(MERROW_SOURCE_DIR) + "/scripts/run.sh", "--no-build", "--build-dir",
                   MERROW_BINARY_DIR, "--xvfb", "--home", home.path().toStdString()});
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("ASAN_OPTIONS", asan);
    ASSERT_TRUE(script.ok());

    QElapsedTimer timer;
    timer.start();
    const std::string prefix = "Scripting: curl http://127.0.0.1:";
    while (timer.elapsed() < 30000 && script.line(prefix).empty()) script.read(100);
    const std::string address = script.line(prefix);
    ASSERT_FALSE(address.empty()) << script.read(0);
    const int port = std::stoi(address);
    EXPECT_EQ(address, std::to_string(port) + "/app/quit");

    // The window is up once the server answers.
    while (timer.elapsed() < 60000 && !curl(port, "/viewer/mode").startsWith("{\"value\"")) QThread::msleep(200);
    ASSERT_EQ(curl(port, "/viewer/set_mode/capture"), QByteArray("{}"));
    ASSERT_EQ(curl(port, "/viewer/mode"), QByteArray("{\"value\": \"capture\"}"));
    ASSERT_EQ(curl(port, "/capture/set_file_name/realtime"), QByteArray("{}"));
    // The clip spans the two commands' handling; what each took says
    // where a clip longer or shorter than their spacing came from.
    QElapsedTimer recording;
    recording.start();
    ASSERT_EQ(curl(port, "/capture/start_record"), QByteArray("{}"));
    const qint64 startAnswered = recording.elapsed();
    QThread::msleep(2000);
    const qint64 stopAsked = recording.elapsed();
    ASSERT_EQ(curl(port, "/capture/stop_record"), QByteArray("{}"));
    const qint64 stopAnswered = recording.elapsed();
    const QStringList clips = QDir(folder).entryList({"realtime*.mov"}, QDir::Files);
    ASSERT_EQ(clips.size(), 1) << clips.join(", ").toStdString();
    const QString clip = folder + "/" + clips[0];
    const QByteArray scriptPath = clip.toUtf8().replace('/', '?');
    EXPECT_EQ(curl(port, "/viewer/load_file/" + scriptPath), QByteArray("{}"));
    EXPECT_EQ(curl(port, "/viewer/play"), QByteArray("{}"));
    EXPECT_EQ(curl(port, "/viewer/loaded_file"), "{\"value\": \"" + clip.toUtf8() + "\"}");
    const QByteArray frames = curl(port, "/viewer/frames");
    EXPECT_TRUE(frames.startsWith("{\"value\": ")) << frames.constData();
    // The quit closes the window as its close button does, within two
    // seconds (a close waits for a codec test encode the pack's opening
    // thread may have under way).
    QElapsedTimer closing;
    closing.start();
    EXPECT_EQ(curl(port, "/app/quit"), QByteArray("{}"));
    EXPECT_EQ(script.wait(20000), 0) << script.read(0);
    EXPECT_LT(closing.elapsed(), 2000);

    std::string err;
    const auto probe = Ffprobe(clip.toStdString(), {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    int64_t count = -1;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") != "video") continue;
        EXPECT_EQ(s.Get("width"), "1920");
        EXPECT_EQ(s.Get("height"), "1080");
        EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
        count = std::stoll(s.Get("nb_frames"));
    }
    EXPECT_NEAR(count, 60, 3) << "start_record answered after " << startAnswered << " ms, stop_record asked at "
                              << stopAsked << " ms and answered at " << stopAnswered << " ms";
    EXPECT_EQ(frames, "{\"value\": " + QByteArray::number(qlonglong(count)) + "}");
}

}  // namespace
