// The current capture naming and format choices. The capture setup page
// fills every member from the settings group "capture/"; the capture path
// comes from the preference.
#pragma once

#include <QString>

#include <cstdint>

namespace QMR {

struct CaptureSettings {
    QString fullClipName;
    QString fileName;
    QString capturePath;   // with a trailing separator
    QString sequencePath;  // non-empty: the capture writes an image sequence into this folder
    QString fileExtension;
    QString fileType;
    QString reelName;
    QString sceneName;
    QString takeName;
    int32_t useFileName = 0;  // check states: 0 off, 2 on
    int32_t useReelInClipName = 0;
    int32_t useSceneInClipName = 0;
    int32_t useTakeInClipName = 0;
    int32_t typeIndex = 0;
    int32_t captureAnc = 0;
    int32_t videoFormatIndex = 0;
    uint32_t videoFormatFourcc = 0;
    int32_t videoCodecNumber = 0;
    // For some codecs the raster: "x=", "y=", "xprime=", "yprime=" parts,
    // each with a whole number, joined by ";".
    QString videoCodecFlag;
    int32_t audioFormatIndex = 0;
    uint32_t audioFormatFourcc = 0;
    int32_t audioCodecNumber = 0;
    QString audioCodecFlag;
    int32_t audioChannelCountIndex = 0;
    int32_t audioChannelCount = 0;

    bool isSequence() const { return !sequencePath.isEmpty(); }
    // The sequence folder for a sequence, else the capture folder.
    QString targetFolder() const;
    // As targetFolder, creating the sequence folder when the capture folder
    // exists and the sequence folder is a folder of a usable name right
    // inside it (never a chain of folders, never anywhere else).
    QString prepareTargetFolder() const;
    // The first file of a sequence, else the clip's name.
    QString targetFileName() const;
    QString targetPath() const;
    bool targetExists() const;
};

}  // namespace QMR
