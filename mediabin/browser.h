// The bin as the viewer, the main window and scripting reach it. For now a
// thin stand-in that keeps what it is given and records every call in
// order, so that its callers can be tested; the bin panel takes its place
// with the same signatures.
#pragma once

#include "app/editinfo.h"
#include "app/guinames.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

class QmrViewer;
class StreamsDataEdl;

class QmrBrowser : public QWidget {
    Q_OBJECT
public:
    // One call: the member's name and its arguments.
    struct Call {
        QString name;
        QVariantList arguments;
    };

    explicit QmrBrowser(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Not owned.
    void setViewer(QmrViewer* viewer);
    QmrViewer* viewer() const { return m_viewer; }
    // Fills the record from the bin's item of the same path; a path the bin
    // does not hold leaves it as it was.
    void loadEditInfo(QmrEditInfo& info);
    // The paths the bin was given, in order.
    QStringList filePaths() const;
    void reopenLastBin();

    // Tests: the calls so far, and the answer saveBin and saveBinAs give.
    const QList<Call>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    void setSaveAnswerForTesting(bool saved) { m_saveAnswer = saved; }

signals:
    void itemDoubleClicked(QmrEditInfo info, QMR::BrowserFileGenre genre);
    void itemRemoved(QString path);
    void batchCapture(StreamsDataEdl* list);

public slots:
    void newBin();
    void openBin();
    void importFiles();
    // True when saved or when there was nothing to save; false when
    // cancelled or failed.
    bool saveBin();
    bool saveBinAs();
    void addItemWithMap(QVariantMap map);
    void addItemsWithPaths(const QStringList* paths);
    void matchSelection(QString path);
    void updateEditInfo(QmrEditInfo info);
    void handleLoggedClip(QVariantMap map);

private:
    void record(const char* name, const QVariantList& arguments = {});
    void keepPathOf(const QVariantMap& map);

    QmrViewer* m_viewer = nullptr;
    QStringList m_paths;
    QList<Call> m_calls;
    bool m_saveAnswer = true;
};
