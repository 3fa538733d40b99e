// A small timecode calculator: up to eight digits typed, a frame rate and
// the drop-frame mode picked, and timecodes added, subtracted, multiplied
// and divided in frames. Each key is a button whose text is its meaning.
#pragma once

#include "system/qovtime.h"
#include "system/timecode.h"

#include <QString>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

class QmrCalculator : public QWidget {
    Q_OBJECT
public:
    // The rate list's first choice: 29.97.
    static constexpr int kInitialRateIndex = 5;

    explicit QmrCalculator(QWidget* parent = nullptr);

    QLineEdit* display() const { return m_display; }
    QPushButton* dropFrameButton() const { return m_dropFrameButton; }
    QComboBox* rateList() const { return m_rateList; }
    // The key whose text is given; null when there is none.
    QPushButton* key(const QString& text) const;
    QOVTimeBase timeBase() const { return m_timeBase; }
    bool isDropFrame() const;

public slots:
    void updateTimer();
    void buttonPressed();
    void dropFrameChanged();
    void fpsChanged(int index);

private:
    void press(const QString& text);
    void setDropFrameMode(bool dropFrame);
    QString formatEntry() const;
    uint32_t parseEntry() const;
    QString digitsOf(uint32_t frames) const;
    void showTimecode();
    void storeOperand(const QString& op);
    void applyOperator(const QString& op);
    // Frames one unit of the frames field counts: 2 where the labels
    // count frame pairs.
    uint32_t framesPerLabel() const;
    uint32_t framesPerHour() const;
    // The largest count eight digits show at this rate and mode.
    uint32_t largestCount() const;

    QLineEdit* m_display;
    QPushButton* m_dropFrameButton;
    QComboBox* m_rateList;
    QOVTimeCode2 m_value;
    QOVTimeBase m_timeBase;
    int64_t m_operand = -1;
    QString m_entry;
    QString m_pendingOperator;
};
