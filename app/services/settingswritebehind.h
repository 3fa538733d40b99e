// The program's settings, set on the calling thread and written to disk on
// a thread of their own.
//
// A QSettings rewrites its whole file (lock file, temporary copy,
// fdatasync, rename) when an object with a pending change goes or handles
// its update request, and also when any QSettings of that file is built
// while a change is pending anywhere in the process: on whatever thread
// that is, holding the file's one mutex, which every read of the file
// takes as well. While a capture fills the disk that sync waits for the
// capture's data, hundreds of milliseconds, so no GUI-thread code may make
// one.
//
// So the program's code never builds a QSettings of its own file. Each
// thread keeps one lasting object (appSettings) that never writes the file:
// a value set through it stays pending in the process's shared cache of the
// file and reads back at once through any object on any thread. The flush
// thread copies the cache into a QSettings of a file beside the settings
// file (Qt's own writer, so the text is what Qt would write), which Qt
// writes through a temporary file and syncs, and renames it over the
// settings file: the file on disk is always whole, the old one or the new.
// Writes that come together are one rewrite; an unchanged file is not
// rewritten.
//
// A flush that fails (the disk is full) leaves the old file as it was and
// tells the user once through the prompt interface, until a flush succeeds
// again; the values stay in the cache and the next write or close tries
// again.
//
// Threads: appSettings, flushSettingsLater and flushSettingsNow on any
// thread; the GUI thread is the one that uses them in the program.
#pragma once

#include <QStringList>
#include <QVariant>

class QSettings;

namespace QMR {

// The calling thread's object for the file QSettings() opens (the
// application's names as they are now). Never delete it; group and array
// scopes opened on it are closed before returning. For the GUI thread: the
// first call on a thread builds a QSettings, which writes the file there
// when a change is pending; threads that come and go read through
// storedSetting instead.
QSettings& appSettings();

// Any thread: a value, and every key, of that file as the process holds
// them, through one shared reader made with the first lasting object.
QVariant storedSetting(const QString& key, const QVariant& defaultValue = QVariant());
QStringList storedSettingKeys();

// Asks the flush thread to write what was set through the calling thread's
// appSettings(); returns at once.
void flushSettingsLater();

// Writes every asked flush now (and retries a failed one) and waits for
// it: true when the files on disk hold what was set before the call. For
// the program's close.
bool flushSettingsNow(int timeoutMs = 30000);

}  // namespace QMR
