// The application's one main window: the bin and the viewer side by side
// in a splitter, the viewer-mode segments and the clip-name field above the
// viewer, the File, View, Device and Help menus, the card choice, the
// workspace file and the activation filter that gives the card up while
// another program is active.
//
// Files: mainwindow.cpp (construction, workspace, close and teardown, the
// bin's double-clicks), mainwindowmenus.cpp (menus, card choice, modes,
// full screen, the set-up tool's launcher), mainwindowactivation.cpp (the
// activation filter and the card slots it shares with the menus),
// mainwindowscripting.cpp (the scripting server and what a script may
// call: the window is the server's target).
//
// GUI thread only.
#pragma once

#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/scripting/scripttarget.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QAction;
class QLineEdit;
class QMenu;
class QSplashScreen;
class QSplitter;
class QmrBatchCapture;
class QmrBrowser;
class QmrScriptingServer;
class QmrViewer;
class QovMenu;
class QovSegmentControl;
class StreamsDataEdl;
class StreamsDeviceFactory;

class QmrMainWindow : public QMainWindow, public QmrScriptTarget {
    Q_OBJECT
public:
    static constexpr int kDefaultBinWidth = 200;
    static constexpr int kDefaultViewerWidth = 1000;
    // A card's description is read into this many bytes.
    static constexpr int kDeviceNameBytes = 64;
    // The set-up tool: its settings (the registry's "Software\QOV" on
    // Windows), the value that names it, and its window's title pattern.
    static const char* const kSetupdeskOrganisation;
    static const char* const kSetupdeskPathValue;
    static const char* const kSetupdeskFileName;
    static const char* const kSetupdeskTitlePattern;

    // devices: how cards are counted, named and opened; not owned, it must
    // outlive the window. splash: shows the construction's progress; may be
    // null and is not kept past construction.
    QmrMainWindow(StreamsDeviceFactory* devices, QSplashScreen* splash, QWidget* parent = nullptr,
                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~QmrMainWindow() override;

    // Workspace (app/window/workspace.h): the file at start and at close.
    static QString workspacePath();
    bool saveWorkspace(const QString& path);
    bool loadWorkspace(const QString& path);
    QVariantMap collectWorkspace() const;
    void applyWorkspace(const QVariantMap& workspace);

    // Closes as the close button does, with nobody to answer: nothing is
    // shown and no question is asked (signals, scripts).
    void closeUnattended() override;

    // Card choice.
    QString deviceDisplayName(int index) override;
    void setTitleForDevice(const QString& text);
    void selectDeviceAction(QAction* action) override;
    int deviceIndex() const override { return m_deviceIndex; }
    int deviceCount() override;

    bool binVisible() const override;
    void setBinVisible(bool visible) override;

    // Scripting (app/scripting/): starts the server anew at the stored
    // port, or leaves it stopped when that port cannot be listened on; the
    // preferences' Scripting page shows which. Null before construction
    // ended.
    void startScriptingServer();
    void stopScriptingServer();
    QmrScriptingServer* scriptingServer() const { return m_scripting; }

    // What a script calls (app/scripting/scripttarget.h).
    QWidget* scriptWindow() override { return this; }
    void addItemsWithPaths(const QStringList& paths) override;
    QStringList filePaths() override;
    bool hasViewer() override { return m_viewer != nullptr; }
    bool openClipFile(const QString& path) override;
    void play() override;
    void pause() override;
    void stop(const QString& reason) override;
    void gotoInPoint() override;
    void gotoOutPoint() override;
    void gotoFrame(int frame) override;
    QString loadedFile() override;
    int frames() override;
    QmrViewerMode mode() override;
    bool viewerSettingsVisible() override;
    void setCurrentModeSegment(int segment) override;
    QString modeRefusal(QmrViewerMode mode) override;
    QString setCaptureFileName(const QString& key, const QString& value) override;
    void crashRecord() override;
    QWidget* preferencesDialog() override;

    // The parts, for the scripting target, tests and screenshots.
    QmrBrowser* bin() const { return m_bin; }
    QmrViewer* viewer() const { return m_viewer; }
    QovSegmentControl* modeControl() const { return m_modeControl; }
    QLineEdit* clipNameField() const { return m_clipName; }
    QSplitter* splitter() const { return m_splitter; }
    QovMenu* deviceMenu() const { return m_deviceMenu; }
    QmrViewerMode viewerMode() const { return m_viewerMode; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Also what a script calls to show or hide the viewer's settings: the
    // signal reaches the viewer's slot.
    void setViewerSettingsVisible(bool visible) override;

public slots:
    void attemptToAcquireDevice(int index);
    void attemptToReleaseDevice(int index);
    void changeDeviceTo(int index, bool force);
    void changeDeviceTo(int index);
    void toggleFullscreen();
    void toggleViewerSettings();
    void toggleBin();
    void doubleClickFromBrowser(QmrEditInfo info, QMR::BrowserFileGenre genre);
    void handleBatchCapture(StreamsDataEdl* list);
    void openSoftwareSite();
    void openAbout();
    void openPreferences();
    void openExternalSetupdesk();
    void openManual();
    void openReleaseNotes();
    void preferenceChanged(int type, int value);
    void deviceMenuChanged();
    void toggleViewerMode();
    void viewerModeSegmentChanged(int segment) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCentralWidget();
    void buildMenus();
    void buildDeviceMenu(QMenu* bar);
    void splashMessage(const QString& text);
    // The card is kept while the hold preference is set, a capture runs or
    // the deck drives an operation.
    static bool holdsDevice();
    // Stops a capture or a deck-driven operation as the viewer's stop does.
    void stopRunningOperation();
    // Batch capture (mainwindowbatch.cpp): a running batch is raised, not
    // replaced; the close waits for a cancelled batch to end.
    bool raiseRunningBatch();
    QmrBatchCapture* newBatchCapture(QmrBatchCapture* dialog);
    void openEditListBatch(const QString& path);
    void waitForBatchEnd();
    // The Scripting page's status line follows the server.
    void showScriptingStatus();

    StreamsDeviceFactory* m_devices;
    QSplashScreen* m_splash;
    QSplitter* m_splitter = nullptr;
    QmrBrowser* m_bin = nullptr;
    QmrViewer* m_viewer = nullptr;
    QovSegmentControl* m_modeControl = nullptr;
    QLineEdit* m_clipName = nullptr;
    QovMenu* m_deviceMenu = nullptr;
    QmrScriptingServer* m_scripting = nullptr;
    int m_deviceIndex = -1;
    QmrViewerMode m_viewerMode = QmrViewerMode::Playback;
    int m_binWidth = kDefaultBinWidth;
    int m_viewerWidth = kDefaultViewerWidth;
    bool m_showPreferences = false;
    bool m_closeUnattended = false;
    QPointer<QmrBatchCapture> m_batchCapture;
};
