// The peer of the start-up and walk benchmarks: Qt showing one plain
// 1065 x 833 window, started and closed the same way as Merrow. Only with
// --show or --keys, so that scripts/bench.sh, which runs every bench_*
// binary, finds it idle. With --keys each key press repaints the window in
// the other of two greys: the least a Qt window does to answer a key.
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class KeyWindow : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override {
        m_dark = !m_dark;
        update();
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_dark ? Qt::darkGray : Qt::lightGray); }

private:
    bool m_dark = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool keys = argc >= 2 && std::strcmp(argv[1], "--keys") == 0;
    if (argc < 2 || (!keys && std::strcmp(argv[1], "--show") != 0)) {
        std::printf("the bare window of bench_app_startup and bench_app_walk, which start it with --show or --keys\n");
        return 0;
    }
    QApplication application(argc, argv);
    QWidget plain;
    KeyWindow answering;
    QWidget& window = keys ? static_cast<QWidget&>(answering) : plain;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1065, 833);
    window.show();
    return QApplication::exec();
}
