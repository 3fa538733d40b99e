// The preferences window: shows the stored preferences on four pages and
// writes each change through the preference store the moment it is made
// (there is no OK or Cancel). One per process, made by instance with the
// main window as its parent. The getters every caller reads are the
// store's (QmrPreferenceValues), reachable here under the window's name.
#pragma once

#include "app/preferencestore.h"

#include <QDialog>
#include <QString>

struct PreferencesUi;

class QmrPreferences : public QDialog, public QmrPreferenceValues {
    Q_OBJECT
public:
    // Builds every page from the stored values and writes nothing. Public
    // for tests; the application makes the window only through instance.
    explicit QmrPreferences(QWidget* parent = nullptr);
    ~QmrPreferences() override;

    // The process's window, made with the main window as parent when there
    // is none (also once the one before died with its parent).
    static QmrPreferences* instance(QWidget* mainWindow);
    // The window made by instance while it lives, else null; makes none.
    static QmrPreferences* existingInstance();

    // The scripting page's line under the port: whether the server listens,
    // or why not. The window that holds the server keeps it current.
    void setScriptingStatus(const QString& text);
    QString scriptingStatus() const;

    // Lets the user choose a capture folder through the preferences window
    // (its chooseCapturePathClicked) when the window exists; else nothing.
    static void askForCapturePath();

signals:
    // 0: the scripting server's settings changed (value 0); 1: the capture
    // preview rate changed (value the new QMR::PreviewRate). The windows
    // that act on a change listen to the store's own signals.
    void signalPreferenceChanged(int prefType, int val);

public slots:
    void chooseCapturePathClicked();
    void chooseImportPathClicked();

private slots:
    void preferencePaneChanged(int row);
    void holdDeviceChecked(int state);
    void loadClipIntoBinAfterCaptureChecked(int state);
    void loadClipIntoViewerAfterCaptureChecked(int state);
    void stopOnCaptureOutputDroppedFrameChecked(int state);
    void displayToDesktopChecked(int state);
    void previewRateChanged(int index);
    void timecodeSourceChanged(int index);
    void deckTimecodeSourceChanged(int index);
    void deckTimecodeTypeChanged(int index);
    void deckTimebaseChanged(int index);
    void deckPreRollChanged(int value);
    void deckCaptureOffsetChanged(double value);
    void deckOutputOffsetChanged(double value);
    void scriptingSetEnable(int state);
    void scriptingSetPort();

private:
    void buildGeneralPage();
    void buildViewerPage();
    void buildSerialPage();
    void buildScriptingPage();
    void showPane(int row);

    PreferencesUi* m_ui = nullptr;
};
