/*
 * Compares before touching a QSettings, so a change becomes pending only when a stored value
 * really differs or a key that is present goes.
 */
#include "app/settingswrite.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace QMR {

namespace {

// The types the settings file keeps as their plain text.
bool keptAsText(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool setChangedSetting(QSettings& settings, const QString& key, const QVariant& value) {
    if (settings.contains(key)) {
        const QVariant stored = settings.value(key);
        if (stored == value) return false;
        // The text is compared because a value read back from the file is a string: true against a
        // stored "true" ends here unwritten. Other types, such as a list, rely on the equality
        // above alone.
        if (keptAsText(value) && stored.userType() == QMetaType::QString && stored.toString() == value.toString()) {
            return false;
        }
    }
    settings.setValue(key, value);
    return true;
}

bool removeSetting(QSettings& settings, const QString& key) {
    if (!settings.contains(key)) return false;
    settings.remove(key);
    return true;
}

}  // namespace QMR
