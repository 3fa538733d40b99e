/*
 * Builds a small form and turns its widgets into answers for the caller. The handle field starts
 * read-only and follows its check box. Both buttons end in one slot, which either rejects or first
 * settles the typed timecode and then accepts. The getters read the widgets themselves, so they
 * must be called while the dialog still exists.
 */
#include "mediabin/batchcaptureoptions.h"

#include "app/uistrings.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Both sheets keep the same bottom margin, so switching between them changes only the text colour.
const QString kReadOnlySheet = QStringLiteral("color:rgb(68,68,68);margin-bottom:4px");
const QString kEditableSheet = QStringLiteral("margin-bottom:4px");
constexpr Qt::Alignment kLabelAlignment = Qt::AlignRight | Qt::AlignVCenter;

}  // namespace

QmrBatchCaptureOptions::QmrBatchCaptureOptions(QWidget* parent, const QOVTimeBase& base)
    : QDialog(parent), timeBase(base) {
    // Needs timeBase already set, since the handle field is given it while being built.
    buildDialog();
}

void QmrBatchCaptureOptions::buildDialog() {
    setMaximumSize(360, 180);
    resize(360, 180);
    setWindowTitle(tr("Batch Capture Options"));
    auto* grid = new QGridLayout(this);
    grid->setColumnMinimumWidth(0, 100);
    grid->setColumnMinimumWidth(1, 260);

    grid->addWidget(new QLabel(tr("Capture:")), 0, 0, kLabelAlignment);
    captureChoice = new QovComboBox;
    captureChoice->setMinimumWidth(150);
    captureChoice->setMaximumWidth(150);
    // The order of the two entries matters: allSelectedItems() tests for index 0.
    captureChoice->addItem(tr("All Selected Items"));
    captureChoice->addItem(tr("Offline Items Only"));
    grid->addWidget(captureChoice, 0, 1, Qt::AlignLeft);

    auto* optionsLabel = new QLabel(tr("Options:"));
    grid->addWidget(optionsLabel, 1, 0, kLabelAlignment);
    useLoggedClipSettingsBox = new QovCheckBox(tr("Use Logged Clip Settings"));
    useLoggedClipSettingsBox->setChecked(true);
    grid->addWidget(useLoggedClipSettingsBox, 1, 1, Qt::AlignLeft);
    optionsLabel->hide();
    useLoggedClipSettingsBox->hide();

    grid->addWidget(new QLabel(QStringLiteral(" ")), 2, 0, kLabelAlignment);
    auto* handleRow = new QHBoxLayout;
    addHandlesBox = new QovCheckBox(tr("Add Handles"));
    handleEdit = new QmrTimeCodeEdit;
    handleEdit->setText(QMR::uiStrings.value(QStringLiteral("empty_nondropframe")));
    handleEdit->setAlignment(Qt::AlignCenter);
    handleEdit->setMinimumWidth(100);
    handleEdit->setMaximumWidth(100);
    handleEdit->setTimeBase(timeBase);
    handleEdit->setStyleSheet(kReadOnlySheet);
    handleEdit->setToolTip(QMR::uiStrings.value(QStringLiteral("duration_lineedit_tip")));
    handleEdit->setReadOnly(true);
    handleEdit->resize(100, 20);
    handleRow->addWidget(addHandlesBox);
    handleRow->addWidget(handleEdit);
    handleRow->addStretch();
    grid->addLayout(handleRow, 2, 1, Qt::AlignLeft);

    auto* buttonRow = new QHBoxLayout;
    m_cancelButton = new QovPushButton(tr("Cancel"));
    m_continueButton = new QovPushButton(tr("Continue"));
    buttonRow->addStretch();
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addWidget(m_continueButton);
    grid->addLayout(buttonRow, 3, 1);

    // The box starts unchecked and the field read-only, so the two agree before the first signal
    // arrives.
    connect(addHandlesBox, &QCheckBox::stateChanged, this, &QmrBatchCaptureOptions::handleCheckboxClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QmrBatchCaptureOptions::handlleButton);
    connect(m_continueButton, &QPushButton::clicked, this, &QmrBatchCaptureOptions::handlleButton);
}

bool QmrBatchCaptureOptions::allSelectedItems() const { return captureChoice->currentIndex() == 0; }

bool QmrBatchCaptureOptions::useLoggedClipSettings() const { return useLoggedClipSettingsBox->isChecked(); }

int QmrBatchCaptureOptions::handleFrames() const {
    // A negative frame count, say -1, is raised to 0, so a handle cannot shorten a clip.
    return addHandlesBox->isChecked() ? std::max(handleEdit->frame(), 0) : 0;
}

void QmrBatchCaptureOptions::handleCheckboxClicked(int state) {
    // Qt::Unchecked is 0, while the partly and fully checked states are 1 and 2, so either of
    // those opens the field.
    const bool editable = state > 0;
    handleEdit->setStyleSheet(editable ? kEditableSheet : kReadOnlySheet);
    handleEdit->setReadOnly(!editable);
    handleEdit->update();
}

// A direct call with no signal behind it finds a null sender and so takes the accepting path.
void QmrBatchCaptureOptions::handlleButton() {
    // The button that sent the click decides, not its translated text.
    if (sender() == m_cancelButton) {
        reject();
        return;
    }
    // A handle typed and never left (the buttons take no focus) still counts.
    if (!handleEdit->isReadOnly()) handleEdit->editingTimeCodeFinished();
    // Comes after the field is settled, because the caller reads handleFrames() once the dialog
    // has been accepted.
    accept();
}
