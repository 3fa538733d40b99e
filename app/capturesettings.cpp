#include "app/capturesettings.h"

#include "app/guipaths.h"

#include <QDir>

namespace QMR {

QString CaptureSettings::targetFolder() const {
    return isSequence() ? sequencePath : capturePath;
}

QString CaptureSettings::prepareTargetFolder() const {
    if (isSequence() && QDir(capturePath).exists()) QDir().mkpath(sequencePath);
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
