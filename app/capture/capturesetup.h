// The capture setup page: how the next capture is named (file name, tape,
// scene and take, each in or out of the name, with plus buttons that count
// on) and stored (file type, video codec or format for the card's raster,
// sound format). The mode settings page creates it with the card index,
// hands it card changes, reloads it, advances its take after a capture,
// saves it when destroyed and passes its stop requests on.
//
// The page follows the card through a watcher of its own (cardwatch.h), so
// that it sees the card's video format without touching the viewer's
// capture or deck link; on the watcher's 2 s tick it rebuilds the codec
// menus when the watcher says the format changed, and refreshes the clip
// name and, while shown or while a capture runs, the free space at the
// capture path (as every edit of the name does).
//
// The codec menus are filled once the shared codec pack's list is complete:
// the page is built without waiting for it. Until then they stay empty,
// their labels show the stored choice, and nothing the page saves touches
// the stored codecs.
//
// Every capture reads the settings afresh through readCaptureSettings.
// GUI thread only.
#pragma once

#include "app/capturesettings.h"
#include "app/capture/cardwatch.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMouseEvent;
class QTimer;
class QmrMenuLabel;
class QovCheckBox;
class QovMenu;
class QovPushButton;
class StreamsDataCodecFeatures;
class StreamsDataMediaFeatures;
namespace QMR {
struct ClipNameFields;
}

class QmrCaptureSetup : public QWidget {
    Q_OBJECT
public:
    // The refresh period of the format, clip name and free space.
    static constexpr int kRefreshMilliseconds = QmrCardWatch::kRefreshMilliseconds;
    // What scriptSetUserParam answers while a capture runs.
    static const char kCaptureRunning[];

    // deviceIndex: the card, -1 for none.
    QmrCaptureSetup(QWidget* parent, int deviceIndex);
    ~QmrCaptureSetup() override;

    // The stored settings, all read afresh: what every capture uses.
    static void readCaptureSettings(QMR::CaptureSettings& settings);
    static QString captureKey(const QString& key);

    // Follows the viewer's card: a new index reloads the stored settings.
    void acquireDevice(int deviceIndex);
    // Lets go of the page's node when it is on that card; the refresh stops
    // until the next acquire.
    void releaseDevice(int deviceIndex);
    int deviceIndex() const { return m_watch->deviceIndex(); }
    // Whether the codec menus wait for the pack's list.
    bool codecsPending() const { return m_codecsPending; }
    bool deviceOpen() const { return m_watch->deviceOpen(); }

    // The clip name: with "." and the extension, with the capture path
    // (joined by one "/"), with another file name in place of the field's.
    QString buildClipName(bool withExtension, bool withPath, const QString* fileNameOverride = nullptr) const;

    // The scripting command capture/set_file_name: the first of the name
    // and the name with one to four "_" that names no existing capture
    // becomes the file name (take back to "01"). Answers why it refused:
    // a name that cannot be a file name, "no unique file name" (with a
    // beep), "capture running"; empty on success.
    QString scriptSetUserParam(const QString& name, const QVariant& value);

    // While a capture runs the naming is locked (fields, use boxes, plus
    // buttons and menu labels disabled), scripting refuses, and a format
    // change waits for the first tick after it.
    void setCapturing(bool capturing);
    bool isCapturing() const { return m_capturing; }

    // Selects the stored file-type index: a negative one the MOV writer's
    // item, one beyond the menu the first item.
    void selectFileTypeItem(int typeIndex);

    QString fileExtension() const { return m_fileExt; }
    QString fileTypeText() const { return m_fileType; }
    QString sequenceFolder() const { return m_capturePathSeq; }
    QovMenu* fileTypeMenu() const { return m_fileTypeMenu; }
    QovMenu* videoCodecMenu() const { return m_videoCodecMenu; }
    QovMenu* audioCodecMenu() const { return m_audioCodecMenu; }
    QmrMenuLabel* fileTypeLabel() const { return m_fileTypeLabel; }
    QmrMenuLabel* videoCodecLabel() const { return m_videoCodecLabel; }
    QmrMenuLabel* audioCodecLabel() const { return m_audioCodecLabel; }
    QLineEdit* clipNameEdit() const { return m_clipNameEdit; }
    QLineEdit* fileNameEdit() const { return m_fileNameEdit; }
    QLineEdit* reelEdit() const { return m_reelEdit; }
    QLineEdit* sceneEdit() const { return m_sceneEdit; }
    QLineEdit* takeEdit() const { return m_takeEdit; }
    QovCheckBox* useFileNameBox() const { return m_useFileNameBox; }
    QovCheckBox* useReelBox() const { return m_useReelBox; }
    QovCheckBox* useSceneBox() const { return m_useSceneBox; }
    QovCheckBox* useTakeBox() const { return m_useTakeBox; }
    // File name, tape, scene, take.
    QovPushButton* plusButton(int row) const { return m_plusButtons[row]; }
    QLabel* freeSpaceLabel() const { return m_freeSpaceLabel.get(); }
    QovCheckBox* captureAncBox() const { return m_captureAncBox.get(); }
    QovPushButton* aboutButton() const { return m_aboutButton.get(); }
    QovPushButton* configureButton() const { return m_configureButton.get(); }
    QTimer* refreshTimer() const { return m_watch->timer(); }

    // The value a widget shows as its class and accessor name it: the text
    // of a "QLineEdit", the check state of a "QCheckBox" or "QovCheckBox",
    // the current index of a "QovComboBox" or "QovMenu"; without a widget,
    // extra converted to "quint32", "int" or "QString". Invalid for any
    // other pairing, a widget of another class, or an extra that does not
    // convert.
    static QVariant widgetValue(QWidget* widget, const QString& type, const QString& method,
                                const QVariant& extra);

signals:
    // Asks the viewer to stop a running capture, with the reason.
    void requestStop(const QString& reason);

public slots:
    void loadPersistantGUISettings();
    void savePersistantGUISettings();
    // After a capture: always counts the take on, whatever keys are held.
    void bumpTakeCount();
    void updateTimer();

private slots:
    // Connected to the page's own widgets; nothing outside calls them.
    void postMenu(QMouseEvent* event, QWidget* label);
    void bumpFileNameCount();
    void bumpReelCount();
    void bumpSceneCount();
    void saveWidgetValue(QWidget* widget, const QString& settingName, const QString& type, const QString& method,
                         const QVariant& extra);
    void saveWidgetValue(QWidget* widget, const QString& settingName, const QString& type, const QString& method);
    // Writes the values, or adds them to the page's batch while one is
    // being saved.
    void storeSettings(const QList<QPair<QString, QVariant>>& values);
    void saveClipNameSetting();
    void saveFileNameSetting();
    void saveUseFileNameSetting();
    void saveReelNameSetting();
    void saveUseReelInClipNameSetting();
    void saveSceneNameSetting();
    void saveUseSceneInClipNameSetting();
    void saveTakeNameSetting();
    void saveUseTakeInClipNameSetting();
    void saveCapturePathSetting();
    void saveFileTypeSetting();
    void saveCaptureAncSetting();
    void saveVideoCodecSetting();
    void saveAudioCodecSetting();
    void selectBestVideoCodecMenuItem(const QString& lastSelectedText);
    void selectBestAudioCodecMenuItem(const QString& lastSelectedText);
    bool updateClipName(int state);
    bool updateClipName();
    void fileNameChanged(const QString& text);
    void fileNameReturnPressed();
    void reelChanged(const QString& text);
    void sceneChanged(const QString& text);
    void sceneReturnPressed();
    void takeChanged(const QString& text);
    void fileTypeChanged(int index);
    void captureAncCheckboxChanged(int state);
    void videoCodecChanged(int index);
    void audioCodecChanged(int index);
    void repopulateCodecMenus();
    void populateFileTypeList();
    void populateVideoCodecList(StreamsDataMediaFeatures& registry);
    void populateAudioCodecList(StreamsDataMediaFeatures& registry);
    void codecAboutButtonClicked();
    void codecConfigureButtonClicked();

protected:
    // Remembers whether Ctrl was held on the click that reached a plus
    // button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The four naming rows (file name, tape, scene, take, in the plus
    // buttons' order): the field and its use box, where the settings record
    // keeps them and the keys they are stored under. Loading, saving and
    // the plus buttons all go through it.
    struct NamingField;
    static const NamingField kNamingFields[4];
    void saveNamingText(int row);
    void saveNamingUse(int row);

    void buildWidgets();
    void populateCodecMenu(StreamsDataMediaFeatures& registry, QovMenu* menu, bool video);
    bool queryRegistry(StreamsDataMediaFeatures& registry);
    bool isSequenceType() const;
    QMR::ClipNameFields nameFields() const;
    void plusClicked(int row);
    void applyFieldText(int row, const QString& text);
    void rememberCodecChoice(QovMenu* menu);
    void saveCodecSetting(QovMenu* menu, bool video);
    void saveWidgetSetting(QWidget* widget, const char* key);
    // The pack's list is complete: the codec menus are filled from it.
    void codecsArrived();
    // While the list is pending: the labels name the stored choice.
    void showStoredCodecChoice();

    QLabel* m_fileTypeCaption = nullptr;
    QmrMenuLabel* m_fileTypeLabel = nullptr;
    QmrMenuLabel* m_videoCodecLabel = nullptr;
    QmrMenuLabel* m_audioCodecLabel = nullptr;
    QLineEdit* m_clipNameEdit = nullptr;
    QLineEdit* m_fileNameEdit = nullptr;
    QLineEdit* m_reelEdit = nullptr;
    QLineEdit* m_sceneEdit = nullptr;
    QLineEdit* m_takeEdit = nullptr;
    QovCheckBox* m_useFileNameBox = nullptr;
    QovCheckBox* m_useReelBox = nullptr;
    QovCheckBox* m_useSceneBox = nullptr;
    QovCheckBox* m_useTakeBox = nullptr;
    QovPushButton* m_plusButtons[4] = {};
    // Never shown: they belong to no window.
    std::unique_ptr<QLabel> m_freeSpaceLabel;
    std::unique_ptr<QovCheckBox> m_captureAncBox;
    std::unique_ptr<QovPushButton> m_aboutButton;
    std::unique_ptr<QovPushButton> m_configureButton;
    QovMenu* m_fileTypeMenu = nullptr;
    QovMenu* m_videoCodecMenu = nullptr;
    QovMenu* m_audioCodecMenu = nullptr;

    QString m_fileExt;
    QString m_fileType;
    QString m_capturePathSeq;
    bool m_settingsLoaded = false;
    // Set while savePersistantGUISettings gathers the page's values.
    QList<QPair<QString, QVariant>>* m_saveBatch = nullptr;
    std::unique_ptr<StreamsDataCodecFeatures> m_codecFeatures;
    bool m_codecsPending = false;
    int m_codecNum = 0;
    int m_aboutPassback = 0;
    int m_configurePassback = 0;
    bool m_aboutAvailable = false;
    bool m_configureAvailable = false;
    QmrCardWatch* m_watch = nullptr;
    bool m_capturing = false;
    // Ctrl on the last click that reached a plus button.
    bool m_plusWithCtrl = false;
};
