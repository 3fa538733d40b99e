/*
 * Runs the capture settings page: the fields and boxes that make up the clip name, and the menus
 * for file type, video codec and audio codec. A change reaches a slot that updates members and
 * labels and stores the value, from where the next capture reads it. A new file type refills both
 * codec menus and then selects an item in each. A timer renews the name and free space, and
 * refills the codec menus when the card's format changes. m_settingsLoaded holds back saving
 * during a load, m_codecsPending the filling of codec menus, and m_capturing changes by user or
 * script.
 */
#include "app/capture/capturesetup.h"

#include "app/capture/capturesettingsstore.h"
#include "app/capture/clipnaming.h"
#include "app/capture/codecmenus.h"
#include "app/capture/filenamevalidator.h"
#include "app/capture/qmrmenulabel.h"
#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "app/preferencestore.h"
#include "app/services/codecwatch.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovwidgets.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datamediafeatures.h"
#include "streams/values/fourcc.h"
#include "system/debugprint.h"
#include "system/mediaformat.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTimer>

const char QmrCaptureSetup::kCaptureRunning[] = "capture running";

namespace {

namespace K = QMR::CaptureKey;

constexpr int kCaptionWidth = 70;
constexpr int kRowHeight = 23;
constexpr int kBoxSize = 19;
constexpr int kGap = 5;
constexpr int kTypeGap = 12;
constexpr int kGridColumnSpacing = 30;
constexpr int kGridRowSpacing = 4;
// The pop-up opens this far left of and above the click.
constexpr int kMenuOffset = 10;
// The one parameter name that scriptSetUserParam acts on.
constexpr char kFileNameParameter[] = "file_name";
constexpr char kFirstTake[] = "01";
// The toolkit name selectFileTypeItem looks for when no file type index has been stored.
constexpr char kMovWriter[] = "StreamsFileMov";
// The codec's dialogs take the codec's own number in the limit's place and
// a parent window in the speed's: none, the library places its dialog.
constexpr int64_t kNoParentWindow = 0;
// These numbers index kRowParts, kNamingFields, m_plusButtons and the nameRows of buildWidgets
// alike. A change of order in one of them has to be made in all, or a plus button would change
// another row's field.
enum PlusRow { kFileNameRow = 0, kReelRow = 1, kSceneRow = 2, kTakeRow = 3 };
constexpr QMR::ClipNamePart kRowParts[] = {QMR::ClipNamePart::FileName, QMR::ClipNamePart::Reel,
                                           QMR::ClipNamePart::Scene, QMR::ClipNamePart::Take};

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setMinimumWidth(kCaptionWidth);
    label->setMinimumHeight(kRowHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* separator(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("|"), parent);
    label->setObjectName(QStringLiteral("realBrightText"));
    return label;
}

QmrMenuLabel* menuLabel(const QString& text, QWidget* parent) {
    auto* label = new QmrMenuLabel(text, parent);
    label->setObjectName(QStringLiteral("activeLabel"));
    label->setMinimumHeight(kRowHeight);
    return label;
}

}  // namespace

// Holds pointers to members, not to widgets, so a single static table can exist before any page
// does and serves each page through this->*.
struct QmrCaptureSetup::NamingField {
    QLineEdit* QmrCaptureSetup::*field;
    QovCheckBox* QmrCaptureSetup::*useBox;
    QString QMR::CaptureSettings::*text;
    int32_t QMR::CaptureSettings::*use;
    const char* textKey;
    const char* useKey;
};

// The order is that of PlusRow: saveNamingText(kReelRow) takes entry 1 and so stores the text of
// m_reelEdit under K::ReelName.
const QmrCaptureSetup::NamingField QmrCaptureSetup::kNamingFields[4] = {
    {&QmrCaptureSetup::m_fileNameEdit, &QmrCaptureSetup::m_useFileNameBox, &QMR::CaptureSettings::fileName,
     &QMR::CaptureSettings::useFileName, K::FileName, K::UseFileName},
    {&QmrCaptureSetup::m_reelEdit, &QmrCaptureSetup::m_useReelBox, &QMR::CaptureSettings::reelName,
     &QMR::CaptureSettings::useReelInClipName, K::ReelName, K::UseReel},
    {&QmrCaptureSetup::m_sceneEdit, &QmrCaptureSetup::m_useSceneBox, &QMR::CaptureSettings::sceneName,
     &QMR::CaptureSettings::useSceneInClipName, K::SceneName, K::UseScene},
    {&QmrCaptureSetup::m_takeEdit, &QmrCaptureSetup::m_useTakeBox, &QMR::CaptureSettings::takeName,
     &QMR::CaptureSettings::useTakeInClipName, K::TakeName, K::UseTake},
};

// The order of the steps matters. The watch gets its device before a codec menu asks for the
// card's format, the codec features are read before the menus that use them, and the widgets exist
// before anything is loaded into them. m_settingsLoaded turns true only after the load, so the
// signals of the fields being filled do not write the naming settings back.
QmrCaptureSetup::QmrCaptureSetup(QWidget* parent, int deviceIndex) : QWidget(parent) {
    setObjectName(QMR::uiStrings[QStringLiteral("capture")]);
    m_watch = new QmrCardWatch(this);
    m_watch->setDevice(deviceIndex);
    m_codecFeatures = std::make_unique<StreamsDataCodecFeatures>();
    // The pack may take seconds to open its codecs: the window does not
    // wait for them.
    m_codecsPending = !QmrDataSingleton::codecsOpened();
    if (!m_codecsPending) QmrDataSingleton::queryCodecFeatures(m_codecFeatures.get());
    buildWidgets();
    populateFileTypeList();
    loadPersistantGUISettings();
    m_settingsLoaded = true;
    if (m_codecsPending) {
        // With codecs pending the codec menus have not been filled, so the labels show the
        // remembered names until codecsArrived fills the menus.
        showStoredCodecChoice();
        QmrCodecWatch::whenReady(this, [this] { codecsArrived(); });
    }
    // The first update is made at once, so the clip name does not wait for the first tick.
    updateTimer();
    connect(m_watch, &QmrCardWatch::tick, this, &QmrCaptureSetup::updateTimer);
    m_watch->timer()->start(kRefreshMilliseconds);
}

// Defaulted here, where the types held by the std::unique_ptr members are complete, as their
// deletion requires.
QmrCaptureSetup::~QmrCaptureSetup() = default;

// Takes the settings from the store, not from the widgets, so the caller gets what was last saved.
void QmrCaptureSetup::readCaptureSettings(QMR::CaptureSettings& settings) {
    QMR::CaptureSettingsStore::read(settings);
}

QString QmrCaptureSetup::captureKey(const QString& key) {
    return QMR::CaptureSettingsStore::captureKey(key);
}

// Creates the widgets, lays them out and connects their signals last, so that nothing set while
// building reaches a slot. The menus are still empty afterwards; populateFileTypeList and
// fileTypeChanged fill them.
void QmrCaptureSetup::buildWidgets() {
    m_fileTypeCaption = caption(tr("File Type"), this);
    m_fileTypeLabel = menuLabel(QStringLiteral("MOV"), this);
    m_videoCodecLabel = menuLabel(QStringLiteral("ProRes 422"), this);
    m_audioCodecLabel = menuLabel(QStringLiteral("16b BE PCM"), this);
    m_clipNameEdit = new QLineEdit(this);
    m_clipNameEdit->setReadOnly(true);
    m_fileNameEdit = new QLineEdit(this);
    m_reelEdit = new QLineEdit(this);
    m_sceneEdit = new QLineEdit(this);
    m_takeEdit = new QLineEdit(this);
    auto* validator = new QmrFileNameValidator(this);
    // With a validator set, QLineEdit sends returnPressed only for text the validator accepts.
    // Enter in the file name or scene field therefore resets the take only when that field's text
    // is acceptable.
    for (QLineEdit* field : {m_fileNameEdit, m_reelEdit, m_sceneEdit, m_takeEdit}) field->setValidator(validator);
    m_useFileNameBox = new QovCheckBox(this);
    m_useReelBox = new QovCheckBox(this);
    m_useSceneBox = new QovCheckBox(this);
    m_useTakeBox = new QovCheckBox(this);
    for (QovPushButton*& plus : m_plusButtons) {
        plus = new QovPushButton(QString(), this);
        plus->setObjectName(QStringLiteral("plusButton"));
        // The clicked signal carries no modifier keys, so eventFilter watches the button's events
        // to learn whether Ctrl was held.
        plus->installEventFilter(this);
    }
    // The free space label, the ANC box and the two codec buttons are made without a parent and
    // are owned by the page's std::unique_ptr members. The layout below does not contain them.
    m_freeSpaceLabel = std::make_unique<QLabel>();
    m_freeSpaceLabel->setObjectName(QStringLiteral("realBrightText"));
    m_freeSpaceLabel->setContentsMargins(0, 0, 0, 0);
    m_freeSpaceLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_captureAncBox = std::make_unique<QovCheckBox>(tr("Capture ANC"));
    m_aboutButton = std::make_unique<QovPushButton>(tr("About"));
    m_aboutButton->setObjectName(QStringLiteral("aboutButton"));
    m_aboutButton->setToolTip(QMR::uiStrings[QStringLiteral("capture_format_about_button_tooltip")]);
    m_aboutButton->hide();
    m_configureButton = std::make_unique<QovPushButton>(tr("Configure"));
    m_configureButton->setObjectName(QStringLiteral("configureButton"));
    m_configureButton->setToolTip(QMR::uiStrings[QStringLiteral("capture_format_config_button_tooltip")]);
    m_configureButton->hide();
    m_fileTypeMenu = new QovMenu(this);
    m_videoCodecMenu = new QovMenu(this);
    m_audioCodecMenu = new QovMenu(this);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGridColumnSpacing);
    grid->setVerticalSpacing(kGridRowSpacing);
    // Each line of the page is a horizontal box of its own in column 0 of the grid, which keeps
    // the vertical spacing equal.
    auto row = [&](int r) {
        auto* box = new QHBoxLayout;
        box->setSpacing(0);
        grid->addLayout(box, r, 0);
        return box;
    };
    QHBoxLayout* typeRow = row(0);
    typeRow->addWidget(m_fileTypeCaption);
    typeRow->addSpacing(kTypeGap);
    typeRow->addWidget(m_fileTypeLabel);
    for (QmrMenuLabel* label : {m_videoCodecLabel, m_audioCodecLabel}) {
        typeRow->addSpacing(kGap);
        typeRow->addWidget(separator(this));
        typeRow->addSpacing(kGap);
        typeRow->addWidget(label);
    }
    typeRow->addStretch();
    QHBoxLayout* clipRow = row(1);
    clipRow->addWidget(caption(QMR::uiStrings[QStringLiteral("capture_full_clip_name_label")], this));
    clipRow->addSpacing(kGap);
    clipRow->addWidget(m_clipNameEdit, 1);
    const struct {
        QString caption;
        QLineEdit* field;
        QovCheckBox* box;
    } nameRows[] = {{QMR::uiStrings[QStringLiteral("capture_file_name_label")], m_fileNameEdit, m_useFileNameBox},
                    {tr("Tape"), m_reelEdit, m_useReelBox},
                    {tr("Scene"), m_sceneEdit, m_useSceneBox},
                    {tr("Take"), m_takeEdit, m_useTakeBox}};
    // Grid rows 0 and 1 hold the file type and the clip name, so naming row r goes to grid row r +
    // 2: the take, row 3, lands on 5.
    for (int r = 0; r < 4; ++r) {
        QHBoxLayout* box = row(2 + r);
        box->addWidget(caption(nameRows[r].caption, this));
        box->addSpacing(kGap);
        box->addWidget(nameRows[r].field, 1);
        box->addSpacing(kGap);
        box->addWidget(m_plusButtons[r], 0, Qt::AlignVCenter);
        box->addSpacing(kGap);
        nameRows[r].box->setMaximumSize(kBoxSize, kBoxSize);
        box->addWidget(nameRows[r].box, 0, Qt::AlignVCenter);
    }
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid);

    for (QmrMenuLabel* label : {m_fileTypeLabel, m_videoCodecLabel, m_audioCodecLabel}) {
        connect(label, &QmrMenuLabel::menuClicked, this, &QmrCaptureSetup::postMenu);
    }
    // textChanged is sent for text set by code as well as for typing. Loading, the plus buttons
    // and scripts rely on this: a setText on a naming field is enough to save it and renew the
    // clip name.
    connect(m_fileNameEdit, &QLineEdit::textChanged, this, &QmrCaptureSetup::fileNameChanged);
    connect(m_fileNameEdit, &QLineEdit::returnPressed, this, &QmrCaptureSetup::fileNameReturnPressed);
    connect(m_reelEdit, &QLineEdit::textChanged, this, &QmrCaptureSetup::reelChanged);
    connect(m_sceneEdit, &QLineEdit::textChanged, this, &QmrCaptureSetup::sceneChanged);
    connect(m_sceneEdit, &QLineEdit::returnPressed, this, &QmrCaptureSetup::sceneReturnPressed);
    connect(m_takeEdit, &QLineEdit::textChanged, this, &QmrCaptureSetup::takeChanged);
    for (QovCheckBox* box : {m_useFileNameBox, m_useReelBox, m_useSceneBox, m_useTakeBox}) {
        // updateClipName has two overloads; qOverload picks the one that takes the state. All four
        // boxes share it, and the slot finds out from sender() which one changed.
        connect(box, &QCheckBox::stateChanged, this, qOverload<int>(&QmrCaptureSetup::updateClipName));
    }
    for (int r = 0; r < 4; ++r) connect(m_plusButtons[r], &QPushButton::clicked, this, [this, r] { plusClicked(r); });
    connect(m_captureAncBox.get(), &QCheckBox::stateChanged, this, &QmrCaptureSetup::captureAncCheckboxChanged);
    connect(m_fileTypeMenu, &QovMenu::currentIndexChanged, this, &QmrCaptureSetup::fileTypeChanged);
    connect(m_videoCodecMenu, &QovMenu::currentIndexChanged, this, &QmrCaptureSetup::videoCodecChanged);
    connect(m_audioCodecMenu, &QovMenu::currentIndexChanged, this, &QmrCaptureSetup::audioCodecChanged);
    connect(m_aboutButton.get(), &QPushButton::clicked, this, &QmrCaptureSetup::codecAboutButtonClicked);
    connect(m_configureButton.get(), &QPushButton::clicked, this, &QmrCaptureSetup::codecConfigureButtonClicked);
}

// ---- the card ---------------------------------------------------------

void QmrCaptureSetup::acquireDevice(int deviceIndex) {
    if (!m_watch->setDevice(deviceIndex)) return;
    QOVAutoLock lock(&m_watch->lock());
    // Saving is off while the fields are refilled. Otherwise each setText would send textChanged
    // and store a page that is only partly loaded.
    m_settingsLoaded = false;
    loadPersistantGUISettings();
    m_settingsLoaded = true;
}

void QmrCaptureSetup::releaseDevice(int deviceIndex) { m_watch->release(deviceIndex); }

void QmrCaptureSetup::updateTimer() {
    // repopulateCodecMenus and populateCodecMenu take this lock again on the same thread, so it
    // has to be one that can be taken recursively.
    QOVAutoLock lock(&m_watch->lock());
    // While a capture runs the menus stay as the capture started; the first
    // tick after it sees the change.
    if (m_watch->formatChanged()) repopulateCodecMenus();
    // Runs on each tick even when the page has not changed, because the capture path, the files on
    // disk and the free space can change without it.
    updateClipName();
}

// ---- stored settings --------------------------------------------------

void QmrCaptureSetup::loadPersistantGUISettings() {
    QMR::CaptureSettings settings;
    readCaptureSettings(settings);
    // Both callers load with saving turned off, so the default name is shown here but not stored
    // by this step.
    if (settings.fileName.isEmpty()) settings.fileName = QMR::uiStrings[QStringLiteral("capture_default_file_name")];
    for (const NamingField& row : kNamingFields) {
        (this->*row.field)->setText(settings.*row.text);
        (this->*row.useBox)->setCheckState(Qt::CheckState(settings.*row.use));
    }
    // Comes after the naming fields because a change of file type ends in updateClipName, which
    // reads them. It also sets the extension and refills the codec menus through fileTypeChanged.
    selectFileTypeItem(settings.typeIndex);
    // The selected item names its own extension and type; the stored ones
    // stand only without an item (a store edited by hand must not pair a
    // BMP writer with ".mov").
    if (m_fileTypeMenu->currentIndex() < 0) {
        m_fileExt = settings.fileExtension;
        m_fileType = settings.fileType;
    }
}

// A negative index, the stored default, asks for the MOV writer by its toolkit name; if no item
// has that name the index stays negative and nothing is selected. An index past the end falls back
// to the first item: with 5 items, 7 becomes 0 while 4 stays 4.
void QmrCaptureSetup::selectFileTypeItem(int typeIndex) {
    const int count = m_fileTypeMenu->count();
    int index = typeIndex;
    if (index < 0) {
        for (int i = 0; i < count; ++i) {
            const QVariantMap data = m_fileTypeMenu->itemData(i).toMap();
            if (data.value(QMR::FileTypeKey::ToolkitName).toString() == QLatin1String(kMovWriter)) {
                index = i;
                break;
            }
        }
    } else if (index >= count) {
        index = 0;
    }
    m_fileTypeMenu->setCurrentIndex(index);
}

// Does nothing before the load has finished, so closing a page that is only partly set up cannot
// replace the stored settings with its initial contents.
void QmrCaptureSetup::savePersistantGUISettings() {
    if (!m_settingsLoaded) return;
    // One write for the whole page: every write of its own rewrites the
    // settings file, and a close saves some twenty keys.
    QList<QPair<QString, QVariant>> batch;
    // While this pointer is set, storeSettings appends to the batch and writes nothing. It points
    // to a local variable, so it must be null again before this method returns.
    m_saveBatch = &batch;
    saveClipNameSetting();
    saveFileNameSetting();
    saveUseFileNameSetting();
    saveReelNameSetting();
    saveUseReelInClipNameSetting();
    saveSceneNameSetting();
    saveUseSceneInClipNameSetting();
    saveTakeNameSetting();
    saveUseTakeInClipNameSetting();
    saveCapturePathSetting();
    saveFileTypeSetting();
    saveCaptureAncSetting();
    saveVideoCodecSetting();
    saveAudioCodecSetting();
    m_saveBatch = nullptr;
    QMR::CaptureSettingsStore::write(batch);
}

// The single way out for the page's settings, apart from the codec memory, which
// rememberCodecChoice writes directly. Outside savePersistantGUISettings there is no batch and the
// values go to the store at once.
void QmrCaptureSetup::storeSettings(const QList<QPair<QString, QVariant>>& values) {
    if (m_saveBatch) {
        m_saveBatch->append(values);
    } else {
        QMR::CaptureSettingsStore::write(values);
    }
}

// With a widget, type and method must name its class and a getter known here; a mismatch gives an
// invalid value. Without a widget, extra is converted to the named type. An invalid result means
// "do not store", and saveWidgetValue treats it so.
QVariant QmrCaptureSetup::widgetValue(QWidget* widget, const QString& type, const QString& method,
                                      const QVariant& extra) {
    if (widget) {
        if (type == QLatin1String("QLineEdit")) {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            if (edit && method == QLatin1String("text")) return edit->text();
        } else if (type == QLatin1String("QCheckBox") || type == QLatin1String("QovCheckBox")) {
            auto* box = qobject_cast<QCheckBox*>(widget);
            // Converted to int so that the number is stored, 2 for a checked box, which is the
            // form the settings reader expects.
            if (box && method == QLatin1String("checkState")) return int(box->checkState());
        } else if (type == QLatin1String("QovComboBox")) {
            auto* combo = qobject_cast<QovComboBox*>(widget);
            if (combo && method == QLatin1String("currentIndex")) return combo->currentIndex();
        } else if (type == QLatin1String("QovMenu")) {
            auto* menu = qobject_cast<QovMenu*>(widget);
            if (menu && method == QLatin1String("currentIndex")) return menu->currentIndex();
        }
        return QVariant();
    }
    if (!extra.isValid()) return QVariant();
    bool ok = false;
    if (type == QLatin1String("quint32")) {
        const qulonglong n = extra.toULongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (type == QLatin1String("int")) {
        const int n = extra.toInt(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    if (type == QLatin1String("QString") && extra.canConvert<QString>()) return extra.toString();
    return QVariant();
}

void QmrCaptureSetup::saveWidgetValue(QWidget* widget, const QString& settingName, const QString& type,
                                      const QString& method, const QVariant& extra) {
    // The signals sent while a page loads end here. After the load an invalid value is dropped
    // too, so the stored one stays in place.
    if (!m_settingsLoaded) return;
    const QVariant value = widgetValue(widget, type, method, extra);
    if (value.isValid()) storeSettings({{settingName, value}});
}

void QmrCaptureSetup::saveWidgetValue(QWidget* widget, const QString& settingName, const QString& type,
                                      const QString& method) {
    saveWidgetValue(widget, settingName, type, method, QVariant());
}

// A naming field's text or a box's check state, under its key: the named
// save slots below are each one such call.
void QmrCaptureSetup::saveWidgetSetting(QWidget* widget, const char* key) {
    // Anything that is not a QovCheckBox is handled as a line edit. A widget that is neither gives
    // an invalid value, and nothing is stored.
    if (qobject_cast<QovCheckBox*>(widget)) {
        saveWidgetValue(widget, QLatin1String(key), QStringLiteral("QovCheckBox"), QStringLiteral("checkState"));
    } else {
        saveWidgetValue(widget, QLatin1String(key), QStringLiteral("QLineEdit"), QStringLiteral("text"));
    }
}

// The row must be 0 to 3; it indexes kNamingFields without a check.
void QmrCaptureSetup::saveNamingText(int row) {
    saveWidgetSetting(this->*kNamingFields[row].field, kNamingFields[row].textKey);
}

void QmrCaptureSetup::saveNamingUse(int row) {
    saveWidgetSetting(this->*kNamingFields[row].useBox, kNamingFields[row].useKey);
}

void QmrCaptureSetup::saveClipNameSetting() { saveWidgetSetting(m_clipNameEdit, K::FullClipName); }
void QmrCaptureSetup::saveFileNameSetting() { saveNamingText(kFileNameRow); }
void QmrCaptureSetup::saveUseFileNameSetting() { saveNamingUse(kFileNameRow); }
void QmrCaptureSetup::saveReelNameSetting() { saveNamingText(kReelRow); }
void QmrCaptureSetup::saveUseReelInClipNameSetting() { saveNamingUse(kReelRow); }
void QmrCaptureSetup::saveSceneNameSetting() { saveNamingText(kSceneRow); }
void QmrCaptureSetup::saveUseSceneInClipNameSetting() { saveNamingUse(kSceneRow); }
void QmrCaptureSetup::saveTakeNameSetting() { saveNamingText(kTakeRow); }
void QmrCaptureSetup::saveUseTakeInClipNameSetting() { saveNamingUse(kTakeRow); }
void QmrCaptureSetup::saveCaptureAncSetting() { saveWidgetSetting(m_captureAncBox.get(), K::CaptureAnc); }

// The folder has no widget of its own, so a null widget makes widgetValue take the member passed
// as the extra value.
void QmrCaptureSetup::saveCapturePathSetting() {
    saveWidgetValue(nullptr, K::CapturePathSeq, QStringLiteral("QString"), QString(), m_capturePathSeq);
}

void QmrCaptureSetup::saveFileTypeSetting() {
    // With no current item this stores -1, which selectFileTypeItem takes at the next load as the
    // request to look for the MOV writer.
    saveWidgetValue(m_fileTypeMenu, K::TypeIndex, QStringLiteral("QovMenu"), QStringLiteral("currentIndex"));
    saveWidgetValue(nullptr, K::FileExt, QStringLiteral("QString"), QString(), m_fileExt);
    saveWidgetValue(nullptr, K::FileType, QStringLiteral("QString"), QString(), m_fileType);
}

// The format keys follow every change, whether or not the page has
// loaded: the next capture uses what the menu offers. With no current item
// the stored choice stays.
void QmrCaptureSetup::saveCodecSetting(QovMenu* menu, bool video) {
    const int index = menu->currentIndex();
    if (index < 0 || index >= menu->count()) return;
    const QVariantMap data = menu->itemData(index).toMap();
    // The four keys describe one menu item and go out in one list, so they are stored together.
    // The format is passed as an unsigned 64-bit number: a code with its top bit set would be
    // negative as an int, and the reader refuses numbers below 0 for a fourcc.
    storeSettings(
        {{video ? K::VideoFormatIndex : K::AudioFormatIndex, index},
         {video ? K::VideoFormatFcc : K::AudioFormatFcc, data.value(QMR::CodecItemKey::Format).toULongLong()},
         {video ? K::VideoFormatCodecNum : K::AudioFormatCodecNum, data.value(QMR::CodecItemKey::CodecNumber).toInt()},
         {video ? K::VideoFormatCodecFlag : K::AudioFormatCodecFlag, data.value(QMR::CodecItemKey::Flag).toString()}});
}

void QmrCaptureSetup::saveVideoCodecSetting() {
    saveCodecSetting(m_videoCodecMenu, true);
}

void QmrCaptureSetup::saveAudioCodecSetting() {
    saveCodecSetting(m_audioCodecMenu, false);
}

// The codec memory holds what the user picked, never what a rebuild chose
// for lack of it: a start without card must not replace the user's codec.
void QmrCaptureSetup::rememberCodecChoice(QovMenu* menu) {
    // The memory is kept per file type, so each type brings back its own codec. postMenu calls
    // this for all three menus; for the file type menu neither branch applies and nothing is
    // stored.
    const QString type = m_fileTypeMenu->currentText();
    if (menu == m_videoCodecMenu) {
        QMR::CaptureSettingsStore::write(QMR::CaptureSettingsStore::videoCodecMemoryKey(type), menu->currentText());
    } else if (menu == m_audioCodecMenu) {
        QMR::CaptureSettingsStore::write(QMR::CaptureSettingsStore::audioCodecMemoryKey(type), menu->currentText());
    }
}

// ---- clip name --------------------------------------------------------

// The naming fields and use boxes as they stand.
QMR::ClipNameFields QmrCaptureSetup::nameFields() const {
    QMR::ClipNameFields fields;
    fields.fileName = m_fileNameEdit->text();
    fields.reel = m_reelEdit->text();
    fields.scene = m_sceneEdit->text();
    fields.take = m_takeEdit->text();
    fields.useFileName = m_useFileNameBox->checkState();
    fields.useReel = m_useReelBox->checkState();
    fields.useScene = m_useSceneBox->checkState();
    fields.useTake = m_useTakeBox->checkState();
    return fields;
}

bool QmrCaptureSetup::isSequenceType() const {
    // An item without data gives an empty map and so false, and the name is then built as for a
    // single file.
    const QVariantMap type = m_fileTypeMenu->itemData(m_fileTypeMenu->currentIndex()).toMap();
    return type.value(QMR::FileTypeKey::IsSequence).toBool();
}

// Builds from the inside out: the base name, then the extension, then the folder in front. The
// folder is given its trailing separator first, so prepending it is enough to form a full path.
QString QmrCaptureSetup::buildClipName(bool withExtension, bool withPath, const QString* fileNameOverride) const {
    QString name = QMR::clipBaseName(nameFields(), isSequenceType(), fileNameOverride);
    if (withExtension) name = QMR::clipFileName(name, m_fileExt);
    if (withPath) {
        QString path = QmrPreferenceStore::capturePath();
        name.prepend(QMR::toNativeSeparators(path, true));
    }
    return name;
}

// The state is not used: the overload without arguments reads all the boxes afresh and asks
// sender() which one to save.
bool QmrCaptureSetup::updateClipName(int) {
    return updateClipName();
}

// Works out the folder and clip name from the fields, stores them, checks the free space and
// answers whether the capture target already exists. Each tick comes through here, so it relies on
// the store skipping values that have not changed.
bool QmrCaptureSetup::updateClipName() {
    if (!m_clipNameEdit) return false;
    const QString base = buildClipName(false, false);
    const QString path = QmrPreferenceStore::capturePath();
    const QString folder = QMR::sequenceFolder(path, base, isSequenceType());
    if (folder != m_capturePathSeq) {
        m_capturePathSeq = folder;
        saveCapturePathSetting();
    }
    const QString fileName = QMR::clipFileName(base, m_fileExt);
    m_clipNameEdit->setText(fileName);
    saveClipNameSetting();
    // sender() is one of the use boxes only when a box started this call. From the timer or a text
    // field it is another object or null, no row matches, and no use flag is saved.
    const QObject* box = sender();
    for (int row = 0; row < 4; ++row) {
        if (box == this->*kNamingFields[row].useBox) saveNamingUse(row);
    }
    const bool exists = QMR::captureTargetExists(path, folder, fileName);
    // Hiding the viewer's settings must not switch the disk-full stop off
    // while a capture runs.
    if (isVisible() || m_capturing) {
        const QMR::FreeSpaceCheck check = QMR::checkFreeSpace(path);
        m_freeSpaceLabel->setText(check.label);
        // Sent on each pass that finds check.stop set, also when the page is visible and no
        // capture runs. A receiver must therefore cope with repeats and with having nothing to
        // stop.
        if (check.stop) emit requestStop(QLatin1String(QMR::kOutOfDiskSpaceReason));
    }
    return exists;
}

// Like the slots for tape, scene and take, this saves the field that changed and then renews the
// clip name built from all four.
void QmrCaptureSetup::fileNameChanged(const QString&) {
    saveFileNameSetting();
    updateClipName();
}

void QmrCaptureSetup::fileNameReturnPressed() {
    // A new file name or scene starts again at take "01". If the field already holds that text,
    // QLineEdit sends no textChanged, so the save and the name update are also called directly.
    m_takeEdit->setText(QLatin1String(kFirstTake));
    saveTakeNameSetting();
    updateClipName();
}

void QmrCaptureSetup::reelChanged(const QString&) {
    saveReelNameSetting();
    updateClipName();
}

void QmrCaptureSetup::sceneChanged(const QString&) {
    saveSceneNameSetting();
    updateClipName();
}

void QmrCaptureSetup::sceneReturnPressed() {
    fileNameReturnPressed();
}

void QmrCaptureSetup::takeChanged(const QString&) {
    saveTakeNameSetting();
    updateClipName();
}

void QmrCaptureSetup::captureAncCheckboxChanged(int) {
    saveCaptureAncSetting();
}

// ---- plus buttons -----------------------------------------------------

bool QmrCaptureSetup::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees an event before the button does, so the Ctrl state is noted by the time
    // clicked is sent. Key events count too, because a button can be pressed from the keyboard. No
    // event is swallowed here; each one goes on to the base class.
    for (QovPushButton* plus : m_plusButtons) {
        if (watched != plus) continue;
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress ||
            event->type() == QEvent::KeyRelease) {
            m_plusWithCtrl = static_cast<QInputEvent*>(event)->modifiers() & Qt::ControlModifier;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Setting the text is all that is needed: the field's textChanged slot saves it and renews the
// clip name.
void QmrCaptureSetup::applyFieldText(int row, const QString& text) {
    (this->*kNamingFields[row].field)->setText(text);
}

void QmrCaptureSetup::plusClicked(int row) {
    const bool ctrl = m_plusWithCtrl;
    // The flag is used once and cleared. A later call that no button event came before, such as
    // bumpReelCount, would otherwise act as if Ctrl were still held.
    m_plusWithCtrl = false;
    QMR::ClipNameFields fields = nameFields();
    // A change names a part of the clip name, not a widget, so the inner loop looks up its row in
    // kRowParts. A click on one button can thus alter the field of another row.
    for (const QMR::FieldChange& change : QMR::plusButtonChanges(kRowParts[row], ctrl, fields)) {
        for (int r = 0; r < 4; ++r) {
            if (kRowParts[r] == change.part) applyFieldText(r, change.text);
        }
        // Advancing reads the field as the earlier change left it.
        fields.take = m_takeEdit->text();
    }
}

// The slots for file name, tape and scene act like a click on their row's plus button without
// Ctrl, and so apply the same list of changes.
void QmrCaptureSetup::bumpFileNameCount() {
    plusClicked(kFileNameRow);
}

void QmrCaptureSetup::bumpReelCount() {
    plusClicked(kReelRow);
}

void QmrCaptureSetup::bumpSceneCount() {
    plusClicked(kSceneRow);
}

void QmrCaptureSetup::bumpTakeCount() {
    // Advances the take field directly, without the change list or the Ctrl flag. takeChanged then
    // saves the new text.
    m_takeEdit->setText(QMR::advanceField(m_takeEdit->text()));
}

// ---- scripting and capturing ------------------------------------------

QString QmrCaptureSetup::scriptSetUserParam(const QString& name, const QVariant& value) {
    // An empty answer means that the name was accepted or that the parameter is not one handled
    // here; any other text is the reason for a refusal. During a capture the request is refused
    // before a field is touched.
    if (name != QLatin1String(kFileNameParameter)) return QString();
    if (m_capturing) return QLatin1String(kCaptureRunning);
    // The search uses the fields as they stand now together with the requested name. If it reports
    // a problem, the text is handed back and the page stays as it was.
    const QMR::UniqueFileName found =
        QMR::findUniqueFileName(nameFields(), value.toString(), isSequenceType(), m_fileExt, QmrPreferenceStore::capturePath());
    if (found.problem == QLatin1String(QMR::kNoUniqueFileName)) {
        QMR::beep();
        QOVDebugPrint("QmrCaptureSetup::scriptSetUserParam - Unable to find unique file name\n");
    }
    if (!found.problem.isEmpty()) return found.problem;
    // A name different from the one shown is put in the field and the take goes back to "01", as
    // after Enter. If the name found is already in the field, the take is left alone.
    if (m_fileNameEdit->text() != found.fileName) {
        m_fileNameEdit->setText(found.fileName);
        fileNameReturnPressed();
    }
    return QString();
}

void QmrCaptureSetup::setCapturing(bool capturing) {
    // A repeated call with the same state changes nothing, so the format hold is switched only on
    // a real start or end.
    if (capturing == m_capturing) return;
    m_capturing = capturing;
    // The format hold and the disabled widgets work together: neither a change on the card nor the
    // user can alter the menus, and with them the stored codec choice, while the capture runs.
    m_watch->holdFormat(capturing);
    QWidget* locked[] = {m_fileNameEdit,   m_reelEdit,        m_sceneEdit,      m_takeEdit,
                         m_useFileNameBox, m_useReelBox,      m_useSceneBox,    m_useTakeBox,
                         m_plusButtons[0], m_plusButtons[1],  m_plusButtons[2], m_plusButtons[3],
                         m_fileTypeLabel,  m_videoCodecLabel, m_audioCodecLabel};
    for (QWidget* widget : locked) widget->setEnabled(!capturing);
}

// ---- menus ------------------------------------------------------------

void QmrCaptureSetup::postMenu(QMouseEvent* event, QWidget* label) {
    QovMenu* menu = nullptr;
    if (label == m_fileTypeLabel) menu = m_fileTypeMenu;
    if (label == m_videoCodecLabel) menu = m_videoCodecMenu;
    if (label == m_audioCodecLabel) menu = m_audioCodecMenu;
    // The capture flag is tested here as well as being reflected in the disabled labels, so a call
    // from elsewhere opens no menu during a capture either.
    if (!menu || !event || m_capturing) return;
    // A click at (200, 150) on the screen opens the menu at (190, 140), which puts the pointer
    // inside the menu and not on its corner.
    QAction* chosen = menu->exec(event->globalPos() - QPoint(kMenuOffset, kMenuOffset));
    // A menu closed without a choice is no fault: it changes nothing and
    // says nothing.
    if (!chosen) return;
    const int index = menu->indexOfAction(chosen);
    if (index < 0 || index >= menu->count()) {
        QOVDebugPrint("postMenu - bad index=%d\n", index);
        return;
    }
    // The item has to become current first, because rememberCodecChoice stores the menu's current
    // text.
    menu->setCurrentIndex(index);
    rememberCodecChoice(menu);
}

// A Query result of 0 means success. After false the callers leave the registry unused.
bool QmrCaptureSetup::queryRegistry(StreamsDataMediaFeatures& registry) {
    StreamsClip clip;
    return clip.Query(&registry) == 0;
}

void QmrCaptureSetup::populateFileTypeList() {
    StreamsDataMediaFeatures registry;
    if (!queryRegistry(registry)) {
        // Without a registry the menu is emptied, so no item from an earlier list remains.
        QMR::fillCaptureMenu(*m_fileTypeMenu, {});
        return;
    }
    QMR::fillCaptureMenu(*m_fileTypeMenu, QMR::fileTypeMenuItems(registry));
}

// Index -1 means no file type, which leaves no codecs to offer, so both codec menus are emptied.
// For any other index the file type menu must already stand on it, since populateCodecMenu reads
// the current item and not this argument.
void QmrCaptureSetup::fileTypeChanged(int index) {
    if (index == -1) {
        QMR::fillCaptureMenu(*m_videoCodecMenu, {});
        QMR::fillCaptureMenu(*m_audioCodecMenu, {});
    } else {
        StreamsDataMediaFeatures registry;
        if (queryRegistry(registry)) {
            populateVideoCodecList(registry);
            populateAudioCodecList(registry);
            const QVariantMap data = m_fileTypeMenu->itemData(index).toMap();
            m_fileExt = data.value(QMR::FileTypeKey::Extension).toString();
            m_fileType = data.value(QMR::FileTypeKey::Type).toString();
            m_fileTypeLabel->setText(QMR::fileTypeLabelText(m_fileType));
        }
        // populateCodecMenu returned early in this case, so the labels are set from what is
        // remembered for the new file type.
        if (m_codecsPending) showStoredCodecChoice();
        selectBestVideoCodecMenuItem(m_videoCodecMenu->currentText());
        selectBestAudioCodecMenuItem(m_audioCodecMenu->currentText());
    }
    // Comes after m_fileExt and m_fileType have been set, so that index, extension and type are
    // stored as a set and the clip name gets the new extension. With index -1 those two members
    // keep their earlier values.
    saveFileTypeSetting();
    updateClipName();
}

void QmrCaptureSetup::repopulateCodecMenus() {
    QOVAutoLock lock(&m_watch->lock());
    StreamsDataMediaFeatures registry;
    if (!queryRegistry(registry)) return;
    // Both texts are read before the menus are refilled, because refilling replaces the items they
    // come from. They are then offered as candidates, so a codec that is still listed can be
    // selected again.
    const QString video = m_videoCodecMenu->currentText();
    const QString audio = m_audioCodecMenu->currentText();
    populateVideoCodecList(registry);
    populateAudioCodecList(registry);
    selectBestVideoCodecMenuItem(video);
    selectBestAudioCodecMenuItem(audio);
}

void QmrCaptureSetup::populateVideoCodecList(StreamsDataMediaFeatures& registry) {
    populateCodecMenu(registry, m_videoCodecMenu, true);
}

void QmrCaptureSetup::populateAudioCodecList(StreamsDataMediaFeatures& registry) {
    populateCodecMenu(registry, m_audioCodecMenu, false);
}

void QmrCaptureSetup::codecsArrived() {
    // Once the codecs have been taken over, a further call has nothing to do.
    if (!m_codecsPending) return;
    // The features are read before the flag is cleared, because populateCodecMenu starts to use
    // them as soon as m_codecsPending is false.
    QmrDataSingleton::queryCodecFeatures(m_codecFeatures.get());
    m_codecsPending = false;
    // A capture keeps the menus as it started (empty; it read the stored
    // choice): the first tick after it fills them.
    if (m_capturing) {
        // The -1 replaces the format that populateCodecMenu records, so the watch sees a
        // difference from the card's format once the hold ends, and updateTimer refills the menus.
        m_watch->setFormatSeen(-1);
        return;
    }
    repopulateCodecMenus();
}

// Changes only the two labels; no menu item is selected and nothing is stored. If nothing is
// remembered for this file type, the label keeps its text.
void QmrCaptureSetup::showStoredCodecChoice() {
    const QString type = m_fileTypeMenu->currentText();
    const QString video = QMR::CaptureSettingsStore::readText(QMR::CaptureSettingsStore::videoCodecMemoryKey(type),
                                                              QMR::kCodecMemoryNotFound);
    const QString audio = QMR::CaptureSettingsStore::readText(QMR::CaptureSettingsStore::audioCodecMemoryKey(type),
                                                              QMR::kCodecMemoryNotFound);
    if (video != QMR::kCodecMemoryNotFound) m_videoCodecLabel->setText(QMR::shortVideoCodecName(video));
    if (audio != QMR::kCodecMemoryNotFound) m_audioCodecLabel->setText(QMR::shortAudioCodecName(audio));
}

void QmrCaptureSetup::populateCodecMenu(StreamsDataMediaFeatures& registry, QovMenu* menu, bool video) {
    // Built from half a list, the menus would choose (and store) a default
    // in place of a codec still being opened.
    if (m_codecsPending) return;
    const int type = m_fileTypeMenu->currentIndex();
    const QVariant toolkit = m_fileTypeMenu->itemData(type).toMap().value(QMR::FileTypeKey::Toolkit);
    // Without a file type or its toolkit number there is nothing to list codecs for, so the menu
    // keeps the items it has.
    if (type < 0 || !toolkit.isValid()) return;
    QOVAutoLock lock(&m_watch->lock());
    // One number for the raster and the rebuild: the card's current format,
    // as the capture set it.
    const int format = m_watch->videoFormat();
    // Records which format the menus are built for. updateTimer refills them when the watch
    // reports a change, so a path that filled a menu without this step would leave the watch with
    // an outdated format.
    m_watch->setFormatSeen(format);
    const QOVVideoFormat raster(format);
    QMR::fillCaptureMenu(*menu, QMR::codecMenuItems(registry, toolkit.toInt(), *m_codecFeatures, raster.GetWidth(),
                                                     raster.GetHeight(),
                                                     video ? QMR::CodecMenuKind::Video : QMR::CodecMenuKind::Audio));
}

// Gathers the codec remembered for this file type, the text selected before and the card's pixel
// format, and lets bestMenuItem choose among the items. If nothing is remembered, the candidate is
// a text that no item has. A choice made here stores the format keys through videoCodecChanged but
// leaves the codec memory alone.
void QmrCaptureSetup::selectBestVideoCodecMenuItem(const QString& lastSelectedText) {
    const QString memory = QMR::CaptureSettingsStore::readText(
        QMR::CaptureSettingsStore::videoCodecMemoryKey(m_fileTypeMenu->currentText()), QMR::kCodecMemoryNotFound);
    const int best = QMR::bestMenuItem(*m_videoCodecMenu,
                                       QMR::videoCodecCandidates(memory, lastSelectedText, m_watch->pixelFormat()));
    // A negative result means that no candidate fits, and the menu's current item stays.
    if (best >= 0) m_videoCodecMenu->setCurrentIndex(best);
}

// Works like the video choice, but without the card's pixel format, which has no bearing on sound.
void QmrCaptureSetup::selectBestAudioCodecMenuItem(const QString& lastSelectedText) {
    const QString memory = QMR::CaptureSettingsStore::readText(
        QMR::CaptureSettingsStore::audioCodecMemoryKey(m_fileTypeMenu->currentText()), QMR::kCodecMemoryNotFound);
    const int best = QMR::bestMenuItem(*m_audioCodecMenu, QMR::audioCodecCandidates(memory, lastSelectedText));
    if (best >= 0) m_audioCodecMenu->setCurrentIndex(best);
}

void QmrCaptureSetup::videoCodecChanged(int) {
    // Copies what the two dialog buttons need out of the current item, so a later click needs no
    // look at the menu. With no item the map is empty: the numbers become 0, the flags false, and
    // both buttons are disabled.
    const QVariantMap data = m_videoCodecMenu->itemData(m_videoCodecMenu->currentIndex()).toMap();
    m_codecNum = data.value(QMR::CodecItemKey::CodecNumber).toInt();
    m_aboutPassback = data.value(QMR::CodecItemKey::AboutPassback).toInt();
    m_configurePassback = data.value(QMR::CodecItemKey::ConfigurePassback).toInt();
    m_aboutAvailable = data.value(QMR::CodecItemKey::AboutAvailable).toBool();
    m_configureAvailable = data.value(QMR::CodecItemKey::ConfigureAvailable).toBool();
    m_videoCodecLabel->setText(QMR::shortVideoCodecName(m_videoCodecMenu->currentText()));
    m_aboutButton->setEnabled(m_aboutAvailable);
    m_configureButton->setEnabled(m_configureAvailable);
    // Stored even while the page is still loading, since saveCodecSetting does not look at
    // m_settingsLoaded.
    saveVideoCodecSetting();
}

// Sound has no dialog buttons, so only the label and the stored format follow. The label uses the
// index passed in while the save reads the menu's current index, so the two must agree when this
// is called.
void QmrCaptureSetup::audioCodecChanged(int index) {
    m_audioCodecLabel->setText(QMR::shortAudioCodecName(m_audioCodecMenu->itemText(index)));
    saveAudioCodecSetting();
}

// Sends the command with the codec number and the About number that videoCodecChanged took from
// the menu item. The command is a local variable, so controlCodec must be done with it when it
// returns.
void QmrCaptureSetup::codecAboutButtonClicked() {
    StreamsDataControl command;
    command.SetType64(StreamsDataControl::Command, kCommandAbout);
    command.SetType64(StreamsDataControl::Argument, m_codecNum);
    command.SetType64(StreamsDataControl::Limit, m_aboutPassback);
    command.SetType64(StreamsDataControl::Speed, kNoParentWindow);
    QmrDataSingleton::controlCodec(&command);
}

// Differs from the About command only in the command code and in passing the item's configure
// number as the limit.
void QmrCaptureSetup::codecConfigureButtonClicked() {
    StreamsDataControl command;
    command.SetType64(StreamsDataControl::Command, kCommandConfigure);
    command.SetType64(StreamsDataControl::Argument, m_codecNum);
    command.SetType64(StreamsDataControl::Limit, m_configurePassback);
    command.SetType64(StreamsDataControl::Speed, kNoParentWindow);
    QmrDataSingleton::controlCodec(&command);
}
