// The small members of the styled widget family: standard widgets under
// class names of their own, so that the style sheets can select them, kept
// out of keyboard focus (the viewer owns the keys), with the mouse wheel
// taken only while the pointer is over the box.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

class QWheelEvent;

namespace QMR {

// True when the wheel event may act on the widget: the pointer lies over
// it. Otherwise the event is accepted, so a scrolling parent does not take
// it either.
bool wheelInsideWidget(QWidget* widget, QWheelEvent* event);

// A sheet looks at a widget's properties and object name only when it
// polishes the widget: after a change, a polished widget is polished again
// and drawn anew.
void repolish(QWidget* widget);

}  // namespace QMR

class QovCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit QovCheckBox(QWidget* parent = nullptr);
    explicit QovCheckBox(const QString& text, QWidget* parent = nullptr);
};

class QovPushButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool cloaked READ isCloaked WRITE setCloaked)
public:
    explicit QovPushButton(QWidget* parent = nullptr);
    explicit QovPushButton(const QString& text, QWidget* parent = nullptr);

    bool isCloaked() const { return m_cloaked; }
    void setCloaked(bool cloaked);

private:
    bool m_cloaked = false;
};

class QovSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit QovSpinBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class QovDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit QovDoubleSpinBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A line edit with "Search" as its hint and room on the left for the
// sheet's search icon.
class QovSearchEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QovSearchEdit(QWidget* parent = nullptr);
};

// A picture label that reports the mouse like a button.
class QovImageWell : public QLabel {
    Q_OBJECT
public:
    explicit QovImageWell(QWidget* parent = nullptr);

signals:
    void pressed();
    void released();
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
