// The preferences window over a store each case fills: what it shows, what
// each control writes (read back by Python's configparser), the changes
// the store announces, the port rule, the folder choosers through the prompt and the
// real file dialog, the one instance, and the tutorial link.
#include "app/services/prompt.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/preferencesdialog.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/warningcatcher.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What a main window hears of the store: 0 for the scripting server's
// settings, 1 and the rate for the preview rate.
class ChangeListener : public QWidget {
    Q_OBJECT
public:
    // Each connection names the listener as its context, so it ends when the listener is destroyed
    // and a later case's changes cannot reach it. Both scripting signals are written down as the
    // same pair, {0, 0}: the list tells that the server's settings changed, not which one.
    ChangeListener() {
        QmrPreferenceStore* store = QmrPreferenceStore::instance();
        connect(store, &QmrPreferenceStore::scriptingEnabledChanged, this, [this] { changes.append({0, 0}); });
        connect(store, &QmrPreferenceStore::scriptingPortChanged, this, [this] { changes.append({0, 0}); });
        // The rate is recorded as the value of the enum, not as the combo box's index.
        connect(store, &QmrPreferenceStore::previewRateChanged, this,
                [this](QMR::PreviewRate rate) { changes.append({1, int(rate)}); });
    }
    // Kept in order of arrival, so a case can compare the whole list and so catch an extra signal
    // as well as a missing one.
    QList<QPair<int, int>> changes;
};

// QDesktopServices calls its handler's slot by name, so this needs the Q_OBJECT macro and a slot
// whose name matches the one given to setUrlHandler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The store's file as it is on disk. The sync comes first because QSettings holds writes back in
// memory. A file that cannot be opened gives "(none)", which keeps it apart from an empty one.
QByteArray storeBytes() {
    QSettings().sync();
    QFile file(QSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Finds a widget by the text the user reads, and returns the first match or null. The text must
// match exactly, so a label reworded in the window has to be reworded in these cases too.
template <typename T>
T* child(QWidget* dialog, const char* name) {
    for (T* widget : dialog->findChildren<T*>()) {
        if (widget->text() == QString::fromUtf8(name)) return widget;
    }
    return nullptr;
}

// The port field is found by object name, since its text is what the cases change.
QLineEdit* portEdit(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("scriptingPortEdit"));
}

// The page's combo boxes in the order they were built.
QList<QovComboBox*> combos(QWidget* dialog) {
    // Cases pick from this list by position: 1 is the preview rate, 3 the deck's timecode type and
    // 4 its timebase. A combo box added to the window earlier in the order shifts these numbers.
    return dialog->findChildren<QovComboBox*>();
}

// The settings and the file responder belong to the whole process, not to one dialog, so the
// fixture resets them around each case.
class PreferencesDialog : public testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    // One case leaves a responder that refers to its own local variables, and another leaves none,
    // which would open a real dialog. The one set here answers with a null string, which the
    // window takes as a cancelled choice.
    void TearDown() override {
        QSettings().clear();
        QmrPreferences::setClock(nullptr);
        QmrPrompt::setFileResponder([](const QmrPrompt::FileRequest&) { return QString(); });
    }
    // Writes past the window and its store object. Other QSettings objects of this process see the
    // value at once, before it is on disk.
    static void put(const QString& key, const QVariant& value) {
        QSettings settings;
        settings.setValue(key, value);
    }
    // The list's current row decides which page is shown and which title stands in the header.
    static QListWidget* panes(QWidget* dialog) { return dialog->findChild<QListWidget*>(); }
    static QString header(QWidget* dialog) {
        return dialog->findChild<QLabel*>(QStringLiteral("preferencePaneHeaderText"))->text();
    }
};

// Valid, out-of-range and unreadable values are mixed on purpose: the window may correct what it
// shows, but must leave the file as it found it.
TEST_F(PreferencesDialog, ConstructionShowsTheStoreAndWritesNothing) {
    put("prefs/ast_row_pane_key", 9);
    put("prefs/deck_timebase", 9);
    put("prefs/deck_timecode_type", 2);
    put("prefs/scripting_enable_key", 1);
    put("prefs/scripting_port_key", 9123);
    put("prefs/capture_path", "/media/capture/");
    put("viewer/preview_rate_mode", 7);
    // Text that is no number reads as unchecked below, while the absent key for holding the device
    // reads as checked.
    put("prefs/stop_on_capture_or_output_dropped_frame", "not a number");
    // Taking this copy also syncs the puts above to disk, so the time read next is not moved later
    // by their own delayed write.
    const QByteArray before = storeBytes();
    // The time catches a file rewritten with the same contents, which comparing the bytes would
    // miss.
    const QDateTime modified = QFileInfo(QSettings().fileName()).lastModified();

    ChangeListener owner;
    // The listener is also the parent and deletes the dialog at the end of the case, before
    // TearDown clears the store.
    auto* dialog = new QmrPreferences(&owner);
    EXPECT_EQ(storeBytes(), before);
    EXPECT_EQ(QFileInfo(QSettings().fileName()).lastModified(), modified);
    EXPECT_TRUE(owner.changes.isEmpty()) << "building the window changes nothing";

    EXPECT_EQ(dialog->windowTitle(), "Preferences");
    EXPECT_EQ(dialog->objectName(), "preferences");
    EXPECT_EQ(panes(dialog)->currentRow(), 3) << "row 9 clamped to the last pane";
    EXPECT_EQ(header(dialog), "Scripting");
    // The size is asserted, not just expected, because the lines below index into the list.
    const QList<QovComboBox*> boxes = combos(dialog);
    ASSERT_EQ(boxes.size(), 5);
    EXPECT_EQ(boxes[1]->currentIndex(), 3) << "preview rate 7 clamped";
    EXPECT_EQ(boxes[3]->currentText(), "LTC + VITC");
    EXPECT_EQ(boxes[4]->currentIndex(), -1) << "timebase 9 shows no item";
    EXPECT_EQ(portEdit(dialog)->text(), "9123");
    EXPECT_TRUE(child<QovCheckBox>(dialog, "Enable scripting server")->isChecked());
    EXPECT_FALSE(child<QovCheckBox>(dialog, "Stop Capture/Output on dropped frame")->isChecked());
    EXPECT_TRUE(child<QovCheckBox>(dialog, "Hold onto device when app is in background")->isChecked())
        << "a missing key reads checked, as its getter reads it";
    EXPECT_TRUE(child<QovCheckBox>(dialog, "Load clip into bin after capture")->isChecked());
    EXPECT_FALSE(child<QovCheckBox>(dialog, "Load clip into viewer after capture")->isChecked());
    EXPECT_TRUE(child<QovCheckBox>(dialog, "Display to desktop")->isChecked());
    // The path's field is not looked up by name: it is enough that one line edit in the window
    // shows the stored path.
    bool pathShown = false;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) pathShown |= edit->text() == "/media/capture/";
    EXPECT_TRUE(pathShown);
}

// Whatever the window's parent, a change reaches those who listen to the
// store, and only through it.
TEST_F(PreferencesDialog, ChangesAreHeardFromTheStoreWhateverTheParent) {
    // The server starts enabled so that unchecking the box further down is a real change and sends
    // a signal.
    put("prefs/scripting_enable_key", 1);
    WarningCatcher warnings;
    ChangeListener listener;
    // A bare QWidget has none of a main window's slots, so a window that connected to its parent
    // by slot name would make Qt print a warning about the missing slot.
    QWidget plain;
    auto* dialog = new QmrPreferences(&plain);
    EXPECT_TRUE(listener.changes.isEmpty()) << "scripting on: still nothing at construction";
    auto* enable = child<QovCheckBox>(dialog, "Enable scripting server");
    enable->setChecked(false);
    EXPECT_TRUE(warnings.matching("slot").isEmpty()) << warnings.matching("slot").join('\n').toStdString();
    EXPECT_EQ(QSettings().value("prefs/scripting_enable_key").toInt(), 0);
    // Exactly one entry: one click on the box is announced once.
    EXPECT_EQ(listener.changes, (QList<QPair<int, int>>{{0, 0}}));
    // With no parent at all, construction must be just as quiet.
    QmrPreferences orphan;
    EXPECT_TRUE(warnings.matching("slot").isEmpty());
}

TEST_F(PreferencesDialog, ThePaneIsRememberedAndClamped) {
    struct Row {
        QVariant stored;
        int shown;
        const char* header;
    };
    // An invalid QVariant stands for an absent key. With four panes the rows run from 0 to 3, so 9
    // comes down to 3 and -4 goes up to 0. Text converts to 0 as well and shows the first pane.
    const Row rows[] = {{QVariant(), 0, "General"}, {9, 3, "Scripting"}, {-4, 0, "General"},
                        {"text", 0, "General"}, {1, 1, "Viewer"}};
    for (const Row& row : rows) {
        // Without this, a row that stores nothing would read the value of the row before it.
        QSettings().clear();
        if (row.stored.isValid()) put("prefs/ast_row_pane_key", row.stored);
        QmrPreferences dialog;
        EXPECT_EQ(panes(&dialog)->currentRow(), row.shown) << row.stored.toString().toStdString();
        EXPECT_EQ(header(&dialog), row.header);
    }
    // The inner block destroys the first dialog before the key is read, so the second one can
    // learn of row 2 only from the store.
    QSettings().clear();
    {
        QmrPreferences dialog;
        panes(&dialog)->setCurrentRow(2);
        EXPECT_EQ(header(&dialog), "Serial");
    }
    EXPECT_EQ(QSettings().value("prefs/ast_row_pane_key").toInt(), 2);
    QmrPreferences again;
    EXPECT_EQ(panes(&again)->currentRow(), 2);
}

// Every control writes its key at once; Python's configparser reads the
// file the toolkit wrote.
TEST_F(PreferencesDialog, EachControlWritesItsKey) {
    // Starts from an empty store, so the keys found in the file at the end are those that the
    // controls wrote.
    ChangeListener owner;
    auto* dialog = new QmrPreferences(&owner);
    // Each of these calls has to flip its box: setting a check box to the state it already has
    // sends no signal, and its key would then be absent from the file.
    child<QovCheckBox>(dialog, "Hold onto device when app is in background")->setChecked(false);
    child<QovCheckBox>(dialog, "Load clip into viewer after capture")->setChecked(true);
    child<QovCheckBox>(dialog, "Stop Capture/Output on dropped frame")->setChecked(true);
    child<QovCheckBox>(dialog, "Display to desktop")->setChecked(false);
    const QList<QovComboBox*> boxes = combos(dialog);
    // Boxes 0 and 2 are the two timecode sources, the viewer's and the deck's; both end up stored
    // as 1.
    boxes[0]->setCurrentIndex(1);
    boxes[1]->setCurrentIndex(1);
    // The second row is stored as index 1 but announced as the rate's enum value, 2. The timecode
    // source changed just before it adds no entry.
    EXPECT_EQ(owner.changes, (QList<QPair<int, int>>{{1, 2}})) << "2 frames per sec";
    boxes[2]->setCurrentIndex(1);
    boxes[3]->setCurrentIndex(2);
    // Item 3 is stored as timebase 3, and the drop-frame getter below reads true from it.
    boxes[4]->setCurrentIndex(3);
    dialog->findChild<QovSpinBox*>()->setValue(7);
    // The two come in the order they were built, capture offset first and output offset second, as
    // the keys at the end confirm.
    const QList<QovDoubleSpinBox*> offsets = dialog->findChildren<QovDoubleSpinBox*>();
    ASSERT_EQ(offsets.size(), 2);
    offsets[0]->setValue(-1.5);
    offsets[1]->setValue(2.3);
    child<QovCheckBox>(dialog, "Enable scripting server")->setChecked(true);
    // One entry for the rate and one for the server: the deck's controls in between announce
    // nothing.
    EXPECT_EQ(owner.changes.size(), 2);
    // QList::value gives a default pair, itself {0, 0}, when there is no second entry, so this
    // line means something only together with the size check above.
    EXPECT_EQ(owner.changes.value(1), qMakePair(0, 0));

    // The static getters must agree with what was set through the controls, before the file itself
    // is judged.
    EXPECT_FALSE(QmrPreferences::holdDeviceInBackground());
    EXPECT_TRUE(QmrPreferences::loadClipIntoViewerAfterCapture());
    EXPECT_EQ(QmrPreferences::previewRate(), QMR::kPreviewTwoPerSecond);
    EXPECT_EQ(QmrPreferences::deckTimecodeSource(), 1);
    EXPECT_EQ(QmrPreferences::deckTimecodeType(), 2);
    EXPECT_TRUE(QmrPreferences::deckDropFrame());
    EXPECT_EQ(QmrPreferences::deckPreRollSeconds(), 7);
    EXPECT_DOUBLE_EQ(QmrPreferences::deckCaptureOffset(), -1.5);
    EXPECT_TRUE(QmrPreferences::scriptingEnabled());

    // Python reads the file from disk, so writes still held in memory have to be flushed first.
    QSettings().sync();
    QByteArray output;
    QByteArray errors;
    // The script takes the file's path from its first line of input. Interpolation is off so that
    // a percent sign stays as written, and optionxform is replaced because configparser would
    // otherwise turn keys to lower case. Sorting makes the output independent of the file's order.
    ASSERT_TRUE(apptest::runPython(QStringLiteral("import configparser, sys\n"
                                                  "ini = configparser.ConfigParser(interpolation=None)\n"
                                                  "ini.optionxform = str\n"
                                                  "ini.read(sys.stdin.readline().strip(), encoding='utf-8')\n"
                                                  "for section in sorted(ini.sections()):\n"
                                                  "    for key, value in sorted(ini[section].items()):\n"
                                                  "        print(section + '/' + key + '=' + value)\n"),
                                   QSettings().fileName().toUtf8() + "\n", &output, &errors))
        << errors.toStdString();
    // The full list also shows that no other key was written, such as the pane or the port.
    // Checked boxes are not all stored alike: some write 2, the value of Qt::Checked, and the
    // scripting box writes 1. Unchecked ones write 0.
    EXPECT_EQ(QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts),
              QStringList({"prefs/deck_capture_offset=-1.5", "prefs/deck_output_offset=2.3",
                           "prefs/deck_preroll_sec=7", "prefs/deck_timebase=3", "prefs/deck_timecode_source=1",
                           "prefs/deck_timecode_type=2", "prefs/hold_device_in_background=0",
                           "prefs/load_clip_into_viewer_after_capture=2", "prefs/scripting_enable_key=1",
                           "prefs/stop_on_capture_or_output_dropped_frame=2", "viewer/draw_desktop=0",
                           "viewer/preview_rate_mode=1", "viewer/timecode_source=1"}));
}

// Only 1 to 65535 is stored; anything else puts the stored port back.
TEST_F(PreferencesDialog, OnlyAPortAServerCanUseIsStored) {
    struct Row {
        const char* typed;
        bool byReturn;
        int stored;  // -1: nothing written
        const char* shown;
        int emitted;
    };
    // With an empty store the field shows 8080, so typing 8080 is no change and writes nothing.
    // 65535 is the highest port taken; 70000 lies above the range, 0 and -5 below it, and empty or
    // mixed text is no number.
    const Row rows[] = {
        {"8080", true, -1, "8080", 0},  {"8080", false, -1, "8080", 0}, {"9000", true, 9000, "9000", 1},
        {"65535", false, 65535, "65535", 1}, {"", false, -1, "8080", 0}, {"0", true, -1, "8080", 0},
        {"70000", false, -1, "8080", 0}, {"-5", false, -1, "8080", 0},  {"12ab", false, -1, "8080", 0},
    };
    for (const Row& row : rows) {
        // Each row needs the default port back as the one in force; after 9000, a refused entry
        // would otherwise restore 9000 instead of 8080.
        QSettings().clear();
        ChangeListener owner;
        auto* dialog = new QmrPreferences(&owner);
        QLineEdit* edit = portEdit(dialog);
        ASSERT_TRUE(edit);
        // setText puts in any text, even what a validator would stop at the keyboard, and does not
        // send the signals of finished editing. The entry is taken only by Return or the Set
        // button.
        edit->setText(QString::fromUtf8(row.typed));
        if (row.byReturn) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            child<QovPushButton>(dialog, "Set")->click();
        }
        const QVariant stored = QSettings().value("prefs/scripting_port_key");
        // Both sides become either an invalid variant, for no key, or an int, so it does not
        // matter whether the port is held as text or as a number.
        EXPECT_EQ(row.stored < 0 ? QVariant() : QVariant(row.stored), stored.isValid() ? QVariant(stored.toInt()) : QVariant())
            << row.typed;
        EXPECT_EQ(edit->text(), row.shown) << row.typed;
        EXPECT_EQ(owner.changes.size(), row.emitted) << row.typed;
        if (row.emitted) {
            EXPECT_EQ(owner.changes[0], qMakePair(0, 0));
        }
    }
}

TEST_F(PreferencesDialog, FoldersComeThroughThePromptWithOneSeparator) {
    QList<QmrPrompt::FileRequest> requests;
    QString answer;
    // The answer is captured by reference and read at each call, so assigning to it between clicks
    // changes what the next chooser returns.
    QmrPrompt::setFileResponder([&](const QmrPrompt::FileRequest& request) {
        requests.append(request);
        return answer;
    });
    // Only the import folder is stored beforehand; the first request, for the capture folder,
    // therefore starts with an empty path.
    put("prefs/import_path", "/old/import/");
    QmrPreferences dialog;
    answer = "/media/capture";
    dialog.chooseCapturePathClicked();
    EXPECT_EQ(QmrPreferences::capturePath(), "/media/capture/");
    // Two separators at the end must become one, just as the path above without a separator gains
    // one.
    answer = "/media/import//";
    // Both buttons read "Choose", so they can be told apart only by order: the capture folder's
    // first, the import folder's second.
    QList<QovPushButton*> choose;
    for (QovPushButton* b : dialog.findChildren<QovPushButton*>()) {
        if (b->text() == "Choose") choose.append(b);
    }
    ASSERT_EQ(choose.size(), 2);
    choose[1]->click();
    EXPECT_EQ(QmrPreferences::importPath(), "/media/import/");
    answer = QString();
    dialog.chooseCapturePathClicked();
    EXPECT_EQ(QmrPreferences::capturePath(), "/media/capture/") << "cancelled: nothing changes";

    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].kind, QmrPrompt::kFolder);
    EXPECT_EQ(requests[0].caption, "Select Capture Directory");
    EXPECT_EQ(requests[0].folder, "");
    EXPECT_EQ(requests[1].caption, "Select Import Directory");
    EXPECT_EQ(requests[1].folder, "/old/import/");
    // The third request starts where the first choice ended, which shows that the chosen path was
    // also put into the field.
    EXPECT_EQ(requests[2].folder, "/media/capture/") << "starts at the edit's text";
}

TEST_F(PreferencesDialog, AFolderThroughTheRealFileDialog) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString target = root.path() + "/takes";
    ASSERT_TRUE(QDir().mkpath(target));
    // With no responder set, the prompt opens the real QFileDialog.
    QmrPrompt::setFileResponder(nullptr);
    QmrPreferences dialog;
    bool seen = false;
    QTimer poll;
    // The call that opens the chooser does not return until the chooser closes. The timer fires
    // inside the chooser's own event loop and works it from there.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The first ticks may come before the chooser is the active modal widget; they just wait
        // for the next.
        if (!chooser) return;
        seen = true;
        EXPECT_EQ(chooser->windowTitle(), "Select Capture Directory");
        chooser->setDirectory(target);
        // Queued, so that this handler has returned before the chooser closes. Going through the
        // name also gets round QFileDialog declaring accept as protected.
        QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    });
    poll.start(50);
    dialog.chooseCapturePathClicked();
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(QmrPreferences::capturePath(), target + "/");
}

TEST_F(PreferencesDialog, OneInstanceWhileItsParentLives) {
    // On the heap, because the parent has to die in the middle of the case.
    auto* first = new ChangeListener;
    QmrPreferences* dialog = QmrPreferences::instance(first);
    EXPECT_EQ(QmrPreferences::instance(first), dialog);
    EXPECT_EQ(QmrPreferences::existingInstance(), dialog);
    EXPECT_EQ(dialog->parentWidget(), first);
    EXPECT_FALSE(dialog->isVisible());
    // The parent deletes the dialog with it, and the remembered instance must become null rather
    // than point at the deleted window.
    delete first;
    EXPECT_EQ(QmrPreferences::existingInstance(), nullptr);
    ChangeListener second;
    // With the old instance gone, the next request builds a new one under the parent it is given.
    QmrPreferences* again = QmrPreferences::instance(&second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->parentWidget(), &second);
    again->show();
    EXPECT_TRUE(again->close());
    EXPECT_FALSE(again->isVisible()) << "closing only hides it";
    EXPECT_EQ(QmrPreferences::existingInstance(), again);
}

TEST_F(PreferencesDialog, TheTutorialLinkOpensInTheBrowser) {
    UrlCatcher catcher;
    // From here on, https links opened by this process go to the catcher's slot, and no browser
    // starts.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QmrPreferences dialog;
    QLabel* link = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().contains("Click Here")) link = label;
    }
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->text().contains("rgb(221,186,7)"));
    dialog.show();
    // Row 3 is the Scripting page; the link has to be on the visible page to take a click.
    panes(&dialog)->setCurrentRow(3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Two letters into the link's text and at half its height, so that the click lands on the
    // words and not on the label's empty space.
    const QPoint at(link->fontMetrics().horizontalAdvance("Cl"), link->height() / 2);
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, at);
    // The handler is removed before the assertion, which may leave the function early, because the
    // catcher is destroyed on return while Qt would still hold its pointer.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_TRUE(catcher.urls[0].toString().startsWith("https://www.example.com/software/"))
        << catcher.urls[0].toString().toStdString();
}

}  // namespace

#include "preferencesdialog_test.moc"
