// The UI text dictionary: every visible text of the shell, every file name
// and extension it uses and every key a preference is stored under, looked
// up by string ID.
#pragma once

#include <QString>
#include <QStringList>

namespace QMR {

// ID to text, filled once by initUiStrings and unchanged afterwards. A
// missing ID reads as an empty text and adds nothing; it is noted, so that
// the tests can tell when the program asks for a text nobody wrote (an
// empty label, an empty settings key) and which.
class UiStrings {
public:
    QString operator[](const QString& id) const { return value(id); }
    QString value(const QString& id) const;
    int size() const;
    // The missing IDs looked up since the last call, sorted, each once.
    QStringList takeMissingLookups() const;
};
extern const UiStrings& uiStrings;

// Fills the dictionary; needs the application object. Safe to call again:
// the texts come out the same.
void initUiStrings();

}  // namespace QMR
