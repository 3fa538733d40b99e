// The panel under the viewer's picture: 16 audio meters with their scale
// beside a stack of one settings page per viewer mode (capture setup,
// playback, output to tape). The meters show the video screen's levels
// and switch audio channels when clicked; each page carries its options
// into the bridge and remembers them per mode in the settings store.
//
// What the meters mean depends on the mode: in capture the leading run of
// meters that are on is the number of channels captured, in playback all
// of them follow "Play Audio", in output each one arms its channel on tape.
//
// GUI thread only.
#pragma once

#include "app/viewermode.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QmrAudioMeter;
class QmrCaptureSetup;
class QmrEditInfo;
class QmrViewerState;
class QovCheckBox;
class QovComboBox;
struct AudioMeterData;

class QmrModeSettings : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kMeters = 16;
    static constexpr int kDecayMilliseconds = 50;
    // The viewer's nominal height, split between picture and this panel.
    static constexpr int kNominalHeight = 832;
    static constexpr int kShownHeight = 236;
    static constexpr int kHiddenHeight = 69;
    enum Operation : int { kInsert = 0, kAssemble = 1 };

    // bridge: not owned. deviceIndex: the card the capture page starts on
    // (-1 for none: the page stays disabled until a card is acquired).
    explicit QmrModeSettings(QmrViewerState* bridge, QWidget* parent = nullptr, int deviceIndex = -1);
    ~QmrModeSettings() override;

    void setPage(QmrViewerMode mode);
    // Loads and clips only: stores the current mode's settings, then takes
    // the record's mode and loads its settings.
    void updateEditInfo(const QmrEditInfo& info);
    void saveOnClose();
    // A null text leaves its label; an empty icon path leaves the icon.
    void setStatusStrip(bool show, const QString& text, const QString& detail, const QString& iconPath);

    void loadSettings(QmrViewerMode mode);
    void saveSettings(QmrViewerMode mode);
    void applyMeters(QmrViewerMode mode);
    QmrViewerMode currentMode() const { return m_mode; }

    // The capture page's operations; each does nothing without the page.
    void reloadCaptureSettings();
    void acquireDevice(int deviceIndex);
    void releaseDevice();
    void setCapturing(bool capturing);
    // The page's refusal reason, empty when it took the name.
    QString scriptSetUserParam(const QString& name, const QVariant& value);

    // The last meter of the pair a 1-based meter belongs to: 1, 2 -> 2.
    static int pairEnd(int meter);

    QmrAudioMeter* meter(int index) const { return m_meters[size_t(index)]; }
    QmrCaptureSetup* captureSetup() const { return m_captureSetup; }
    QStackedWidget* pages() const { return m_pages; }
    QovCheckBox* playVideoBox() const { return m_playVideo; }
    QovCheckBox* playAudioBox() const { return m_playAudio; }
    QovComboBox* operationBox() const { return m_operation; }
    QovCheckBox* videoArmBox() const { return m_videoArm; }
    QovCheckBox* previewBox() const { return m_preview; }
    QLineEdit* clipRateEdit() const { return m_clipRate; }
    QLineEdit* deckRateEdit() const { return m_deckRate; }

signals:
    void updateSplitterSize(const QList<int>& sizes);
    void requestStop(const QString& reason);

public slots:
    bool settingsVisible() const { return m_settingsVisible; }
    void setSettingsVisible(bool visible);
    void bumpTakeCount();
    void setClipRateText(const QString& text);
    void setDeckRateText(const QString& text);
    void updateVUMeters(const AudioMeterData& levels);

protected slots:
    void disclosureClicked();
    void playVideoCheckboxChanged(int state);
    void playAudioCheckboxChanged(int state);
    void ettOperationTypeChanged(int index);
    void ettVideoArmChanged(int state);
    void ettPreviewChanged(int state);
    void passOnRequestStop(const QString& reason);
    void decayTimeout();
    void meterDown(bool on);
    void meterUp(bool inside);
    void meterMouseMoved(bool inside);

private:
    // The meters a click on one reaches, first and last (0-based), by the
    // mode and the keys held at the press.
    struct Range {
        int first;
        int last;
        bool pairs;
    };
    Range rangeOf(int index, Qt::KeyboardModifiers modifiers) const;
    void highlight(const Range* range);
    int indexOf(QObject* meter) const;
    void setMetersAvailable(bool available);
    void setFrameworkFlag(int property, bool on);
    QWidget* buildPlaybackPage();
    QWidget* buildOutputPage();

    QmrViewerState* m_bridge;
    QStackedWidget* m_pages = nullptr;
    QmrCaptureSetup* m_captureSetup = nullptr;
    QovCheckBox* m_playVideo = nullptr;
    QovCheckBox* m_playAudio = nullptr;
    QovComboBox* m_operation = nullptr;
    QovCheckBox* m_videoArm = nullptr;
    QovCheckBox* m_preview = nullptr;
    QLineEdit* m_clipRate = nullptr;
    QLineEdit* m_deckRate = nullptr;
    QWidget* m_meterRow = nullptr;
    QLabel* m_scale = nullptr;
    std::array<QmrAudioMeter*, kMeters> m_meters{};
    QWidget* m_strip = nullptr;
    QLabel* m_stripIcon = nullptr;
    QLabel* m_stripText = nullptr;
    QLabel* m_stripDetail = nullptr;
    QTimer* m_decayTimer = nullptr;
    bool m_settingsVisible = true;
    QmrViewerMode m_mode = QmrViewerMode::None;
    // The meter pressed last, while its button is held.
    int m_pressed = -1;
};
