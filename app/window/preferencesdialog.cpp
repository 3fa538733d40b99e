// The preferences window: its frame, the one instance, and the slots that
// write each change to the settings store at once. The pages are built in
// preferencespages.cpp.
#include "app/window/preferencesdialog.h"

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
    if (!s_instance) {
        s_instance = new QmrPreferences(mainWindow);
        // A capture that has no folder to write to asks the one window.
        connect(QmrPreferenceStore::instance(), &QmrPreferenceStore::capturePathWanted, s_instance.data(),
                &QmrPreferences::chooseCapturePathClicked);
    }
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
    QmrPreferenceStore::instance()->setLastPreferencePane(row);
}

void QmrPreferences::holdDeviceChecked(int state) {
    QmrPreferenceStore::instance()->setHoldDeviceInBackground(state == kChecked);
}

void QmrPreferences::loadClipIntoBinAfterCaptureChecked(int state) {
    QmrPreferenceStore::instance()->setLoadClipIntoBinAfterCapture(state == kChecked);
}

void QmrPreferences::loadClipIntoViewerAfterCaptureChecked(int state) {
    QmrPreferenceStore::instance()->setLoadClipIntoViewerAfterCapture(state == kChecked);
}

void QmrPreferences::stopOnCaptureOutputDroppedFrameChecked(int state) {
    QmrPreferenceStore::instance()->setStopOnDroppedFrame(state != kUnchecked);
}

void QmrPreferences::displayToDesktopChecked(int state) {
    QmrPreferenceStore::instance()->setDrawToDesktop(state != kUnchecked);
}

void QmrPreferences::timecodeSourceChanged(int) {
    const int index = std::clamp(m_ui->timecodeDisplayCombo->currentIndex(), 0, 1);
    QmrPreferenceStore::instance()->setViewerTimecodeSource(index);
}

void QmrPreferences::previewRateChanged(int) {
    const int index = m_ui->previewRateCombo->currentIndex();
    if (index < 0) return;
    QmrPreferenceStore::instance()->setPreviewRateIndex(std::clamp(index, 0, 3));
    emit signalPreferenceChanged(1, m_ui->previewRateCombo->itemData(index).toInt());
}

void QmrPreferences::deckTimecodeSourceChanged(int) {
    QmrPreferenceStore::instance()->setDeckTimecodeSource(m_ui->deckTimecodeSourceCombo->currentIndex());
}

void QmrPreferences::deckTimecodeTypeChanged(int) {
    QmrPreferenceStore::instance()->setDeckTimecodeType(m_ui->deckTimecodeTypeCombo->currentIndex());
}

void QmrPreferences::deckTimebaseChanged(int) {
    QmrPreferenceStore::instance()->setDeckTimebase(m_ui->deckTimebaseCombo->currentIndex());
}

void QmrPreferences::deckPreRollChanged(int value) {
    QmrPreferenceStore::instance()->setDeckPreRollSeconds(value);
}

void QmrPreferences::deckCaptureOffsetChanged(double value) {
    QmrPreferenceStore::instance()->setDeckCaptureOffset(value);
}

void QmrPreferences::deckOutputOffsetChanged(double value) {
    QmrPreferenceStore::instance()->setDeckOutputOffset(value);
}

void QmrPreferences::scriptingSetEnable(int) {
    QmrPreferenceStore::instance()->setScriptingEnabled(m_ui->scriptingEnableBox->isChecked());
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
    QmrPreferenceStore::instance()->setScriptingPort(port);
    emit signalPreferenceChanged(0, 0);
}

void QmrPreferences::chooseCapturePathClicked() {
    const QString folder = chooseFolder(this, m_ui->capturePathEdit, tr("Select Capture Directory"));
    if (!folder.isEmpty()) QmrPreferenceStore::instance()->setCapturePath(folder);
}

void QmrPreferences::chooseImportPathClicked() {
    const QString folder = chooseFolder(this, m_ui->importPathEdit, tr("Select Import Directory"));
    if (!folder.isEmpty()) QmrPreferenceStore::instance()->setImportPath(folder);
}

void QmrPreferences::askForCapturePath() {
    if (QmrPreferences* dialog = existingInstance()) dialog->chooseCapturePathClicked();
}
