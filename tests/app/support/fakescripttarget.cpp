/*
 * Writes each logged call as one line of text, in call order, and updates the plain members that
 * the getters answer from. A test can so check both which calls came and what state they left.
 * Both ways of choosing a mode end in selectSegment, which asks modeRefusal first.
 */
#include "tests/app/support/fakescripttarget.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QAction>

namespace apptest {

FakeScriptTarget::FakeScriptTarget() : window(new QWidget), preferences(new QWidget) {
    // The minimum size is a floor for later resizes: asking the window for 300x200 leaves it at
    // 400x300.
    window->setMinimumSize(400, 300);
    window->resize(1065, 833);
    preferences->setMinimumSize(200, 100);
    preferences->resize(500, 400);
}

FakeScriptTarget::~FakeScriptTarget() = default;

QString FakeScriptTarget::deviceDisplayName(int index) {
    // Index 0 gives "Card 1" and -1 gives "None". The index is not checked against devices, so 5
    // gives "Card 6".
    return index < 0 ? QStringLiteral("None") : QStringLiteral("Card %1").arg(index + 1);
}

void FakeScriptTarget::selectDeviceAction(QAction* action) {
    // The action's data carries the device index; data that is no number reads as 0, the first
    // card.
    log << QStringLiteral("selectDeviceAction:%1:%2").arg(action->text()).arg(action->data().toInt());
    device = action->data().toInt();
}

void FakeScriptTarget::addItemsWithPaths(const QStringList& paths) {
    // One call makes one log line however many paths it brings, as in
    // "addItemsWithPaths:a.mov|b.mov", while binPaths grows by each path.
    log << "addItemsWithPaths:" + paths.join(QLatin1Char('|'));
    binPaths << paths;
}

void FakeScriptTarget::closeUnattended() {
    log << "closeUnattended";
    window->close();
}

void FakeScriptTarget::setBinVisible(bool visible) {
    log << QStringLiteral("setBinVisible:%1").arg(visible);
    binShown = visible;
}

bool FakeScriptTarget::openClipFile(const QString& path) {
    log << "openClipFile:" + path;
    // A path that does not open is still logged, and loaded keeps the earlier clip.
    if (!openable.contains(path)) return false;
    loaded = path;
    return true;
}

void FakeScriptTarget::setViewerSettingsVisible(bool visible) {
    log << QStringLiteral("setViewerSettingsVisible:%1").arg(visible);
    settingsShown = visible;
}

void FakeScriptTarget::viewerModeSegmentChanged(int segment) {
    log << QStringLiteral("viewerModeSegmentChanged:%1").arg(segment);
    selectSegment(segment);
}

void FakeScriptTarget::setCurrentModeSegment(int segment) {
    log << QStringLiteral("setCurrentModeSegment:%1").arg(segment);
    selectSegment(segment);
}

void FakeScriptTarget::selectSegment(int segment) {
    const std::optional<QmrViewerMode> mode = QMR::viewerModeFromIndex(segment);
    // An index without a mode, or a refused mode, leaves viewerMode as it was and reports nothing,
    // so the caller has to read mode() to learn the outcome.
    if (mode && modeRefusal(*mode).isEmpty()) viewerMode = *mode;
}

QString FakeScriptTarget::modeRefusal(QmrViewerMode mode) {
    return mode == QmrViewerMode::Capture ? captureModeRefusal : QString();
}

QString FakeScriptTarget::setCaptureFileName(const QString& key, const QString& value) {
    log << "setCaptureFileName:" + key + "=" + value;
    // The value is only logged, and the answer is the same for any key.
    return captureRefusal;
}

}  // namespace apptest
