// A bar of checkable buttons of which exactly one is checked: the main
// window's viewer-mode selector. The buttons are named after their place in
// the bar so that the sheets can round its outer ends.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QovPushButton;

class QovSegmentControl : public QWidget {
    Q_OBJECT
public:
    explicit QovSegmentControl(QWidget* parent = nullptr, int segmentWidth = 80);

    // Width -1 takes the bar's default. The first segment becomes current.
    void addSegment(const QString& text, int width = -1);
    QovPushButton* segmentWidget(int index) const;
    int segmentIndexOf(const QWidget* widget) const;
    // An index without a segment is ignored.
    void setSegmentEnabled(bool enabled, int index);

signals:
    void currentSegmentChanged(int index);
    void currentSegmentChanged(const QString& text);

public slots:
    // Out-of-range indexes are ignored; the current one again emits nothing.
    void setCurrentSegment(int index);
    int currentSegment() const { return m_currentSegment; }
    int count() const;

protected slots:
    void toggleSegment(bool checked);

private:
    void renameSegments();

    QHBoxLayout* m_layout;
    int m_segmentWidth;
    int m_currentSegment = -1;
};
