// A stand-in for the main window behind the scripting interface: it logs
// every call the group handlers make ("play", "openClipFile:<path>") and
// answers from its members, with plain widgets as the window and the
// preferences dialog.
#pragma once

#include "app/editinfo.h"
#include "app/scripting/scripttarget.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace apptest {

class FakeScriptTarget : public QmrScriptTarget {
public:
    FakeScriptTarget();
    ~FakeScriptTarget() override;

    QWidget* scriptWindow() override { return window.get(); }
    void closeUnattended() override;
    int deviceCount() override { return devices; }
    int deviceIndex() const override { return device; }
    QString deviceDisplayName(int index) override;
    void selectDeviceAction(QAction* action) override;

    void addItemsWithPaths(const QStringList& paths) override;
    QStringList filePaths() override { return binPaths; }
    void setBinVisible(bool visible) override;
    bool binVisible() const override { return binShown; }

    bool hasViewer() override { return viewer; }
    bool openClipFile(const QString& path) override;
    void play() override { log << "play"; }
    void pause() override { log << "pause"; }
    void stop(const QString& reason) override { log << "stop:" + reason; }
    void gotoInPoint() override { log << "gotoInPoint"; }
    void gotoOutPoint() override { log << "gotoOutPoint"; }
    void gotoFrame(int frame) override { log << QStringLiteral("gotoFrame:%1").arg(frame); }
    QString loadedFile() override { return loaded; }
    int frames() override { return frameCount; }
    QmrViewerMode mode() override { return viewerMode; }
    bool viewerSettingsVisible() override { return settingsShown; }
    void setViewerSettingsVisible(bool visible) override;
    void viewerModeSegmentChanged(int segment) override;
    void setCurrentModeSegment(int segment) override;
    QString modeRefusal(QmrViewerMode mode) override;
    QString setCaptureFileName(const QString& key, const QString& value) override;
    void crashRecord() override { log << "crashRecord"; }

    QWidget* preferencesDialog() override { return preferences.get(); }

    QStringList log;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> preferences;
    int devices = 2;
    int device = 0;
    QStringList binPaths;
    bool binShown = true;
    bool viewer = true;
    // Paths openClipFile takes; any other does not open.
    QStringList openable;
    QString loaded;
    int frameCount = 0;
    QmrViewerMode viewerMode = QmrViewerMode::Playback;
    bool settingsShown = false;
    // What setCaptureFileName answers.
    QString captureRefusal;
    // When set, the viewer stays out of capture mode and this is why.
    QString captureModeRefusal;

private:
    // The mode control's segment selects the mode it names, unless refused.
    void selectSegment(int segment);
};

}  // namespace apptest
