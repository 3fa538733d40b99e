// The stored capture settings: the group "capture" of the toolkit's
// settings store, described once by a table of (key, member, default) that
// the reader, the writers and the tests all go by. Every read goes to the
// store; nothing is cached, so the next capture sees the last change.
//
// On this system the store is an INI file: values come back as text, so
// every number is converted with a check, and a value that does not
// convert reads as its key's default.
#pragma once

#include "app/capturesettings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <cstdint>

class QWidget;

namespace QMR {

// One stored setting: its key under "capture/", the record member it fills
// and the default an absent or unreadable value gives. Exactly one member
// pointer is set, by the kind.
struct CaptureSettingRow {
    enum Kind { Text, Number, Fourcc };
    const char* key;
    Kind kind;
    QString CaptureSettings::*text;
    int32_t CaptureSettings::*number;
    uint32_t CaptureSettings::*fourcc;
    const char* textDefault;
    int64_t numberDefault;
    // A folder: read back with its trailing separator.
    bool folder;
};

// The keys the page writes by name.
namespace CaptureKey {
constexpr char FullClipName[] = "full_clip_name";
constexpr char FileName[] = "file_name";
constexpr char UseFileName[] = "use_file_name";
constexpr char ReelName[] = "reel_name";
constexpr char UseReel[] = "use_reel_in_clip_name";
constexpr char SceneName[] = "scene_name";
constexpr char UseScene[] = "use_scene_in_clip_name";
constexpr char TakeName[] = "take_name";
constexpr char UseTake[] = "use_take_in_clip_name";
constexpr char CapturePathSeq[] = "capture_path_seq";
constexpr char FileExt[] = "file_ext";
constexpr char FileType[] = "file_type";
constexpr char TypeIndex[] = "type_index";
constexpr char CaptureAnc[] = "capture_anc";
constexpr char VideoFormatIndex[] = "video_format_index";
constexpr char VideoFormatFcc[] = "video_format_fcc";
constexpr char VideoFormatCodecNum[] = "video_format_codec_num";
constexpr char VideoFormatCodecFlag[] = "video_format_codec_flag";
constexpr char AudioFormatIndex[] = "audio_format_index";
constexpr char AudioFormatFcc[] = "audio_format_fcc";
constexpr char AudioFormatCodecNum[] = "audio_format_codec_num";
constexpr char AudioFormatCodecFlag[] = "audio_format_codec_flag";
constexpr char AudioChannelCountIndex[] = "audio_channel_count_index";
constexpr char AudioChannelCount[] = "audio_channel_count";
}  // namespace CaptureKey

// The codec memory of a file type answers this when it holds nothing: a
// text no menu item has.
constexpr char kCodecMemoryNotFound[] = "not-found";

class CaptureSettingsStore {
public:
    // Every stored setting, in the order the reader reads them.
    static const CaptureSettingRow* rows();
    static int rowCount();
    // Null for a key the table does not hold.
    static const CaptureSettingRow* row(const QString& key);

    // "capture/" and the key.
    static QString captureKey(const QString& key);
    // The codec memory of a file type: "video_codec_" or "audio_codec_"
    // followed by the file-type menu's text, blanks kept.
    static QString videoCodecMemoryKey(const QString& fileTypeText);
    static QString audioCodecMemoryKey(const QString& fileTypeText);

    // Fills every member: the table's keys with their defaults, the
    // capture path from the preference with a trailing separator.
    static void read(CaptureSettings& settings);
    // The text under the key, or the fallback when it is absent.
    static QString readText(const QString& key, const QString& fallback);

    // Writes the value under the key and flushes the store, unless the
    // stored value already equals it (the page's 2 s tick must not rewrite
    // the file every 2 s). Answers whether it wrote.
    static bool write(const QString& key, const QVariant& value);
    // Several keys in one flush: the file is rewritten (and synced to disk)
    // once for the lot, not once a key. Answers how many it wrote.
    static int write(const QList<QPair<QString, QVariant>>& values);

private:
    CaptureSettingsStore() = delete;
};

}  // namespace QMR
