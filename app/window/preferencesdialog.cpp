// The preferences window: its frame, the one instance, and the slots that
// write each change to the settings store at once. The pages are built in
// preferencespages.cpp.
#include "app/preferences.h"

#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/preferencesui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 330;
constexpr int kWidth = 500;
constexpr int kHeight = 350;
constexpr int kFrameMargin = 5;
constexpr int kPaneListWidth = 140;
constexpr int kPortMinimum = 1;
constexpr int kPortMaximum = 65535;
const QColor kSeparatorColor(55, 60, 64);
const char kPreferenceChangedSlot[] = "preferenceChanged(int,int)";

// Dies with the main window; a later call makes a new one.
QPointer<QmrPreferences> s_instance;

// The chosen folder with exactly one "/" after it ("/" stays "/").
QString folderWithSeparator(QString folder) {
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return QMR::toNativeSeparators(folder, true);
}

// Asks for a folder starting at the edit's text; the chosen one, with its
// separator, is shown in the edit and answered (empty when none was chosen).
QString chooseFolder(QWidget* parent, QLineEdit* edit, const QString& caption) {
    QmrPrompt::FileRequest request;
    request.kind = QmrPrompt::kFolder;
    request.caption = caption;
    request.folder = edit->text();
    const QString chosen = QmrPrompt::chooseFile(parent, request);
    if (chosen.isEmpty()) return QString();
    const QString folder = folderWithSeparator(chosen);
    edit->setText(folder);
    return folder;
}

}  // namespace

namespace QMR {

const PreferencePane preferencePanes[kPreferencePaneCount] = {
    {0, "General"}, {1, "Viewer"}, {2, "Serial"}, {3, "Scripting"}};

QString scriptingTutorialUrl() {
    return uiStrings.value(QStringLiteral("menu_qov_software_site_url")) + QStringLiteral("scripting-tutorial/");
}

QHBoxLayout* preferenceLabelRow(const QString& text, QWidget* control, int labelWidth, int indent) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(indent, 0, 0, 0);
    row->setSpacing(0);
    auto* label = new QLabel(text);
    // Never narrower than its text: a theme with a larger font would cut it.
    label->setFixedWidth(std::max(labelWidth, label->sizeHint().width()));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    row->addSpacing(5);
    row->addWidget(control);
    row->addStretch();
    return row;
}

}  // namespace QMR

QmrPreferences::QmrPreferences(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Preferences"));
    setObjectName(QStringLiteral("preferences"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kWidth, kHeight);
    m_ui = new PreferencesUi;

    // On the dialog before any page joins the stack: the stack shows its
    // first page as it comes, and a page with no parent yet would show as a
    // window of its own, flashing up at start-up until the dialog took it.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    m_ui->paneList = new QListWidget(this);
    m_ui->paneList->setFixedWidth(kPaneListWidth);
    m_ui->pages = new QStackedLayout;
    m_ui->paneHeader = new QLabel(this);
    m_ui->paneHeader->setObjectName(QStringLiteral("preferencePaneHeaderText"));
    auto* line = new QFrame(this);
    QMR::styleSeparatorLine(line, kSeparatorColor, Qt::Horizontal);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_ui->paneHeader);
    right->addWidget(line);
    right->addLayout(m_ui->pages, 1);
    outer->addWidget(m_ui->paneList);
    outer->addLayout(right);

    buildGeneralPage();
    buildViewerPage();
    buildSerialPage();
    buildScriptingPage();
    // The stack lowers each page after the first as it joins: raised back in
    // pane order, the dialog's children list the pages as the panes do.
    for (int page = 0; page < m_ui->pages->count(); ++page) m_ui->pages->widget(page)->raise();
    for (const QMR::PreferencePane& pane : QMR::preferencePanes) {
        auto* item = new QListWidgetItem(QString::fromLatin1(pane.name), m_ui->paneList);
        item->setData(Qt::UserRole, pane.number);
    }

    // The stored pane is shown, not stored again: opening the window writes
    // nothing (a row out of range is clamped only on screen).
    showPane(std::clamp(stored("prefs_last_row_pane_key", 0).toInt(), 0, QMR::kPreferencePaneCount - 1));
    connect(m_ui->paneList, &QListWidget::currentRowChanged, this, &QmrPreferences::preferencePaneChanged);

    // The main window learns of a stored scripting server here: its
    // settings are announced once, without being written again.
    QWidget* owner = parentWidget();
    const QByteArray slot = QMetaObject::normalizedSignature(kPreferenceChangedSlot);
    if (owner && owner->metaObject()->indexOfSlot(slot.constData()) >= 0) {
        connect(this, SIGNAL(signalPreferenceChanged(int,int)), owner, SLOT(preferenceChanged(int,int)));
    }
    {
        const QSignalBlocker blocker(m_ui->scriptingEnableBox);
        m_ui->scriptingEnableBox->setChecked(scriptingEnabled());
    }
    connect(m_ui->scriptingEnableBox, &QCheckBox::stateChanged, this, &QmrPreferences::scriptingSetEnable);
    if (scriptingEnabled()) emit signalPreferenceChanged(0, 0);
}

// The widgets die after this object: their last signals (the pane list's
// row as its items go) must not reach slots of a window already gone.
QmrPreferences::~QmrPreferences() {
    for (QObject* widget : findChildren<QObject*>()) QObject::disconnect(widget, nullptr, this, nullptr);
    delete m_ui;
}

QmrPreferences* QmrPreferences::instance(QWidget* mainWindow) {
    if (!s_instance) s_instance = new QmrPreferences(mainWindow);
    return s_instance;
}

QmrPreferences* QmrPreferences::existingInstance() {
    return s_instance.data();
}

void QmrPreferences::showPane(int row) {
    {
        const QSignalBlocker blocker(m_ui->paneList);
        m_ui->paneList->setCurrentRow(row);
    }
    m_ui->paneHeader->setText(m_ui->paneList->item(row)->text());
    m_ui->pages->setCurrentIndex(row);
}

void QmrPreferences::preferencePaneChanged(int row) {
    if (row < 0 || row >= QMR::kPreferencePaneCount) return;
    showPane(row);
    store("prefs_last_row_pane_key", row);
}

void QmrPreferences::holdDeviceChecked(int state) {
    store("prefs_hold_device_in_background_key", state);
}

void QmrPreferences::loadClipIntoBinAfterCaptureChecked(int state) {
    store("prefs_load_clip_into_bin_after_capture_key", state);
}

void QmrPreferences::loadClipIntoViewerAfterCaptureChecked(int state) {
    store("prefs_load_clip_into_viewer_after_capture_key", state);
}

void QmrPreferences::stopOnCaptureOutputDroppedFrameChecked(int state) {
    store("prefs_stop_on_capture_or_output_dropped_frame_key", state);
}

void QmrPreferences::displayToDesktopChecked(int state) {
    store("prefs_viewer_draw_desktop", state);
}

void QmrPreferences::timecodeSourceChanged(int) {
    store("prefs_viewer_timecode_source", std::clamp(m_ui->timecodeDisplayCombo->currentIndex(), 0, 1));
}

void QmrPreferences::previewRateChanged(int) {
    const int index = m_ui->previewRateCombo->currentIndex();
    if (index < 0) return;
    store("prefs_viewer_preview_rate", std::clamp(index, 0, 3));
    emit signalPreferenceChanged(1, m_ui->previewRateCombo->itemData(index).toInt());
}

void QmrPreferences::deckTimecodeSourceChanged(int) {
    store("prefs_deck_timecode_source", m_ui->deckTimecodeSourceCombo->currentIndex());
}

void QmrPreferences::deckTimecodeTypeChanged(int) {
    store("prefs_deck_timecode_type", m_ui->deckTimecodeTypeCombo->currentIndex());
}

void QmrPreferences::deckTimebaseChanged(int) {
    store("prefs_deck_timebase", m_ui->deckTimebaseCombo->currentIndex());
}

void QmrPreferences::deckPreRollChanged(int value) {
    store("prefs_deck_preroll_sec", value);
}

void QmrPreferences::deckCaptureOffsetChanged(double value) {
    store("prefs_deck_capture_offset", value);
}

void QmrPreferences::deckOutputOffsetChanged(double value) {
    store("prefs_deck_output_offset", value);
}

void QmrPreferences::scriptingSetEnable(int) {
    store("prefs_scripting_enable_key", m_ui->scriptingEnableBox->isChecked() ? 1 : 0);
    emit signalPreferenceChanged(0, 0);
}

// Only a port a server can listen on is stored: an empty or zero field
// would otherwise move the server to port 0 without a word.
void QmrPreferences::scriptingSetPort() {
    QLineEdit* edit = m_ui->scriptingPortEdit;
    if (edit->hasFocus()) edit->selectAll();
    bool number = false;
    const int port = edit->text().toInt(&number);
    if (!number || port < kPortMinimum || port > kPortMaximum) {
        edit->setText(QString::number(scriptingPort()));
        return;
    }
    if (port == scriptingPort()) return;
    store("prefs_scripting_port_key", port);
    emit signalPreferenceChanged(0, 0);
}

void QmrPreferences::chooseCapturePathClicked() {
    const QString folder = chooseFolder(this, m_ui->capturePathEdit, tr("Select Capture Directory"));
    if (!folder.isEmpty()) store("prefs_capture_path_key", folder);
}

void QmrPreferences::chooseImportPathClicked() {
    const QString folder = chooseFolder(this, m_ui->importPathEdit, tr("Select Import Directory"));
    if (!folder.isEmpty()) store("prefs_import_path_key", folder);
}
