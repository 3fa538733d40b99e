/*
 * Turns the stored choices into one record per call: applyPreferredToolkits sets a StreamsDataClip
 * on the caller's node, applyPreferredCodecs sends a StreamsDataPack to the shared codec pack. The
 * bulk functions find their entries by scanning the stored keys, then read the values through the
 * same key builders the single getters use, so both agree on where a choice lives. Toolkits are
 * passed on by name; a codec name is first matched against the pack's list, because the pack is
 * given node numbers.
 */
#include "app/services/preferredcodecs.h"

#include "app/services/datasingleton.h"
#include "app/services/settingswritebehind.h"
#include "streams/core/streamslib.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datapack.h"
#include "streams/values/fourcc.h"

#include <QHash>
#include <QSettings>
#include <QStringList>

namespace QMR {

std::mutex toolkitMutex;

namespace {

const QString kToolkitPrefix = QStringLiteral("prefs/preferred_toolkit_for_");

QString storedText(const QString& key) {
    return storedSetting(key, QString()).toString();
}

StreamsPath wide(const QString& text) {
    StreamsPath path;
    path.SetWide(text.toStdWString().c_str());
    return path;
}

}  // namespace

QString preferredToolkitKey(const QString& extension) {
    return kToolkitPrefix + extension;
}

QString preferredToolkit(const QString& extension) {
    return storedText(preferredToolkitKey(extension));
}

QString preferredCodecKey(uint32_t fourcc) {
    char text[5] = {};
    FourccToText(fourcc, text, sizeof text);
    // Exactly four characters are taken, whatever the code; applyPreferredCodecs relies on that
    // length when it picks out its keys.
    return QStringLiteral("prefs/preferred_codec_for_%1").arg(QLatin1String(text, 4));
}

QString preferredCodec(uint32_t fourcc) {
    return storedText(preferredCodecKey(fourcc));
}

void applyPreferredToolkits(StreamsLib* node) {
    if (!node) return;
    std::lock_guard<std::mutex> lock(toolkitMutex);
    QStringList extensions;
    for (const QString& key : storedSettingKeys()) {
        // What remains without the prefix is the extension: "prefs/preferred_toolkit_for_mov"
        // gives "mov".
        if (key.contains(kToolkitPrefix)) extensions << QString(key).remove(kToolkitPrefix);
    }
    StreamsDataClip clip;
    node->Query(&clip);
    // The list is emptied before it is refilled from index 0; otherwise a shorter new list could
    // keep the tail of the old one.
    clip.SetType64(StreamsDataClip::ExtensionCount, 0);
    for (int i = 0; i < extensions.size(); ++i) {
        clip.SetTypePathN(StreamsDataClip::NodeNames, wide(preferredToolkit(extensions[i])), i);
        clip.SetTypePathN(StreamsDataClip::Extensions, wide(extensions[i]), i);
    }
    node->Set(&clip);
}

void updatePreferredToolkits(StreamsLib* node) {
    applyPreferredToolkits(node);
}

int applyPreferredCodecs() {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    return applyPreferredCodecs(codecs);
}

int applyPreferredCodecs(const StreamsDataCodecFeatures& list) {
    // The record's readers are not const.
    StreamsDataCodecFeatures codecs(list);
    QHash<QString, int64_t> decoders;
    const int64_t count = codecs.GetType64(StreamsDataCodecFeatures::EntryCount);
    for (int n = 0; n < count; ++n) {
        int64_t direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        // Direction is a set of bits, so a codec that both encodes and decodes passes; one that
        // only encodes never enters the table.
        if (!(direction & kCodecDecode)) continue;
        StreamsPath name;
        codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, n);
        int64_t node = -1;
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        const QString key = QString::fromWCharArray(name.GetWide(), int(name.GetLength()));
        if (!key.isEmpty() && !decoders.contains(key)) decoders.insert(key, node);
    }

    // The store's key order is not defined: the keys are sorted, and a key
    // that is not the prefix and four printable characters names no format.
    static const QString prefix = QStringLiteral("prefs/preferred_codec_for_");
    QStringList keys = storedSettingKeys();
    keys.sort();
    StreamsDataPack pack;
    int pairs = 0;
    for (const QString& key : keys) {
        if (!key.startsWith(prefix) || key.size() != prefix.size() + 4) continue;
        const QString code = key.mid(prefix.size());
        uint32_t fourcc = 0;
        bool printable = true;
        for (const QChar c : code) {
            printable = printable && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
            // The first character ends up in the top byte: "avc1" gives 0x61766331. The mask
            // matters only for characters already marked unprintable, whose code is dropped below.
            fourcc = (fourcc << 8) | uint32_t(c.unicode() & 0xFF);
        }
        if (!printable) continue;
        const QString name = preferredCodec(fourcc);
        // A stored name the pack has no decoder for is passed over without advancing pairs, so the
        // Codec and Fourcc arrays stay parallel and free of gaps.
        if (name.isEmpty() || !decoders.contains(name)) continue;
        pack.SetType64N(StreamsDataPack::Codec, decoders.value(name), pairs);
        pack.SetType64N(StreamsDataPack::Fourcc, fourcc, pairs);
        ++pairs;
    }
    return QmrDataSingleton::setCodecSettings(&pack);
}

}  // namespace QMR
