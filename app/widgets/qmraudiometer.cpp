/*
 * Turns channel levels in dB into a bar and a held peak, drawn from pairs of lit and unlit
 * pixmaps. setLevel sets a target on a 0 to 100 scale and decayTimeout lowers it to the floor;
 * both then run fallBack and holdPeak with one time reading, which move the shown height and the
 * peak. updateBar turns these into pixel steps and asks for a repaint of the changed rows, and
 * paintEvent draws from the stored state. No timer runs here, so the bar falls only as these calls
 * come in. The mouse handlers track hover and press and emit signals; switching the channel is
 * left to whoever calls setOn.
 */
#include "app/widgets/qmraudiometer.h"

#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"
#include "system/qovtime.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the meters of the whole process. Times already stored in a meter come from the clock
// in place at that moment, so a test should set its clock before it builds meters.
QmrAudioMeter::Clock g_clock = nullptr;

int64_t nowMs() {
    return g_clock ? g_clock() : QOVTime::GetCounterMilliseconds();
}

// Scale position by dB, index level + 59 for -59 .. 0 dB: the meter reads
// close to linear in dB over the upper range and compresses the quiet end.
constexpr float kScaleOfDb[60] = {
    0,  1,  2,  3,  4,  4,  5,  6,  7,  8,  9,  10, 11, 13, 15, 16, 18, 19, 21, 23,
    24, 26, 27, 29, 30, 31, 33, 35, 37, 38, 39, 41, 43, 44, 46, 47, 49, 51, 53, 55,
    58, 60, 62, 65, 67, 69, 71, 73, 75, 78, 80, 82, 84, 86, 88, 91, 93, 95, 97, 100,
};

constexpr int64_t kFallMs = 1500;       // full scale to nothing
constexpr int64_t kPeakHoldMs = 2000;
// A decay tick sooner than this after the last level or tick is ignored.
constexpr int64_t kDecayStepMs = 50;
constexpr int kBarTop = 3;
constexpr int kLabelGap = 5;

}  // namespace

void QmrAudioMeter::setClock(Clock clock) {
    g_clock = clock;
}

// m_lastPeak starts from m_lastFall, which works because the header declares m_lastFall first;
// members are initialised in declaration order.
QmrAudioMeter::QmrAudioMeter(int channel, QWidget* parent)
    : QWidget(parent),
      m_lastFall(nowMs()),
      m_lastPeak(m_lastFall),
      m_enabledOn(QStringLiteral(":/resources/media/audiometers-enabled-on.png")),
      m_enabledOff(QStringLiteral(":/resources/media/audiometers-enabled-off.png")),
      m_disabledOn(QStringLiteral(":/resources/media/audiometers-disabled-on.png")),
      m_disabledOff(QStringLiteral(":/resources/media/audiometers-disabled-off.png")),
      m_offline(QStringLiteral(":/resources/media/audiometers-offline.png")) {
    setChannel(channel);
    // Moves must arrive with no button held, or the hover state would not follow the mouse.
    setMouseTracking(true);
}

void QmrAudioMeter::setChannel(int channel) {
    // The label test lets the constructor's call through when the channel equals the default -1
    // and no label has been made yet.
    if (channel == m_channel && !m_label.isEmpty()) return;
    m_channel = channel;
    m_label = QString::number(channel);
    update();
}

float QmrAudioMeter::scaleOfLevel(float level) {
    // NaN compares false with everything and would index the table with an
    // undefined value: it is silence.
    if (std::isnan(level)) level = -59.0f;
    level = std::fmax(-59.0f, std::fmin(0.0f, level));
    // The cast drops the fraction: -20.5 dB gives 38.5, index 38, scale 53. The clamp above keeps
    // the index within 0 to 59.
    return kScaleOfDb[int(level + 59.0f)];
}

int QmrAudioMeter::barPixels(float scaleHeight) {
    // Rounds to the nearest whole step, then to pixels: 53 gives 28.06, so 28 steps and 84 pixels;
    // 100 gives 52 steps and 156 pixels.
    return int((scaleHeight - kScaleMinimum) / (kScaleMaximum - kScaleMinimum) * kSteps + 0.5f) * kStepHeight;
}

void QmrAudioMeter::setLevel(float level) {
    if (!m_available) return;
    m_level = std::isnan(level) ? -59.0f : std::fmax(-59.0f, std::fmin(0.0f, level));
    // Must be set before fallBack and holdPeak, which both work towards m_target.
    m_target = scaleOfLevel(m_level);
    const int64_t now = nowMs();
    fallBack(now);
    holdPeak(now);
}

void QmrAudioMeter::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    update();
}

void QmrAudioMeter::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    update();
}

void QmrAudioMeter::setAvailable(bool available) {
    if (available == m_available) return;
    m_available = available;
    // An unavailable meter drops to the floor at once, without the timed fall.
    if (!available) m_target = m_shown = m_peak = kScaleMinimum;
    // The full update below paints both heights, so they are recorded as asked for; otherwise
    // updateBar would compare with stale ones.
    m_barAsked = barPixels(m_shown);
    m_peakAsked = barPixels(m_peak);
    update();
}

void QmrAudioMeter::decayTimeout() {
    if (!m_available) return;
    const int64_t now = nowMs();
    // setLevel renews m_lastFall too, so while levels keep arriving in time a tick does not pull
    // the bar down between them.
    if (now - m_lastFall < kDecayStepMs) return;
    m_target = kScaleMinimum;
    fallBack(now);
    holdPeak(now);
}

void QmrAudioMeter::fallBack(int64_t now) {
    if (m_shown != m_target) {
        if (m_target < m_shown) {
            // The fall is proportional to the time passed: 50 ms takes off about 3.3 units, so 80
            // becomes 76.7. The next line stops it at the target, and a rise takes effect at once.
            const float fall = float(now - m_lastFall) / float(kFallMs) * (kScaleMaximum - kScaleMinimum);
            m_shown = m_shown - m_target > fall ? m_shown - fall : m_target;
        } else {
            m_shown = m_target;
        }
        // A bar at rest is not drawn again: the decay ticks twenty times a
        // second for every meter, with or without sound.
        updateBar();
    }
    // Moved on even when the bar is at rest, so that a later fall does not count the idle time and
    // drop in one jump.
    m_lastFall = now;
}

// Works in windows of just over 2 s: when one ends, the peak takes the current target and a new
// window starts. Within a window a higher target raises the peak without restarting the window.
void QmrAudioMeter::holdPeak(int64_t now) {
    if (now - m_lastPeak > kPeakHoldMs) {
        if (m_peak != m_target) {
            m_peak = m_target;
            updateBar();
        }
        m_lastPeak = now;
    } else if (m_target > m_peak) {
        m_peak = m_target;
        updateBar();
    }
}

void QmrAudioMeter::updateBar() {
    // Levels arrive with every displayed frame: only the rows whose picture
    // changes are asked for, and nothing when the bar and the peak stand
    // on the same steps. The parent's background is painted under every
    // row asked for, so the fewer the better.
    const int bar = barPixels(m_shown);
    const int peak = barPixels(m_peak);
    if (bar == m_barAsked && peak == m_peakAsked) return;
    const int imageHeight = m_enabledOn.height();
    const auto rows = [&](int lowPixels, int highPixels) {
        // A peak of 0 asks for the step from -3 to 0, which the clamp turns into an empty
        // rectangle.
        lowPixels = std::clamp(lowPixels, 0, imageHeight);
        highPixels = std::clamp(highPixels, 0, imageHeight);
        // Heights count up from the bottom of the image, rows down from the top: with a 156-pixel
        // image, heights 84 to 87 are the 3 rows from y 72.
        return QRect(0, kBarTop + imageHeight - highPixels, width(), highPixels - lowPixels);
    };
    QRegion changed;
    if (bar != m_barAsked) changed += rows(std::min(bar, m_barAsked), std::max(bar, m_barAsked));
    if (peak != m_peakAsked) {
        // The peak is one step at its height, drawn only above the bar.
        changed += rows(m_peakAsked - kStepHeight, m_peakAsked);
        changed += rows(peak - kStepHeight, peak);
    }
    m_barAsked = bar;
    m_peakAsked = peak;
    update(changed);
}

int QmrAudioMeter::barLeft() const {
    // Centres the bar, with an odd pixel going to the left side: a width of 20 leaves 7 pixels
    // left and 6 right.
    return (width() - kBarWidth + 1) / 2;
}

void QmrAudioMeter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const int theme = QMR::installedTheme();
    if (m_highlighted && m_available) painter.fillRect(rect(), QMR::widgetColor(QMR::kMeterHighlightBackground, theme));
    else if (m_inside && m_available) painter.fillRect(rect(), QMR::widgetColor(QMR::kMeterHoverBackground, theme));

    const int left = barLeft();
    if (!m_available) {
        painter.drawPixmap(left, kBarTop, m_offline);
        return;
    }
    const QPixmap& off = m_on ? m_enabledOff : m_disabledOff;
    const QPixmap& lit = m_on ? m_enabledOn : m_disabledOn;
    const int imageHeight = lit.height();
    const int bar = std::min(barPixels(m_shown), imageHeight);
    const int split = imageHeight - bar;
    // Unlit image above the split, lit image below it. Qt takes a source height of 0 as the rest
    // of the pixmap, so at a full bar the unlit image is drawn whole and the lit one must come
    // after it.
    painter.drawPixmap(left, kBarTop, off, 0, 0, -1, split);
    painter.drawPixmap(left, kBarTop + split, lit, 0, split, -1, bar);
    const int peak = std::min(barPixels(m_peak), imageHeight);
    if (peak > bar) {
        const int y = imageHeight - peak;
        // One step cut from the lit image at the peak's own height, so it has the colour the bar
        // would have there.
        painter.drawPixmap(left, kBarTop + y, lit, 0, y, -1, kStepHeight);
    }

    // Bar updates leave the label's rows alone.
    if (!m_label.isEmpty() && event->rect().bottom() >= kBarTop + imageHeight + kLabelGap) {
        QFont font = this->font();
        font.setPointSize(7);
        painter.setFont(font);
        if (m_labelHeight < 0) m_labelHeight = QFontMetrics(font).height();
        const QMR::WidgetColor label = m_inside ? QMR::kMeterLabelHover : m_on ? QMR::kMeterLabelOn : QMR::kMeterLabelOff;
        painter.setPen(QPen(QMR::widgetColor(label, theme), 1));
        painter.drawText(QRect(0, kBarTop + imageHeight + kLabelGap, width(), m_labelHeight), Qt::AlignHCenter,
                         m_label);
    }
}

void QmrAudioMeter::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // Stored before mouseDown is emitted, so that a slot can read modifiers(); the release clears
    // them only after mouseUp.
    m_modifiers = event->modifiers();
    m_inside = true;
    m_pressed = true;
    emit mouseDown(m_on);
    update();
}

void QmrAudioMeter::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->pos());
    if (inside == m_inside) return;
    m_inside = inside;
    // Reports just the crossings of the edge while a button is held; without one only the hover
    // look changes.
    if (m_pressed) emit mouseMove(inside);
    update();
}

void QmrAudioMeter::mouseReleaseEvent(QMouseEvent*) {
    // Emitted before the state is cleared, so it tells whether the mouse was still over the meter
    // when let go.
    emit mouseUp(m_inside);
    m_inside = false;
    m_pressed = false;
    m_modifiers = Qt::NoModifier;
    update();
}

void QmrAudioMeter::leaveEvent(QEvent*) {
    if (!m_inside) return;
    m_inside = false;
    if (m_pressed) emit mouseMove(false);
    update();
}
