// The small modal dialog the bin shows before it builds a batch list from
// its selection: which of the selected items to capture, and how many
// frames of handles to add around each logged clip.
#pragma once

#include "system/qovtime.h"

#include <QDialog>

class QmrTimeCodeEdit;
class QovCheckBox;
class QovComboBox;
class QovPushButton;

class QmrBatchCaptureOptions : public QDialog {
    Q_OBJECT
public:
    QmrBatchCaptureOptions(QWidget* parent, const QOVTimeBase& timeBase);

    // "All Selected Items" rather than "Offline Items Only".
    bool allSelectedItems() const;
    // Always true: the box is hidden and starts checked.
    bool useLoggedClipSettings() const;
    // The handle duration in frames while "Add Handles" is checked, else 0
    // whatever the field holds.
    int handleFrames() const;

    QovComboBox* captureChoiceBox() const { return captureChoice; }
    QovCheckBox* addHandlesCheckBox() const { return addHandlesBox; }
    QmrTimeCodeEdit* handleField() const { return handleEdit; }
    QovPushButton* continueButton() const { return m_continueButton; }
    QovPushButton* cancelButton() const { return m_cancelButton; }

public slots:
    void handleCheckboxClicked(int state);
    void handlleButton();

private:
    void buildDialog();

    QovComboBox* captureChoice = nullptr;
    QovCheckBox* useLoggedClipSettingsBox = nullptr;
    QovCheckBox* addHandlesBox = nullptr;
    QmrTimeCodeEdit* handleEdit = nullptr;
    QOVTimeBase timeBase;
    QovPushButton* m_cancelButton = nullptr;
    QovPushButton* m_continueButton = nullptr;
};
