// What a script drives: the main window with its card selection, the bin,
// the viewer, the capture setup behind it and the preferences dialog. The
// main window implements this; the group handlers call nothing else, so
// they can be tried on a stand-in. Everything runs on the GUI thread.
#pragma once

#include "app/viewermode.h"

#include <QString>
#include <QStringList>

class QAction;
class QWidget;

class QmrScriptTarget {
public:
    virtual ~QmrScriptTarget() = default;

    // The main window itself: its size and position.
    virtual QWidget* scriptWindow() = 0;
    // Closes the window as its close button does, with nobody to answer:
    // no question is shown (a script cannot answer one) and the program
    // ends.
    virtual void closeUnattended() = 0;
    // The cards of the last scan; the remembered index (-1 for none).
    virtual int deviceCount() = 0;
    virtual int deviceIndex() const = 0;
    virtual QString deviceDisplayName(int index) = 0;
    // As the card menu's entry does: the action's data is the index.
    virtual void selectDeviceAction(QAction* action) = 0;

    // The bin.
    virtual void addItemsWithPaths(const QStringList& paths) = 0;
    // Empty without a bin.
    virtual QStringList filePaths() = 0;
    virtual void setBinVisible(bool visible) = 0;
    virtual bool binVisible() const = 0;

    // The viewer; the calls below it are made only while it exists.
    virtual bool hasViewer() = 0;
    // False when the file did not open.
    virtual bool openClipFile(const QString& path) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop(const QString& reason) = 0;
    virtual void gotoInPoint() = 0;
    virtual void gotoOutPoint() = 0;
    virtual void gotoFrame(int frame) = 0;
    virtual QString loadedFile() = 0;
    virtual int frames() = 0;
    virtual QmrViewerMode mode() = 0;
    virtual bool viewerSettingsVisible() = 0;
    virtual void setViewerSettingsVisible(bool visible) = 0;
    // The main window's slot behind the mode control.
    virtual void viewerModeSegmentChanged(int segment) = 0;
    // Selects the mode control's segment, which switches the viewer.
    virtual void setCurrentModeSegment(int segment) = 0;
    // Why the viewer does not offer the mode now, as the
    // window says it; empty when it does.
    virtual QString modeRefusal(QmrViewerMode mode) = 0;
    // The capture setup's answer: empty when taken, else why not.
    virtual QString setCaptureFileName(const QString& key, const QString& value) = 0;
    // Recording starts at once.
    virtual void crashRecord() = 0;

    // Null while there is none.
    virtual QWidget* preferencesDialog() = 0;
};
