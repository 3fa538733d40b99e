/*
 * Holds a bin's item tree and moves it between the model, a bin file and the settings. Loading
 * turns bytes into records, records into items, appends those to the model and then starts their
 * probes; saving runs the same way back and replaces the file in one step. A file is parsed in
 * full before the model is touched, so a failed read leaves the present bin as it was. A
 * successful write also stores the path as the last bin file, which read() does not do.
 */
#include "mediabin/bindocument.h"

#include "app/preferencestore.h"
#include "app/services/settingswritebehind.h"
#include "app/uistrings.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

const QString QmrBinDocument::kUntitled = QStringLiteral("Untitled");

namespace {

// The texts are the bin panel's: they keep its translation context.
QString text(const char* source) {
    return QCoreApplication::translate("QmrBrowser", source);
}

// The literals passed in are names in the string table; the key used in the settings is the text
// found there.
QString settingKey(const char* entry) { return QMR::uiStrings.value(QLatin1String(entry)); }

// Builds the tree depth first. The top items come back without a parent, and the caller has to
// hand them on to a model.
QList<QmrBrowserItem*> itemsOf(const QList<QMR::BinRecord>& records) {
    QList<QmrBrowserItem*> items;
    items.reserve(records.size());
    for (const QMR::BinRecord& record : records) {
        auto* item = new QmrBrowserItem(record.values, nullptr);
        // Nothing probes a relative path, so nothing would ever say it is
        // offline.
        if (item->text(QmrBrowserItem::Id) != QMR::kBinFolderId && !item->isProbedFile())
            item->setData(QmrBrowserItem::Online, QStringLiteral("No"));
        for (QmrBrowserItem* child : itemsOf(record.children)) {
            child->setParent(item);
            item->appendChild(child);
        }
        items.append(item);
    }
    return items;
}

// The item passed in is not counted, only what lies below it, so a call on the root leaves out the
// root's own id.
void collectIds(const QmrBrowserItem* item, QSet<QString>* ids) {
    for (const QmrBrowserItem* child : item->children()) {
        ids->insert(child->text(QmrBrowserItem::Id));
        collectIds(child, ids);
    }
}

QMR::BinRecord recordOf(const QmrBrowserItem* item) {
    QMR::BinRecord record;
    // An item holds as many values as a record: a save shares them.
    if (item->valueCount() == QMR::kBinItemValueCount) {
        record.values = item->values();
    } else {
        // Any other number of values is read one by one up to the fixed count, so each record has
        // the same length.
        record.values.reserve(QMR::kBinItemValueCount);
        for (int i = 0; i < QMR::kBinItemValueCount; ++i) record.values.append(item->data(i));
    }
    for (const QmrBrowserItem* child : item->children()) record.children.append(recordOf(child));
    return record;
}

}  // namespace

QmrBinDocument::QmrBinDocument(QObject* parent) : QObject(parent), m_model(new QmrBrowserModel(this, true)) {}

QmrBinDocument::~QmrBinDocument() = default;

void QmrBinDocument::setLastBinFile(const QString& path) {
    // Every save lands here: an unchanged value is not written again, so
    // the settings file is not rewritten (and synced) after each save.
    QSettings& settings = QMR::appSettings();
    bool written = false;
    const auto keep = [&settings, &written](const QString& key, const QString& value) {
        // contains() is asked as well because a missing key also reads as an empty string: without
        // it an empty value would never be stored the first time.
        if (settings.contains(key) && settings.value(key).toString() == value) return;
        settings.setValue(key, value);
        written = true;
    };
    keep(settingKey("prefs_last_bin_file"), path);
    // kUntitled is no absolute path, so forgetting the file leaves the last folder in place for
    // the next file dialog.
    if (QDir::isAbsolutePath(path)) keep(settingKey("prefs_last_bin_dir"), QFileInfo(path).absolutePath());
    if (written) QMR::flushSettingsLater();
}

QString QmrBinDocument::lastBinFile() {
    return QMR::appSettings().value(settingKey("prefs_last_bin_file"), QString()).toString();
}

// Falls back in order: the stored folder if it is absolute, the import path from the preferences,
// then the user's documents folder.
QString QmrBinDocument::lastBinDirectory() {
    const QString stored = QMR::appSettings().value(settingKey("prefs_last_bin_dir"), QString()).toString();
    if (QDir::isAbsolutePath(stored)) return QDir(stored).absolutePath();
    const QString import = QmrPreferenceStore::importPath();
    if (!import.isEmpty()) return import;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The root is only a container, so its record is dropped and the children are returned.
QList<QMR::BinRecord> QmrBinDocument::records() const { return recordOf(m_model->root()).children; }

void QmrBinDocument::addRecords(const QList<QMR::BinRecord>& records) {
    const QList<QmrBrowserItem*> items = itemsOf(records);
    // The pointers in items are still walked below, so the model has to keep these very objects.
    // They go in before the probes start, as a probe is given an id and a path, not an item.
    m_model->appendItems(nullptr, items);
    QList<QmrBrowserItem*> added;
    // A std::function, because the lambda calls itself by name to reach nested items.
    std::function<void(QmrBrowserItem*)> collect = [&](QmrBrowserItem* item) {
        added.append(item);
        for (QmrBrowserItem* child : item->children()) collect(child);
    };
    for (QmrBrowserItem* item : items) collect(item);
    for (QmrBrowserItem* item : added) {
        // The item tells what it is: asking the disk whether each of a
        // bin's paths is a folder costs a stat per item on the load.
        if (!item->isProbedFile()) continue;
        m_model->startProbe(item->text(QmrBrowserItem::Id), item->text(QmrBrowserItem::Path), false);
    }
    emit itemsAdded();
}

void QmrBinDocument::addItems(const QVariantList& items) {
    QSet<QString> ids;
    collectIds(m_model->root(), &ids);
    addRecords(QMR::binRecords(items, ids));
}

// error is set only with kFailed and must not be null; kMissing comes back without a text.
QmrBinDocument::ReadResult QmrBinDocument::read(const QString& path, bool clearFirst, QString* error) {
    QFile file(path);
    if (!QFileInfo(path).isFile()) return ReadResult::kMissing;
    if (file.size() > QMR::kBinFileMaxBytes) {
        *error = text("larger than %1 MiB").arg(QMR::kBinFileMaxBytes >> 20);
        return ReadResult::kFailed;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return ReadResult::kFailed;
    }
    // The read is bounded too, since the file can grow after the size check. The one byte past the
    // limit keeps an oversized file from looking like one that fits exactly.
    const QByteArray bytes = file.read(QMR::kBinFileMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return ReadResult::kFailed;
    }
    QSet<QString> ids;
    // When the bin is to be cleared, its ids are about to go and do not count as taken.
    if (!clearFirst) collectIds(m_model->root(), &ids);
    const QMR::BinReadResult read = QMR::readBin(bytes, ids);
    if (read.status != QMR::BinReadResult::kRead) {
        if (read.status == QMR::BinReadResult::kParseError)
            qWarning().noquote() << QStringLiteral("Failed to parse bin file: \"%1\"").arg(read.error);
        *error = read.error;
        return ReadResult::kFailed;
    }
    // Only now, with the new records parsed, may the old items go.
    if (clearFirst) m_model->clear();
    emit nameChanged(QFileInfo(path).completeBaseName());
    addRecords(read.items);
    return ReadResult::kLoaded;
}

// Returns an empty string on success, otherwise a translated message to show the user.
QString QmrBinDocument::write(const QString& path) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        return text("The bin could not be saved as \"%1\": its folder could not be made.")
            .arg(QDir::toNativeSeparators(path));
    }
    const QByteArray bytes = QMR::writeBin(records());
    QSaveFile file(path);
    // Without this, a folder that refuses the temporary file would have the old bin overwritten in
    // place, and a failure halfway would lose it. Now open() fails instead.
    file.setDirectWriteFallback(false);
    QString reason;
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else if (file.write(bytes) != bytes.size()) {
        // The reason is read first, because cancelWriting() puts its own error text in its place;
        // the commit() after it then discards the temporary file.
        reason = file.errorString();
        file.cancelWriting();
        file.commit();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        return text("The bin could not be saved as \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
    }
    // Reached only after a good commit, so a failed save changes neither the shown name nor the
    // last bin file.
    emit nameChanged(info.completeBaseName());
    setLastBinFile(path);
    return QString();
}

// The word "Untitled" is stored in place of a path, so lastBinFile() can return it and callers
// must not take each answer for a file.
void QmrBinDocument::forgetFile() {
    setLastBinFile(kUntitled);
    emit nameChanged(kUntitled);
}

void QmrBinDocument::clearUntitled() {
    m_model->clear();
    forgetFile();
}
