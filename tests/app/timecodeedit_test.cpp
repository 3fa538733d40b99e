// The timecode field: typed input through key events as a table, taken or
// refused, with libavutil judging both the frames of what is taken and
// whether a whole timecode text names a real timecode; the frame-count
// form, and scrubbing.
#include "app/widgets/qmrtimecodeedit.h"

#include "tests/app/support/widgetevents.h"

#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

namespace {

// The frame number libavutil gives a timecode text.
int avFrames(const char* text, int rateNum, int rateDen) {
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, AVRational{rateNum, rateDen}, text, nullptr) < 0) return -1;
    return tc.start;
}

// Whether libavutil reads "hh:mm:ss:ff" (";" before drop frames) and
// writes the same text back for its frame: every field in range, no hour
// past the day, no skipped drop-frame label.
bool avWhole(const char* text, int rateNum, int rateDen) {
    AVTimecode tc;
    // A text it cannot read at all is an answer here, not news for the log.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    const int read = av_timecode_init_from_string(&tc, AVRational{rateNum, rateDen}, text, nullptr);
    av_log_set_level(level);
    if (read < 0) return false;
    tc.flags |= AV_TIMECODE_FLAG_24HOURSMAX;
    char back[AV_TIMECODE_STR_SIZE];
    return std::strcmp(av_timecode_make_string(&tc, back, 0), text) == 0;
}

// As a person types: the old text selected and deleted, the new one keyed
// in, then Return.
void type(QmrTimeCodeEdit& edit, const char* text) {
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, QString::fromLatin1(text));
    QTest::keyClick(&edit, Qt::Key_Return);
}

}  // namespace

TEST(QmrTimeCodeEdit, Defaults) {
    QmrTimeCodeEdit edit;
    EXPECT_TRUE(edit.isCloaked());
    EXPECT_FALSE(edit.isDropFrame());
    EXPECT_EQ(edit.frame(), 0);
    EXPECT_EQ(edit.minimum(), -1);
    EXPECT_EQ(edit.maximum(), -1);
    EXPECT_EQ(edit.displayMode(), QmrTimeCodeEdit::kDisplayTimecode);
    EXPECT_EQ(edit.placeholderText(), "00:00:00:00");
    EXPECT_EQ(edit.maxLength(), 11);
    EXPECT_EQ(edit.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(edit.timeBase(), QOVTimeBase());
    edit.setDropFrame(true);
    EXPECT_EQ(edit.placeholderText(), "00:00:00;00");
}

TEST(QmrTimeCodeEdit, TypedTimecodes) {
    struct Case {
        int64_t scale, duration;
        bool drop;
        int minimum, maximum;
        const char* typed;
        const char* shown;  // null: refused, the value stays as it was
        int frame;          // -1: libavutil's reading of the shown text
    };
    const Case cases[] = {
        {25, 1, false, -1, -1, "1;2", "00:00:01:02", 27},
        {25, 1, false, -1, -1, "5", "00:00:00:05", 5},
        {25, 1, false, -1, -1, "1.2.3", "00:01:02:03", 1553},
        {25, 1, false, -1, -1, "1 2 3 4", "01:02:03:04", -1},
        {25, 1, false, -1, -1, "1::", "00:01:00:00", 1500},  // empty groups are zeros
        {25, 1, false, -1, -1, "23:59:59:24", "23:59:59:24", -1},
        {25, 1, false, -1, 99, "10:00", "00:00:03:24", 99},  // later than the maximum
        {25, 1, false, 30, 99, "0", "00:00:01:05", 30},
        {30000, 1001, true, -1, -1, "1:00:02", "00:01:00;02", -1},
        {30000, 1001, true, -1, -1, "10:0:0", "00:10:00;00", -1},
        {30000, 1001, true, -1, -1, "1:9:59:29", "01:09:59;29", -1},
        {30000, 1001, true, -1, -1, "2;3", "00:00:02;03", -1},
        {30000, 1001, true, -1, -1, "00:10:00;00", "00:10:00;00", -1},  // every tenth minute keeps ;00
        // High rates count their timecode frames in pairs.
        {60000, 1001, true, -1, -1, "1:00:02", "00:01:00;02", 2 * 1800},
        {60000, 1001, true, -1, -1, "0:00:29", "00:00:00;29", 2 * 29},
        {30000, 1001, false, -1, -1, "1:00:02", "00:01:00:02", -1},
        // Not a whole timecode: refused.
        {30000, 1001, true, -1, -1, "01:0a:1b;00", nullptr, 0},
        {30000, 1001, true, -1, -1, "01:00:61;00", nullptr, 0},
        {25, 1, false, -1, -1, "01:60:00:00", nullptr, 0},
        {25, 1, false, -1, -1, "00:00:00:25", nullptr, 0},
        {25, 1, false, -1, -1, "100", nullptr, 0},  // 100 frames is not a label at 25
        {25, 1, false, -1, -1, "24:00:00:00", nullptr, 0},
        {30000, 1001, true, -1, -1, "00:01:00;00", nullptr, 0},  // labels skipped by drop frame
        {30000, 1001, true, -1, -1, "00:01:00;01", nullptr, 0},
        {60000, 1001, true, -1, -1, "0:00:30", nullptr, 0},
        {25, 1, false, -1, -1, "1:2:3:4:5", nullptr, 0},
        {25, 1, false, 10, -1, "1:2:3:4:5", nullptr, 0},
        {25, 1, false, -1, -1, "", nullptr, 0},
        {25, 1, false, -1, -1, "1,2", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QmrTimeCodeEdit edit;
        edit.setTimeBase(QOVTimeBase(c.scale, c.duration));
        edit.setDropFrame(c.drop);
        edit.setMinimum(c.minimum);
        edit.setMaximum(c.maximum);
        edit.setFrame(40);
        edit.refreshText();
        const int before = edit.frame();
        const QString shownBefore = edit.text();
        // A whole timecode text: libavutil agrees on whether it is one.
        if (std::strlen(c.typed) == 11 && c.scale <= 30 * c.duration) {
            EXPECT_EQ(avWhole(c.typed, int(c.scale), int(c.duration)), c.shown != nullptr);
        }

        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        QSignalSpy returned(&edit, &QLineEdit::returnPressed);
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QTest::keyClick(&edit, Qt::Key_Return);
        if (!c.shown) {
            EXPECT_EQ(edit.frame(), before);
            EXPECT_EQ(edit.text(), shownBefore);
            EXPECT_TRUE(returned.isEmpty());
            EXPECT_TRUE(changed.isEmpty()) << "the field shows its value again quietly";
            continue;
        }
        EXPECT_EQ(returned.size(), 1);
        EXPECT_EQ(edit.text(), c.shown);
        const int expected = c.frame >= 0 ? c.frame : avFrames(c.shown, int(c.scale), int(c.duration));
        ASSERT_GE(expected, 0) << c.shown;
        EXPECT_EQ(edit.frame(), expected);
        EXPECT_EQ(edit.framesFromText(edit.text()), expected);
    }
}

// Leaving the field is a commit too: a refused text gives way to the value
// it had.
TEST(QmrTimeCodeEdit, LeavingWithARefusedTextKeepsTheValue) {
    QWidget window;
    auto* edit = new QmrTimeCodeEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    edit->setTimeBase(QOVTimeBase(30000, 1001));
    edit->setDropFrame(true);
    edit->setFrame(1800);
    edit->refreshText();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const char* typed : {"01:0a:1b;00", "01:00:61;00"}) {
        SCOPED_TRACE(typed);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        other->setFocus();
        EXPECT_EQ(edit->frame(), 1800);
        EXPECT_EQ(edit->text(), "00:01:00;02");
    }
    // A whole timecode is taken on the way out.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "00:10:00;00");
    other->setFocus();
    EXPECT_EQ(edit->frame(), avFrames("00:10:00;00", 30000, 1001));
}

TEST(QmrTimeCodeEdit, ValidatorTakesPartialTimecodesOnly) {
    QmrTimeCodeEdit edit;
    struct Case {
        const char* text;
        bool acceptable;
    };
    const Case cases[] = {
        {"1;2", true}, {"01:02:03:04", true}, {"1.", true}, {"1:2:3:4:5", false}, {"ab", false}, {"1,2", false},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int position = 0;
        EXPECT_EQ(edit.validator()->validate(text, position) == QValidator::Acceptable, c.acceptable) << c.text;
    }
}

TEST(QmrTimeCodeEdit, FrameCountForm) {
    QmrTimeCodeEdit edit;
    QSignalSpy changed(&edit, &QLineEdit::textChanged);
    edit.setDisplayMode(QmrTimeCodeEdit::kDisplayFrames);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(edit.text(), "      0 F");
    EXPECT_EQ(edit.placeholderText(), "0 F");
    EXPECT_EQ(edit.maxLength(), 9);
    changed.clear();
    edit.setDisplayMode(QmrTimeCodeEdit::kDisplayFrames);  // the same mode: nothing rebuilt
    EXPECT_TRUE(changed.isEmpty());

    struct Case {
        int minimum, maximum;
        const char* typed;
        int frame;
    };
    const Case cases[] = {
        {-1, -1, " 120 f", 120},
        {-1, -1, "9999999F", 9999999},  // no bounds: any non-negative count
        {-1, 99, "120", 99},
        {10, 99, "3", 10},
        {10, 99, "12a4", 10},  // letters: refused, the value as it was
        {-1, -1, "", 0},
    };
    for (const Case& c : cases) {
        edit.setMinimum(c.minimum);
        edit.setMaximum(c.maximum);
        type(edit, c.typed);
        EXPECT_EQ(edit.frame(), c.frame) << c.typed;
        EXPECT_EQ(edit.text(), QString::asprintf("%7d F", c.frame)) << c.typed;
    }
    int position = 0;
    QString typed = " 120 f";
    EXPECT_EQ(edit.validator()->validate(typed, position), QValidator::Acceptable);

    // Back to timecode, quietly: the text changes without a signal.
    changed.clear();
    edit.setFrame(27);
    edit.setTimeBase(QOVTimeBase(25, 1));
    edit.setDisplayMode(QmrTimeCodeEdit::kDisplayTimecode, true);
    EXPECT_EQ(edit.text(), "00:00:01:02");
    EXPECT_TRUE(changed.isEmpty());
}

// What the deck and the edit lists get: the timecode of the frame in the
// field's rate and style whatever the field shows, read back by libavutil.
TEST(QmrTimeCodeEdit, TimecodeOfAFrameInEitherDisplay) {
    struct Case {
        int scale, duration;
        bool dropFrame;
        int frame;
    };
    const Case cases[] = {{25, 1, false, 91800}, {30000, 1001, true, 107892}, {30000, 1001, false, 1800}};
    for (const Case& c : cases) {
        QmrTimeCodeEdit edit;
        edit.setTimeBase(QOVTimeBase(c.scale, c.duration));
        edit.setDropFrame(c.dropFrame);
        const QString timecode = edit.timecodeOfFrame(c.frame);
        EXPECT_EQ(edit.textOfFrame(c.frame), timecode);
        edit.setDisplayMode(QmrTimeCodeEdit::kDisplayFrames);
        EXPECT_EQ(edit.textOfFrame(c.frame), QString::asprintf("%7d F", c.frame));
        EXPECT_EQ(edit.timecodeOfFrame(c.frame), timecode);
        EXPECT_EQ(timecode.contains(';'), c.dropFrame) << timecode.toStdString();
        EXPECT_EQ(avFrames(timecode.toLatin1().constData(), c.scale, c.duration), c.frame) << timecode.toStdString();
    }
}

TEST(QmrTimeCodeEdit, ClampAndSetFrame) {
    QmrTimeCodeEdit edit;
    edit.setMinimum(10);
    edit.setMaximum(20);
    EXPECT_EQ(edit.clampFrame(5), 10);
    EXPECT_EQ(edit.clampFrame(25), 20);
    edit.setFrame(-3);
    EXPECT_EQ(edit.frame(), 10);
    edit.setMaximum(-1);
    EXPECT_EQ(edit.clampFrame(25), 25);
}

TEST(QmrTimeCodeEdit, ScrubbingStepsOneFramePerMove) {
    QmrTimeCodeEdit edit;
    edit.resize(120, 22);
    edit.setTimeBase(QOVTimeBase(25, 1));
    edit.refreshText();
    QSignalSpy deltas(&edit, &QmrTimeCodeEdit::adjustedFramesBy);

    using testsupport::mouseMove;
    testsupport::mousePress(&edit, QPoint(60, 10));
    mouseMove(&edit, QPoint(59, 10));  // one pixel: not a step
    mouseMove(&edit, QPoint(57, 10));  // left at frame 0: nothing
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_EQ(edit.frame(), 0);
    mouseMove(&edit, QPoint(60, 10));
    mouseMove(&edit, QPoint(63, 10));
    mouseMove(&edit, QPoint(66, 10));
    mouseMove(&edit, QPoint(64, 10));
    testsupport::mouseRelease(&edit, QPoint(64, 10));
    QList<int> seen;
    for (const auto& args : deltas) seen << args[0].toInt();
    EXPECT_EQ(seen, (QList<int>{1, 1, 1, -1}));
    EXPECT_EQ(edit.frame(), 2);
    EXPECT_EQ(edit.text(), "00:00:00:02");

    // Against the maximum nothing moves, and nothing is reported.
    deltas.clear();
    edit.setMaximum(2);
    testsupport::mousePress(&edit, QPoint(60, 10));
    mouseMove(&edit, QPoint(65, 10));
    testsupport::mouseRelease(&edit, QPoint(65, 10));
    EXPECT_TRUE(deltas.isEmpty());
    EXPECT_EQ(edit.frame(), 2);

    // Frame-count form, and a field that may not be dragged.
    edit.setMaximum(-1);
    edit.setDisplayMode(QmrTimeCodeEdit::kDisplayFrames);
    testsupport::mousePress(&edit, QPoint(60, 10));
    mouseMove(&edit, QPoint(65, 10));
    EXPECT_EQ(edit.frame(), 3);
    edit.setDragEnabled(false);
    mouseMove(&edit, QPoint(70, 10));
    testsupport::mouseRelease(&edit, QPoint(70, 10));
    EXPECT_EQ(edit.frame(), 3);
}

TEST(QmrTimeCodeEdit, FocusStartsEditing) {
    QmrTimeCodeEdit edit;
    QSignalSpy started(&edit, &QmrTimeCodeEdit::editingStarted);
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&edit, &focus);
    EXPECT_EQ(started.size(), 1);
}
