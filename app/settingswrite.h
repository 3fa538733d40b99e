// Writing settings without rewriting the settings file for nothing.
//
// QSettings rewrites the whole file (lock file, temporary copy, sync,
// rename) when an object with any pending change goes, and a value set
// again unchanged is a pending change too. The pages save all their
// settings at close, so each page's save cost a rewrite whether anything
// changed or not.
#pragma once

class QSettings;
class QString;
class QVariant;

namespace QMR {

// Sets key to value unless the store already holds that value (as the
// value itself or, for a number, flag or text, as its text, which is how
// the file gives it back); true when it was set.
bool setChangedSetting(QSettings& settings, const QString& key, const QVariant& value);
// Removes key when the store holds it; true when it was removed.
bool removeSetting(QSettings& settings, const QString& key);

}  // namespace QMR
