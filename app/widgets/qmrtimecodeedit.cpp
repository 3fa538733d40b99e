#include "app/widgets/qmrtimecodeedit.h"

#include "app/widgets/qovwidgets.h"
#include "system/timecode.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>

namespace {

struct DisplayForm {
    const char* pattern;
    int maxLength;
};

const DisplayForm kTimecodeForm = {"([0-9]{1,7})([\\.;:]{1}[0-9]{0,7}){0,3}", 11};
const DisplayForm kFramesForm = {"[\\ ]*[0-9]{0,7}[\\ ]*[Ff]*", 9};

// Scrubbing never goes past this.
constexpr int kHoursLimit = 25;
// The pointer is kept this far from the screen's side edges while scrubbing.
constexpr int kDragEdge = 20;

QRect scrubArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QRect(QPoint(kDragEdge, 0), QPoint(79, 9999));
    QRect area = screen->availableGeometry();
    area.setLeft(kDragEdge);
    area.setRight(area.right() - kDragEdge);
    return area;
}

QString withoutFrameMarks(QString text) {
    static const QRegularExpression marks(QStringLiteral("[ Ff]"));
    return text.remove(marks);
}

}  // namespace

QmrTimeCodeEdit::QmrTimeCodeEdit(QWidget* parent) : QLineEdit(parent), m_dragArea(scrubArea()) {
    applyDisplayMode();
    connect(this, &QLineEdit::editingFinished, this, &QmrTimeCodeEdit::editingTimeCodeFinished);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void QmrTimeCodeEdit::applyDisplayMode() {
    const DisplayForm& form = m_displayMode == kDisplayFrames ? kFramesForm : kTimecodeForm;
    QValidator* old = const_cast<QValidator*>(validator());
    setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(form.pattern)), this));
    delete old;
    setMaxLength(form.maxLength);
    if (m_displayMode == kDisplayFrames) setPlaceholderText(QStringLiteral("0 F"));
    else setPlaceholderText(m_dropFrame ? QStringLiteral("00:00:00;00") : QStringLiteral("00:00:00:00"));
}

void QmrTimeCodeEdit::setCloaked(bool cloaked) {
    if (cloaked == m_cloaked) return;
    m_cloaked = cloaked;
    QMR::repolish(this);
}

int QmrTimeCodeEdit::clampFrame(int frame) const {
    if (m_maximum != kNoBound) frame = std::min(frame, m_maximum);
    if (m_minimum != kNoBound) frame = std::max(frame, m_minimum);
    return frame;
}

void QmrTimeCodeEdit::setFrame(int frame) {
    m_frame = clampFrame(frame);
}

void QmrTimeCodeEdit::setDropFrame(bool dropFrame) {
    if (dropFrame == m_dropFrame) return;
    m_dropFrame = dropFrame;
    if (m_displayMode == kDisplayTimecode) applyDisplayMode();
}

void QmrTimeCodeEdit::setDisplayMode(int mode, bool quiet) {
    if (mode == m_displayMode) return;
    m_displayMode = mode;
    applyDisplayMode();
    refreshText(quiet);
    update();
}

int QmrTimeCodeEdit::framesFromText(const QString& text) const {
    if (m_displayMode == kDisplayFrames) return withoutFrameMarks(text).toInt();
    return int(QOVTimeCode2(text.toLatin1().constData(), m_timeBase, m_dropFrame, 1).GetCount());
}

QString QmrTimeCodeEdit::textOfFrame(int frame) const {
    if (m_displayMode == kDisplayFrames) return QString::asprintf("%7d F", frame);
    return timecodeOfFrame(frame);
}

QString QmrTimeCodeEdit::timecodeOfFrame(int frame) const {
    char text[32] = {};
    QOVTimeCode2(uint32_t(std::max(frame, 0))).QueryString(text, sizeof text, m_timeBase, m_dropFrame);
    return QString::fromLatin1(text);
}

void QmrTimeCodeEdit::refreshText(bool quiet) {
    const QString shown = textOfFrame(m_frame);
    if (shown == text()) return;
    if (quiet) {
        const QSignalBlocker blocker(this);
        setText(shown);
    } else {
        setText(shown);
    }
}

void QmrTimeCodeEdit::editingTimeCodeFinished() {
    if (m_displayMode == kDisplayFrames) {
        int frame = withoutFrameMarks(text()).toInt();
        if (m_maximum != kNoBound) frame = std::min(frame, m_maximum);
        frame = std::max(frame, 0);
        m_frame = clampFrame(frame);
        refreshText();
        return;
    }
    // Partly typed input counts from the frames up: "5" is five frames,
    // "1;2" a second and two frames.
    QString typed = text();
    typed.replace(QLatin1Char(' '), QLatin1Char(':'));
    typed.replace(QLatin1Char(';'), QLatin1Char(':'));
    typed.replace(QLatin1Char('.'), QLatin1Char(':'));
    const QStringList groups = typed.split(QLatin1Char(':'));
    QString full;
    if (groups.size() <= 4) {
        QStringList fields;
        for (int i = groups.size(); i < 4; ++i) fields.append(QStringLiteral("00"));
        for (const QString& group : groups) fields.append(group.rightJustified(2, QLatin1Char('0')));
        full = fields.mid(0, 3).join(QLatin1Char(':')) + (m_dropFrame ? QLatin1Char(';') : QLatin1Char(':')) + fields[3];
    }
    int frame = int(QOVTimeCode2(full.toLatin1().constData(), m_timeBase, m_dropFrame, 1).GetCount());
    if (m_maximum != kNoBound && m_maximum < frame) frame = m_maximum;
    m_frame = clampFrame(frame);
    refreshText();
}

int QmrTimeCodeEdit::scrub(bool right) {
    const int shown = framesFromText(text());
    int next = shown;
    if (right) {
        next = shown + 1;
        if (m_displayMode == kDisplayTimecode) {
            int hours = 0;
            QOVTimeCode2(uint32_t(next)).QueryHmsf(&hours, nullptr, nullptr, nullptr, m_timeBase, m_dropFrame);
            if (hours >= kHoursLimit) next = shown;
        }
        if (m_maximum != kNoBound) next = std::min(next, m_maximum);
    } else if (shown > 0) {
        next = shown - 1;
    }
    m_frame = clampFrame(next);
    refreshText();
    // The change actually made: a step against a bound moves nothing, and
    // reporting one would shift whatever follows this field.
    return m_frame - shown;
}

void QmrTimeCodeEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = m_lastPosition = event->globalPos();
        setCursor(Qt::SizeHorCursor);
    }
    QLineEdit::mousePressEvent(event);
}

void QmrTimeCodeEdit::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled() || !m_dragEnabled) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(Qt::ArrowCursor);
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    setCursor(Qt::BlankCursor);
    const QPoint at = event->globalPos();
    const int dx = at.x() - m_lastPosition.x();
    if (std::abs(dx) <= 1) return;
    const int delta = scrub(dx > 0);
    m_lastPosition = at;
    // Back to where the drag began before the pointer meets the screen's
    // edge, so that scrubbing can go on.
    if (!m_dragArea.contains(at)) {
        QCursor::setPos(m_pressPosition);
        m_lastPosition = m_pressPosition;
    }
    if (delta != 0) emit adjustedFramesBy(delta);
}

void QmrTimeCodeEdit::mouseReleaseEvent(QMouseEvent* event) {
    setCursor(Qt::ArrowCursor);
    if (event->button() == Qt::LeftButton) QCursor::setPos(m_pressPosition);
    if (!isReadOnly()) emit textChanged(text());
    QLineEdit::mouseReleaseEvent(event);
}

void QmrTimeCodeEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    emit editingStarted();
}
