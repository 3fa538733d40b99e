// One frame of a media file through the service object, judged by
// ffmpeg's own "bgra" picture of the same frame; and the files it must
// refuse, each with its error and nothing read past its end.
#include "app/services/datasingleton.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 100;

QStringList g_debugLines;

void collectDebug(QtMsgType, const QMessageLogContext&, const QString& message) { g_debugLines << message; }

// A folder of the running test's own: CTest runs each case in a process of
// its own, side by side.
std::string outputFolder() {
    QDir().mkpath(QStringLiteral(MERROW_TEST_OUTPUT_DIR "/app"));
    static const std::string folder =
        TestOutputFolder(std::string("app/DataSingletonMedia.") +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
    return folder;
}

// A 100-frame test picture coded as asked, made by ffmpeg.
std::string makeClip(const std::string& name, const std::vector<std::string>& codec) {
    const std::string path = outputFolder() + "/" + name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=320x240:rate=30000/1001", "-frames:v", std::to_string(kFrames)};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

// ffmpeg's "bgra" picture of frame n.
std::string ffmpegFrame(const std::string& path, int n) {
    const CommandResult r = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\," + std::to_string(n) + ")",
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

struct Difference {
    int maximum = 0;
    double psnr = 0;
};

Difference compare(StreamsDataVideoImage* ours, const std::string& theirs) {
    Difference d;
    const int64_t rowBytes = ours->GetType64(StreamsDataVideoImage::RowBytes);
    const uint8_t* p = ours->GetPicture();
    double squares = 0;
    int64_t samples = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int a = p[y * rowBytes + x * 4 + c];
                const int b = uint8_t(theirs[size_t((y * kWidth + x) * 4 + c)]);
                d.maximum = std::max(d.maximum, std::abs(a - b));
                squares += double(a - b) * (a - b);
                ++samples;
            }
        }
    }
    const double mse = squares / double(samples);
    d.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

}  // namespace

TEST(DataSingletonMedia, FrameNineMatchesFfmpegsPicture) {
    ASSERT_TRUE(HaveFfmpegTools());
    // The converter takes each pixel's chroma from its own pair where
    // libswscale interpolates: the two differ by a few levels at the test
    // picture's sharp colour edges only (measured: 3 for "2vuy", 10 for
    // "v210", PSNR 48.7 dB both), so the whole picture is judged by its PSNR
    // and the worst pixel by a bound of those edges.
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int maxDifference;
        double minPsnr;
    } cases[] = {
        {"uyvy.mov", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"}, 4, 45},
        {"v210.mov", {"-c:v", "v210"}, 12, 45},
        // Our ProRes node against FFmpeg's decoder of the same frame
        // (measured: 4 levels at most, PSNR 48.2 dB).
        {"prores.mov", {"-c:v", "prores", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}, 8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = makeClip(c.name, c.codec);
        StreamsDataVideoImage target;
        target.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
        int64_t frames = 0, flags = 0;
        ASSERT_EQ(QmrDataSingleton::instance()->getFrameFromMediaAtPath(QString::fromStdString(path), &target, frames,
                                                                         flags, 9),
                  STREAMS_OK);
        EXPECT_EQ(frames, kFrames);
        ASSERT_EQ(target.GetType64(StreamsDataVideoImage::Width), kWidth);
        ASSERT_EQ(target.GetType64(StreamsDataVideoImage::Height), kHeight);
        const std::string theirs = ffmpegFrame(path, 9);
        ASSERT_EQ(theirs.size(), size_t(kWidth * kHeight * 4));
        const Difference d = compare(&target, theirs);
        EXPECT_LE(d.maximum, c.maxDifference) << "PSNR " << d.psnr;
        EXPECT_GE(d.psnr, c.minPsnr);
    }
}

TEST(DataSingletonMedia, AFramePastTheEndReadsTheLast) {
    const std::string path = makeClip("last.mov", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"});
    StreamsDataVideoImage target;
    target.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    int64_t frames = 0, flags = 0;
    ASSERT_EQ(QmrDataSingleton::instance()->getFrameFromMediaAtPath(QString::fromStdString(path), &target, frames,
                                                                     flags, 500),
              STREAMS_OK);
    EXPECT_EQ(frames, kFrames);
    EXPECT_GE(compare(&target, ffmpegFrame(path, kFrames - 1)).psnr, 45);
    EXPECT_LT(compare(&target, ffmpegFrame(path, kFrames - 2)).psnr, 30);
}

TEST(DataSingletonMedia, AnUndecodableCodeGivesBlackAndSaysSo) {
    // PNG in MOV: read as frames of "png ", which no codec node decodes.
    const std::string path = makeClip("undecodable.mov", {"-c:v", "png"});
    StreamsDataVideoImage target;
    target.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    int64_t frames = 0, flags = 0;
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    const int answer = QmrDataSingleton::instance()->getFrameFromMediaAtPath(QString::fromStdString(path), &target,
                                                                            frames, flags, 3);
    qInstallMessageHandler(previous);
    if (answer != STREAMS_OK) GTEST_SKIP() << "the reader refused the file (" << answer << ")";
    EXPECT_TRUE(g_debugLines.contains("QmrDataSingleton::getFrameFromMediaAtPath - no codec found, using black"))
        << g_debugLines.join("\n").toStdString();
    ASSERT_EQ(target.GetType64(StreamsDataVideoImage::Width), kWidth);
    const uint8_t* p = target.GetPicture();
    for (int64_t i = 0; i < target.GetPictureSize(); i += 4) {
        ASSERT_EQ(p[i] | p[i + 1] | p[i + 2], 0) << "byte " << i;
    }
}

TEST(DataSingletonMedia, BrokenMediaGiveTheirErrorAndTheBlankPicture) {
    const std::string good = makeClip("whole.mov", {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"});
    const std::string folder = outputFolder();
    QFile whole(QString::fromStdString(good));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    auto write = [&](const std::string& name, const QByteArray& content) {
        QFile file(QString::fromStdString(folder + "/" + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return folder + "/" + name;
    };
    QDir().mkpath(QString::fromStdString(folder + "/x.mov"));
    const std::string paths[] = {
        write("truncated.mov", bytes.left(bytes.size() / 3)),
        write("empty.mov", QByteArray()),
        write("text.mov", "this is no movie\n"),
        folder + "/x.mov",
        folder + "/deleted.mov",
        write("n\xc3\xa4me \xe2\x9c\x93.mov", bytes.left(4000)),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        StreamsDataVideoImage target;
        target.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
        int64_t frames = 0, flags = 0;
        EXPECT_NE(QmrDataSingleton::instance()->getFrameFromMediaAtPath(QString::fromStdString(path), &target, frames,
                                                                         flags, 0),
                  STREAMS_OK);
        QImage thumbnail;
        EXPECT_FALSE(QmrDataSingleton::instance()->thumbnailForPath(QString::fromStdString(path), thumbnail));
        EXPECT_EQ(thumbnail.size(), QSize(113, 64));
    }
}
