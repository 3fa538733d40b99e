/*
 * Two horizontal sliders with their own drawing on top of Qt's: a frame timeline with in and out
 * marks, and a shuttle that springs back to zero. On the timeline, frameAt and positionOf convert
 * between pixels and frames over the same span, and the mark rectangles serve both hit testing and
 * painting. A press picks one drag (in mark, out mark or handle), moves act on it, and the release
 * finishes it and clears the flags. Dragging a mark leaves the slider's value alone and uses
 * jumpedToFrame to ask for the frame under it. The shuttle turns its value into a speed and emits
 * it on each change.
 */
#include "app/widgets/qmrframeslider.h"

#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace {

// The sheet margins this class sets on itself, left and right.
constexpr int kSheetMargin = 8;

struct TimelineImages {
    explicit TimelineImages(int theme)
        : in(QMR::themeImagePath(theme, QStringLiteral("timeline-inpoint"))),
          out(QMR::themeImagePath(theme, QStringLiteral("timeline-outpoint"))),
          handle(QMR::themeImagePath(theme, QStringLiteral("timeline-handle"))),
          active(QMR::themeImagePath(theme, QStringLiteral("timeline-active-area"))) {}
    QPixmap in, out, handle, active;
};

// Loaded once per theme, on the GUI thread: the program keeps one theme,
// but a process that installs another (the tests) gets that theme's images.
const TimelineImages& timelineImages() {
    // Indexed by theme number, so the entries must stay in the order of the theme constants.
    // Building it on the first call matters, as pixmaps need the application object to exist.
    static const TimelineImages byTheme[] = {TimelineImages(QMR::kThemeNone), TimelineImages(QMR::kThemeGrey),
                                             TimelineImages(QMR::kThemeDark), TimelineImages(QMR::kThemeSlate)};
    const int theme = QMR::installedTheme();
    // A number outside the grey to slate range gets the images of no theme instead of indexing
    // past the array.
    return byTheme[theme >= QMR::kThemeGrey && theme <= QMR::kThemeSlate ? theme : QMR::kThemeNone];
}

// The viewer's shortcut keys: the slider passes them to its parent.
bool isViewerKey(int key) {
    switch (key) {
    case Qt::Key_Space: case Qt::Key_I: case Qt::Key_J: case Qt::Key_K: case Qt::Key_L: case Qt::Key_O:
    case Qt::Key_Escape: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Left: case Qt::Key_Up:
    case Qt::Key_Right: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// The shuttle's ticks, by slider value (speeds -16x to 16x).
constexpr int kShuttleTicks[] = {-128, -64, -32, -16, 0, 16, 32, 64, 128};

}  // namespace

QmrFrameSlider::QmrFrameSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // span takes the same margins off the width; change them together through kSheetMargin.
    setStyleSheet(QStringLiteral("QmrFrameSlider {margin-left:%1px;margin-right:%1px;}").arg(kSheetMargin));
    setFocusPolicy(Qt::NoFocus);
    QSlider::setValue(0);
}

// The pixels the handle can travel, less than the widget's width by the sheet margins, m_margin
// and the handle itself. Both conversions use it, so a frame's position leads back to it up to
// rounding.
int QmrFrameSlider::span() const {
    const int contentsWidth = width() - 2 * kSheetMargin;
    return contentsWidth - m_margin - m_handleWidth;
}

int QmrFrameSlider::frameAt(int x) const {
    // Shifts by half a handle, so that the handle's middle rather than its left edge lands under
    // the pointer.
    int p = x - m_margin - m_handleWidth / 2 + 1;
    // The first few pixels snap to the first frame, and positions past the end to the last, so
    // both ends are easy to hit. In between it is linear: with frames 0 to 100 over a span of 200,
    // p 100 is frame 50.
    if (p < m_margin) p = 0;
    if (p > span()) p = span();
    return QStyle::sliderValueFromPosition(minimum(), maximum(), p, span(), false);
}

int QmrFrameSlider::positionOf(int frame) const {
    return QStyle::sliderPositionFromValue(minimum(), maximum(), frame, span(), false);
}

// Both corners are inside the rectangle, so it is 11 pixels wide. The out mark starts 8 pixels
// further right: with both marks at position 100, in covers 103 to 113 and out 111 to 121.
QRect QmrFrameSlider::inMarkRect() const {
    const int x = positionOf(m_inMark) + 3;
    return QRect(QPoint(x, 8), QPoint(x + 10, height() - 8));
}

QRect QmrFrameSlider::outMarkRect() const {
    const int x = positionOf(m_outMark) + 11;
    return QRect(QPoint(x, 8), QPoint(x + 10, height() - 8));
}

void QmrFrameSlider::sliderChange(SliderChange change) {
    if (change == SliderValueChange) {
        // A negative mark counts as not set. The first value change opens unset marks to the whole
        // range, before the base class handles the change.
        if (m_inMark < 0) m_inMark = 0;
        if (m_outMark < 0) m_outMark = maximum();
    }
    QSlider::sliderChange(change);
}

void QmrFrameSlider::setValueSparingly(int value) {
    // While the handle is dragged the pointer decides the position, and updates from outside would
    // pull it away. During a mark drag they do pass, which is why the release restores the value.
    if (m_draggingHandle) return;
    setValue(value);
}

void QmrFrameSlider::setShowHandle(bool show) {
    if (show == m_showHandle) return;
    m_showHandle = show;
    update();
}

void QmrFrameSlider::setShowMarks(bool show) {
    if (show == m_showMarks) return;
    m_showMarks = show;
    update();
}

void QmrFrameSlider::setRangeAndMarks(int mediaIn, int mediaOut, int markIn, int markOut) {
    // A negative start becomes 0, and an end before the start gives a range of one frame, so the
    // clamps below have valid limits.
    const int low = std::max(mediaIn, 0);
    const int high = std::max(mediaOut, low);
    // The out mark comes first because it is the upper limit for the in mark. With media 10 to
    // 100, in -1 and out 50, the marks become 10 and 50.
    m_outMark = std::clamp(markOut, low, high);
    m_inMark = std::clamp(markIn == -1 ? low : markIn, low, m_outMark);
    // Changing the range can change the value and so reach sliderChange; the marks are already set
    // by then.
    setRange(low, high);
    update();
}

void QmrFrameSlider::setMarks(int in, int out) {
    m_outMark = std::clamp(out, minimum(), maximum());
    // An in point of -1 with an out point given means from the start: in -1 and out 80 on 0 to 100
    // mark 0 to 80. The clamp below keeps in from passing out.
    const int from = in != -1 ? in : out == -1 ? maximum() : minimum();
    m_inMark = std::clamp(from, minimum(), m_outMark);
    update();
}

void QmrFrameSlider::setInMark(int frame) {
    if (frame == m_inMark) return;
    // Taken as given, without a range check; paintEvent clamps it when marks are shown.
    m_inMark = frame;
    update();
}

void QmrFrameSlider::setOutMark(int frame) {
    if (frame == m_outMark) return;
    m_outMark = frame;
    update();
}

void QmrFrameSlider::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->pos();
    // Marks are tested before the handle, and in before out, so where the two marks overlap the in
    // mark is the one picked up.
    if (inMarkRect().contains(at)) {
        m_draggingIn = true;
        // Kept so that the release can put the position back after the drag has shown other
        // frames.
        m_pressedValue = value();
        return;
    }
    if (outMarkRect().contains(at)) {
        m_draggingOut = true;
        m_pressedValue = value();
        return;
    }
    m_draggingHandle = true;
    emit sliderPressed();
    const int frame = frameAt(at.x());
    if (frame != value()) {
        // The value is set before the signal, so a slot that reads value() gets the new frame.
        setValue(frame);
        emit jumpedToFrame(frame);
    }
}

void QmrFrameSlider::mouseMoveEvent(QMouseEvent* event) {
    const int frame = frameAt(event->pos().x());
    if (m_draggingIn) {
        if (frame == m_inMark) return;
        // The mark stops at the other one: with out at 50, dragging in to frame 70 leaves it at
        // 50. The true in the signal says the drag is still going on; the release sends false.
        m_inMark = std::min(frame, m_outMark);
        update();
        emit inPointChanged(m_inMark, true);
        emit jumpedToFrame(m_inMark);
    } else if (m_draggingOut) {
        if (frame == m_outMark) return;
        m_outMark = std::max(frame, m_inMark);
        update();
        emit outPointChanged(m_outMark, true);
        emit jumpedToFrame(m_outMark);
    } else if (m_draggingHandle) {
        if (frame == value()) return;
        setValue(frame);
        emit jumpedToFrame(frame);
    }
}

// A mark drag shows the frames under the mark as it goes; letting go puts
// the position back where it was.
void QmrFrameSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Applies the release position first, so the final place counts even if no move event came for
    // it.
    mouseMoveEvent(event);
    if (m_draggingIn || m_draggingOut) {
        if (value() != m_pressedValue) setValue(m_pressedValue);
        update();
        if (m_draggingIn) emit inPointChanged(m_inMark, false);
        else emit outPointChanged(m_outMark, false);
        // Takes listeners back from the last frame shown under the mark to the frame from before
        // the drag.
        emit jumpedToFrame(m_pressedValue);
        m_pressedValue = -1;
    }
    emit sliderReleased();
    // Cleared after the signals, so setValueSparingly still ignores updates made from a
    // sliderReleased slot at the end of a handle drag.
    m_draggingHandle = m_draggingIn = m_draggingOut = false;
}

bool QmrFrameSlider::forwardViewerKey(QKeyEvent* event) {
    if (!isViewerKey(event->key())) return false;
    if (parentWidget()) QCoreApplication::sendEvent(parentWidget(), event);
    // Reported as handled even without a parent, so arrows, Home and the other viewer keys never
    // step the slider itself.
    return true;
}

void QmrFrameSlider::keyPressEvent(QKeyEvent* event) {
    if (!forwardViewerKey(event)) QSlider::keyPressEvent(event);
}

void QmrFrameSlider::keyReleaseEvent(QKeyEvent* event) {
    if (!forwardViewerKey(event)) QSlider::keyReleaseEvent(event);
}

void QmrFrameSlider::paintEvent(QPaintEvent* event) {
    QSlider::paintEvent(event);
    const TimelineImages& images = timelineImages();
    QPainter painter(this);
    if (m_showMarks) {
        // The range may have shrunk since the marks were set, so they are pulled back into it
        // before their rectangles are worked out.
        m_inMark = std::clamp(m_inMark, minimum(), maximum());
        m_outMark = std::clamp(m_outMark, minimum(), maximum());
        if (minimum() == 0 && maximum() == 0) return;
        const QRect in = inMarkRect();
        const QRect out = outMarkRect();
        const int middle = height() / 2;
        const int activeLeft = in.right() + 1;
        const int activeRight = out.left() - 1;
        // Skips the strip when the marks touch or overlap: with both at position 100 it would run
        // from 114 to 110.
        if (activeRight > activeLeft) {
            painter.drawPixmap(QRect(activeLeft, middle - images.active.height() / 2, activeRight - activeLeft,
                                     images.active.height()),
                               images.active);
        }
        painter.drawPixmap(in.left(), middle - images.in.height() / 2, images.in);
        painter.drawPixmap(out.left(), middle - images.out.height() / 2, images.out);
    }
    if (m_showHandle) {
        // During a mark drag the handle is drawn at the pressed position, though value() may
        // follow the frames being shown.
        const int shown = (m_draggingIn || m_draggingOut) ? m_pressedValue : value();
        const int frame = std::clamp(shown, minimum(), maximum());
        painter.drawPixmap(positionOf(frame) + 7, -2, images.handle);
    }
}

QmrShuttleControl::QmrShuttleControl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal {background-color: transparent;} "
                                 "QSlider::sub-page:horizontal:disabled {background-color: rgb(7,7,7);}"));
    // Eight steps to one unit of speed, so the ends are -16x and 16x. The fixed width of 256 gives
    // about one pixel per step.
    setRange(-128, 128);
    setMinimumWidth(256);
    setMaximumWidth(256);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QSlider::valueChanged, this, &QmrShuttleControl::notifyOfSpeedChange);
}

void QmrShuttleControl::notifyOfSpeedChange(int value) {
    // Fractions are kept: 64 is 8x and 12 is 1.5x; negative values run backwards.
    emit speedChanged(float(value) / 8.0f);
}

void QmrShuttleControl::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    // Springs back to the middle after the base class has ended the drag. Through valueChanged
    // this sends speed 0, unless the value was 0 already.
    if (event->button() == Qt::LeftButton) setValue(0);
}

int QmrShuttleControl::tickPosition(int value) const {
    const int half = (contentsRect().width() + 1) / 2;
    // Ticks are moved inwards at both ends to stay inside the slider. At a contents width of 256,
    // half is 128: -128 lands at 6, -64 at 70, 0 at 128, 64 at 185 and 128 at 249.
    if (value < 0) return half * (128 - std::abs(value)) / 128 + 6;
    if (value == 0) return half;
    return half + half * value / 128 - 7;
}

void QmrShuttleControl::paintEvent(QPaintEvent* event) {
    // The base class paints first, or it would cover the ticks.
    QSlider::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QMR::widgetColor(isEnabled() ? QMR::kShuttleTick : QMR::kShuttleTickDisabled, QMR::installedTheme()));
    const int bottom = contentsRect().bottom();
    for (int value : kShuttleTicks) {
        const int x = tickPosition(value);
        painter.drawLine(x, bottom - 10, x, bottom - 5);
    }
}
