// The field in which the dashboard and the batch list show and take a
// timecode or a frame count. It accepts partly typed timecodes ("1;2" is
// a second and two frames), keeps the value within optional bounds, and
// lets the user scrub it by dragging sideways with the pointer hidden.
#pragma once

#include "system/qovtime.h"

#include <QLineEdit>
#include <QPoint>
#include <QRect>

class QmrTimeCodeEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool cloaked READ isCloaked WRITE setCloaked)
public:
    enum DisplayMode : int {
        kDisplayTimecode = 0,
        kDisplayFrames = 1,
    };
    static constexpr int kNoBound = -1;

    explicit QmrTimeCodeEdit(QWidget* parent = nullptr);

    bool isCloaked() const { return m_cloaked; }
    void setCloaked(bool cloaked);

    void setMinimum(int minimum) { m_minimum = minimum; }
    int minimum() const { return m_minimum; }
    void setMaximum(int maximum) { m_maximum = maximum; }
    int maximum() const { return m_maximum; }

    // Stores the frame within the bounds; the text follows on refreshText.
    void setFrame(int frame);
    int frame() const { return m_frame; }
    // Limited to the maximum, then raised to the minimum, each when set.
    int clampFrame(int frame) const;

    void setTimeBase(const QOVTimeBase& timeBase) { m_timeBase = timeBase; }
    const QOVTimeBase& timeBase() const { return m_timeBase; }
    void setDropFrame(bool dropFrame);
    bool isDropFrame() const { return m_dropFrame; }
    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }

    void setDisplayMode(int mode, bool quiet = false);
    int displayMode() const { return m_displayMode; }

    int framesFromText(const QString& text) const;
    // Whether the field takes the text as typed: in timecode form a whole
    // timecode of the field's rate and drop-frame style, partly typed or
    // not; in frame-count form a count. What it does not take may stand in
    // the field while typing but never changes the value.
    bool isWholeText(const QString& text) const;
    // The text of a frame in the current display form.
    QString textOfFrame(int frame) const;
    // The timecode of a frame in the field's time base and drop-frame
    // style, whatever the display form: what the deck and the edit lists
    // are given, never a frame count.
    QString timecodeOfFrame(int frame) const;
    // Shows the current frame; quiet sets the text with signals blocked.
    void refreshText(bool quiet = false);

    // Where the pointer may travel while scrubbing, in screen coordinates.
    QRect dragArea() const { return m_dragArea; }

signals:
    void adjustedFramesBy(int delta);
    void editingStarted();

public slots:
    void editingTimeCodeFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyDisplayMode();
    // One frame up or down from the shown value; answers the change.
    int scrub(bool right);

    bool m_cloaked = true;
    bool m_dragEnabled = true;
    bool m_dropFrame = false;
    QOVTimeBase m_timeBase;
    int m_frame = 0;
    int m_minimum = kNoBound;
    int m_maximum = kNoBound;
    QPoint m_pressPosition;
    QPoint m_lastPosition;
    QRect m_dragArea;
    int m_displayMode = kDisplayTimecode;
};
