#include "app/widgets/qmrtimecodeedit.h"

#include "app/widgets/qovwidgets.h"
#include "system/timecode.h"

#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QValidator>

#include <algorithm>

namespace {

struct DisplayForm {
    const char* pattern;
    int maxLength;
};

// A blank separates timecode groups as ";", "." and ":" do: the entry reads
// it so.
const DisplayForm kTimecodeForm = {"([0-9]{1,7})([\\.;: ]{1}[0-9]{0,7}){0,3}", 11};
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

const DisplayForm& formOf(int displayMode) {
    return displayMode == QmrTimeCodeEdit::kDisplayFrames ? kFramesForm : kTimecodeForm;
}

// The whole text in the display form's grammar.
bool inGrammar(const QString& text, int displayMode) {
    const auto anchored = [](const DisplayForm& form) {
        return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(form.pattern)));
    };
    static const QRegularExpression timecode = anchored(kTimecodeForm);
    static const QRegularExpression frames = anchored(kFramesForm);
    return (displayMode == QmrTimeCodeEdit::kDisplayFrames ? frames : timecode).match(text).hasMatch();
}

struct TypedFields {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
};

// Partly typed input counts from the frames up: "5" is five frames, "1;2"
// a second and two frames, an empty group is 0. False for more than four
// groups.
bool typedFields(const QString& text, TypedFields& fields) {
    static const QRegularExpression separators(QStringLiteral("[ ;.:]"));
    const QStringList groups = text.split(separators);
    if (groups.size() > 4) return false;
    int* const fromTheEnd[] = {&fields.frames, &fields.seconds, &fields.minutes, &fields.hours};
    for (int i = 0; i < groups.size(); ++i) *fromTheEnd[i] = groups[groups.size() - 1 - i].toInt();
    return true;
}

// Only a whole timecode is taken: every field within its range at the
// field's rate (frames counted in pairs at high rates, as the timecode
// counts them), no hour past the day and no drop-frame label that is
// skipped. Reading the fields into a count and back gives the same fields
// exactly then. Anything else, letters included, may stand in the field
// while the user types, so that it is seen, but it is never taken.
class TypedTextValidator : public QValidator {
public:
    explicit TypedTextValidator(QmrTimeCodeEdit* field) : QValidator(field), m_field(field) {}

    State validate(QString& text, int&) const override {
        return m_field->isWholeText(text) ? Acceptable : Intermediate;
    }

private:
    const QmrTimeCodeEdit* m_field;
};

}  // namespace

QmrTimeCodeEdit::QmrTimeCodeEdit(QWidget* parent) : QLineEdit(parent), m_dragArea(scrubArea()) {
    setValidator(new TypedTextValidator(this));
    applyDisplayMode();
    connect(this, &QLineEdit::editingFinished, this, &QmrTimeCodeEdit::editingTimeCodeFinished);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void QmrTimeCodeEdit::applyDisplayMode() {
    setMaxLength(formOf(m_displayMode).maxLength);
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

bool QmrTimeCodeEdit::isWholeText(const QString& text) const {
    if (!inGrammar(text, m_displayMode)) return false;
    if (m_displayMode == kDisplayFrames) return true;
    TypedFields typed;
    if (!typedFields(text, typed)) return false;
    QOVTimeCode2 code;
    code.SetHmsf(typed.hours, typed.minutes, typed.seconds, typed.frames, m_timeBase, m_dropFrame);
    TypedFields read;
    code.QueryHmsf(&read.hours, &read.minutes, &read.seconds, &read.frames, m_timeBase, m_dropFrame);
    return read.hours == typed.hours && read.minutes == typed.minutes && read.seconds == typed.seconds &&
           read.frames == typed.frames;
}

void QmrTimeCodeEdit::editingTimeCodeFinished() {
    // A text the field does not take leaves the value as it was, and says
    // so by showing it again, quietly: nothing changed.
    if (!hasAcceptableInput()) {
        refreshText(true);
        return;
    }
    if (m_displayMode == kDisplayFrames) {
        int frame = withoutFrameMarks(text()).toInt();
        if (m_maximum != kNoBound) frame = std::min(frame, m_maximum);
        frame = std::max(frame, 0);
        m_frame = clampFrame(frame);
        refreshText();
        return;
    }
    TypedFields typed;
    typedFields(text(), typed);
    QOVTimeCode2 code;
    code.SetHmsf(typed.hours, typed.minutes, typed.seconds, typed.frames, m_timeBase, m_dropFrame);
    int frame = int(code.GetCount());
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

void QmrTimeCodeEdit::keyPressEvent(QKeyEvent* event) {
    // Return on a text the field does not take commits nothing: no
    // returnPressed, so nothing is cued or handed on; the field shows its
    // value again, quietly, and keeps the focus for another try.
    const bool commit = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (commit && !isReadOnly() && !hasAcceptableInput()) {
        refreshText(true);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QmrTimeCodeEdit::focusOutEvent(QFocusEvent* event) {
    // A pop-up taking the focus for a moment is not the end of the entry.
    if (event->reason() != Qt::PopupFocusReason && !hasAcceptableInput()) refreshText(true);
    QLineEdit::focusOutEvent(event);
}
