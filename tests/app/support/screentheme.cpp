/*
 * Captures the X root window to a file through an external program and counts the distinct pixel
 * colours in an area of an image.
 */
#include "tests/app/support/screentheme.h"

#include <QFile>
#include <QProcess>
#include <QSet>

namespace apptest {

bool importScreen(const QString& file) {
    QFile::remove(file);
    return QProcess::execute("import", {"-window", "root", file}) == 0 && QFile::exists(file);
}

int coloursIn(const QImage& image, const QRect& rect) {
    QSet<QRgb> colours;
    // Clipped so that pixel() is not asked for a point outside the image; without an overlap the
    // loops do not run and the count is 0.
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) colours.insert(image.pixel(x, y));
    return colours.size();
}

}  // namespace apptest
