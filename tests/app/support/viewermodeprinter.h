// Readable gtest failures and traces for viewer modes: by name, not as a
// byte dump.
#pragma once

#include "app/viewermode.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, QmrViewerMode mode) {
    switch (mode) {
        case QmrViewerMode::Capture:
            return os << "Capture";
        case QmrViewerMode::Playback:
            return os << "Playback";
        case QmrViewerMode::Output:
            return os << "Output";
        case QmrViewerMode::None:
            return os << "None";
    }
    return os << "QmrViewerMode(" << QMR::viewerModeIndex(mode) << ")";
}
