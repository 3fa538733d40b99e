// The viewer's mode: which of its three jobs the viewer does (capture from
// the card, play a clip, output to tape), and "none" for an edit record
// that belongs to no mode (a bin item's own). The numbers are a contract:
// workspace files and settings hold them, the mode control's segments and
// the Ctrl+1..3 shortcuts count by them, and the scripting interface's
// mode names map onto them. Numbers become modes only through
// viewerModeFromIndex, where they come in.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>

enum class QmrViewerMode : int32_t { Capture = 0, Playback = 1, Output = 2, None = 3 };
Q_DECLARE_METATYPE(QmrViewerMode)

namespace QMR {

// The modes a viewer can be in (None is not one of them).
constexpr int kViewerModeCount = 3;

// Whether a viewer can be in mode (None it cannot).
constexpr bool isViewerMode(QmrViewerMode mode) {
    return mode == QmrViewerMode::Capture || mode == QmrViewerMode::Playback || mode == QmrViewerMode::Output;
}

// A mode's number: its segment of the mode control, its value in a
// workspace file, its slot among the per-mode records.
constexpr int viewerModeIndex(QmrViewerMode mode) { return static_cast<int>(mode); }

// The mode a viewer can be in of a number (0 capture, 1 playback, 2
// output); nothing for any other number.
constexpr std::optional<QmrViewerMode> viewerModeFromIndex(int index) {
    if (index < 0 || index >= kViewerModeCount) return std::nullopt;
    return static_cast<QmrViewerMode>(index);
}

}  // namespace QMR
