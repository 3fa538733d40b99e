// Helpers of the bin actions' tests: bin items with chosen column texts,
// the selection, listings of real file trees, scripted answers to the
// panel's questions and the options dialog answered on screen.
#pragma once

#include "app/services/prompt.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

class QmrBrowser;

namespace binactions {

// Value positions of the columns the actions read.
enum Position : int {
    kRate = 5,
    kDropFrame = 6,
    kTape = 8,
    kMediaIn = 9,
    kMediaOut = 10,
    kMediaDuration = 11,
    kGenre = 19,
    kOnline = 22,
    kSequence = 23,
};

// A bin file's item record: the path, its file name as the name, and the
// given texts by value position.
QVariantMap itemRecord(const QString& path, std::initializer_list<std::pair<int, QString>> texts);
// Waits for every probe and applies its report.
void drainProbes();
// Selects, as rows, every top-level item whose path is one of the given.
void selectPaths(QmrBrowser& bin, const QStringList& paths);
void selectAllItems(QmrBrowser& bin);
// Sends a key press and release without modifiers, so the application's
// modifier state is clean again.
void clearModifiers();

// Every entry under root (links not followed, hidden ones included), one
// line each, "relative path  kind  size  modification time", sorted.
QStringList treeListing(const QString& root);
// The relative paths of a listing.
QStringList pathsOf(const QStringList& listing);

// Answers the panel's questions by title (unlisted titles: OK) and records
// them; restores the non-destructive answer when it goes.
class PromptScript {
public:
    explicit PromptScript(QMap<QString, QMessageBox::StandardButton> answers = {});
    ~PromptScript();
    PromptScript(const PromptScript&) = delete;
    PromptScript& operator=(const PromptScript&) = delete;
    QList<QmrPrompt::Question> asked;
    QStringList titles() const;
    // The first question of that title, or an empty one.
    QmrPrompt::Question question(const QString& title) const;

private:
    QMap<QString, QMessageBox::StandardButton> m_answers;
};

// Answers the next batch capture options dialog from a timer: "Offline
// Items Only" when asked, handles typed into the field when above 0, then
// Continue (or the title bar's close when cancel). How many dialogs it
// answered.
class OptionsAnswer {
public:
    OptionsAnswer(int handleFrames, bool offlineOnly, bool cancel = false);
    ~OptionsAnswer();
    int answered = 0;

private:
    struct Private;
    Private* d;
};

}  // namespace binactions
