// The application's one main window: the bin and the viewer side by side
// in a splitter, the viewer-mode segments and the clip-name field above the
// viewer, the File, View, Device and Help menus, the card choice, the
// workspace file and the activation filter that gives the card up while
// another program is active.
//
// Files: mainwindow.cpp (construction, workspace, close and teardown, the
// bin's double-clicks), mainwindowmenus.cpp (menus, card choice, modes,
// full screen, the set-up tool's launcher), mainwindowactivation.cpp (the
// activation filter and the card slots it shares with the menus).
//
// GUI thread only.
#pragma once

#include "app/editinfo.h"
#include "app/guinames.h"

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
class QmrViewer;
class QovMenu;
class QovSegmentControl;
class StreamsDataEdl;
class StreamsDeviceFactory;

class QmrMainWindow : public QMainWindow {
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
    void closeUnattended();

    // Card choice.
    QString deviceDisplayName(int index);
    void setTitleForDevice(const QString& text);
    void selectDeviceAction(QAction* action);
    int deviceIndex() const { return m_deviceIndex; }
    int deviceCount();

    bool binVisible() const;
    void setBinVisible(bool visible);

    // The parts, for the scripting target, tests and screenshots.
    QmrBrowser* bin() const { return m_bin; }
    QmrViewer* viewer() const { return m_viewer; }
    QovSegmentControl* modeControl() const { return m_modeControl; }
    QLineEdit* clipNameField() const { return m_clipName; }
    QSplitter* splitter() const { return m_splitter; }
    QovMenu* deviceMenu() const { return m_deviceMenu; }
    int viewerMode() const { return m_viewerMode; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void setViewerSettingsVisible(bool visible);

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
    void viewerModeSegmentChanged(int mode);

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

    StreamsDeviceFactory* m_devices;
    QSplashScreen* m_splash;
    QSplitter* m_splitter = nullptr;
    QmrBrowser* m_bin = nullptr;
    QmrViewer* m_viewer = nullptr;
    QovSegmentControl* m_modeControl = nullptr;
    QLineEdit* m_clipName = nullptr;
    QovMenu* m_deviceMenu = nullptr;
    int m_deviceIndex = -1;
    int m_viewerMode = 1;
    int m_binWidth = kDefaultBinWidth;
    int m_viewerWidth = kDefaultViewerWidth;
    bool m_showPreferences = false;
    bool m_closeUnattended = false;
    QPointer<QmrBatchCapture> m_batchCapture;
};
