#include "app/services/settingswritebehind.h"

#include "app/services/prompt.h"
#include "system/threadrole.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QStorageInfo>
#include <QVariant>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace QMR {

namespace {

// A write is flushed once no other followed it for this long, and at the
// latest this long after the first of a burst.
constexpr auto kQuiet = std::chrono::milliseconds(20);
constexpr auto kLongest = std::chrono::milliseconds(250);
// Another process (or another QSettings of this one) holding the file's
// lock longer than this is taken as gone; Qt's own sync waits as long.
constexpr int kLockWaitMs = 5000;

// Never writes its file: its update request is dropped, and it is never
// deleted, so its pending changes stay in the shared cache until the flush
// thread writes them.
class LastingSettings : public QSettings {
public:
    LastingSettings() = default;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) return true;
        return QSettings::event(event);
    }
};

// What the file on disk was when looked at: a rewrite by anyone gives it a
// new inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

FileIdentity identityOf(const QString& path) {
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QString whyNotWritten(const QString& folder) {
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() == 0) return QStringLiteral("the disk is full");
    if (storage.isValid() && storage.isReadOnly()) return QStringLiteral("the disk is read-only");
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isWritable()) return QStringLiteral("its folder is read-only");
    return QStringLiteral("it could not be written, perhaps for want of room");
}

class Flusher {
public:
    static Flusher& instance() {
        static Flusher flusher;
        return flusher;
    }

    ~Flusher() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_worker.joinable()) return;
            m_stopping = true;
            m_urgent = true;
        }
        m_wake.notify_all();
        m_worker.join();
    }

    // The reader of a file, for the flush thread and for the threads that
    // have no lasting object of their own, made while the caller's lasting
    // object is new: built later, with a change pending, it would itself
    // write the file holding the cache's mutex.
    void know(const QString& names, const QString& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& reader = m_files[path].reader;
        if (!reader) reader = std::make_unique<QSettings>(path, QSettings::NativeFormat);
        // As QSettings() reads, with the fallback files.
        auto& shared = m_shared[names];
        if (!shared) shared = std::make_unique<QSettings>();
    }

    // The shared reader of these names, under readerLock; null when no
    // lasting object of them was made yet.
    QSettings* shared(const QString& names) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto shared = m_shared.find(names);
        return shared == m_shared.end() ? nullptr : shared->second.get();
    }

    // A QSettings object is for one thread at a time: the readers are shared
    // by the flush thread and the threads without a lasting object.
    std::mutex readerLock;

    void later(const QString& path) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dirty.insert(path);
            if (m_dirtySince == Clock::time_point()) m_dirtySince = Clock::now();
            m_lastWrite = Clock::now();
            ++m_asked;
            startLocked();
        }
        m_wake.notify_all();
    }

    bool now(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (const QString& path : m_failed) m_dirty.insert(path);
        if (!m_dirty.empty()) ++m_asked;
        const uint64_t wanted = m_asked;
        if (m_done >= wanted) return m_failed.empty();
        m_urgent = true;
        startLocked();
        m_wake.notify_all();
        if (!m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_done >= wanted; })) {
            return false;
        }
        return m_failed.empty();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct File {
        std::unique_ptr<QSettings> reader;
        // What the last flush wrote and the file it left; a flush of the
        // same values over that same file is skipped.
        QMap<QString, QVariant> written;
        FileIdentity left;
        bool told = false;
    };

    Flusher() = default;

    void startLocked() {
        if (!m_worker.joinable()) m_worker = std::thread([this] { run(); });
    }

    void run() {
        QOVSetCurrentThreadRole(QOVThreadRole::kBackground);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_dirty.empty()) {
                if (m_stopping) return;
                m_wake.wait(lock, [&] { return m_stopping || !m_dirty.empty(); });
                continue;
            }
            if (!m_urgent && !m_stopping) {
                const Clock::time_point due = std::min(m_lastWrite + kQuiet, m_dirtySince + kLongest);
                if (Clock::now() < due) {
                    m_wake.wait_until(lock, due);
                    continue;
                }
            }
            const std::set<QString> paths = std::move(m_dirty);
            m_dirty.clear();
            m_dirtySince = Clock::time_point();
            m_urgent = false;
            const uint64_t asked = m_asked;
            std::vector<std::pair<QString, File*>> files;
            for (const QString& path : paths) files.emplace_back(path, &m_files[path]);
            lock.unlock();

            std::vector<std::pair<QString, QString>> failures;
            std::vector<QString> written;
            for (auto& [path, file] : files) {
                QString reason;
                if (flush(path, *file, reason)) {
                    written.push_back(path);
                } else {
                    failures.emplace_back(path, reason);
                }
            }

            lock.lock();
            for (const QString& path : written) {
                m_failed.erase(path);
                m_files[path].told = false;
            }
            for (const auto& [path, reason] : failures) {
                m_failed.insert(path);
                File& file = m_files[path];
                if (!file.told) {
                    file.told = true;
                    tell(path, reason);
                }
            }
            m_done = asked;
            m_finished.notify_all();
        }
    }

    // Flush thread, without the lock: the file's reader and record are its
    // own from the first request on.
    static bool flush(const QString& path, File& file, QString& reason) {
        for (;;) {
            const FileIdentity before = identityOf(path);
            QMap<QString, QVariant> values;
            {
                std::lock_guard<std::mutex> lock(instance().readerLock);
                for (const QString& key : file.reader->allKeys()) values.insert(key, file.reader->value(key));
            }
            if (values == file.written && before == file.left) return true;

            // Read back under a name of its own, which no QSettings of this
            // process has seen, so that the text on disk is what is read.
            static std::atomic<uint64_t> s_copies{0};
            const QString written = path + QStringLiteral(".flush");
            const QString next = QStringLiteral("%1.%2").arg(written).arg(++s_copies);
            const auto discard = [&] {
                QFile::remove(written);
                QFile::remove(next);
                reason = whyNotWritten(QFileInfo(path).absolutePath());
                return false;
            };
            if (!writeCopy(written, values)) return discard();
            if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(next).constData()) != 0) {
                return discard();
            }
            if (!holds(next, values)) return discard();
            const QFile::Permissions permissions = QFile::permissions(path);
            if (permissions) QFile::setPermissions(next, permissions);

            // A QSettings of the file writing it meanwhile (here or in
            // another process) holds this lock while it does; one that wrote
            // since the values were read may have written newer ones, so
            // they are read again.
            QLockFile fileLock(path + QStringLiteral(".lock"));
            const bool locked = fileLock.tryLock(kLockWaitMs);
            if (identityOf(path) != before) {
                if (locked) fileLock.unlock();
                QFile::remove(next);
                continue;
            }
            const bool renamed =
                std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
            if (!renamed) reason = QString::fromLocal8Bit(strerror(errno));
            file.left = identityOf(path);
            if (locked) fileLock.unlock();
            if (!renamed) {
                QFile::remove(next);
                return false;
            }
            file.written = values;
            return true;
        }
    }

    // Qt writes the copy itself (temporary file, sync, rename), so its text
    // is the settings file's own.
    static bool writeCopy(const QString& copyPath, const QMap<QString, QVariant>& values) {
        if (values.isEmpty()) {
            // Nothing pending in a QSettings writes no file at all.
            QSaveFile empty(copyPath);
            return empty.open(QIODevice::WriteOnly) && empty.commit();
        }
        QSettings copy(copyPath, QSettings::NativeFormat);
        copy.clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it) copy.setValue(it.key(), it.value());
        copy.sync();
        return copy.status() == QSettings::NoError && QFileInfo::exists(copyPath);
    }

    // QSaveFile answers success when only the last part of the text would
    // not go on the disk (the error of the write its close makes is not
    // kept), which leaves a cut file: the copy counts only when it reads
    // back as every value. A value reads back as its text where the file
    // does not keep its type.
    static bool holds(const QString& copyPath, const QMap<QString, QVariant>& values) {
        const QSettings copy(copyPath, QSettings::NativeFormat);
        if (copy.status() != QSettings::NoError) return false;
        QStringList keys = copy.allKeys();
        if (keys.size() != values.size()) return false;
        for (const QString& key : keys) {
            const auto it = values.constFind(key);
            if (it == values.cend()) return false;
            const QVariant read = copy.value(key);
            if (read != *it && read.toString() != it->toString()) return false;
        }
        return true;
    }

    // Once per failure, on the GUI thread; the capture's own windows go on.
    static void tell(const QString& path, const QString& reason) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        const QString text = QStringLiteral("The settings could not be saved to \"%1\": %2. They are kept while the "
                                            "program runs and saved again with the next change.")
                                 .arg(QDir::toNativeSeparators(path), reason);
        QMetaObject::invokeMethod(
            application,
            [text] {
                const QString title =
                    QCoreApplication::organizationName() + QLatin1Char(' ') + QCoreApplication::applicationName();
                QmrPrompt::ask(nullptr, QMessageBox::Warning, title, text, QMessageBox::Ok);
            },
            Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::thread m_worker;
    std::map<QString, File> m_files;
    std::map<QString, std::unique_ptr<QSettings>> m_shared;
    std::set<QString> m_dirty;
    std::set<QString> m_failed;
    Clock::time_point m_dirtySince;
    Clock::time_point m_lastWrite;
    uint64_t m_asked = 0;
    uint64_t m_done = 0;
    bool m_urgent = false;
    bool m_stopping = false;
};

// The calling thread's lasting objects, one per application name; kept in
// a list as well, so that they stay reachable however threads end.
struct ThreadSettings {
    QString organization;
    QString application;
    LastingSettings* settings = nullptr;
};

std::mutex g_allMutex;
std::vector<LastingSettings*>* g_all = new std::vector<LastingSettings*>;

thread_local ThreadSettings t_settings;

}  // namespace

QSettings& appSettings() {
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    ThreadSettings& mine = t_settings;
    if (!mine.settings || mine.organization != organization || mine.application != application) {
        auto* settings = new LastingSettings;
        Flusher::instance().know(organization + QLatin1Char('\n') + application, settings->fileName());
        {
            std::lock_guard<std::mutex> lock(g_allMutex);
            g_all->push_back(settings);
        }
        mine = {organization, application, settings};
    }
    return *mine.settings;
}

template <typename Read>
auto readShared(Read read) {
    const QString names = QCoreApplication::organizationName() + QLatin1Char('\n') + QCoreApplication::applicationName();
    Flusher& flusher = Flusher::instance();
    if (QSettings* reader = flusher.shared(names)) {
        std::lock_guard<std::mutex> lock(flusher.readerLock);
        return read(*reader);
    }
    // No lasting object of these names yet, so no change of theirs pending:
    // one built now only reads the file.
    const QSettings settings;
    return read(settings);
}

QVariant storedSetting(const QString& key, const QVariant& defaultValue) {
    return readShared([&](const QSettings& settings) { return settings.value(key, defaultValue); });
}

QStringList storedSettingKeys() {
    return readShared([](const QSettings& settings) { return settings.allKeys(); });
}

void flushSettingsLater() {
    Flusher::instance().later(appSettings().fileName());
}

bool flushSettingsNow(int timeoutMs) {
    return Flusher::instance().now(timeoutMs);
}

}  // namespace QMR
