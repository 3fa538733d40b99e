// A label that reports mouse presses, so that its owner can pop up a menu
// under it: the capture setup page's file-type and codec labels.
#pragma once

#include <QLabel>

class QMouseEvent;

class QmrMenuLabel : public QLabel {
    Q_OBJECT
public:
    explicit QmrMenuLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    // Once per press of any button; the label is the widget.
    void menuClicked(QMouseEvent* event, QWidget* label);

protected:
    // The press is the menu's: it is not passed on to the label.
    void mousePressEvent(QMouseEvent* event) override;
};
