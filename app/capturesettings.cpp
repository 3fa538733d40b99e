#include "app/capturesettings.h"

#include "app/guipaths.h"

#include <QDir>

namespace QMR {

QString CaptureSettings::targetFolder() const {
    return isSequence() ? sequencePath : capturePath;
}

QString CaptureSettings::prepareTargetFolder() const {
    if (!isSequence()) return targetFolder();
    // Only a folder of a usable name right inside the capture folder: a
    // sequence path edited by hand to point elsewhere creates nothing.
    QString folder = capturePath;
    toNativeSeparators(folder, true);
    QString name = sequencePath;
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    if (!folder.isEmpty() && name.startsWith(folder)) {
        name = name.mid(folder.size());
        if (!name.isEmpty() && fileNameProblem(name).isEmpty()) {
            const QDir captureFolder(folder);
            if (captureFolder.exists() && !captureFolder.exists(name)) captureFolder.mkdir(name);
        }
    }
    return targetFolder();
}

QString CaptureSettings::targetFileName() const {
    return isSequence() ? sequenceFirstFileName(fullClipName) : fullClipName;
}

QString CaptureSettings::targetPath() const {
    return targetFolder() + targetFileName();
}

bool CaptureSettings::targetExists() const {
    return captureTargetExists(capturePath, sequencePath, fullClipName);
}

}  // namespace QMR
