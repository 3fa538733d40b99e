// The transport's timeline: a slider over the clip's frames with a
// position handle and draggable in and out marks, drawn from the theme's
// images. The position is the slider's own value (QAbstractSlider's
// setValue slot, one for every caller); engine position reports go through
// setValueSparingly, which leaves the handle alone while the user drags it.
#pragma once

#include <QSlider>

class QmrFrameSlider : public QSlider {
    Q_OBJECT
public:
    explicit QmrFrameSlider(QWidget* parent = nullptr);

    void setShowHandle(bool show);
    void setShowMarks(bool show);
    // Range from the media, marks clamped into it (-1 for in means the
    // start; -1 for out puts both marks at the start).
    void setRangeAndMarks(int mediaIn, int mediaOut, int markIn, int markOut);
    // Marks clamped into the current range (-1 for in means the start, or
    // the end when out is -1 as well).
    void setMarks(int in, int out);

    int inMark() const { return m_inMark; }
    int outMark() const { return m_outMark; }
    void setInMark(int frame);
    void setOutMark(int frame);

    bool isDraggingHandle() const { return m_draggingHandle; }

    // The frame under a pixel of the widget, and the pixel of a frame.
    int frameAt(int x) const;
    int positionOf(int frame) const;
    QRect inMarkRect() const;
    QRect outMarkRect() const;

signals:
    void jumpedToFrame(int frame);
    void inPointChanged(int frame, bool dragging);
    void outPointChanged(int frame, bool dragging);

public slots:
    void setValueSparingly(int value);

protected:
    // A new value puts unset marks (below 0) at the ends of the range.
    void sliderChange(SliderChange change) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int span() const;
    bool forwardViewerKey(QKeyEvent* event);

    bool m_showHandle = true;
    bool m_showMarks = true;
    int m_inMark = 0;
    int m_outMark = 0;
    int m_handleWidth = 16;
    int m_margin = 11;
    int m_pressedValue = -1;
    bool m_draggingHandle = false;
    bool m_draggingIn = false;
    bool m_draggingOut = false;
};

// The deck shuttle: -128 to 128 reports -16 to +16 times play speed, and
// the slider springs back to 0 when the left button lets go.
class QmrShuttleControl : public QSlider {
    Q_OBJECT
public:
    explicit QmrShuttleControl(QWidget* parent = nullptr);

    // The pixel of the tick for a slider value.
    int tickPosition(int value) const;

signals:
    void speedChanged(float speed);

public slots:
    void notifyOfSpeedChange(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
