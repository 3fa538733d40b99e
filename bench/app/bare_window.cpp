// The peer of the start-up benchmark: Qt showing one plain 1065 x 833
// window, started and closed the same way as Merrow. Only with --show, so
// that scripts/bench.sh, which runs every bench_* binary, finds it idle.
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--show") != 0) {
        std::printf("the bare window of bench_app_startup, which starts it with --show\n");
        return 0;
    }
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1065, 833);
    window.show();
    return QApplication::exec();
}
