// The widgets of the preferences window, as its pages and slots reach them.
// The widgets belong to the window's widget tree; the record only points.
#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;
class QWidget;
class QovCheckBox;
class QovComboBox;
class QovDoubleSpinBox;
class QovSpinBox;

struct PreferencesUi {
    QListWidget* paneList = nullptr;
    QStackedLayout* pages = nullptr;
    QLabel* paneHeader = nullptr;

    QWidget* generalPage = nullptr;
    QovCheckBox* holdDeviceBox = nullptr;
    QovCheckBox* loadIntoBinBox = nullptr;
    QovCheckBox* loadIntoViewerBox = nullptr;
    QovCheckBox* stopOnDroppedFrameBox = nullptr;
    QLineEdit* capturePathEdit = nullptr;
    QLineEdit* importPathEdit = nullptr;

    QWidget* viewerPage = nullptr;
    QovCheckBox* displayToDesktopBox = nullptr;
    QovComboBox* previewRateCombo = nullptr;
    QovComboBox* timecodeDisplayCombo = nullptr;

    QWidget* serialPage = nullptr;
    QovComboBox* deckTimecodeSourceCombo = nullptr;
    QovComboBox* deckTimecodeTypeCombo = nullptr;
    QovComboBox* deckTimebaseCombo = nullptr;
    QovSpinBox* preRollSpin = nullptr;
    QovDoubleSpinBox* captureOffsetSpin = nullptr;
    QovDoubleSpinBox* outputOffsetSpin = nullptr;

    QWidget* scriptingPage = nullptr;
    QovCheckBox* scriptingEnableBox = nullptr;
    QLineEdit* scriptingPortEdit = nullptr;
    QLabel* scriptingStatusLabel = nullptr;
    QLabel* tutorialLink = nullptr;
};

namespace QMR {

// The panes of the window's list, by pane number.
struct PreferencePane {
    int number;
    const char* name;  // shown untranslated
};
constexpr int kPreferencePaneCount = 4;
extern const PreferencePane preferencePanes[kPreferencePaneCount];

// The scripting tutorial behind the Scripting page's link, under the
// software site of the dictionary.
QString scriptingTutorialUrl();

// A label of fixed width (wider only for a text that needs it), right-aligned and vertically centred, 5 pixels
// before the control, the row indented and closed by a stretch.
QHBoxLayout* preferenceLabelRow(const QString& text, QWidget* control, int labelWidth, int indent);

}  // namespace QMR
