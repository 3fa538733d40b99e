// One vertical level meter of the mode settings panel: a bar of 3-pixel
// steps that rises at once, falls back over 1.5 s and holds its peak for
// 2 s; it shows whether its channel is on and reports the mouse so that the
// panel can switch channels.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <cstdint>

class QmrAudioMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr float kScaleMinimum = 0.0f;
    static constexpr float kScaleMaximum = 100.0f;
    static constexpr int kBarWidth = 7;
    static constexpr int kStepHeight = 3;
    static constexpr int kSteps = 52;

    explicit QmrAudioMeter(int channel = -1, QWidget* parent = nullptr);

    void setChannel(int channel);
    int channel() const { return m_channel; }
    // dB; clamped to -59 .. 0, NaN taken as silence. Ignored while not
    // available.
    void setLevel(float level);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    void setAvailable(bool available);
    bool isAvailable() const { return m_available; }

    float level() const { return m_level; }
    float target() const { return m_target; }
    float shown() const { return m_shown; }
    float peak() const { return m_peak; }
    // Bar and peak at the floor with nothing to fall towards: a decay tick
    // changes nothing.
    bool atRest() const { return m_shown == kScaleMinimum && m_peak == kScaleMinimum && m_target == kScaleMinimum; }
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    // Pixels of the bar (or of the peak) for a height in scale units.
    static int barPixels(float scaleHeight);
    // The meter scale position of a level, dB in -59 .. 0.
    static float scaleOfLevel(float level);

    // The clock of the fall-back and the peak hold, milliseconds; the base
    // library's performance counter unless a test steps its own. Null
    // restores the counter.
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

signals:
    void mouseDown(bool on);
    void mouseUp(bool inside);
    void mouseMove(bool inside);

public slots:
    void decayTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fallBack(int64_t now);
    void holdPeak(int64_t now);
    void updateBar();
    int barLeft() const;

    float m_level = -60.0f;
    float m_target = kScaleMinimum;
    float m_shown = kScaleMinimum;
    float m_peak = kScaleMinimum;
    int m_channel = -1;
    QString m_label;
    bool m_pressed = false;
    bool m_inside = false;
    bool m_highlighted = false;
    bool m_on = false;
    bool m_available = true;
    Qt::KeyboardModifiers m_modifiers;
    int64_t m_lastFall;
    int64_t m_lastPeak;
    int m_labelHeight = -1;
    // Pixels of the bar and of the peak the last repaint asked for.
    int m_barAsked = 0;
    int m_peakAsked = 0;
    QPixmap m_enabledOn;
    QPixmap m_enabledOff;
    QPixmap m_disabledOn;
    QPixmap m_disabledOff;
    QPixmap m_offline;
};
