#include "app/widgets/qovsegmentcontrol.h"

#include "app/widgets/qovwidgets.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

QovSegmentControl::QovSegmentControl(QWidget* parent, int segmentWidth)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_segmentWidth(segmentWidth) {
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addStretch();
    m_layout->addStretch();
}

// The layout holds a stretch, the segments in order, and a stretch.
int QovSegmentControl::count() const {
    return m_layout->count() - 2;
}

void QovSegmentControl::addSegment(const QString& text, int width) {
    auto* button = new QovPushButton(text, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(true);
    button->setFixedWidth(width == -1 ? m_segmentWidth : width);
    connect(button, &QPushButton::toggled, this, &QovSegmentControl::toggleSegment);
    m_layout->insertWidget(m_layout->count() - 1, button);
    renameSegments();
    if (m_currentSegment == -1) setCurrentSegment(0);
}

QovPushButton* QovSegmentControl::segmentWidget(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return qobject_cast<QovPushButton*>(m_layout->itemAt(index + 1)->widget());
}

int QovSegmentControl::segmentIndexOf(const QWidget* widget) const {
    for (int i = 0; i < count(); ++i) {
        if (widget && segmentWidget(i) == widget) return i;
    }
    return -1;
}

void QovSegmentControl::setSegmentEnabled(bool enabled, int index) {
    if (QovPushButton* button = segmentWidget(index)) button->setEnabled(enabled);
}

void QovSegmentControl::setCurrentSegment(int index) {
    if (index < 0 || index >= count()) return;
    for (int i = 0; i < count(); ++i) {
        const QSignalBlocker blocker(segmentWidget(i));
        segmentWidget(i)->setChecked(false);
    }
    QovPushButton* chosen = segmentWidget(index);
    {
        const QSignalBlocker blocker(chosen);
        chosen->setChecked(true);
    }
    if (index == m_currentSegment) return;
    m_currentSegment = index;
    emit currentSegmentChanged(index);
    // A listener that put the bar back (the viewer refusing the mode) has
    // sent the segment that holds; this one's text would come after it.
    if (m_currentSegment == index) emit currentSegmentChanged(chosen->text());
}

// A click on the current segment unchecks it; putting it back keeps the
// bar with one segment checked, and emits nothing.
void QovSegmentControl::toggleSegment(bool) {
    const int index = segmentIndexOf(qobject_cast<QWidget*>(sender()));
    if (index >= 0) setCurrentSegment(index);
}

void QovSegmentControl::renameSegments() {
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const char* name = i == 0 ? "segmentedControlStart" : i == n - 1 ? "segmentedControlEnd" : "segmentedControlWithin";
        QovPushButton* button = segmentWidget(i);
        if (button->objectName() == QLatin1String(name)) continue;
        button->setObjectName(QString::fromLatin1(name));
        QMR::repolish(button);
    }
}
