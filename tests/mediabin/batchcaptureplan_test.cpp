// What a batch capture decides before the engine runs: the names list
// rows become, the rows it refuses, and the run list's outs, judged by
// libavutil's timecode functions.
#include "mediabin/batchcaptureplan.h"

#include "app/guipaths.h"
#include "engine/editline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

namespace {

void addEvent(StreamsDataEdl& edl, int row, const QString& name, const QString& tape, const QString& in,
              const QString& out) {
    edl.SetTypePathN(StreamsDataEdl::ClipName, QMR::toStreamsPath(name), row);
    edl.SetTypePathN(StreamsDataEdl::Tape, QMR::toStreamsPath(tape), row);
    edl.SetTypePathN(StreamsDataEdl::MediaStart, QMR::toStreamsPath(in), row);
    edl.SetTypePathN(StreamsDataEdl::MediaEnd, QMR::toStreamsPath(out), row);
}

QString eventText(StreamsDataEdl& edl, int property, int row) {
    StreamsPath text;
    edl.QueryTypePathN(property, text, row);
    return QMR::fromStreamsPath(text);
}

// The engine's inclusive out: the list's out less one frame, wrapping at
// midnight, as libavutil counts and writes labels.
TEST(BatchCapturePlan, RunListOutsAreTheFrameBeforeTheListsOut) {
    const struct {
        QOVTimeBase rate;
        AVRational av;
        const char* in;
        const char* out;
    } cases[] = {
        {QOVTimeBase(25000, 1000), {25, 1}, "01:00:00:00", "01:00:10:00"},
        {QOVTimeBase(25000, 1000), {25, 1}, "10:00:00:05", "10:00:00:06"},
        {QOVTimeBase(25000, 1000), {25, 1}, "23:59:50:00", "00:00:00:00"},
        {QOVTimeBase(30000, 1001), {30000, 1001}, "00:00:59;28", "00:01:00;02"},
        {QOVTimeBase(30000, 1001), {30000, 1001}, "01:00:10;00", "01:00:11;00"},
        {QOVTimeBase(30000, 1001), {30000, 1001}, "23:59:59;00", "00:00:00;00"},
        {QOVTimeBase(30000, 1001), {30000, 1001}, "00:09:59;20", "00:10:00;00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " - " + c.out);
        StreamsDataEdl edl;
        addEvent(edl, 0, "clip", "A", c.in, c.out);
        QmrBatchCapturePlan plan(edl, "/cap/", "mov", false);
        plan.judgeTimes(c.rate);
        ASSERT_EQ(plan.row(0).refusal, "");

        const bool drop = QString(c.in).contains(';');
        AVTimecode out = {};
        AVTimecode zero = {};
        ASSERT_EQ(av_timecode_init_from_string(&out, c.av, c.out, nullptr), 0);
        ASSERT_EQ(av_timecode_init_from_string(&zero, c.av, drop ? "00:00:00;00" : "00:00:00:00", nullptr), 0);
        zero.flags |= AV_TIMECODE_FLAG_24HOURSMAX;
        const int64_t day = EditDayFrames(c.rate, drop);
        char expected[AV_TIMECODE_STR_SIZE] = {};
        av_timecode_make_string(&zero, expected, int((out.start - 1 + day) % day));
        EXPECT_EQ(eventText(plan.runList(), StreamsDataEdl::MediaEnd, 0), expected);
        // The table's list keeps the text as written.
        EXPECT_EQ(eventText(edl, StreamsDataEdl::MediaEnd, 0), c.out);
        EditLineTimes times;
        ASSERT_TRUE(ReadEditLineTimes(plan.runList(), 0, c.rate, &times));
        AVTimecode in = {};
        ASSERT_EQ(av_timecode_init_from_string(&in, c.av, c.in, nullptr), 0);
        EXPECT_EQ(times.duration, (out.start - in.start + day) % day);
    }
}

TEST(BatchCapturePlan, RowsThatWouldCaptureTheWrongThingAreRefused) {
    StreamsDataEdl edl;
    addEvent(edl, 0, "good", "A", "01:00:00:00", "01:00:01:00");
    addEvent(edl, 1, "incomplete", "A", "01:00:00:00", "01:00:01:00");
    edl.SetType64N(StreamsDataEdl::Flag19, 1, 1);
    addEvent(edl, 2, "black", "BLACK", "01:00:00:00", "01:00:01:00");
    addEvent(edl, 3, "bars", "A", "01:00:00:00", "01:00:01:00");
    edl.SetType64N(StreamsDataEdl::Generator, 1, 3);
    addEvent(edl, 4, "frame29", "A", "01:00:00:29", "01:00:01:00");
    addEvent(edl, 5, "dropped", "A", "00:01:00;00", "00:01:01;00");
    addEvent(edl, 6, "backwards", "A", "01:00:01:00", "01:00:00:00");
    addEvent(edl, 7, "empty", "A", "01:00:01:00", "01:00:01:00");
    addEvent(edl, 8, "no in", "A", "", "01:00:01:00");
    addEvent(edl, 9, "open out", "A", "01:00:00:00", "");
    const char* expected[] = {"", "Incomplete", "Not a tape", "Not a tape", "Bad timecode",
                              "Bad timecode", "Bad timecode", "Bad timecode", "Bad timecode", ""};
    QmrBatchCapturePlan plan(edl, "/cap/", "mov", false);
    plan.judgeTimes(QOVTimeBase(25000, 1000));
    for (int row = 0; row < 10; ++row) EXPECT_EQ(plan.row(row).refusal, expected[row]) << row;
    // The dropped label is judged at 29.97 too.
    QmrBatchCapturePlan ntsc(edl, "/cap/", "mov", false);
    ntsc.judgeTimes(QOVTimeBase(30000, 1001));
    EXPECT_EQ(ntsc.row(5).refusal, "Bad timecode");
    EXPECT_EQ(eventText(plan.runList(), StreamsDataEdl::MediaEnd, 9), "");
    EXPECT_EQ(plan.tapeRows(0), (QList<int>{0, 9}));
    EXPECT_EQ(plan.clipRows(1), QList<int>{});
}

TEST(BatchCapturePlan, ListNamesBecomeFileNamesInsideTheCaptureFolder) {
    const QString e300 = QString(150, QChar(0x00e9));  // 300 bytes of UTF-8
    const struct {
        QString list;
        QString file;  // empty: refused
        const char* refusal;
    } cases[] = {
        {"CLIP.MOV", "/cap/CLIP.MOV", ""},
        {"take", "/cap/take.mov", ""},
        {"../../etc/passwd", "/cap/_._.__etc_passwd.mov", ""},
        {"a/b\\c", "/cap/a_b_c.mov", ""},
        {".hidden", "/cap/_hidden.mov", ""},
        {"tab\there\x7f", "/cap/tab_here_.mov", ""},
        {"..", "", "Bad file name"},
        {"", "", "Bad file name"},
        {e300, "/cap/" + QString(125, QChar(0x00e9)) + ".mov", ""},
        {"take.mov", "", "Duplicate file name"},
    };
    StreamsDataEdl edl;
    int row = 0;
    for (const auto& c : cases) addEvent(edl, row++, c.list, "A", "01:00:00:00", "01:00:01:00");
    QmrBatchCapturePlan plan(edl, "/cap/", "mov", false);
    row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        EXPECT_EQ(plan.row(row).refusal, c.refusal);
        if (c.file.isEmpty() && QString(c.refusal) != "Duplicate file name") {
            EXPECT_EQ(plan.row(row).fileName, "");
        }
        if (!c.file.isEmpty()) {
            EXPECT_EQ(plan.row(row).target, c.file);
            EXPECT_EQ(QMR::fileNameProblem(c.file.mid(5)), "");
            EXPECT_LE(c.file.mid(5).toUtf8().size(), 255);
            // The engine is given the name the target was worked out from.
            EXPECT_EQ(eventText(plan.runList(), StreamsDataEdl::ClipName, row), plan.row(row).fileName);
        }
        EXPECT_EQ(plan.row(row).listName, c.list);
        ++row;
    }
    // A sequence needs room for the frame number.
    EXPECT_EQ(QmrBatchCapturePlan::mendedName(e300, "dpx", true).toUtf8().size(), 255 - 4 - 8 - 1);
}

TEST(BatchCapturePlan, FoldersOnlyWhenAbsoluteAndSequenceFiles) {
    StreamsDataEdl edl;
    addEvent(edl, 0, "bin", "A", "01:00:00:00", "01:00:01:00");
    edl.SetTypePathN(StreamsDataEdl::Text17, StreamsPath("/media/clips/"), 0);
    addEvent(edl, 1, "rel", "A", "01:00:00:00", "01:00:01:00");
    edl.SetTypePathN(StreamsDataEdl::Text17, StreamsPath("../elsewhere/"), 1);
    QmrBatchCapturePlan plan(edl, "/cap/", "dpx", true);
    EXPECT_EQ(plan.row(0).target, "/media/clips/bin.dpx");
    EXPECT_EQ(plan.row(1).target, "/cap/rel.dpx");
    EXPECT_EQ(QmrBatchCapturePlan::writtenPath(plan.row(1).target, true), "/cap/rel00000000.dpx");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList present = {"rel00000000.dpx", "rel00000001.dpx", "rel.wav", "rel.scc",
                                 "rel0000001.dpx",  "relx00000000.dpx", "other.mov", ".rel.wav"};
    for (const QString& name : present) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(QmrBatchCapturePlan::deleteTarget(dir.filePath("rel.dpx"), true));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".rel.wav", "other.mov", "rel0000001.dpx", "relx00000000.dpx"}));
}

}  // namespace
