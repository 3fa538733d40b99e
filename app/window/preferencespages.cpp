// The four pages of the preferences window. Each shows the stored values
// before its controls are connected, so building a page writes nothing.
#include "app/window/preferencesdialog.h"

#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"

#include "app/uistrings.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/preferencesui.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPathEditMinimumWidth = 30;
constexpr int kChooseButtonHeight = 24;
constexpr int kViewerLabelWidth = 160;
constexpr int kViewerIndent = 10;
constexpr int kViewerComboWidth = 130;
constexpr int kSerialLabelWidth = 120;
constexpr int kSerialControlWidth = 170;
// The spin box holds its value within 0 to this limit, so a preroll of 20 from the getter would
// show as 15.
constexpr int kPreRollMaximum = 15;
constexpr double kOffsetLimit = 10.0;
constexpr double kOffsetStep = 0.1;
constexpr int kScriptingIndent = 26;
constexpr int kPortLabelGap = 8;
constexpr int kPortEditWidth = 60;
constexpr int kSetButtonHeight = 22;
constexpr int kTutorialTopMargin = 5;
// The highest number a TCP port can have.
constexpr int kPortValidatorMaximum = 65535;

// One row of a combo box. The stored preferences count a row by its place in the list; data
// travels with the item and may differ from that place, as in the preview rate list.
struct ComboItem {
    const char* text;
    int data;
};

// A combo box makes the first item added to it current and signals the change, so the pages call
// this before they connect the box. Reordering a list changes what an already stored index means.
void fill(QovComboBox* combo, std::initializer_list<ComboItem> items, bool translate) {
    for (const ComboItem& item : items) {
        combo->addItem(translate ? QmrPreferences::tr(item.text) : QString::fromLatin1(item.text), item.data);
    }
}

QovComboBox* combo(QWidget* page, int width) {
    auto* box = new QovComboBox(page);
    box->setFixedWidth(width);
    return box;
}

// A read-only path and its Choose button.
QHBoxLayout* pathRow(QWidget* page, QLineEdit** edit, const QString& path, QovPushButton** button) {
    // The row has no parent until the caller adds it to the page's layout, while the edit and the
    // button belong to the page from the start. Push buttons in a dialog are auto-default unless
    // told otherwise, and Enter pressed elsewhere in the window could then open the folder choice.
    auto* row = new QHBoxLayout;
    *edit = new QLineEdit(path, page);
    (*edit)->setReadOnly(true);
    (*edit)->setMinimumWidth(kPathEditMinimumWidth);
    *button = new QovPushButton(QmrPreferences::tr("Choose"), page);
    (*button)->setMinimumHeight(kChooseButtonHeight);
    (*button)->setAutoDefault(false);
    row->addWidget(*edit);
    row->addWidget(*button);
    return row;
}

}  // namespace

// The four check boxes come from one table, walked twice: first to make each box and show its
// state, then to connect it. A new box needs a table row and a pointer in PreferencesUi, and the
// two loops do the rest.
void QmrPreferences::buildGeneralPage() {
    auto* page = new QWidget;
    m_ui->generalPage = page;
    auto* layout = new QVBoxLayout(page);

    // Each box shows what its getter reads from the same stored value.
    struct Box {
        // Points at the record's pointer, not at a box, because no box exists yet when the table
        // is filled. The first loop stores the new box through it and the second reads it back.
        QovCheckBox** box;
        const char* text;
        const char* key;
        int defaultState;
        // True ticks the box for any state but 0, false for kChecked alone. A stored state that is
        // neither 0 nor kChecked therefore ticks the dropped-frame box and leaves the other three
        // clear.
        bool onWhenNotZero;
        void (QmrPreferences::*slot)(int);
    };
    const Box boxes[] = {
        {&m_ui->holdDeviceBox, "prefs_hold_device_in_background_text", "prefs_hold_device_in_background_key",
         kChecked, false, &QmrPreferences::holdDeviceChecked},
        {&m_ui->loadIntoBinBox, "prefs_load_clip_into_bin_after_capture_text",
         "prefs_load_clip_into_bin_after_capture_key", kChecked, false,
         &QmrPreferences::loadClipIntoBinAfterCaptureChecked},
        {&m_ui->loadIntoViewerBox, "prefs_load_clip_into_viewer_after_capture_text",
         "prefs_load_clip_into_viewer_after_capture_key", 0, false,
         &QmrPreferences::loadClipIntoViewerAfterCaptureChecked},
        {&m_ui->stopOnDroppedFrameBox, "prefs_stop_on_capture_or_output_dropped_frame_text",
         "prefs_stop_on_capture_or_output_dropped_frame_key", 0, true,
         &QmrPreferences::stopOnCaptureOutputDroppedFrameChecked},
    };
    for (const Box& b : boxes) {
        *b.box = new QovCheckBox(QMR::uiStrings.value(QLatin1String(b.text)), page);
        const int state = stored(b.key, b.defaultState).toInt();
        (*b.box)->setChecked(b.onWhenNotZero ? state != 0 : state == kChecked);
        layout->addWidget(*b.box);
    }

    // The buttons are needed just for the connections below, so they stay local and have no place
    // in PreferencesUi. The edits are kept there because their paths change while the window is
    // open.
    QovPushButton* chooseCapture = nullptr;
    QovPushButton* chooseImport = nullptr;
    layout->addWidget(new QLabel(QMR::uiStrings.value(QStringLiteral("prefs_capture_path_text")), page));
    layout->addLayout(pathRow(page, &m_ui->capturePathEdit, capturePath(), &chooseCapture));
    layout->addWidget(new QLabel(QMR::uiStrings.value(QStringLiteral("prefs_import_path_text")), page));
    layout->addLayout(pathRow(page, &m_ui->importPathEdit, importPath(), &chooseImport));
    layout->addStretch();

    // The table ends with this function, but connect copies the box and slot pointers out of it,
    // so nothing refers to it afterwards.
    for (const Box& b : boxes) connect(*b.box, &QCheckBox::stateChanged, this, b.slot);
    connect(chooseCapture, &QPushButton::clicked, this, &QmrPreferences::chooseCapturePathClicked);
    connect(chooseImport, &QPushButton::clicked, this, &QmrPreferences::chooseImportPathClicked);
    // A stacked layout numbers its pages in the order they are added, so the order in which the
    // build functions run decides each page's index.
    m_ui->pages->addWidget(page);
}

// Both lists are set from a stored row index, not from the item's data. The controls are filled
// first, then set, then connected, and that order must stay.
void QmrPreferences::buildViewerPage() {
    auto* page = new QWidget;
    m_ui->viewerPage = page;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    m_ui->displayToDesktopBox = new QovCheckBox(tr("Display to desktop"), page);
    layout->addWidget(m_ui->displayToDesktopBox);
    m_ui->timecodeDisplayCombo = combo(page, kViewerComboWidth);
    fill(m_ui->timecodeDisplayCombo, {{"Clip TC", 0}, {"Frames", 1}}, true);
    layout->addLayout(
        QMR::preferenceLabelRow(tr("Timecode Display"), m_ui->timecodeDisplayCombo, kViewerLabelWidth, kViewerIndent));
    m_ui->previewRateCombo = combo(page, kViewerComboWidth);
    // The row order is part of the stored format: a stored 1 selects the second row, "2 frames per
    // sec", whose data is 2, while a stored 0 selects the full rate, whose data is -1.
    fill(m_ui->previewRateCombo,
         {{"Full frame rate", -1}, {"2 frames per sec", 2}, {"1 frames per sec", 1}, {"0 frames per sec", 0}}, true);
    layout->addLayout(QMR::preferenceLabelRow(tr("Preview Rate During Capture"), m_ui->previewRateCombo,
                                              kViewerLabelWidth, kViewerIndent));
    layout->addStretch();

    m_ui->displayToDesktopBox->setChecked(stored("prefs_viewer_draw_desktop", kChecked).toInt() != 0);
    // A stored 7 shows "Frames" and a stored -3 shows "Clip TC"; a text that is no number converts
    // to 0. The bounds here and on the next line are the first and last row of the lists above and
    // must change with them.
    m_ui->timecodeDisplayCombo->setCurrentIndex(std::clamp(stored("prefs_viewer_timecode_source", 0).toInt(), 0, 1));
    m_ui->previewRateCombo->setCurrentIndex(std::clamp(stored("prefs_viewer_preview_rate", 0).toInt(), 0, 3));

    connect(m_ui->displayToDesktopBox, &QCheckBox::stateChanged, this, &QmrPreferences::displayToDesktopChecked);
    // The signal may have more than one overload, depending on the toolkit version, so the int one
    // is named.
    connect(m_ui->previewRateCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QmrPreferences::previewRateChanged);
    connect(m_ui->timecodeDisplayCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QmrPreferences::timecodeSourceChanged);
    m_ui->pages->addWidget(page);
}

// The controls show the deck settings. The combo boxes take raw stored indexes, while the spin
// boxes take the store's getters and are held to the ranges given here.
void QmrPreferences::buildSerialPage() {
    auto* page = new QWidget;
    m_ui->serialPage = page;
    auto* layout = new QVBoxLayout(page);

    m_ui->deckTimecodeSourceCombo = combo(page, kSerialControlWidth);
    fill(m_ui->deckTimecodeSourceCombo, {{"Deck", 0}, {"Setupdesk Setting", 1}}, false);
    m_ui->deckTimecodeTypeCombo = combo(page, kSerialControlWidth);
    fill(m_ui->deckTimecodeTypeCombo, {{"LTC", 0}, {"VITC", 1}, {"LTC + VITC", 2}}, false);
    m_ui->deckTimebaseCombo = combo(page, kSerialControlWidth);
    // The data of each item equals its row, so the stored timebase is an index into
    // deckTimebaseRows, and reordering that table changes what a stored value selects.
    for (int i = 0; i < kDeckTimebaseCount; ++i) {
        m_ui->deckTimebaseCombo->addItem(QString::fromLatin1(deckTimebaseRows[i].text), i);
    }
    m_ui->preRollSpin = new QovSpinBox(page);
    m_ui->preRollSpin->setFixedWidth(kSerialControlWidth);
    m_ui->preRollSpin->setRange(0, kPreRollMaximum);
    m_ui->captureOffsetSpin = new QovDoubleSpinBox(page);
    m_ui->outputOffsetSpin = new QovDoubleSpinBox(page);
    for (QovDoubleSpinBox* spin : {m_ui->captureOffsetSpin, m_ui->outputOffsetSpin}) {
        spin->setFixedWidth(kSerialControlWidth);
        // The range must be in place before setValue below. A double spin box starts with a
        // minimum of 0, so a stored offset of -2.5 would otherwise become 0.
        spin->setRange(-kOffsetLimit, kOffsetLimit);
        // Values are rounded to one decimal when set: 1.26 shows as 1.3.
        spin->setDecimals(1);
        spin->setSingleStep(kOffsetStep);
    }
    const std::pair<QString, QWidget*> rows[] = {
        {tr("Timecode Source"), m_ui->deckTimecodeSourceCombo}, {tr("Timecode Type"), m_ui->deckTimecodeTypeCombo},
        {tr("Timebase"), m_ui->deckTimebaseCombo},              {tr("Preroll Seconds"), m_ui->preRollSpin},
        {tr("Capture Offset"), m_ui->captureOffsetSpin},        {tr("Output Offset"), m_ui->outputOffsetSpin},
    };
    for (const auto& row : rows) layout->addLayout(QMR::preferenceLabelRow(row.first, row.second, kSerialLabelWidth, 0));
    layout->addStretch();

    // Not clamped: a stored index outside the list shows no item.
    const std::pair<QovComboBox*, int> indexes[] = {
        {m_ui->deckTimecodeSourceCombo, stored("prefs_deck_timecode_source", 0).toInt()},
        {m_ui->deckTimecodeTypeCombo, stored("prefs_deck_timecode_type", 0).toInt()},
        {m_ui->deckTimebaseCombo, stored("prefs_deck_timebase", kMatchDeckIndex).toInt()},
    };
    // With the three timecode types a stored 2 shows "LTC + VITC", while a stored 3 has no row and
    // leaves the current index at -1.
    for (const auto& shown : indexes) {
        shown.first->setCurrentIndex(0);
        shown.first->setCurrentIndex(shown.second);
    }
    m_ui->preRollSpin->setValue(deckPreRollSeconds());
    m_ui->captureOffsetSpin->setValue(deckCaptureOffset());
    m_ui->outputOffsetSpin->setValue(deckOutputOffset());

    // Picks the int overload once for the three combo boxes. All connections follow the setting of
    // values above, so a value that was rounded or held to its range for display is not written
    // back.
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    connect(m_ui->deckTimecodeSourceCombo, changed, this, &QmrPreferences::deckTimecodeSourceChanged);
    connect(m_ui->deckTimecodeTypeCombo, changed, this, &QmrPreferences::deckTimecodeTypeChanged);
    connect(m_ui->deckTimebaseCombo, changed, this, &QmrPreferences::deckTimebaseChanged);
    connect(m_ui->preRollSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &QmrPreferences::deckPreRollChanged);
    connect(m_ui->captureOffsetSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &QmrPreferences::deckCaptureOffsetChanged);
    connect(m_ui->outputOffsetSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &QmrPreferences::deckOutputOffsetChanged);
    m_ui->pages->addWidget(page);
}

// The enable box is set and connected by the constructor, after the main
// window's slot is.
void QmrPreferences::buildScriptingPage() {
    // The scripting slots and the two status functions reach their widgets through m_ui, so this
    // page must be built before any of them runs.
    auto* page = new QWidget;
    m_ui->scriptingPage = page;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    m_ui->scriptingEnableBox = new QovCheckBox(QStringLiteral("Enable scripting server"), page);
    layout->addWidget(m_ui->scriptingEnableBox);

    auto* portRow = new QHBoxLayout;
    // The port row, the status line and the tutorial row share this left indent, which keeps them
    // aligned below the enable box.
    portRow->setContentsMargins(kScriptingIndent, 0, 0, 0);
    portRow->setSpacing(0);
    portRow->addWidget(new QLabel(QStringLiteral("Scripting server port:"), page));
    portRow->addSpacing(kPortLabelGap);
    m_ui->scriptingPortEdit = new QLineEdit(QString::number(scriptingPort()), page);
    m_ui->scriptingPortEdit->setObjectName(QStringLiteral("scriptingPortEdit"));
    m_ui->scriptingPortEdit->setFixedWidth(kPortEditWidth);
    // The validator is a child of the edit and goes with it. It holds back returnPressed while the
    // text is empty or above 65535, but it has no say over the Set button, whose click reaches
    // scriptingSetPort whatever the field holds.
    m_ui->scriptingPortEdit->setValidator(new QIntValidator(0, kPortValidatorMaximum, m_ui->scriptingPortEdit));
    portRow->addWidget(m_ui->scriptingPortEdit);
    auto* setButton = new QovPushButton(tr("Set"), page);
    setButton->setMinimumHeight(kSetButtonHeight);
    // Enter in the port field already calls scriptingSetPort through returnPressed. An
    // auto-default button would be clicked by the same key press and run the slot a second time.
    setButton->setAutoDefault(false);
    portRow->addWidget(setButton);
    portRow->addStretch();
    layout->addLayout(portRow);

    m_ui->scriptingStatusLabel = new QLabel(page);
    m_ui->scriptingStatusLabel->setObjectName(QStringLiteral("scriptingStatusLabel"));
    m_ui->scriptingStatusLabel->setContentsMargins(kScriptingIndent, kTutorialTopMargin, 0, 0);
    // Lets the user select and copy the status text, for instance the reason why the server does
    // not listen.
    m_ui->scriptingStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_ui->scriptingStatusLabel);

    auto* tutorialRow = new QHBoxLayout;
    tutorialRow->setContentsMargins(kScriptingIndent, kTutorialTopMargin, 0, 0);
    tutorialRow->addWidget(new QLabel(QStringLiteral("Scripting Tutorial:"), page));
    // The link in the theme's accent; grey's light ground takes a dark one.
    const QColor link = QMR::widgetColor(QMR::kLinkText, QMR::installedTheme());
    // Each arg call replaces the lowest marker left, so the address goes in last: a percent escape
    // inside it would otherwise be taken for a marker by a later call. The colour becomes part of
    // the text, so another theme shows here once the text is set again.
    m_ui->tutorialLink = new QLabel(QStringLiteral("<a style=\"color: rgb(%1,%2,%3);\" href=\"%4\">Click Here</a>")
                                        .arg(link.red())
                                        .arg(link.green())
                                        .arg(link.blue())
                                        .arg(QMR::scriptingTutorialUrl()),
                                    page);
    m_ui->tutorialLink->setTextFormat(Qt::RichText);
    m_ui->tutorialLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label opens the address itself through the desktop's handler and does not emit
    // linkActivated.
    m_ui->tutorialLink->setOpenExternalLinks(true);
    tutorialRow->addWidget(m_ui->tutorialLink);
    tutorialRow->addStretch();
    layout->addLayout(tutorialRow);
    layout->addStretch();

    connect(setButton, &QPushButton::clicked, this, &QmrPreferences::scriptingSetPort);
    connect(m_ui->scriptingPortEdit, &QLineEdit::returnPressed, this, &QmrPreferences::scriptingSetPort);
    m_ui->pages->addWidget(page);
}

// The label is the one place the status is kept, and scriptingStatus reads it back from there. It
// is empty until the first call.
void QmrPreferences::setScriptingStatus(const QString& text) {
    m_ui->scriptingStatusLabel->setText(text);
}

QString QmrPreferences::scriptingStatus() const {
    return m_ui->scriptingStatusLabel->text();
}
