/*
 * Builds one in-memory table of interface texts, file names, shortcuts and settings keys, and
 * answers lookups in it by ID. The filling function works in a fixed order, because composed texts
 * are made from entries that must already be stored. The object other code looks texts up through
 * holds no data: the table and the set of missing IDs live in function-local statics shared by
 * lookups and filling. A failed lookup returns an empty text and notes its ID under a lock, while
 * the table itself has none. Filling must therefore be finished before other threads look anything
 * up.
 */
#include "app/uistrings.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStandardPaths>

#include <initializer_list>
#include <mutex>

namespace QMR {

namespace {

// Built on the first call, so code running during static initialisation can reach it whatever the
// order of the source files. Concurrent lookups need no lock as long as nobody inserts; an insert
// can move the entries while another thread reads them.
QHash<QString, QString>& dictionary() {
    static QHash<QString, QString> texts;
    return texts;
}

// Lookups come from worker threads too (the bin's probes).
std::mutex& missingLock() {
    static std::mutex lock;
    return lock;
}
// Touch this set only while holding missingLock(), as value() and takeMissingLookups() do. Being a
// set, it keeps an ID once however often it is asked for.
QSet<QString>& missing() {
    static QSet<QString> ids;
    return ids;
}

// The pointers are needed only during the addAll call: the dictionary stores QStrings made from
// them.
struct Entry {
    const char* id;
    const char* text;
};

// Plain texts, each through the translation call.
void addAll(std::initializer_list<Entry> entries) {
    // The text is translated when it is inserted, not when it is looked up. Settings keys,
    // shortcuts and file names take the same route, so a translation catalogue must carry those
    // unchanged. Inserting an ID again replaces its earlier text.
    for (const Entry& e : entries) dictionary().insert(QLatin1String(e.id), QObject::tr(e.text));
}

// Reads through the same lookup as the rest of the program. An ID that is not stored yet comes
// back empty and lands among the missing lookups, which is how a wrong order in initUiStrings
// shows itself.
QString text(const char* id) {
    return uiStrings.value(QLatin1String(id));
}

// A text composed of entries inserted before it: the finished text is
// stored, not the template.
void compose(const char* id, const char* pattern, std::initializer_list<QString> parts) {
    // The pattern is translated with its markers still in it, so a translation may put the parts
    // in another order.
    QString composed = QObject::tr(pattern);
    for (const QString& part : parts) composed = composed.arg(part);
    dictionary().insert(QLatin1String(id), composed);
}

// The character is passed as a UTF-16 code unit, which keeps the source plain ASCII. One unit is
// all it takes, so a character beyond U+FFFF would need another way in.
void sign(const char* id, char16_t character) {
    dictionary().insert(QLatin1String(id), QObject::tr("%1").arg(QChar(character)));
}

// The one dictionary's view.
const UiStrings theUiStrings;

}  // namespace

// Binding a reference to a static object needs no start-up code, so other files can use it from
// their own static initialisers. Before initUiStrings has run, though, every lookup finds the
// table empty.
const UiStrings& uiStrings = theUiStrings;

// One search serves both the test and the result, and a hit returns without touching the lock.
// Only a miss pays for the mutex. An entry stored with an empty text counts as found and is not
// noted. The method can be const because the set it changes lies outside the object.
QString UiStrings::value(const QString& id) const {
    const auto found = dictionary().constFind(id);
    if (found != dictionary().constEnd()) return found.value();
    std::lock_guard<std::mutex> hold(missingLock());
    missing().insert(id);
    return QString();
}

// Counts distinct IDs, so an entry inserted twice adds one.
int UiStrings::size() const { return dictionary().size(); }

// Copying and clearing happen under one hold of the lock; otherwise an ID noted by a worker
// between the two steps would be lost. A hash set has no fixed order, so the sort is what makes
// the list comparable from run to run.
QStringList UiStrings::takeMissingLookups() const {
    std::lock_guard<std::mutex> hold(missingLock());
    QStringList ids = missing().values();
    missing().clear();
    ids.sort();
    return ids;
}

// A compose() call may name only IDs inserted above it, so moving a block up can leave gaps in the
// finished texts. The stored texts are already translated and composed: a translator installed
// later, or a changed part, shows up only after this function has run again. A repeated run
// replaces the entries one by one and must not overlap lookups from other threads.
void initUiStrings() {
    // The signs come first because the application names just below take the trademark sign as a
    // part.
    sign("trademark_sign", u'\u2122');
    sign("registered_sign", u'\u00ae');
    sign("copyright_sign", u'\u00a9');
    sign("plus_minus_sign", u'\u00b1');
    sign("left_double_angle_sign", u'\u00ab');
    sign("right_double_angle_sign", u'\u00bb');
    sign("degree_sign", u'\u00b0');
    sign("infinity_sign", u'\u221e');

    addAll({{"company_name", "QOV"}, {"company_legal_name", "Qov Video Systems, Inc."}, {"app_name", "Merrow"}});
    compose("app_name_and_tm", "%1%2", {text("app_name"), text("trademark_sign")});
    addAll({{"app_version", "1.1"}, {"app_dev_phase", ""}, {"app_copyright_year", "2024-2026"}});
    // No space stands between the second and third markers, so the trademark sign sits directly
    // against the application name. The menu's and the dialog's "About" texts are built from this
    // entry.
    compose("full_app_name", "%1 %2%3", {text("company_name"), text("app_name"), text("trademark_sign")});

    addAll({{"workspace_file_ext_no_dot", "qovw"}});
    // The extension is kept in two forms, "qovw" and ".qovw". Deriving the second from the first
    // means a change is made in one place.
    compose("workspace_file_ext", ".%1", {text("workspace_file_ext_no_dot")});
    addAll({{"workspace_last_file", "lastworkspace"}, {"workspace_file_rev_num", "0"},
            {"bin_file_ext_no_dot", "mwbin"}});
    compose("bin_file_ext", ".%1", {text("bin_file_ext_no_dot")});
    addAll({{"bin_last_file", "lastbin5"}});
    // The per-user data folder, then the company and application folders,
    // built here rather than asked of the toolkit after the names are set:
    // the place does not depend on the order of start-up.
    const QString store = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/' +
                          text("company_name") + '/' + text("app_name") + '/';
    // Workspaces and bins share one folder under two IDs. The path ends in a slash, so a file name
    // can be appended directly. It is inserted without the translation call, as a path is not text
    // to translate.
    dictionary().insert(QStringLiteral("path_to_store_workspaces"), store);
    dictionary().insert(QStringLiteral("path_to_store_bins"), store);
    addAll({{"menu_qov_manual_file", "qmr_manual.txt"},
            {"menu_qov_release_notes_file", "qmr_release_notes.txt"},
            {"menu_qov_software_site_url", "https://www.example.com/software/"},
            // The desktop's file browser, as the bin's reveal entry names it.
            {"system_file_browser_name", "File Manager"}});

    // These names are also parts of later texts: a change to "browser" (shown as "Bin") or
    // "workspace" reaches the tooltips, menu items and splash texts composed below.
    addAll({{"workspace", "Workspace"}, {"controls", "Controls"}, {"control", "Control"}, {"window", "Window"},
            {"logger", "Logger"}, {"viewer", "Viewer"}, {"browser", "Bin"}, {"transport", "Transport"},
            {"playback", "Playback"}, {"capture", "Capture"}, {"output", "Output"}, {"calculator", "Calculator"},
            {"batchcapture", "Batch Capture"}});

    // Drop-frame timecode puts a semicolon before the frames. In a Qt input mask a semicolon would
    // end the mask and name the blank character, so the drop-frame mask has a full stop in that
    // place.
    addAll({{"empty_dropframe", "00:00:00;00"}, {"empty_nondropframe", "00:00:00:00"},
            {"empty_dropframe_hour_1", "01:00:00;00"}, {"empty_nondropframe_hour_1", "01:00:00:00"},
            {"dropframe_tc_inputmask", "99:99:99.99"}, {"nondropframe_tc_inputmask", "99:99:99:99"},
            {"dropframe_abbreviation", "DF"}, {"nondropframe_abbreviation", "NDF"}});

    // The lower-casing is applied to the translated word, giving "Choose workspace to launch:" in
    // English.
    compose("splash_choice_instuctions", "Choose %1 to launch:", {text("workspace").toLower()});
    addAll({{"splash_launch_button", "Launch Application"}, {"splash_setupdesk_button", "Setupdesk"}});
    // Copies of the mode names, left out of translation: they are
    // translated already.
    dictionary().insert(QStringLiteral("splash_capture_button"), text("capture"));
    dictionary().insert(QStringLiteral("splash_playback_button"), text("playback"));
    dictionary().insert(QStringLiteral("splash_output_button"), text("output"));
    // Translated once and held in a local, since the word is needed three times and has no ID of
    // its own.
    const QString advanced = QObject::tr("Advanced");
    // The line break is part of the text, so the label has two lines: "Capture" above "Advanced".
    // It reads the splash copy of the mode name, which therefore has to be inserted before it.
    compose("splash_capture_advanced_button", "%1\n%2", {text("splash_capture_button"), advanced});
    compose("splash_playback_advanced_button", "%1\n%2", {text("splash_playback_button"), advanced});
    compose("splash_output_advanced_button", "%1\n%2", {text("splash_output_button"), advanced});
    // The spaces at both ends belong to the text: " use last workspace ".
    compose("splash_use_last_button", " use last %1 ", {text("workspace").toLower()});
    addAll({{"splash_dont_show_dialog_text", "don't show this dialog on future launches"}});

    addAll({{"viewer_titlebar_tooltip", "View the associated capture/playback source"},
            {"viewer_capture_mode_label", "CAPTURE"},
            {"viewer_playback_mode_label", "PLAYBACK"},
            {"viewer_output_mode_label", "EDIT TO TAPE"},
            {"viewer_transfer_mode_label", "SR TRANSFER"},
            {"viewer_remote_mode_label", ""},
            {"remote_checkbox_tip", "Toggle if controlling a remote deck"},
            {"loop_button_tip", "Toggle on/off looped playback"},
            {"play_button_tip", "Toggle play/pause for playback"},
            {"back_button_tip", "Play backward at increasing rates"},
            {"forward_button_tip", "Play forward at increasing rates"},
            {"stop_button_tip", "Stop playback or capture"},
            {"tape_record_button_tip", "Start tape capture"},
            {"record_button_tip", "Start capture"},
            {"record_button_tip_outputmode", "Start print"},
            {"frame_grab_button_tip", "Grab current frame as a still"},
            {"log_clip_button_tip", "Log clip"},
            {"start_timecode_label_tip", "Starting timecode value"},
            {"current_timecode_label_tip", "Current timecode value"},
            {"end_timecode_label_tip", "Ending timecode value"},
            {"inpoint_lineedit_tip", "Set in point"},
            {"outpoint_lineedit_tip", "Set out point"},
            {"duration_lineedit_tip", "Calculated duration"}});

    // The default file name is stored without an extension; QmrCaptureStart::clipPathFor adds the
    // full stop and the extension from the capture settings.
    addAll({{"capture_full_clip_name_label", "Clip Name"},
            {"capture_file_name_label", "File Name"},
            {"capture_default_file_name", "untitled"},
            {"capture_audio_1_to_1_map_label", "1:1"},
            {"capture_audio_1_to_1_map_tooltip", "Map all input channels to all output channels"},
            {"capture_format_about_button_tooltip", "Information about selected codec"},
            {"capture_format_config_button_tooltip", "Configure optional settings for selected codec"}});
    compose("browser_titlebar_tooltip", "File %1, a place to hold captured/loaded clips", {text("browser")});
    compose("browser_add_button_tooltip", "add clips to the %1", {text("browser")});
    compose("browser_remove_button_tooltip", "remove clips from the %1", {text("browser")});
    addAll({{"browser_column_header_tooltip", "Click and drag to rearrange bin headings order"},
            {"sd_launcher_button_tooltip", "launches QOV Setupdesk for input/output/conversion configurations"},
            {"sd_basic_input_header", "A/V Input"},
            {"sd_basic_input_convert_header", "In Convert"},
            {"sd_basic_format_header", "Format"},
            {"sd_basic_output_convert_header", "Out Convert"}});

    // These names are written out in full, not composed, so a change to "capture" or "playback"
    // above does not reach them.
    addAll({{"workspace_sd_basic", "Setupdesk - Basic"}, {"workspace_sd_advanced", "Setupdesk - Advanced"},
            {"workspace_capture_basic", "Capture - Basic"}, {"workspace_capture_advanced", "Capture - Advanced"},
            {"workspace_playback_basic", "Playback - Basic"},
            {"workspace_playback_advanced", "Playback - Advanced"},
            {"workspace_output_basic", "Output - Basic"}, {"workspace_output_advanced", "Output - Advanced"}});

    addAll({{"menu_file", "&File"}, {"menu_view", "&View"}});
    // The ampersand marks the next letter as the menu's keyboard mnemonic in Qt. Here it stands
    // before the marker, so the mnemonic is the first letter of whatever the part says:
    // "&Controls" answers to C.
    compose("menu_controls", "&%1", {text("controls")});
    compose("menu_workspace", "&%1", {text("workspace")});
    addAll({{"menu_device", "&Device"}});
    compose("menu_window", "&%1", {text("window")});
    addAll({{"menu_help", "&Help"}});
    compose("menu_about", "About %1", {text("full_app_name")});
    // The entries ending in "_key" in the menu blocks hold shortcuts in Qt's portable notation,
    // such as "Ctrl+N", apart from the label of the same item.
    addAll({{"menu_preferences", "Preferences..."}, {"menu_preferences_key", "Ctrl+,"},
            {"new_bin", "&New Bin"}, {"new_bin_key", "Ctrl+N"},
            {"open_bin", "&Open Bin..."}, {"open_bin_key", "Ctrl+O"},
            {"menu_import_file_to_bin", "&Import Files to Bin..."}, {"menu_import_file_to_bin_key", "Ctrl+I"},
            {"save_bin", "&Save Bin"}, {"save_bin_key", "Ctrl+S"},
            {"save_bin_as", "Save Bin &As..."}});
    compose("menu_save_workspace", "&Save %1...", {text("workspace")});
    addAll({{"menu_save_workspace_key", "Ctrl+S"},
            {"menu_launch_qov_setupdesk", "QOV Setupdesk"},
            {"menu_toggle_fullscreen", "Toggle Fullscreen"}, {"menu_toggle_fullscreen_key", "Ctrl+F"},
            {"menu_toggle_viewer_settings", "Show/Hide Viewer Settings"},
            {"menu_toggle_viewer_settings_key", "Ctrl+`"},
            {"menu_toggle_bin", "Show/Hide Bin"}, {"menu_toggle_bin_key", "Ctrl+b"},
            {"menu_toggle_capture_mode", "Set viewer to Capture"}, {"menu_toggle_capture_key", "Ctrl+1"},
            {"menu_toggle_playback_mode", "Set viewer to Playback"}, {"menu_toggle_playback_key", "Ctrl+2"},
            {"menu_toggle_output_mode", "Set viewer to Edit To Tape"}, {"menu_toggle_output_key", "Ctrl+3"},
            {"menu_toggle_transfer_mode", "Set viewer to Transfer"}, {"menu_toggle_transfer_key", "Ctrl+4"}});
    // Uses the singular "control", not the "controls" of the menu title: "Get Control Info".
    compose("menu_control_info", "Get %1 Info", {text("control")});
    addAll({{"menu_control_info_key", "Ctrl+I"},
            {"menu_qov_manual", "Manual..."},
            {"menu_qov_release_notes", "Release Notes..."},
            {"menu_qov_software_site", "QOV Software Site..."}});

    // The hold-device text goes in twice, as it always has; the second
    // insertion replaces the first with the same text.
    addAll({{"prefs_hold_device_in_background_text", "Hold onto device when app is in background"},
            // Stored so, without the "l": settings already written under
            // this key must still be found.
            {"prefs_last_row_pane_key", "prefs/ast_row_pane_key"},
            {"prefs_hold_device_in_background_text", "Hold onto device when app is in background"},
            {"prefs_hold_device_in_background_key", "prefs/hold_device_in_background"},
            {"prefs_load_clip_into_bin_after_capture_text", "Load clip into bin after capture"},
            {"prefs_load_clip_into_bin_after_capture_key", "prefs/load_clip_into_bin_after_capture"},
            {"prefs_load_clip_into_viewer_after_capture_text", "Load clip into viewer after capture"},
            {"prefs_load_clip_into_viewer_after_capture_key", "prefs/load_clip_into_viewer_after_capture"},
            {"prefs_stop_on_capture_or_output_dropped_frame_text", "Stop Capture/Output on dropped frame"},
            {"prefs_stop_on_capture_or_output_dropped_frame_key", "prefs/stop_on_capture_or_output_dropped_frame"},
            {"prefs_capture_path_text", "Capture path:"},
            {"prefs_capture_path_key", "prefs/capture_path"},
            {"prefs_import_path_text", "Import path:"},
            {"prefs_import_path_key", "prefs/import_path"},
            {"prefs_playback_override_bottom_to_top", "prefs/playback_override_bottom_to_top"},
            {"prefs_playback_override_timebase", "prefs/playback_override_timebase"},
            {"prefs_playback_override_interlace", "prefs/playback_override_interlace"},
            {"prefs_playback_override_aspect", "prefs/playback_override_aspect"},
            {"prefs_viewer_show_dropframe", "viewer/show_dropframe"},
            {"prefs_viewer_draw_desktop", "viewer/draw_desktop"},
            {"prefs_viewer_timecode_source", "viewer/timecode_source"},
            {"prefs_viewer_preview_rate", "viewer/preview_rate_mode"},
            {"prefs_deck_timecode_source", "prefs/deck_timecode_source"},
            {"prefs_deck_timecode_type", "prefs/deck_timecode_type"},
            {"prefs_deck_protocol_type", "prefs/deck_protocol_type"},
            {"prefs_deck_timebase", "prefs/deck_timebase"},
            {"prefs_deck_preroll_sec", "prefs/deck_preroll_sec"},
            {"prefs_deck_postroll_sec", "prefs/deck_postroll_sec"},
            {"prefs_deck_capture_offset", "prefs/deck_capture_offset"},
            {"prefs_deck_output_offset", "prefs/deck_output_offset"},
            {"prefs_scripting_port_key", "prefs/scripting_port_key"},
            {"prefs_scripting_enable_key", "prefs/scripting_enable_key"},
            {"prefs_last_bin_file", "prefs/last_bin_file"},
            {"prefs_last_bin_dir", "prefs/last_bin_dir"}});

    compose("about_dialog_title", "About %1", {text("full_app_name")});
    // A development phase is shown in brackets after the version: with a phase of "beta", version
    // 1.1 would read "1.1 (beta)". Without one the second pattern would leave an empty pair of
    // brackets, so the bare version is used.
    if (text("app_dev_phase").isEmpty()) {
        compose("about_app_version", "%1", {text("app_version")});
    } else {
        compose("about_app_version", "%1 (%2)", {text("app_version"), text("app_dev_phase")});
    }
    // The years and the legal name come from their own entries, so a new year is entered once, in
    // "app_copyright_year".
    compose("about_copyright_line1", "Copyright %1 %2 %3",
            {text("copyright_sign"), text("app_copyright_year"), text("company_legal_name")});
    addAll({{"about_copyright_line2", "All rights reserved."}});

    addAll({{"error_capture_path_not_on_drive",
             "The output path does not exist please check the capture settings and try again."},
            {"error_capture_path_not_set", "Must set an output path in settings before capturing."},
            {"error_capture_codec_encode", "Could not encode frame to specified codec.\nStopping capture."},
            {"error_capture_dropped_frames", "Dropped frames, stopping capture."}});
}

}  // namespace QMR
