// The UI text dictionary as start-up fills it (tests/app/appmain.cpp), and
// the windows finding every text they look up in it.
#include "app/uistrings.h"

#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/about.h"
#include "app/window/mainwindow.h"
#include "app/window/preferencesdialog.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QListWidget>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Checks the dictionary of UI texts against fixed expectations and against the windows that read
// it. The dictionary is one shared object that also notes the IDs it was asked for and lacked. The
// tests that look at those notes take them once at the start, so that what they read later comes
// from their own lookups. The other tests compare stored entries with literals: single characters,
// composed texts, shortcuts and storage paths. None of them fills the dictionary, so it has to be
// filled before the tests run.
std::string text(const char* id) {
    return QMR::uiStrings[QLatin1String(id)].toStdString();
}

// A missing ID reads as an empty text, adds nothing and is noted for the
// tests (every test of the GUI layer fails on such a lookup: see
// tests/app/appmain.cpp).
TEST(UiStrings, MissingIdReadsEmptyAddsNothingAndIsNoted) {
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList());
    // Taken before the lookups because the operator[] of an ordinary Qt map inserts an empty entry
    // for an absent key; had one been added here, the size would differ afterwards.
    const int before = QMR::uiStrings.size();
    EXPECT_TRUE(QMR::uiStrings[QStringLiteral("no_such_id")].isEmpty());
    EXPECT_TRUE(QMR::uiStrings.value(QStringLiteral("no_such_id")).isEmpty());
    EXPECT_TRUE(QMR::uiStrings.value(QStringLiteral("another_missing_id")).isEmpty());
    EXPECT_EQ(QMR::uiStrings.size(), before);
    // no_such_id was looked up twice, through operator[] and value(), yet is listed once;
    // another_missing_id was asked for last yet comes first. The notes hold no duplicates and come
    // out in alphabetical order, not in order of lookup.
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList({"another_missing_id", "no_such_id"}));
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList()) << "taken once";
    EXPECT_FALSE(QMR::uiStrings[QStringLiteral("app_name")].isEmpty());
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList()) << "a present ID is not noted";
}

// The windows as start-up builds them, the viewer in each mode, the
// preferences' panes and the About box: every text they look up is in the
// dictionary.
TEST(UiStrings, TheWindowsFindEveryTextTheyLookUp) {
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList());
    apptest::resetMachine(1);
    apptest::NamedDevices devices;
    // The window is built with the address of devices, which is declared outside the inner block
    // so that it outlives the window.
    devices.names = {"heron - 1"};
    {
        // The windows live in this block and are destroyed at its end, so a text looked up during
        // their destruction still counts in the check after it.
        const auto window = apptest::makeMainWindow(&devices);
        window->show();
        for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
            window->viewer()->setMode(mode);
            // Events are served in each mode before the next replaces it, so that lookups made
            // while painting or in posted calls happen for every mode.
            QCoreApplication::processEvents();
        }
        QmrPreferences preferences;
        preferences.show();
        auto* panes = preferences.findChild<QListWidget*>();
        // findChild() gives null when the dialog has no list; the assertion ends the test before
        // the loop would dereference it.
        ASSERT_NE(panes, nullptr);
        // Each change of the current row makes the dialog react as if the user had picked that
        // pane, which brings out the texts looked up on the change.
        for (int row = 0; row < panes->count(); ++row) panes->setCurrentRow(row);
        QmrAbout about;
        about.show();
        QCoreApplication::processEvents();
    }
    // On a failure the printed list names the IDs that were not found.
    EXPECT_EQ(QMR::uiStrings.takeMissingLookups(), QStringList());
}

TEST(UiStrings, SignsAreTheirCharacters) {
    const struct {
        const char* id;
        // One UTF-16 unit is enough, as each sign in the table lies below U+10000.
        char16_t character;
    } rows[] = {
        {"trademark_sign", u'\u2122'},         {"registered_sign", u'\u00ae'},
        {"copyright_sign", u'\u00a9'},         {"plus_minus_sign", u'\u00b1'},
        {"left_double_angle_sign", u'\u00ab'}, {"right_double_angle_sign", u'\u00bb'},
        {"degree_sign", u'\u00b0'},            {"infinity_sign", u'\u221e'},
    };
    // The whole entry has to equal the one character, so a space around the sign or a spelled-out
    // form of it fails.
    for (const auto& row : rows) EXPECT_EQ(QMR::uiStrings[QLatin1String(row.id)], QString(QChar(row.character))) << row.id;
}

// Entries built from entries before them hold the finished text.
TEST(UiStrings, ComposedEntries) {
    const struct {
        const char* id;
        const char* text;
    } rows[] = {
        {"full_app_name", "QOV Merrow\u2122"},
        {"app_name_and_tm", "Merrow\u2122"},
        {"about_app_version", "1.1"},
        {"about_dialog_title", "About QOV Merrow\u2122"},
        {"menu_about", "About QOV Merrow\u2122"},
        {"workspace_file_ext", ".qovw"},
        {"bin_file_ext", ".mwbin"},
        {"splash_choice_instuctions", "Choose workspace to launch:"},
        {"splash_use_last_button", " use last workspace "},
        {"splash_capture_button", "Capture"},
        {"splash_output_advanced_button", "Output\nAdvanced"},
        {"menu_controls", "&Controls"},
        {"menu_window", "&Window"},
        {"menu_save_workspace", "&Save Workspace..."},
        {"menu_control_info", "Get Control Info"},
        {"browser_titlebar_tooltip", "File Bin, a place to hold captured/loaded clips"},
        {"browser_remove_button_tooltip", "remove clips from the Bin"},
        {"error_capture_codec_encode", "Could not encode frame to specified codec.\nStopping capture."},
        {"prefs_last_row_pane_key", "prefs/ast_row_pane_key"},
        {"prefs_scripting_port_key", "prefs/scripting_port_key"},
        {"prefs_hold_device_in_background_text", "Hold onto device when app is in background"},
        {"app_dev_phase", ""},
    };
    // Compared in full, including line breaks, the & that marks a menu's mnemonic and the outer
    // spaces of " use last workspace ".
    for (const auto& row : rows) EXPECT_EQ(text(row.id), row.text) << row.id;
    EXPECT_EQ(text("about_copyright_line1"), "Copyright \u00a9 2024-2026 Qov Video Systems, Inc.");
    EXPECT_NE(text("menu_qov_software_site_url").find("example.com"), std::string::npos);
}

// Each shortcut text is one key combination in the toolkit's portable form.
TEST(UiStrings, ShortcutsNameOneKeyCombination) {
    const struct {
        const char* id;
        // Modifier and key added into one int, the form QKeySequence takes for a single
        // combination.
        int keys;
    } rows[] = {
        {"menu_preferences_key", Qt::CTRL + Qt::Key_Comma},
        {"new_bin_key", Qt::CTRL + Qt::Key_N},
        {"open_bin_key", Qt::CTRL + Qt::Key_O},
        {"menu_import_file_to_bin_key", Qt::CTRL + Qt::Key_I},
        {"save_bin_key", Qt::CTRL + Qt::Key_S},
        {"menu_save_workspace_key", Qt::CTRL + Qt::Key_S},
        {"menu_toggle_fullscreen_key", Qt::CTRL + Qt::Key_F},
        {"menu_toggle_viewer_settings_key", Qt::CTRL + Qt::Key_QuoteLeft},
        {"menu_toggle_bin_key", Qt::CTRL + Qt::Key_B},
        {"menu_toggle_capture_key", Qt::CTRL + Qt::Key_1},
        {"menu_toggle_playback_key", Qt::CTRL + Qt::Key_2},
        {"menu_toggle_output_key", Qt::CTRL + Qt::Key_3},
        {"menu_toggle_transfer_key", Qt::CTRL + Qt::Key_4},
        {"menu_control_info_key", Qt::CTRL + Qt::Key_I},
    };
    for (const auto& row : rows) {
        // PortableText reads names such as "Ctrl" the same under every locale, where the native
        // form may be translated.
        const QKeySequence sequence =
            QKeySequence::fromString(QMR::uiStrings[QLatin1String(row.id)], QKeySequence::PortableText);
        // An empty text parses to a count of 0 and a text of several strokes to more than 1, so
        // both fail here. Rows are checked singly, so two entries may share a combination, as
        // save_bin_key and menu_save_workspace_key do with Ctrl+S.
        EXPECT_EQ(sequence.count(), 1) << row.id;
        EXPECT_EQ(sequence, QKeySequence(row.keys)) << row.id << ": " << text(row.id);
    }
}

TEST(UiStrings, StoragePathsAreTheDataFolderWithASeparatorAtTheEnd) {
    // GenericDataLocation is the user's data folder without any application name in it, so the
    // program's own subfolders are added by hand.
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QOV/Merrow/");
    for (const char* id : {"path_to_store_workspaces", "path_to_store_bins"}) {
        EXPECT_EQ(QMR::uiStrings[QLatin1String(id)], expected) << id;
        EXPECT_TRUE(QMR::uiStrings[QLatin1String(id)].endsWith('/')) << id;
    }
    // The three parts are joined with no separator between them: the folder brings the final slash
    // and the extension brings its dot.
    const QString workspace = QMR::uiStrings["path_to_store_workspaces"] + QMR::uiStrings["workspace_last_file"] +
                              QMR::uiStrings["workspace_file_ext"];
    // Only the end is compared, because the beginning depends on the user's data folder.
    EXPECT_TRUE(workspace.endsWith(QStringLiteral("/QOV/Merrow/lastworkspace.qovw"))) << workspace.toStdString();
}

}  // namespace
