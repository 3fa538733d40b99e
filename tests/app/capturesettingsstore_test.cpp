// The stored capture settings: defaults of an empty store, every key of the
// table written and read back, a store edited by hand, and the INI file
// judged by Python's configparser in both directions.
#include "app/capture/capturesettingsstore.h"
#include "app/uistrings.h"
#include "streams/values/fourcc.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

using QMR::CaptureSettingRow;
using QMR::CaptureSettings;
using QMR::CaptureSettingsStore;

// Clears the store before and after each test, so none sees another's keys. Each temporary
// QSettings object opens the same default store, so the tests and the code under test share it
// without passing it around.
class CaptureSettingsStoreTest : public testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    static void setCapturePath(const QString& path) {
        QSettings().setValue(QMR::uiStrings[QStringLiteral("prefs_capture_path_key")], path);
    }
};

// The value a row's member holds, as text, for comparisons across kinds.
QString memberText(const CaptureSettings& settings, const CaptureSettingRow& row) {
    // A row names its member by a pointer to member, and the kind tells which of the three
    // pointers to follow. Numbers and fourccs become decimal text, the form in which readText
    // gives them back.
    switch (row.kind) {
    case CaptureSettingRow::Text: return settings.*row.text;
    case CaptureSettingRow::Number: return QString::number(settings.*row.number);
    case CaptureSettingRow::Fourcc: return QString::number(settings.*row.fourcc);
    }
    return QString();
}

TEST_F(CaptureSettingsStoreTest, EmptyStoreGivesTheDefaults) {
    CaptureSettings s;
    CaptureSettingsStore::read(s);
    EXPECT_EQ(s.fullClipName, "");
    EXPECT_EQ(s.fileName, "");
    EXPECT_EQ(s.capturePath, "");
    EXPECT_EQ(s.sequencePath, "");
    EXPECT_EQ(s.fileExtension, "mov");
    EXPECT_EQ(s.fileType, "MOV File");
    EXPECT_EQ(s.reelName, "");
    EXPECT_EQ(s.sceneName, "");
    EXPECT_EQ(s.takeName, "01");
    // The use flags hold Qt check states: 0 is unchecked, 1 partly checked and 2 checked.
    EXPECT_EQ(s.useFileName, 2);
    EXPECT_EQ(s.useReelInClipName, 2);
    EXPECT_EQ(s.useSceneInClipName, 0);
    EXPECT_EQ(s.useTakeInClipName, 2);
    EXPECT_EQ(s.typeIndex, -1);
    EXPECT_EQ(s.captureAnc, 0);
    EXPECT_EQ(s.videoFormatIndex, 0);
    EXPECT_EQ(s.videoFormatFourcc, StreamsFourccCode("2vuy"));
    EXPECT_EQ(s.videoCodecNumber, -1);
    EXPECT_EQ(s.videoCodecFlag, "");
    EXPECT_EQ(s.audioFormatIndex, 0);
    EXPECT_EQ(s.audioFormatFourcc, StreamsFourccCode("twos"));
    EXPECT_EQ(s.audioCodecNumber, -1);
    EXPECT_EQ(s.audioCodecFlag, "");
    EXPECT_EQ(s.audioChannelCountIndex, 1);
    EXPECT_EQ(s.audioChannelCount, 2);
}

TEST_F(CaptureSettingsStoreTest, CapturePathComesFromThePreferenceAsAFolder) {
    CaptureSettings s;
    setCapturePath("/media/clips");
    CaptureSettingsStore::read(s);
    EXPECT_EQ(s.capturePath, "/media/clips/");
    setCapturePath("/media/clips/");
    CaptureSettingsStore::read(s);
    EXPECT_EQ(s.capturePath, "/media/clips/");
    // The sequence path has a key in the capture table, unlike the capture path, which comes from
    // the preference. Both get the closing slash when read, and a path that has one does not get a
    // second.
    CaptureSettingsStore::write(QMR::CaptureKey::CapturePathSeq, "/media/clips/shot_1_");
    CaptureSettingsStore::read(s);
    EXPECT_EQ(s.sequencePath, "/media/clips/shot_1_/");
}

// Every key of the table, written with a value of its own and read back
// into its member; then Python's configparser reads the same INI file.
TEST_F(CaptureSettingsStoreTest, EveryKeyRoundTripsThroughTheIniFile) {
    // Collects key=value lines in the form the Python script prints, for the comparison at the
    // end.
    QStringList expected;
    for (int i = 0; i < CaptureSettingsStore::rowCount(); ++i) {
        const CaptureSettingRow& row = CaptureSettingsStore::rows()[i];
        QVariant value;
        switch (row.kind) {
        // Qt's INI writes non-ASCII as its own escapes, which configparser
        // does not read; a ", " and a "/" it quotes and keeps.
        case CaptureSettingRow::Text: value = QStringLiteral("text %1, a/%2").arg(row.key).arg(i); break;
        // The row index makes each value unique, so two rows that share a key or a member by
        // mistake cannot both match. The values also lie far from the defaults.
        case CaptureSettingRow::Number: value = -1000 - i; break;
        // 0xF0000000 is 4026531840, above the largest signed 32-bit number, 2147483647. The value
        // comes back whole only if the fourcc is handled as unsigned.
        case CaptureSettingRow::Fourcc: value = qulonglong(0xF0000000u + uint32_t(i)); break;
        }
        EXPECT_TRUE(CaptureSettingsStore::write(row.key, value)) << row.key;
        expected << QStringLiteral("%1=%2").arg(row.key, value.toString());
    }
    // The key of a codec memory is built from the file type, so each type remembers its own codec.
    // It is not a row of the table and needs its own line in the expected list.
    const QString memory = CaptureSettingsStore::videoCodecMemoryKey("MOV File");
    EXPECT_EQ(memory, "video_codec_MOV File");
    CaptureSettingsStore::write(memory, "AVID DNxHD 1080i 145Mbit");
    expected << "video_codec_MOV File=AVID DNxHD 1080i 145Mbit";

    CaptureSettings s;
    CaptureSettingsStore::read(s);
    for (int i = 0; i < CaptureSettingsStore::rowCount(); ++i) {
        const CaptureSettingRow& row = CaptureSettingsStore::rows()[i];
        QString text = CaptureSettingsStore::readText(row.key, "absent");
        // The read adds the slash to a folder row's member only; the store keeps the text as
        // written.
        if (row.folder) text += "/";
        EXPECT_EQ(memberText(s, row), text) << row.key;
    }
    EXPECT_EQ(CaptureSettingsStore::readText(memory, QMR::kCodecMemoryNotFound), "AVID DNxHD 1080i 145Mbit");
    EXPECT_EQ(CaptureSettingsStore::readText("video_codec_DPX File", QMR::kCodecMemoryNotFound), "not-found");

    QByteArray output;
    QByteArray errors;
    // Interpolation is off so that a percent sign is plain text, and optionxform keeps the case of
    // the keys, which configparser would lower. Qt writes the space in "MOV File" as %20 and puts
    // quotes around text with a comma, so the script undoes both.
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import configparser, sys\n"
                                                  "ini = configparser.ConfigParser(interpolation=None)\n"
                                                  "ini.optionxform = str\n"
                                                  "ini.read(sys.stdin.readline().strip(), encoding='utf-8')\n"
                                                  "for key, value in ini['capture'].items():\n"
                                                  "    key = key.replace('%20', ' ')\n"
                                                  "    if value.startswith('\"') and value.endswith('\"'):\n"
                                                  "        value = value[1:-1]\n"
                                                  "    print(key + '=' + value)\n"),
                                   QSettings().fileName().toUtf8() + "\n", &output, &errors))
        << errors.toStdString();
    QStringList seen = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    // The file's key order need not be the table's, so both lists are sorted. Equal lists also
    // show that the section holds no key beyond the expected ones.
    seen.sort();
    expected.sort();
    EXPECT_EQ(seen, expected);
}

// A file written by another program (Python's configparser): what converts
// is read, what does not reads as its key's default.
TEST_F(CaptureSettingsStoreTest, AStoreEditedByHandReadsWhatConverts) {
    const QString file = QSettings().fileName();
    // In a process of its own nothing has made the store's folder yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QByteArray output;
    QByteArray errors;
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import configparser, sys\n"
                                                  "ini = configparser.ConfigParser(interpolation=None)\n"
                                                  "ini.optionxform = str\n"
                                                  "ini['capture'] = {\n"
                                                  "    'take_name': '07', 'use_take_in_clip_name': '1',\n"
                                                  "    'use_file_name': 'two', 'type_index': '2.5',\n"
                                                  "    'video_format_index': '99999999999', 'capture_anc': ' 2 ',\n"
                                                  "    'video_format_fcc': '-1', 'audio_format_fcc': '1936684916',\n"
                                                  "    'video_format_codec_num': '', 'audio_channel_count': '+8',\n"
                                                  "    'reel_name': 'A, B'}\n"
                                                  "with open(sys.stdin.readline().strip(), 'w') as f:\n"
                                                  "    ini.write(f)\n"),
                                   file.toUtf8() + "\n", &output, &errors))
        << errors.toStdString();
    // Python changed the file behind Qt's back; sync makes QSettings take in what is on disk now.
    QSettings().sync();
    CaptureSettings s;
    CaptureSettingsStore::read(s);
    EXPECT_EQ(s.takeName, "07");
    EXPECT_EQ(s.useTakeInClipName, 1) << "partly checked is read as it is";
    EXPECT_EQ(s.useFileName, 2) << "not a number: the default";
    // The stored 2.5 is not cut to 2 but refused as a whole, which leaves the default.
    EXPECT_EQ(s.typeIndex, -1);
    EXPECT_EQ(s.videoFormatIndex, 0) << "beyond 32 bits";
    // The spaces around the 2 do not stop it from converting.
    EXPECT_EQ(s.captureAnc, 2);
    EXPECT_EQ(s.videoFormatFourcc, StreamsFourccCode("2vuy")) << "negative";
    // 1936684916 is 0x736F7774, the bytes of "sowt" with the first letter highest.
    EXPECT_EQ(s.audioFormatFourcc, StreamsFourccCode("sowt"));
    EXPECT_EQ(s.videoCodecNumber, -1) << "empty reads as the default";
    EXPECT_EQ(s.audioChannelCount, 8);
    // The comma stands unquoted in this file, and Qt's INI reader splits such a value into a list
    // of strings. The read has to join the parts again to give the name back.
    EXPECT_EQ(s.reelName, "A, B");
}

TEST_F(CaptureSettingsStoreTest, AnEqualValueIsNotWrittenAgain) {
    // The result tells whether the store was changed, not whether the key now holds the value.
    EXPECT_TRUE(CaptureSettingsStore::write("take_name", "05"));
    EXPECT_FALSE(CaptureSettingsStore::write("take_name", "05"));
    EXPECT_TRUE(CaptureSettingsStore::write("take_name", "06"));
    EXPECT_TRUE(CaptureSettingsStore::write("type_index", 2));
    EXPECT_FALSE(CaptureSettingsStore::write("type_index", 2));
    // The number 2 is already stored, and the text "2" counts as equal to it.
    EXPECT_FALSE(CaptureSettingsStore::write("type_index", "2"));
    // An empty text is a value too: written once where nothing was.
    EXPECT_TRUE(CaptureSettingsStore::write("scene_name", ""));
    EXPECT_FALSE(CaptureSettingsStore::write("scene_name", ""));
}


}  // namespace
