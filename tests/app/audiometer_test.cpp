// The level meter with a stepped clock: bar heights read back from the
// widget's own pixels, the fall-back, the peak hold, the offline picture and
// the mouse.
#include "app/widgets/qmraudiometer.h"

#include "tests/app/support/widgetevents.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

int64_t g_now = 0;

int64_t steppedClock() {
    return g_now;
}

constexpr int kBarTop = 3;

class AudioMeter : public testing::Test {
protected:
    void SetUp() override {
        g_now = 10000;
        QmrAudioMeter::setClock(steppedClock);
        makeMeter();
    }
    void makeMeter() {
        meter = std::make_unique<QmrAudioMeter>(3);
        meter->resize(15, 174);
        meter->setOn(true);
    }
    void TearDown() override {
        meter.reset();
        QmrAudioMeter::setClock(nullptr);
    }

    // Rows of the bar column that show the image, counted from the bottom.
    int rowsShowing(const char* path) const {
        const QImage image(path);
        const QImage shown = meter->grab().toImage();
        const int left = (meter->width() - QmrAudioMeter::kBarWidth + 1) / 2;
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            rows += shown.pixel(left + 3, kBarTop + y) == image.pixel(3, y);
        }
        return rows;
    }
    int litRows() const { return rowsShowing(":/resources/media/audiometers-enabled-on.png"); }

    void decayFor(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 50) {
            g_now += 50;
            meter->decayTimeout();
        }
    }

    std::unique_ptr<QmrAudioMeter> meter;
};

}  // namespace

TEST_F(AudioMeter, LevelsGiveBarsOfThreePixelSteps) {
    struct Case {
        float db;
        float scale;
        int pixels;
    };
    const Case cases[] = {
        {-6.0f, 86, 135},  // table index 53
        {3.0f, 100, 156},  // above full scale
        {0.0f, 100, 156},
        {-59.0f, 0, 0},
        {-70.0f, 0, 0},
        {-0.5f, 97, 150},  // the fraction is dropped: index 58
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        makeMeter();
        meter->setLevel(c.db);
        EXPECT_EQ(meter->target(), c.scale) << c.db;
        EXPECT_EQ(meter->shown(), c.scale) << c.db;
        EXPECT_EQ(litRows(), c.pixels) << c.db;
        EXPECT_EQ(rowsShowing(":/resources/media/audiometers-enabled-off.png"), 156 - c.pixels) << c.db;
    }
}

TEST_F(AudioMeter, ChannelOffShowsTheDisabledImages) {
    meter->setOn(false);
    meter->setLevel(-6.0f);
    EXPECT_EQ(rowsShowing(":/resources/media/audiometers-disabled-on.png"), 135);
    EXPECT_EQ(litRows(), 0);
}

TEST_F(AudioMeter, BarFallsFromFullScaleInOneAndAHalfSeconds) {
    meter->setLevel(0.0f);
    // Sooner than 50 ms after the last step, the timer does nothing.
    g_now += 49;
    meter->decayTimeout();
    EXPECT_EQ(meter->shown(), 100);
    g_now -= 49;

    decayFor(750);
    EXPECT_NEAR(meter->shown(), 50.0f, 0.01f);
    decayFor(700);
    EXPECT_GT(QmrAudioMeter::barPixels(meter->shown()), 0);  // 1.45 s
    decayFor(50);
    EXPECT_LT(meter->shown(), 0.001f);  // 1.5 s
    EXPECT_EQ(QmrAudioMeter::barPixels(meter->shown()), 0);
    EXPECT_EQ(litRows(), 3);  // only the held peak's line

    // A new level rises at once, under the held peak.
    meter->setLevel(-6.0f);
    EXPECT_EQ(litRows(), 135 + 3);
}

TEST_F(AudioMeter, PeakHoldsTwoSecondsThenTakesTheTarget) {
    meter->setLevel(0.0f);
    EXPECT_EQ(meter->peak(), 100);
    decayFor(2000);
    EXPECT_EQ(meter->peak(), 100);
    EXPECT_LT(meter->shown(), 0.001f);
    // The peak line: one 3-pixel step of the lit image at the top.
    EXPECT_EQ(litRows(), 3);
    decayFor(50);
    EXPECT_EQ(meter->peak(), 0);
    EXPECT_EQ(litRows(), 0);

    // A higher level raises the held peak at once.
    meter->setLevel(-20.0f);
    meter->setLevel(-6.0f);
    EXPECT_EQ(meter->peak(), 86);
    meter->setLevel(-20.0f);
    EXPECT_EQ(meter->peak(), 86);
}

TEST_F(AudioMeter, OfflineMeterIgnoresLevelsAndShowsTheOfflineImage) {
    meter->setLevel(-6.0f);
    meter->setAvailable(false);
    EXPECT_EQ(meter->target(), 0);
    EXPECT_EQ(meter->shown(), 0);
    EXPECT_EQ(meter->peak(), 0);
    meter->setLevel(0.0f);
    EXPECT_EQ(meter->target(), 0);
    g_now += 100;
    meter->decayTimeout();
    EXPECT_EQ(rowsShowing(":/resources/media/audiometers-offline.png"), 156);
    meter->setAvailable(true);
    meter->setLevel(-6.0f);
    EXPECT_EQ(litRows(), 135);
}

TEST_F(AudioMeter, MouseSignals) {
    QSignalSpy down(meter.get(), &QmrAudioMeter::mouseDown);
    QSignalSpy up(meter.get(), &QmrAudioMeter::mouseUp);
    QSignalSpy moved(meter.get(), &QmrAudioMeter::mouseMove);

    // Moves without a press report nothing.
    testsupport::mouseMove(meter.get(), QPoint(5, 5), Qt::NoButton);
    testsupport::mouseMove(meter.get(), QPoint(50, 5), Qt::NoButton);
    EXPECT_TRUE(moved.isEmpty());

    testsupport::mousePress(meter.get(), QPoint(5, 5), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(meter->modifiers(), Qt::ShiftModifier);
    testsupport::mouseMove(meter.get(), QPoint(6, 5));   // still inside: nothing
    testsupport::mouseMove(meter.get(), QPoint(40, 5));  // out
    testsupport::mouseMove(meter.get(), QPoint(7, 9));   // back in
    testsupport::mouseMove(meter.get(), QPoint(7, 400)); // out again
    testsupport::mouseRelease(meter.get(), QPoint(7, 400));
    ASSERT_EQ(down.size(), 1);
    EXPECT_TRUE(down[0][0].toBool());  // the channel is on
    ASSERT_EQ(moved.size(), 3);
    EXPECT_FALSE(moved[0][0].toBool());
    EXPECT_TRUE(moved[1][0].toBool());
    EXPECT_FALSE(moved[2][0].toBool());
    ASSERT_EQ(up.size(), 1);
    EXPECT_FALSE(up[0][0].toBool());
    EXPECT_EQ(meter->modifiers(), Qt::NoModifier);

    // Leaving while pressed reports the pointer outside.
    moved.clear();
    meter->setOn(false);
    testsupport::mousePress(meter.get(), QPoint(5, 5));
    EXPECT_FALSE(down.last()[0].toBool());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(meter.get(), &leave);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_FALSE(moved[0][0].toBool());
    testsupport::mouseRelease(meter.get(), QPoint(5, 5));
    EXPECT_FALSE(up.last()[0].toBool());
}

// Levels arrive at the screen's rate: every setter asks for update() and
// only when something changed, so a panel of 16 meters paints once a turn.
TEST_F(AudioMeter, SettersPaintOnceLaterAndSameValuesNotAtAll) {
    meter->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(meter.get()));
    testsupport::PaintCounter paints(meter.get());
    paints.settle();

    meter->setLevel(-6);
    meter->setHighlighted(true);
    meter->setOn(false);
    meter->setChannel(4);
    EXPECT_EQ(paints.count(), 0);
    EXPECT_EQ(paints.afterEvents(), 1);

    paints.settle();
    meter->setHighlighted(true);
    meter->setOn(false);
    meter->setChannel(4);
    meter->setAvailable(true);
    EXPECT_EQ(paints.afterEvents(), 0);

    // A new channel number is drawn without waiting for another change.
    meter->setChannel(5);
    EXPECT_EQ(paints.afterEvents(), 1);
}

// Levels repaint only the rows that change. Whatever a step changes in the
// meter's picture (full renders before and after) must lie inside what the
// repaint that follows paints, or the screen keeps stale bar or peak rows.
TEST_F(AudioMeter, RepaintsCoverEveryPixelALevelChanges) {
    class PaintedRegion : public QObject {
    public:
        QRegion region;
        bool recording = false;

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (recording && event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"rise from silence", [&] { meter->setLevel(-20.0f); }},
        {"rise higher, the peak with it", [&] { meter->setLevel(-6.0f); }},
        {"a lower level: the bar falls back, the peak holds", [&] { decayFor(300); }},
        {"the bar under the held peak", [&] { decayFor(1200); }},
        {"the hold ends: the peak drops to the target", [&] { decayFor(600); }},
        {"full scale at once", [&] { meter->setLevel(0.0f); }},
        {"the same level again", [&] { meter->setLevel(0.0f); }},
        {"offline and back, then a level", [&] {
             meter->setAvailable(false);
             meter->setAvailable(true);
             meter->setLevel(-30.0f);
         }},
        {"the peak hold past, a quiet level", [&] {
             g_now += 2100;
             meter->setLevel(-50.0f);
         }},
    };
    meter->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(meter.get()));
    PaintedRegion painted;
    meter->installEventFilter(&painted);
    QCoreApplication::processEvents();
    for (const Step& step : steps) {
        const QImage before = meter->grab().toImage();
        painted.region = QRegion();
        painted.recording = true;
        step.act();
        QCoreApplication::processEvents();
        painted.recording = false;
        const QImage after = meter->grab().toImage();
        int uncovered = 0;
        int changed = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) continue;
                ++changed;
                uncovered += !painted.region.contains(QPoint(x, y));
            }
        }
        EXPECT_EQ(uncovered, 0) << step.what << ": " << changed << " pixels changed";
    }
}

// The decay ticks twenty times a second for every meter of the panel, sound
// or not: a bar that has fallen to rest is not painted again, and one that
// is falling is painted every tick.
TEST_F(AudioMeter, DecayPaintsOnlyWhileTheBarFalls) {
    meter->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(meter.get()));
    meter->setLevel(0);
    testsupport::PaintCounter paints(meter.get());
    paints.settle();

    g_now += 50;
    meter->decayTimeout();
    EXPECT_EQ(paints.afterEvents(), 1) << "a falling bar";

    decayFor(3000);
    paints.settle();
    decayFor(1000);
    EXPECT_EQ(paints.afterEvents(), 0) << "a bar at rest, its peak fallen too";
}
