// The UI text dictionary: every visible text of the shell, every file name
// and extension it uses and every key a preference is stored under, looked
// up by string ID.
#pragma once

#include <QHash>
#include <QString>

namespace QMR {

// ID to text, filled once by initUiStrings and unchanged afterwards. A
// const view: a missing ID reads as an empty text and adds nothing.
extern const QHash<QString, QString>& uiStrings;

// Fills the dictionary (190 IDs); needs the application object. Safe to
// call again: the texts come out the same.
void initUiStrings();

}  // namespace QMR
