// The timeline slider and the shuttle, driven by mouse events on a widget
// of fixed size: 243 pixels wide leaves a span of 200 pixels, so that over
// frames 0-200 a frame is a pixel (frame = x - 18).
#include "app/widgets/qmrframeslider.h"

#include "tests/app/support/widgetevents.h"

#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::mouseMove;
using testsupport::mousePress;
using testsupport::mouseRelease;

namespace {

constexpr int kRow = 15;  // inside the marks' hit rectangles (8 to 22)

class FrameSlider : public testing::Test {
protected:
    void SetUp() override {
        slider.setFixedSize(243, 30);
        slider.setRangeAndMarks(0, 200, 50, 150);
        slider.setValue(100);
    }
    // The pixel of a frame for the mouse: the inverse of frame = x - 18.
    static QPoint at(int frame) { return QPoint(frame + 18, kRow); }

    QmrFrameSlider slider;
};

QList<int> ints(const QSignalSpy& spy) {
    QList<int> values;
    for (const QList<QVariant>& args : spy) values << args[0].toInt();
    return values;
}

QList<QPair<int, bool>> marks(const QSignalSpy& spy) {
    QList<QPair<int, bool>> values;
    for (const QList<QVariant>& args : spy) values << qMakePair(args[0].toInt(), args[1].toBool());
    return values;
}

}  // namespace

TEST_F(FrameSlider, Geometry) {
    EXPECT_EQ(slider.frameAt(118), 100);
    EXPECT_EQ(slider.positionOf(100), 100);
    EXPECT_EQ(slider.inMarkRect(), QRect(QPoint(53, 8), QPoint(63, 22)));
    EXPECT_EQ(slider.outMarkRect(), QRect(QPoint(161, 8), QPoint(171, 22)));
    EXPECT_EQ(slider.focusPolicy(), Qt::NoFocus);
}

TEST_F(FrameSlider, GrooveClicksJumpToTheFrameUnderThePointer) {
    struct Case {
        int x;
        int frame;
        bool jumps;
    };
    const Case cases[] = {
        {118, 100, false},  // already there
        {148, 130, true},
        {5, 0, true},       // left of the margin
        {28, 0, false},     // inside the margin's dead zone: still the start
        {40, 22, true},
        {240, 200, true},   // past the end
    };
    for (const Case& c : cases) {
        QSignalSpy jumped(&slider, &QmrFrameSlider::jumpedToFrame);
        QSignalSpy pressed(&slider, &QSlider::sliderPressed);
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        mousePress(&slider, QPoint(c.x, 26));
        EXPECT_TRUE(slider.isDraggingHandle());
        mouseRelease(&slider, QPoint(c.x, 26));
        EXPECT_FALSE(slider.isDraggingHandle());
        EXPECT_EQ(slider.value(), c.frame) << c.x;
        EXPECT_EQ(ints(jumped), c.jumps ? QList<int>{c.frame} : QList<int>{}) << c.x;
        EXPECT_EQ(pressed.size(), 1);
        EXPECT_EQ(released.size(), 1);
    }
}

TEST_F(FrameSlider, HandleDragFollowsThePointer) {
    QSignalSpy jumped(&slider, &QmrFrameSlider::jumpedToFrame);
    mousePress(&slider, at(100));
    mouseMove(&slider, at(120));
    mouseMove(&slider, at(120));
    mouseMove(&slider, at(90));
    mouseRelease(&slider, at(90));
    EXPECT_EQ(ints(jumped), (QList<int>{120, 90}));
    EXPECT_EQ(slider.value(), 90);
}

TEST_F(FrameSlider, InMarkDragStopsAtTheOutMarkAndRestoresThePosition) {
    QSignalSpy inChanged(&slider, &QmrFrameSlider::inPointChanged);
    QSignalSpy outChanged(&slider, &QmrFrameSlider::outPointChanged);
    QSignalSpy jumped(&slider, &QmrFrameSlider::jumpedToFrame);
    mousePress(&slider, QPoint(58, kRow));  // on the in mark at 50
    mouseMove(&slider, at(80));
    mouseMove(&slider, at(190));  // past the out mark at 150
    mouseRelease(&slider, at(150));
    EXPECT_EQ(marks(inChanged), (QList<QPair<int, bool>>{{80, true}, {150, true}, {150, false}}));
    EXPECT_TRUE(outChanged.isEmpty());
    // Each frame under the mark is shown, then the position comes back.
    EXPECT_EQ(ints(jumped), (QList<int>{80, 150, 100}));
    EXPECT_EQ(slider.inMark(), 150);
    EXPECT_EQ(slider.outMark(), 150);
    EXPECT_EQ(slider.value(), 100);
}

TEST_F(FrameSlider, OutMarkDragStopsAtTheInMark) {
    QSignalSpy outChanged(&slider, &QmrFrameSlider::outPointChanged);
    QSignalSpy jumped(&slider, &QmrFrameSlider::jumpedToFrame);
    mousePress(&slider, QPoint(166, kRow));  // on the out mark at 150
    mouseMove(&slider, at(20));
    mouseRelease(&slider, at(20));
    // The release is first a move: past the stop it reports the stopped
    // mark once more.
    EXPECT_EQ(marks(outChanged), (QList<QPair<int, bool>>{{50, true}, {50, true}, {50, false}}));
    EXPECT_EQ(ints(jumped), (QList<int>{50, 50, 100}));
    EXPECT_EQ(slider.outMark(), 50);
    EXPECT_EQ(slider.value(), 100);
}

TEST_F(FrameSlider, SparingUpdatesWaitForTheHandleDrag) {
    mousePress(&slider, at(100));
    slider.setValueSparingly(20);
    EXPECT_EQ(slider.value(), 100);
    slider.setValue(30);  // the plain setter still moves it
    EXPECT_EQ(slider.value(), 30);
    mouseRelease(&slider, at(30));
    slider.setValueSparingly(20);
    EXPECT_EQ(slider.value(), 20);

    // A mark drag is no handle drag: reports still move the position.
    mousePress(&slider, QPoint(58, kRow));
    slider.setValueSparingly(40);
    EXPECT_EQ(slider.value(), 40);
    mouseRelease(&slider, QPoint(58, kRow));
}

// The position has one setter, the slider's own slot, whoever calls it: a
// caller holding the slider as a QAbstractSlider, or a signal wired to the
// base's slot, gets the marks set up as the transport's calls do.
TEST_F(FrameSlider, TheBaseSlotIsThePositionsOneSetter) {
    QAbstractSlider* base = &slider;
    slider.setInMark(-1);
    slider.setOutMark(-1);
    QSignalSpy moved(&slider, &QAbstractSlider::valueChanged);
    base->setValue(120);
    EXPECT_EQ(slider.value(), 120);
    EXPECT_EQ(slider.inMark(), 0);
    EXPECT_EQ(slider.outMark(), 200);
    base->setValue(120);
    EXPECT_EQ(moved.size(), 1);

    QSlider source(Qt::Horizontal);
    source.setRange(0, 200);
    QObject::connect(&source, &QSlider::valueChanged, base, &QAbstractSlider::setValue);
    slider.setOutMark(-1);
    source.setValue(30);
    EXPECT_EQ(slider.value(), 30);
    EXPECT_EQ(slider.outMark(), 200);
}

// Setters and drags ask for update(): nothing paints at once, the event
// loop paints once for many changes, and a setter given what is there
// asks for nothing.
TEST_F(FrameSlider, ChangesPaintOnceLaterAndSameValuesNotAtAll) {
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    testsupport::PaintCounter paints(&slider);
    paints.settle();

    auto setAll = [&] {
        slider.setInMark(60);
        slider.setOutMark(140);
        slider.setShowHandle(false);
        slider.setShowMarks(false);
        slider.setValue(110);
    };
    setAll();
    EXPECT_EQ(paints.count(), 0);
    EXPECT_EQ(paints.afterEvents(), 1);
    paints.settle();
    setAll();
    EXPECT_EQ(paints.afterEvents(), 0);

    slider.setShowHandle(true);
    slider.setShowMarks(true);
    paints.settle();
    mousePress(&slider, QPoint(68, kRow));  // on the in mark at 60
    mouseMove(&slider, at(70));
    mouseMove(&slider, at(80));
    mouseRelease(&slider, at(80));
    mousePress(&slider, at(20));  // the handle
    mouseMove(&slider, at(25));
    mouseRelease(&slider, at(25));
    EXPECT_EQ(paints.count(), 0);
    EXPECT_EQ(paints.afterEvents(), 1);
    EXPECT_EQ(slider.inMark(), 80);
    EXPECT_EQ(slider.value(), 25);
}

TEST(FrameSliderMarks, RangeAndMarksAreClamped) {
    struct Case {
        int mediaIn, mediaOut, markIn, markOut;
        int minimum, maximum, in, out;
    };
    const Case cases[] = {
        {0, 99, -1, 50, 0, 99, 0, 50},
        {10, 5, 20, 30, 10, 10, 10, 10},
        {0, 99, -1, -1, 0, 99, 0, 0},     // no out mark: both at the start
        {-5, 50, 60, 40, 0, 50, 40, 40},  // the in mark stops at the out mark
        {0, 99, 20, 500, 0, 99, 20, 99},
    };
    for (const Case& c : cases) {
        QmrFrameSlider slider;
        slider.setRangeAndMarks(c.mediaIn, c.mediaOut, c.markIn, c.markOut);
        EXPECT_EQ(slider.minimum(), c.minimum) << c.mediaIn << ".." << c.mediaOut;
        EXPECT_EQ(slider.maximum(), c.maximum) << c.mediaIn << ".." << c.mediaOut;
        EXPECT_EQ(slider.inMark(), c.in) << c.markIn << ", " << c.markOut;
        EXPECT_EQ(slider.outMark(), c.out) << c.markIn << ", " << c.markOut;
    }

    struct MarkCase {
        int in, out, expectedIn, expectedOut;
    };
    const MarkCase markCases[] = {
        {-1, 50, 0, 50},
        {-1, -1, 0, 0},  // the end, held by an out mark at the start
        {70, 50, 50, 50},
        {-20, 300, 0, 99},
    };
    QmrFrameSlider slider;
    slider.setRange(0, 99);
    for (const MarkCase& c : markCases) {
        slider.setMarks(c.in, c.out);
        EXPECT_EQ(slider.inMark(), c.expectedIn) << c.in << ", " << c.out;
        EXPECT_EQ(slider.outMark(), c.expectedOut) << c.in << ", " << c.out;
    }
}

TEST(FrameSliderKeys, ViewerKeysGoToTheParent) {
    class Recorder : public QWidget {
    public:
        QList<int> keys;

    protected:
        void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
    } parent;
    auto* slider = new QmrFrameSlider(&parent);
    slider->setRange(0, 100);
    for (int key : {int(Qt::Key_Space), int(Qt::Key_L), int(Qt::Key_Right)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &press);
    }
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_Space, Qt::Key_L, Qt::Key_Right}));
    // The slider itself would have stepped on Right.
    EXPECT_EQ(slider->value(), 0);
}

TEST(FrameSliderPaint, HandleImageAtThePositionAndNoneOverAnEmptyRange) {
    QmrFrameSlider slider;
    slider.setFixedSize(243, 30);
    slider.setRangeAndMarks(0, 200, 50, 150);
    slider.setValue(100);
    const QImage handle(":/qovapp/media/slate/timeline-handle.png");
    ASSERT_FALSE(handle.isNull());
    // The handle's top row is cut by y = -2; a row further down is whole.
    const QPoint inHandle(8, 4);
    ASSERT_EQ(qAlpha(handle.pixel(inHandle)), 255);
    QImage shown = slider.grab().toImage();
    EXPECT_EQ(shown.pixel(100 + 7 + inHandle.x(), inHandle.y() - 2), handle.pixel(inHandle));

    slider.setRangeAndMarks(0, 0, 0, 0);
    shown = slider.grab().toImage();
    EXPECT_NE(shown.pixel(0 + 7 + inHandle.x(), inHandle.y() - 2), handle.pixel(inHandle));
}

TEST(ShuttleControl, SpeedIsAnEighthAndReleaseStops) {
    QmrShuttleControl shuttle;
    EXPECT_EQ(shuttle.minimum(), -128);
    EXPECT_EQ(shuttle.maximum(), 128);
    EXPECT_EQ(shuttle.minimumWidth(), 256);
    EXPECT_EQ(shuttle.maximumWidth(), 256);
    QSignalSpy speed(&shuttle, &QmrShuttleControl::speedChanged);
    shuttle.setValue(40);
    shuttle.setValue(-128);
    ASSERT_EQ(speed.size(), 2);
    EXPECT_EQ(speed[0][0].toFloat(), 5.0f);
    EXPECT_EQ(speed[1][0].toFloat(), -16.0f);

    speed.clear();
    mouseRelease(&shuttle, QPoint(10, 5), Qt::RightButton);
    EXPECT_EQ(shuttle.value(), -128);
    EXPECT_TRUE(speed.isEmpty());
    mouseRelease(&shuttle, QPoint(10, 5), Qt::LeftButton);
    EXPECT_EQ(shuttle.value(), 0);
    ASSERT_EQ(speed.size(), 1);
    EXPECT_EQ(speed[0][0].toFloat(), 0.0f);
}
