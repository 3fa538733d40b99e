// The media-information probe on files FFmpeg made, judged by ffprobe and
// libavutil's timecode texts; the probe's limits (four at once), its
// thumbnail before its report, and files it must not open or trust.
#include "mediabin/binprobe.h"

#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "system/mediaformat.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Expected timecode texts come from libavutil, so the probe is not checked against its own
// arithmetic. The start passed to init is 0, so frame is the absolute count at 30000/1001. With
// dropFrame set, 107892 gives 01:00:00;00; without it the separator before the frames is a colon.
QString avTimecode(int frame, bool dropFrame) {
    AVTimecode tc;
    av_timecode_init(&tc, AVRational{30000, 1001}, dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr);
    char text[AV_TIMECODE_STR_SIZE] = {};
    av_timecode_make_string(&tc, text, frame);
    return QString::fromLatin1(text);
}

// Runs the event loop until count reaches at least one or ms pass.
// qWaitFor sleeps between turns of the event loop: a loop that only turned
// it would take a core from the probe it waits for.
bool waitFor(const int& count, int ms) {
    // A plain int is enough here: the slots that raise count belong to a receiver living in this
    // thread, so they run inside this wait and not beside it.
    return QTest::qWaitFor([&] { return count > 0; }, ms);
}

// Values are held as text because the report's values are compared through toString, whatever type
// the map stores.
struct Expected {
    const char* key;
    QString value;
};

void expectReport(const QVariantMap& info, const std::vector<Expected>& expected, const QString& what) {
    for (const Expected& row : expected) {
        // A missing key reads as an empty string, so comparing values alone would let a row such
        // as genre "" pass with no genre in the report. Presence is therefore checked first, and
        // both checks go on after a failure so one run shows each wrong row.
        EXPECT_TRUE(info.contains(QLatin1String(row.key))) << what.toStdString() << " lacks " << row.key;
        EXPECT_EQ(info.value(QLatin1String(row.key)).toString(), row.value)
            << what.toStdString() << " " << row.key;
    }
}

// Reads one number from the index-th section of a kind, counting from 0, so STREAM 1 is the second
// stream. A missing section or an empty key gives -1, which stays distinct from a true 0. The
// value must begin with a number, since stoi throws on other text.
int ffprobeInt(const std::string& path, const std::string& key, const char* kind = "STREAM", int index = 0) {
    const auto sections = ProbeSections(Ffprobe(path, {"-show_streams", "-show_format"}), kind);
    if (int(sections.size()) <= index) return -1;
    return std::stoi(sections[size_t(index)].Get(key).empty() ? "-1" : sections[size_t(index)].Get(key));
}

// A MOV our writer opened and closed without a frame: 525i 2vuy with two
// channels of 24-bit sound. False with a test failure when it failed.
bool writeMovWithoutFrames(const QString& path) {
    StreamsClip clip;
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    // Settings, media and file request are all handed to the clip before Open, and Open is given
    // nothing itself.
    clip.Set(&settings);
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, 720);
    media.SetType64(StreamsDataMedia::Height, 486);
    media.SetType64(StreamsDataMedia::VideoFormat, StreamsFourccCode("2vuy"));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(30000, 1001));
    media.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 3, 2, 0, 0, 1));
    clip.Set(&media);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.toUtf8().constData()));
    request.SetType64(StreamsDataFile::Write, 1);
    clip.Set(&request);
    // Both results are kept and checked with EXPECT, so Close runs even after a failed Open. An
    // ASSERT could not be used here anyway, as it returns void from a function that returns bool.
    const int opened = clip.Open();
    EXPECT_EQ(opened, STREAMS_OK);
    const int closed = clip.Close();
    EXPECT_EQ(closed, STREAMS_OK);
    return opened == STREAMS_OK && closed == STREAMS_OK;
}

}  // namespace

TEST(BrowserInfoRunnable, DropFrameMovieAgreesWithFfprobeAndLibavutil) {
    const QString path = binfixtures::dropFrameMov();
    ASSERT_FALSE(path.isEmpty());
    const std::string file = path.toStdString();
    // The fixture is checked with ffprobe before the probe sees it, so a later mismatch points at
    // the probe and not at a badly made movie.
    ASSERT_EQ(ffprobeInt(file, "width"), 1920);
    ASSERT_EQ(ffprobeInt(file, "height"), 1080);
    ASSERT_EQ(ffprobeInt(file, "nb_frames"), 300);
    // The sound is the second stream. Its 8 channels are what the report below counts as "8A".
    ASSERT_EQ(ffprobeInt(file, "channels", "STREAM", 1), 8);

    const QVariantMap info = QmrBrowserInfoRunnable::probe(path, false);
    // 01:00:00;00 at 29.97 drop frame is frame 107892.
    const int start = 107892;
    // The out points are the last frame itself, not the one after it: 107892 + 299 = 108191, which
    // is 01:00:09;29, while the duration of 300 frames is 00:00:10;00. The audio_format_name row
    // compares the report with itself and so proves only that the key is there; its text is
    // checked further down.
    expectReport(info,
                 {{"tracks", "1V, 8A"},
                  {"genre", "Audio-Video"},
                  {"drop_frame", "Yes"},
                  {"rate", "29.97"},
                  {"size", "1920x1080i"},
                  {"sequence", "No"},
                  {"status", "Ok"},
                  {"online", "Yes"},
                  {"media_in", avTimecode(start, true)},
                  {"mark_in", avTimecode(start, true)},
                  {"media_out", avTimecode(start + 299, true)},
                  {"mark_out", avTimecode(start + 299, true)},
                  {"media_duration", avTimecode(300, true)},
                  {"mark_duration", avTimecode(300, true)},
                  {"audio_format_name", info.value("audio_format_name").toString()}},
                 path);
    // The literal ties the helper and the start frame to a known text. An hour at 30 a second is
    // 108000 numbers, less 2 dropped in each of 54 minutes (every tenth keeps its own): 108000 -
    // 108 = 107892.
    EXPECT_EQ(info.value("media_in").toString(), QStringLiteral("01:00:00;00"));
    EXPECT_TRUE(info.value("audio_format_name").toString().endsWith(", 48kHz"));
    EXPECT_FALSE(info.value("video_fourcc").toString().isEmpty());
    EXPECT_EQ(info.value("type").toString().size() <= QmrBrowserInfoRunnable::kTextLimit, true);
    EXPECT_EQ(info.value("modified_time").toString(), QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
}

TEST(BrowserInfoRunnable, FilesOfEveryKindAsOneTable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sample aspect 10/11 is 0.90909..., which the size text must show as (0.909) after the
    // stored 720x486.
    const QString aspect = binfixtures::made(
        QStringLiteral("aspect_10_11.mov"), {"-f", "lavfi", "-i", "testsrc=size=720x486:rate=30000/1001", "-vf",
                                             "setsar=10/11", "-frames:v", "12", "-c:v", "prores", "-pix_fmt", "yuv422p10le"});
    const QString batch = dir.filePath("list.fcp");
    const QString unknown = dir.filePath("notes.xyz");
    // Both files get the same bytes, so only the suffix can tell them apart: list.fcp must be
    // reported as an EDL with status Ok, notes.xyz as a read error.
    for (const QString& made : {batch, unknown}) {
        // The file object lives for one turn of the loop, so its text is flushed and closed before
        // a probe reads it.
        QFile out(made);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Name\tReel\n");
    }
    const QString mjpeg = binfixtures::mjpegAvi(QStringLiteral("plain.avi"), QString(), QString());
    const QString sequence = binfixtures::dpxSequence();
    // Left beside the fixtures for ffprobe.
    const QString empty = binfixtures::folder() + QStringLiteral("/no_frames.mov");
    // The fixture folder can still hold this file from an earlier run. Removing it makes sure that
    // what is judged below was written now.
    QFile::remove(empty);
    ASSERT_TRUE(writeMovWithoutFrames(empty));
    // Our writer makes its tracks with their first samples: ffprobe finds
    // a valid movie without streams.
    std::string complaint;
    Ffprobe(empty.toStdString(), {"-v", "warning", "-show_format"}, &complaint);
    EXPECT_EQ(complaint, "");
    // The expected 0 also shows that the FORMAT section was read, because a missing section or key
    // would give -1.
    EXPECT_EQ(ffprobeInt(empty.toStdString(), "nb_streams", "FORMAT"), 0);
    // An empty value and a missing key are different answers: expected with "" demands the key
    // with no text, absent demands that the key is not in the map.
    struct Row {
        QString path;
        std::vector<Expected> expected;
        std::vector<const char*> absent;
    };
    // Status and online are judged separately. The unknown file is there but unreadable, so it is
    // online with "Read error", while gone.mov is offline with "No file".
    const std::vector<Row> rows = {
        {aspect, {{"size", "720x486p (0.909)"}, {"genre", "Video"}, {"tracks", "1V"}, {"status", "Ok"}}, {"audio_fourcc"}},
        {binfixtures::wav(48000),
         {{"tracks", "2A"}, {"genre", "Audio"}, {"status", "Ok"}, {"online", "Yes"}},
         {"size", "rate", "video_fourcc", "video_format_name", "sequence", "drop_frame"}},
        {binfixtures::wav(96000), {{"tracks", "2A"}, {"genre", "Audio"}, {"status", "Ok"}}, {"size", "rate"}},
        {sequence, {{"sequence", "Yes"}, {"genre", "Video"}, {"size", "320x240p"}, {"status", "Ok"}}, {"audio_fourcc"}},
        {mjpeg, {{"genre", "Video"}, {"status", "Ok"}, {"size", "640x480p"}}, {}},
        // Opened, but nothing in it: neither video nor sound, no list.
        {empty,
         {{"genre", ""}, {"status", "Read error"}, {"online", "Yes"}, {"media_duration", ""}, {"media_in", ""}},
         {"tracks", "size", "video_fourcc", "audio_fourcc"}},
        {batch,
         {{"genre", "EDL"},
          {"type", "FCP Batch Capture"},
          {"status", "Ok"},
          {"media_in", ""},
          {"media_out", ""},
          {"media_duration", ""},
          {"mark_in", ""}},
         {"tracks", "size"}},
        {unknown, {{"genre", ""}, {"status", "Read error"}, {"online", "Yes"}}, {"type", "tracks"}},
        {dir.filePath("gone.mov"),
         {{"genre", ""}, {"status", "No file"}, {"online", "No"}, {"media_in", ""}, {"mark_duration", ""}},
         {"tracks", "size", "video_fourcc", "audio_fourcc"}},
    };
    for (const Row& row : rows) {
        // A fixture that could not be made has an empty path. Stopping here keeps that from
        // looking like a wrong report.
        ASSERT_FALSE(row.path.isEmpty());
        const QVariantMap info = QmrBrowserInfoRunnable::probe(row.path, false);
        expectReport(info, row.expected, row.path);
        for (const char* key : row.absent) EXPECT_FALSE(info.contains(QLatin1String(key))) << row.path.toStdString() << " " << key;
    }
    // The audio rate is named where it is one of the two studio rates.
    EXPECT_TRUE(QmrBrowserInfoRunnable::probe(binfixtures::wav(48000), false).value("audio_format_name").toString().endsWith(", 48kHz"));
    EXPECT_TRUE(QmrBrowserInfoRunnable::probe(binfixtures::wav(96000), false).value("audio_format_name").toString().endsWith(", 96kHz"));
    // Motion JPEG is not in the FourCC table: the codec that decodes it names it.
    const QVariantMap avi = QmrBrowserInfoRunnable::probe(mjpeg, false);
    EXPECT_NE(avi.value("video_format_name").toString(), QStringLiteral("none"));
    EXPECT_NE(avi.value("video_format_name").toString(), QStringLiteral("????"));
    EXPECT_FALSE(avi.value("video_fourcc").toString().isEmpty());
    // The DPX sequence's length is its file count.
    EXPECT_EQ(QmrBrowserInfoRunnable::probe(sequence, false).value("media_duration").toString(), avTimecode(12, false).replace(";", ":"));
}

// Metadata is outside input: a text that looks like report lines is one
// cell's text. The MOV's keys and the AVI's INFO tags, each as ffprobe
// reads them.
TEST(BrowserInfoRunnable, MetadataCannotInjectKeysOrBreakLines) {
    // The text holds line breaks and the <=> mark, shaped like entries that would turn sequence to
    // Yes and online to No if they were split into keys.
    const QString author = QStringLiteral("x\nsequence<=>Yes\nonline<=>No");
    const QString copyright = QStringLiteral("(c) 2026 <=> studio one, all rights kept");
    // The length must exceed the 32 characters kept in the report, or the cut would not be
    // exercised. Of these 40, the part that stays ends in "all rig".
    ASSERT_EQ(copyright.size(), 40);
    const struct {
        QString path;
        const char* copyrightTag;
    } files[] = {{binfixtures::metadataMov(QStringLiteral("injection.mov"), author, copyright), "TAG:com.apple.quicktime.copyright"},
                 {binfixtures::mjpegAvi(QStringLiteral("injection.avi"), author, copyright), "TAG:copyright"}};
    for (const auto& file : files) {
        ASSERT_FALSE(file.path.isEmpty());
        const std::string path = file.path.toStdString();
        const auto format = ProbeSections(Ffprobe(path, {"-show_format"}), "FORMAT");
        ASSERT_EQ(format.size(), 1u) << path;
        // The file holds all 40 characters, so the shorter text expected below is the probe's own
        // cut and not a loss while the fixture was made.
        EXPECT_EQ(format[0].Get(file.copyrightTag), copyright.toStdString()) << path;
        const QVariantMap info = QmrBrowserInfoRunnable::probe(file.path, false);
        EXPECT_EQ(info.value("status").toString(), QStringLiteral("Ok")) << path;
        // These two would read Yes and No had the author's lines been taken as keys. The text must
        // instead stay in meta_author, with each line break turned into a space and the <=> marks
        // kept.
        EXPECT_EQ(info.value("sequence").toString(), QStringLiteral("No")) << path;
        EXPECT_EQ(info.value("online").toString(), QStringLiteral("Yes")) << path;
        EXPECT_EQ(info.value("meta_author").toString(), QStringLiteral("x sequence<=>Yes online<=>No")) << path;
        EXPECT_EQ(info.value("meta_copyright").toString(), copyright.left(32)) << path;
    }
}

TEST(BrowserInfoRunnable, SystemEntriesAreNeverOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name ends in .mov, so the suffix gives no reason to refuse it; only the kind of entry
    // does. Opening a FIFO to read blocks until a writer comes, and reading /dev/zero never
    // reaches an end.
    const QString fifo = dir.filePath("pipe.mov");
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    // A FIFO holds something only while someone else writes it: the bin
    // cannot reach it, as a file on a mount that no longer answers.
    const struct {
        QString path;
        const char* online;
    } rows[] = {{fifo, "No"}, {QStringLiteral("/dev/zero"), "Yes"}};
    for (const auto& row : rows) {
        const QVariantMap info = QmrBrowserInfoRunnable::probe(row.path, false);
        EXPECT_EQ(info.value("status").toString(), QStringLiteral("Read error")) << row.path.toStdString();
        EXPECT_EQ(info.value("online").toString(), QLatin1String(row.online)) << row.path.toStdString();
    }
    // The limit covers both rows together. A probe that blocked for good would not get this far,
    // so this catches one that waits and then gives up.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(BrowserInfoRunnable, FifthProbeWaitsForAPermitAndThumbnailPrecedesReport) {
    const QString path = binfixtures::mjpegAvi(QStringLiteral("plain.avi"), QString(), QString());
    ASSERT_FALSE(path.isEmpty());
    // The codec pack opens with the first probe of the process: a minute
    // and more under ThreadSanitizer on a loaded machine. Opened here, the
    // wait below times the probe alone.
    QmrDataSingleton::instance();
    // Taking all four permits waits until no other probe holds one, and leaves none for the probe
    // started below.
    QMR::probeSemaphore.acquire(4);
    auto* probe = new QmrBrowserInfoRunnable(QStringLiteral("{id}"), path, true);
    bool cachedFirst = false;
    int reports = 0;
    QVariantList report;
    // Declared after the variables its slot writes to, so it is destroyed first. If an ASSERT
    // leaves the test early, a report still queued is dropped instead of reaching dead locals.
    QObject receiver;
    // The connection is made before the start, since the pool may run the probe at once and a
    // report sent earlier would be lost.
    QObject::connect(probe, &QmrBrowserInfoRunnable::refreshInfoAtPath, &receiver,
                     [&](QString id, QString reported, bool select, QVariantMap) {
                         QImage image;
                         // The cache is asked inside the slot, at the moment the report arrives.
                         // Asked after the wait, it could not tell a thumbnail stored before the
                         // report from one stored later.
                         cachedFirst = QmrDataSingleton::instance()->thumbnailForPath(reported, image);
                         report = {id, reported, select};
                         ++reports;
                     });
    QThreadPool::globalInstance()->start(probe);
    // With all permits taken, silence is the pass here. The 300 ms are spent in full when the
    // probe waits as it must.
    EXPECT_FALSE(waitFor(reports, 300));
    QMR::probeSemaphore.release(1);
    // The permits go back whatever happens.
    const bool reported = waitFor(reports, 60000);
    // One permit went back above and three go back here, ahead of the ASSERT, so a failed wait
    // cannot leave later tests short.
    QMR::probeSemaphore.release(3);
    ASSERT_TRUE(reported);
    ASSERT_EQ(reports, 1);
    EXPECT_EQ(report.at(0).toString(), QStringLiteral("{id}"));
    EXPECT_EQ(report.at(1).toString(), path);
    EXPECT_TRUE(report.at(2).toBool());
    EXPECT_TRUE(cachedFirst);
    // The report can arrive while the probe is still finishing. Only after the pool is idle does a
    // count of 4 show that the probe returned its own permit too.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(QMR::probeSemaphore.available(), 4);
}

TEST(BrowserInfoRunnable, FilesChangingUnderTheProbesGiveOneReportEach) {
    const QString source = binfixtures::mjpegAvi(QStringLiteral("plain.avi"), QString(), QString());
    ASSERT_FALSE(source.isEmpty());
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The bytes are held in memory, so the writer can restore files again and again without
    // touching the shared fixture.
    const QByteArray bytes = original.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
        QFile copy(dir.filePath(QStringLiteral("c%1.avi").arg(i)));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }
    // Rewritten, truncated, replaced by a rename and deleted while probed.
    std::atomic<bool> stop{false};
    // From here to the join there is no ASSERT in the test body: an early return would destroy a
    // thread that is still joinable, which ends the process. The thread only reads bytes and dir,
    // and stop is atomic because both threads use it.
    std::thread writer([&] {
        for (int round = 0; !stop; ++round) {
            const QString path = dir.filePath(QStringLiteral("c%1.avi").arg(round % kFiles));
            // As 8 is a multiple of 4, each file keeps to one case: c0 and c4 are cut short, c1
            // and c5 rewritten, c2 and c6 replaced, c3 and c7 deleted.
            switch (round % 4) {
            case 0: {
                QFile file(path);
                // Opening for writing empties the file first, then 0 to 2999 bytes follow: round 8
                // leaves 8 bytes, round 3000 leaves none.
                if (file.open(QIODevice::WriteOnly)) file.write(bytes.left(round % 3000));
                break;
            }
            case 1: {
                QFile file(path);
                // The full content returns in place, so a probe may meet the file empty or half
                // written between the open and the end of the write.
                if (file.open(QIODevice::WriteOnly)) file.write(bytes);
                break;
            }
            case 2: {
                const QString other = path + QStringLiteral(".new");
                QFile file(other);
                if (file.open(QIODevice::WriteOnly)) file.write(bytes);
                // Closing flushes the data before the rename, so the new name never shows a
                // partial file. A probe that already has the old file open keeps reading the old
                // one.
                file.close();
                ::rename(other.toUtf8().constData(), path.toUtf8().constData());
                break;
            }
            default:
                QFile::remove(path);
            }
        }
    });
    int reports = 0;
    QObject receiver;
    // The three rounds start without waiting for each other, so several probes of one file can be
    // queued or running together, 24 in all.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kFiles; ++i) {
            auto* probe = new QmrBrowserInfoRunnable(QString::number(i), dir.filePath(QStringLiteral("c%1.avi").arg(i)), false);
            QObject::connect(probe, &QmrBrowserInfoRunnable::refreshInfoAtPath, &receiver,
                             [&](QString, QString, bool, QVariantMap info) {
                                 const QString status = info.value("status").toString();
                                 // Which status comes depends on when the probe meets the writer,
                                 // so all three are right. What is checked is that a file caught
                                 // in mid-change still ends in one of them.
                                 EXPECT_TRUE(status == "Ok" || status == "Read error" || status == "No file") << status.toStdString();
                                 ++reports;
                             });
            QThreadPool::globalInstance()->start(probe);
        }
    }
    (void)QTest::qWaitFor([&] { return reports >= 3 * kFiles; }, 30000);
    // The writer loops until it sees this flag, so it must be set before the join or the join
    // would never return.
    stop = true;
    writer.join();
    // The order matters for the count: the pool finishes first, then the event loop delivers
    // reports still queued. Only then would a missing or a second report show against 3 * 8 = 24.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 3 * kFiles);
}
