// The preference getters over a store that each case fills: what an empty
// store gives, stored list indexes, the playback overrides, and the 333 ms
// cache of three getters under a clock the test steps.
#include "app/preferencestore.h"

#include <QSettings>
#include <QVariantList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the static getters of QmrPreferenceStore against a QSettings store that is emptied around
// each case. One large table pairs a stored value with a getter and its expected result, and two
// small helpers turn getters with output parameters into lists that fit the table. This counter is
// the time that the cases hand to the store through setClock: the table lets it run ahead at each
// reading, while the cache case moves it by hand. Since the clock belongs to the class and not to
// an object, the fixture puts it back after each case.
int64_t g_now = 0;

class Preferences : public testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override {
        QSettings().clear();
        // Without this the store would go on reading the test's counter in the cases that follow.
        QmrPreferenceStore::setClock(nullptr);
    }
};

// Folds the result code, the frame rate, the audio rate and the drop-frame flag into one list, so
// that a single row can compare them together.
QVariantList deckTimeBase() {
    QOVTimeBase rate(25000, 1000);
    // 44100 comes back in each deckTimeBase row, which shows that the getter sets the frame rate
    // and leaves the audio rate of its argument alone.
    rate.SetAudioRate(44100);
    // The getter changes rate in place, so it has to run before the list below reads the scale and
    // the duration.
    const int code = QmrPreferenceStore::deckTimeBase(rate);
    return {code, qlonglong(rate.GetFrameTimeScale()), qlonglong(rate.GetFrameDuration()),
            qlonglong(rate.GetAudioRate()), QmrPreferenceStore::deckDropFrame()};
}

// Turns a getter of the form bool(int&, int&) into a list of its result and both outputs.
template <typename Getter>
QVariantList pair(Getter getter) {
    // -7 marks an output that was not written. A row expecting false, -7, -7 therefore also
    // demands that a getter reporting no override leaves the caller's values alone.
    int a = -7;
    int b = -7;
    const bool on = getter(a, b);
    return {on, a, b};
}

TEST_F(Preferences, GettersByStoredValue) {
    // Every read of a cached getter comes a second after the one before.
    QmrPreferenceStore::setClock([] { return g_now += 1000; });
    // One stored value and what a getter makes of it. The getter's name serves the failure message
    // alone; the call itself is in read, which returns a QVariant so that getters of different
    // types share one table.
    struct Row {
        const char* key;  // stored under it, unless empty
        QVariant stored;
        const char* getter;
        std::function<QVariant()> read;
        QVariant expected;
    };
    // Stored list indexes are not the results themselves. Preview rate 1, 2 and 3 read as 2, 1 and
    // 0, and an unknown 7 reads as -1, as an empty store does. Deck time base index 3 gives code
    // 10 with 30000/1001 and drop frame. Timecode type 7 and source 4 are out of range and read as
    // 0. The timebase override needs two parts and a second part other than 0, so "24000/0" is no
    // override, while the aspect "x:9" still counts as one and reads as 0 and 9.
    const Row rows[] = {
        // An empty store.
        {"", {}, "holdDeviceInBackground", [] { return QmrPreferenceStore::holdDeviceInBackground(); }, true},
        {"", {}, "loadClipIntoBinAfterCapture", [] { return QmrPreferenceStore::loadClipIntoBinAfterCapture(); }, true},
        {"", {}, "loadClipIntoViewerAfterCapture", [] { return QmrPreferenceStore::loadClipIntoViewerAfterCapture(); },
         false},
        {"", {}, "stopOnDroppedFrame", [] { return QmrPreferenceStore::stopOnDroppedFrame(); }, false},
        {"", {}, "drawToDesktop", [] { return QmrPreferenceStore::drawToDesktop(); }, true},
        {"", {}, "capturePath", [] { return QmrPreferenceStore::capturePath(); }, QString()},
        {"", {}, "previewRate", [] { return int(QmrPreferenceStore::previewRate()); }, -1},
        {"", {}, "deckTimeBase", [] { return deckTimeBase(); }, QVariantList({0, 30000, 1001, 44100, false})},
        {"", {}, "deckTimebaseCode", [] { return QmrPreferenceStore::deckTimebaseCode(); }, 0},
        {"", {}, "deckPreRollSeconds", [] { return QmrPreferenceStore::deckPreRollSeconds(); }, 3},
        {"", {}, "deckCaptureOffset", [] { return QmrPreferenceStore::deckCaptureOffset(); }, 0.0},
        {"", {}, "deckOutputOffset", [] { return QmrPreferenceStore::deckOutputOffset(); }, 0.0},
        {"", {}, "scriptingEnabled", [] { return QmrPreferenceStore::scriptingEnabled(); }, false},
        {"", {}, "scriptingPort", [] { return QmrPreferenceStore::scriptingPort(); }, 8080},
        {"", {}, "deckTimecodeType", [] { return QmrPreferenceStore::deckTimecodeType(); }, 0},
        {"", {}, "playbackOverrideTimebase", [] { return pair(QmrPreferenceStore::playbackOverrideTimebase); },
         QVariantList({false, -7, -7})},
        // Stored values and list indexes.
        {"prefs/hold_device_in_background", 0, "holdDeviceInBackground",
         [] { return QmrPreferenceStore::holdDeviceInBackground(); }, false},
        {"prefs/load_clip_into_viewer_after_capture", 2, "loadClipIntoViewerAfterCapture",
         [] { return QmrPreferenceStore::loadClipIntoViewerAfterCapture(); }, true},
        {"prefs/capture_path", "/media/capture/", "capturePath", [] { return QmrPreferenceStore::capturePath(); },
         QString("/media/capture/")},
        {"prefs/import_path", "/media/in/", "importPath", [] { return QmrPreferenceStore::importPath(); },
         QString("/media/in/")},
        {"prefs/deck_timebase", 3, "deckTimeBase", [] { return deckTimeBase(); },
         QVariantList({10, 30000, 1001, 44100, true})},
        {"prefs/deck_timebase", 0, "deckTimeBase", [] { return deckTimeBase(); },
         QVariantList({8, 24000, 1000, 44100, false})},
        {"prefs/deck_timebase", 9, "deckTimeBase", [] { return deckTimeBase(); },
         QVariantList({9, 25000, 1000, 44100, false})},
        {"prefs/deck_timecode_type", 2, "deckTimecodeType", [] { return QmrPreferenceStore::deckTimecodeType(); }, 2},
        {"prefs/deck_timecode_type", 7, "deckTimecodeType", [] { return QmrPreferenceStore::deckTimecodeType(); }, 0},
        {"prefs/deck_timecode_source", 1, "deckTimecodeSource", [] { return QmrPreferenceStore::deckTimecodeSource(); },
         1},
        {"prefs/deck_timecode_source", 4, "deckTimecodeSource", [] { return QmrPreferenceStore::deckTimecodeSource(); },
         0},
        {"viewer/preview_rate_mode", 1, "previewRate", [] { return int(QmrPreferenceStore::previewRate()); }, 2},
        {"viewer/preview_rate_mode", 2, "previewRate", [] { return int(QmrPreferenceStore::previewRate()); }, 1},
        {"viewer/preview_rate_mode", 3, "previewRate", [] { return int(QmrPreferenceStore::previewRate()); }, 0},
        {"viewer/preview_rate_mode", 7, "previewRate", [] { return int(QmrPreferenceStore::previewRate()); }, -1},
        {"prefs/deck_preroll_sec", 5, "deckPreRollSeconds", [] { return QmrPreferenceStore::deckPreRollSeconds(); }, 5},
        {"prefs/deck_capture_offset", 1.5, "deckCaptureOffset", [] { return QmrPreferenceStore::deckCaptureOffset(); },
         1.5},
        {"prefs/scripting_enable_key", 1, "scriptingEnabled", [] { return QmrPreferenceStore::scriptingEnabled(); },
         true},
        {"prefs/scripting_port_key", "9090", "scriptingPort", [] { return QmrPreferenceStore::scriptingPort(); }, 9090},
        // A value that does not convert reads as 0: off.
        {"prefs/load_clip_into_bin_after_capture", "yes", "loadClipIntoBinAfterCapture",
         [] { return QmrPreferenceStore::loadClipIntoBinAfterCapture(); }, false},
        // The playback overrides.
        {"prefs/playback_override_timebase", "24000/1001", "playbackOverrideTimebase",
         [] { return pair(QmrPreferenceStore::playbackOverrideTimebase); }, QVariantList({true, 24000, 1001})},
        {"prefs/playback_override_timebase", "24000/0", "playbackOverrideTimebase",
         [] { return pair(QmrPreferenceStore::playbackOverrideTimebase); }, QVariantList({false, -7, -7})},
        {"prefs/playback_override_timebase", "24000", "playbackOverrideTimebase",
         [] { return pair(QmrPreferenceStore::playbackOverrideTimebase); }, QVariantList({false, -7, -7})},
        {"prefs/playback_override_timebase", "a/b/c", "playbackOverrideTimebase",
         [] { return pair(QmrPreferenceStore::playbackOverrideTimebase); }, QVariantList({false, -7, -7})},
        {"prefs/playback_override_aspect", "16:9", "playbackOverrideAspect",
         [] { return pair(QmrPreferenceStore::playbackOverrideAspect); }, QVariantList({true, 16, 9})},
        {"prefs/playback_override_aspect", "x:9", "playbackOverrideAspect",
         [] { return pair(QmrPreferenceStore::playbackOverrideAspect); }, QVariantList({true, 0, 9})},
        {"prefs/playback_override_interlace", 5, "playbackOverrideInterlace",
         [] {
             // A stored 5 switches the override on but comes back as mode 3, so the getter does
             // not hand an out-of-range number through.
             int mode = -7;
             const bool on = QmrPreferenceStore::playbackOverrideInterlace(mode);
             return QVariantList({on, mode});
         },
         QVariantList({true, 3})},
        {"prefs/playback_override_interlace", -1, "playbackOverrideInterlace",
         [] {
             // A negative value means no override, and the -7 set here must survive the call.
             int mode = -7;
             const bool on = QmrPreferenceStore::playbackOverrideInterlace(mode);
             return QVariantList({on, mode});
         },
         QVariantList({false, -7})},
        {"prefs/playback_override_bottom_to_top", 1, "playbackOverrideBottomToTop",
         [] {
             // Starts as the opposite of the expected value, so a getter that reports success
             // without writing its output fails.
             bool up = false;
             const bool on = QmrPreferenceStore::playbackOverrideBottomToTop(up);
             return QVariantList({on, up});
         },
         QVariantList({true, true})},
        {"prefs/playback_override_bottom_to_top", 0, "playbackOverrideBottomToTop",
         [] {
             // A stored 0 is still an override, one that says false. The result and the value are
             // separate answers, and up starts as true to make the write visible.
             bool up = true;
             const bool on = QmrPreferenceStore::playbackOverrideBottomToTop(up);
             return QVariantList({on, up});
         },
         QVariantList({true, false})},
    };
    for (const Row& row : rows) {
        // Each row sees its own key and nothing from the row before, so the order of the rows does
        // not matter.
        QSettings().clear();
        // An empty key string means the row reads the empty store, so nothing is written.
        if (*row.key) QSettings().setValue(row.key, row.stored);
        EXPECT_EQ(row.read(), row.expected) << row.getter << " with " << row.key << " = "
                                            << row.stored.toString().toStdString();
    }
}

TEST_F(Preferences, SettingsKey) {
    // Spaces are dropped from the group name, at its end here and in its middle in the next line.
    // A group of spaces alone leaves nothing, and then the slash goes too.
    EXPECT_EQ(QmrPreferenceStore::settingsKey("capture ", "file_name"), "capture/file_name");
    EXPECT_EQ(QmrPreferenceStore::settingsKey("mode settings", "gain"), "modesettings/gain");
    EXPECT_EQ(QmrPreferenceStore::settingsKey("  ", "gain"), "gain");
}

// A change reaches the three cached getters only once more than 333 ms
// have passed since their last read.
TEST_F(Preferences, ThreeGettersKeepTheirValueFor333Milliseconds) {
    // Unlike the clock of the table test, this one stands still between readings, so the three
    // getters are asked at the same moment.
    QmrPreferenceStore::setClock([] { return g_now; });
    // Starts far ahead of the real counter, so that a value cached by an earlier case has run out
    // and the first reads below come from the store.
    g_now = QOVTime::GetCounterMilliseconds() + 1000000;
    QSettings().setValue("prefs/stop_on_capture_or_output_dropped_frame", 2);
    QSettings().setValue("viewer/draw_desktop", 0);
    QSettings().setValue("viewer/timecode_source", 1);
    // These first reads fill the caches and fix the time from which the 333 ms are counted.
    EXPECT_TRUE(QmrPreferenceStore::stopOnDroppedFrame());
    EXPECT_FALSE(QmrPreferenceStore::drawToDesktop());
    EXPECT_EQ(QmrPreferenceStore::viewerTimecodeSource(), 1);

    // Each value is turned to its opposite, so an answer shows plainly whether it is the old or
    // the new one.
    QSettings().setValue("prefs/stop_on_capture_or_output_dropped_frame", 0);
    QSettings().setValue("viewer/draw_desktop", 2);
    QSettings().setValue("viewer/timecode_source", 0);
    // Exactly 333 ms is still inside the limit, so the old values must be returned.
    g_now += 333;
    EXPECT_TRUE(QmrPreferenceStore::stopOnDroppedFrame());
    EXPECT_FALSE(QmrPreferenceStore::drawToDesktop());
    EXPECT_EQ(QmrPreferenceStore::viewerTimecodeSource(), 1);
    // Uncached getters see a change at once.
    QSettings().setValue("prefs/deck_preroll_sec", 9);
    EXPECT_EQ(QmrPreferenceStore::deckPreRollSeconds(), 9);

    // At 334 ms the store is read again. The cached answers given at 333 ms must not have
    // restarted the wait, or the old values would still come back here.
    g_now += 1;
    EXPECT_FALSE(QmrPreferenceStore::stopOnDroppedFrame());
    EXPECT_TRUE(QmrPreferenceStore::drawToDesktop());
    EXPECT_EQ(QmrPreferenceStore::viewerTimecodeSource(), 0);
}

}  // namespace
