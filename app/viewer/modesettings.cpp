/*
 * Builds the panel of audio meters and per-mode settings pages and carries its state between the
 * widgets, the settings store and the bridge. A load or mode record reaches updateEditInfo, which
 * stores the widgets' state under the old mode before it loads the new one, because one set of
 * meters serves the three modes. Clicks on a meter run through meterDown, meterMouseMoved and
 * meterUp, share m_pressed, and end in applyMeters, which gives the meters their meaning in the
 * current mode. Levels take a separate path through updateVUMeters, with a decay timer that stops
 * once the meters are at rest.
 */
#include "app/viewer/modesettings.h"

#include "app/capture/capturesettingsstore.h"
#include "app/capture/capturesetup.h"
#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/services/settingswritebehind.h"
#include "app/settingswrite.h"
#include "app/style/qovstyle.h"
#include "app/style/qovthemes.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmraudiometer.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/dataframework.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kMeterWidth = 15;
constexpr int kMeterHeight = 174;
constexpr int kRateLabelWidth = 110;
constexpr float kMeterFloor = -60.0f;

// %1 takes the mode's index and %2 the meter's 0-based index: the third meter in the mode with
// index 1 is kept as mode_1_audio_meter_on_2, wrapped by viewerSettingsKey. Changing the pattern
// orphans the states users have stored.
const char kMeterKey[] = "mode_%1_audio_meter_on_%2";
const char kOperationKey[] = "ett_operation_index";
const char kPlayVideoKey[] = "play_video";
const char kPlayAudioKey[] = "play_audio";

QString meterKey(QmrViewerMode mode, int index) {
    return QMR::viewerSettingsKey(QString::fromLatin1(kMeterKey).arg(QMR::viewerModeIndex(mode)).arg(index));
}

QString viewerKey(const char* key) { return QMR::viewerSettingsKey(QString::fromLatin1(key)); }

// A stored on/off state. The store keeps text: "true" and "false" as it
// writes them, a number as that number; any other text converts as the
// toolkit converts text to a number, to 0, off.
bool storedFlag(const QVariant& value) {
    if (value.type() == QVariant::Bool) return value.toBool();
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return text.toInt() != 0;
}

// A stored check state: 0 is unchecked, any other number checked; text
// reads as 0.
Qt::CheckState storedCheckState(const QVariant& value) {
    // The store holds the number of a Qt::CheckState, so both 1 (partially checked) and 2
    // (checked) read as checked. The word "true" reads as 0 here, unlike in storedFlag.
    return value.toString().trimmed().toInt() == 0 ? Qt::Unchecked : Qt::Checked;
}

bool isMode(QmrViewerMode mode) { return QMR::isViewerMode(mode); }

}  // namespace

QmrModeSettings::QmrModeSettings(QmrViewerState* bridge, QWidget* parent, int deviceIndex)
    : QGroupBox(parent), m_bridge(bridge) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The strip sits in the outer layout, apart from the pages and the meter row, so it stays in
    // view when setSettingsVisible hides those two.
    m_strip = new QFrame(this);
    m_strip->setObjectName(QStringLiteral("iconStripFrame"));
    auto* stripLayout = new QHBoxLayout(m_strip);
    stripLayout->setContentsMargins(5, 2, 5, 2);
    m_stripIcon = new QLabel(m_strip);
    m_stripIcon->hide();
    m_stripText = new QLabel(m_strip);
    m_stripText->setObjectName(QStringLiteral("yellowText"));
    m_stripDetail = new QLabel(m_strip);
    m_stripDetail->setObjectName(QStringLiteral("yellowText"));
    stripLayout->addWidget(m_stripIcon);
    stripLayout->addWidget(m_stripText);
    stripLayout->addStretch(1);
    stripLayout->addWidget(m_stripDetail);
    layout->addWidget(m_strip);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(5, 5, 5, 5);
    m_pages = new QStackedWidget(this);
    m_captureSetup = new QmrCaptureSetup(m_pages, deviceIndex);
    m_captureSetup->setEnabled(deviceIndex != -1);
    // setPage uses the mode's index as the page index, so the pages have to be added in the order
    // of viewerModeIndex.
    m_pages->addWidget(m_captureSetup);
    m_pages->addWidget(buildPlaybackPage());
    m_pages->addWidget(buildOutputPage());
    body->addWidget(m_pages, 1);

    m_meterRow = new QWidget(this);
    auto* meters = new QHBoxLayout(m_meterRow);
    meters->setContentsMargins(0, 0, 0, 0);
    meters->setSpacing(1);
    m_scale = new QLabel(m_meterRow);
    // Grey's light ground takes its own darker scale.
    m_scale->setPixmap(QPixmap(QMR::installedTheme() == QMR::kThemeGrey
                                   ? QMR::themeImagePath(QMR::kThemeGrey, QStringLiteral("audiometers-marks"))
                                   : QStringLiteral(":/resources/media/audiometers-marks.png")));
    m_scale->setFixedWidth(kMeterWidth);
    m_scale->setMinimumHeight(kMeterHeight);
    m_scale->setAlignment(Qt::AlignTop);
    meters->addWidget(m_scale);
    for (int i = 0; i < kMeters; ++i) {
        // The meter is given its 1-based number, while m_meters and the settings keys count from
        // 0.
        auto* meter = new QmrAudioMeter(i + 1, m_meterRow);
        meter->setFixedWidth(kMeterWidth);
        meter->setMinimumHeight(kMeterHeight);
        meter->setLevel(kMeterFloor);
        m_meters[size_t(i)] = meter;
        meters->addWidget(meter);
        connect(meter, &QmrAudioMeter::mouseDown, this, &QmrModeSettings::meterDown);
        connect(meter, &QmrAudioMeter::mouseUp, this, &QmrModeSettings::meterUp);
        connect(meter, &QmrAudioMeter::mouseMove, this, &QmrModeSettings::meterMouseMoved);
    }
    body->addWidget(m_meterRow, 0);
    layout->addLayout(body, 1);
    setMinimumHeight(kShownHeight);

    // Connected only after the pages are built, so that filling the combo and setting the boxes to
    // the bridge's flags does not run the slots, which would write back to the bridge from a
    // half-built panel.
    connect(m_playVideo, &QCheckBox::stateChanged, this, &QmrModeSettings::playVideoCheckboxChanged);
    connect(m_playAudio, &QCheckBox::stateChanged, this, &QmrModeSettings::playAudioCheckboxChanged);
    connect(m_operation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QmrModeSettings::ettOperationTypeChanged);
    connect(m_videoArm, &QCheckBox::stateChanged, this, &QmrModeSettings::ettVideoArmChanged);
    connect(m_preview, &QCheckBox::stateChanged, this, &QmrModeSettings::ettPreviewChanged);
    connect(m_captureSetup, &QmrCaptureSetup::requestStop, this, &QmrModeSettings::passOnRequestStop);

    m_decayTimer = new QTimer(this);
    connect(m_decayTimer, &QTimer::timeout, this, &QmrModeSettings::decayTimeout);
    m_decayTimer->start(kDecayMilliseconds);
    m_captureSetup->loadPersistantGUISettings();
}

QmrModeSettings::~QmrModeSettings() {
    // The children die after this object: a combo losing its items reports
    // index -1, which must not reach a page half torn down.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// Creates both boxes unchecked; loadSettings gives them their stored state when playback becomes
// the current mode.
QWidget* QmrModeSettings::buildPlaybackPage() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    m_playVideo = new QovCheckBox(tr("Play Video"), page);
    m_playAudio = new QovCheckBox(tr("Play Audio"), page);
    layout->addWidget(m_playVideo);
    layout->addWidget(m_playAudio);
    layout->addStretch(1);
    return page;
}

QWidget* QmrModeSettings::buildOutputPage() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QFormLayout(page);
    auto label = [page](const QString& text) {
        auto* caption = new QLabel(text, page);
        caption->setMinimumWidth(kRateLabelWidth);
        return caption;
    };
    m_operation = new QovComboBox(page);
    // The row number is the Operation value itself: it is stored in the settings and handed to the
    // bridge as editOperation. The items must therefore keep the order of kInsert and kAssemble.
    m_operation->addItem(tr("Insert"));
    m_operation->addItem(tr("Assemble"));
    // The boxes start as the bridge's flags stand.
    const QmrViewerState::PanelFields fields = m_bridge->panelFields();
    m_videoArm = new QovCheckBox(tr("Video"), page);
    m_videoArm->setChecked(fields.videoArm);
    m_preview = new QovCheckBox(tr("Preview"), page);
    m_preview->setChecked(fields.preview);
    m_clipRate = new QLineEdit(page);
    m_clipRate->setReadOnly(true);
    m_deckRate = new QLineEdit(page);
    m_deckRate->setReadOnly(true);
    layout->addRow(label(tr("Operation Type")), m_operation);
    layout->addRow(label(QString()), m_videoArm);
    layout->addRow(label(QString()), m_preview);
    layout->addRow(label(tr("Clip Rate")), m_clipRate);
    layout->addRow(label(tr("Deck Rate")), m_deckRate);
    return page;
}

// Integer division rounds down to the pair: 3 gives (4 / 2) * 2 = 4, and 4 gives (5 / 2) * 2 = 4.
int QmrModeSettings::pairEnd(int meter) { return ((meter + 1) / 2) * 2; }

// Switches the visible page only. m_mode, and with it the meaning of the meters, changes in
// updateEditInfo.
void QmrModeSettings::setPage(QmrViewerMode mode) {
    if (isMode(mode)) m_pages->setCurrentIndex(QMR::viewerModeIndex(mode));
}

void QmrModeSettings::updateEditInfo(const QmrEditInfo& info) {
    if (info.changeType() != QmrEditInfo::kChangeLoaded && info.changeType() != QmrEditInfo::kChangeMode) return;
    if (!isMode(info.mode())) return;
    // Must come before m_mode changes, as the meters still hold the old mode's states. At the
    // first record m_mode is None and nothing is stored, so the untouched widgets do not overwrite
    // the settings.
    if (isMode(m_mode)) saveSettings(m_mode);
    m_mode = info.mode();
    loadSettings(m_mode);
}

// Fills the widgets from the store and ends by applying the meters, so the bridge or the capture
// settings follow what is shown. It does not set m_mode; updateEditInfo does that first.
void QmrModeSettings::loadSettings(QmrViewerMode mode) {
    if (!isMode(mode)) return;
    QSettings& settings = QMR::appSettings();
    // Capture meters nobody switched yet follow the stored channel count,
    // so that a fresh install captures what the capture settings say.
    int defaultOn = kMeters;
    if (mode == QmrViewerMode::Capture) {
        QMR::CaptureSettings capture;
        QMR::CaptureSettingsStore::read(capture);
        defaultOn = capture.audioChannelCount;
    }
    for (int i = 0; i < kMeters; ++i) {
        const QString key = meterKey(mode, i);
        // A stored state wins over the default. With a stored channel count of 2 and no keys yet,
        // meters 0 and 1 come on and the other fourteen stay off.
        m_meters[size_t(i)]->setOn(settings.contains(key) ? storedFlag(settings.value(key)) : i < defaultOn);
    }
    if (mode == QmrViewerMode::Output) {
        int index = settings.value(viewerKey(kOperationKey), kInsert).toString().trimmed().toInt();
        if (index != kInsert && index != kAssemble) index = kInsert;
        // The combo emits no change signal when the index stays the same, so the slot is called
        // directly. Without that, the meters' availability would stay as the previous mode left it
        // and the bridge would not get the operation.
        if (index == m_operation->currentIndex()) ettOperationTypeChanged(index);
        else m_operation->setCurrentIndex(index);
    } else {
        // Assemble may have made the meters unavailable in output mode; the other modes need them
        // clickable again.
        setMetersAvailable(true);
    }
    if (mode == QmrViewerMode::Playback) {
        m_playVideo->setCheckState(storedCheckState(settings.value(viewerKey(kPlayVideoKey), Qt::Checked)));
        // The box's own signal would switch every meter to its state,
        // over the meters just loaded; they hold, and meter 1 plays audio.
        const QSignalBlocker quiet(m_playAudio);
        m_playAudio->setCheckState(storedCheckState(settings.value(viewerKey(kPlayAudioKey), Qt::Checked)));
    }
    applyMeters(mode);
}

// The meters are stored under the given mode whatever they currently stand for, so the caller has
// to pass the mode they were loaded for.
void QmrModeSettings::saveSettings(QmrViewerMode mode) {
    if (!isMode(mode)) return;
    QSettings& settings = QMR::appSettings();
    bool written = false;
    for (int i = 0; i < kMeters; ++i) {
        // The |= evaluates its right side each time. A short-circuiting || would skip the
        // remaining keys after the first change.
        written |= QMR::setChangedSetting(settings, meterKey(mode, i), m_meters[size_t(i)]->isOn());
    }
    if (mode == QmrViewerMode::Output) {
        written |= QMR::setChangedSetting(settings, viewerKey(kOperationKey), m_operation->currentIndex());
    }
    if (mode == QmrViewerMode::Playback) {
        written |= QMR::setChangedSetting(settings, viewerKey(kPlayVideoKey), int(m_playVideo->checkState()));
        written |= QMR::setChangedSetting(settings, viewerKey(kPlayAudioKey), int(m_playAudio->checkState()));
    }
    if (written) QMR::flushSettingsLater();
}

// Gives the meters' states their effect. The output arms go to the bridge's panel fields, the
// capture count to the capture settings store and the playback state to the framework record; with
// no mode it does nothing.
void QmrModeSettings::applyMeters(QmrViewerMode mode) {
    if (mode == QmrViewerMode::Output) {
        // Read, changed and set back whole, so that the operation, video arm and preview in the
        // same fields are kept.
        QmrViewerState::PanelFields fields = m_bridge->panelFields();
        for (int i = 0; i < kMeters; ++i) fields.audioArm[size_t(i)] = m_meters[size_t(i)]->isOn();
        m_bridge->setPanelFields(fields);
    } else if (mode == QmrViewerMode::Capture) {
        // Counts up to the first meter that is off: on, on, off, on gives 2, and a first meter
        // that is off gives 0 whatever follows it.
        int count = 0;
        while (count < kMeters && m_meters[size_t(count)]->isOn()) ++count;
        QMR::CaptureSettingsStore::write(QString::fromLatin1(QMR::CaptureKey::AudioChannelCount), count);
    } else if (mode == QmrViewerMode::Playback) {
        setFrameworkFlag(StreamsDataFramework::PlayAudio, m_meters[0]->isOn());
    }
}

void QmrModeSettings::saveOnClose() {
    // The capture page's own settings are saved in whichever mode the program closes; the meters
    // and options only if a mode was ever taken.
    m_captureSetup->savePersistantGUISettings();
    if (isMode(m_mode)) saveSettings(m_mode);
}

// An empty but non-null text clears its label, while a null one keeps it. The show flag governs
// the icon alone; the texts stay visible either way.
void QmrModeSettings::setStatusStrip(bool show, const QString& text, const QString& detail, const QString& iconPath) {
    if (!text.isNull()) m_stripText->setText(text);
    if (!detail.isNull()) m_stripDetail->setText(detail);
    if (!iconPath.isEmpty()) m_stripIcon->setPixmap(QPixmap(iconPath));
    m_stripIcon->setVisible(show);
}

void QmrModeSettings::reloadCaptureSettings() {
    if (m_captureSetup) m_captureSetup->loadPersistantGUISettings();
}

void QmrModeSettings::acquireDevice(int deviceIndex) {
    if (!m_captureSetup) return;
    m_captureSetup->acquireDevice(deviceIndex);
    // An index of -1 means no card and leaves the page disabled, as in the constructor.
    m_captureSetup->setEnabled(deviceIndex != -1);
}

void QmrModeSettings::releaseDevice() {
    if (m_captureSetup) m_captureSetup->releaseDevice(m_captureSetup->deviceIndex());
}

void QmrModeSettings::setCapturing(bool capturing) {
    if (m_captureSetup) m_captureSetup->setCapturing(capturing);
}

QString QmrModeSettings::scriptSetUserParam(const QString& name, const QVariant& value) {
    return m_captureSetup ? m_captureSetup->scriptSetUserParam(name, value) : QString();
}

void QmrModeSettings::bumpTakeCount() {
    if (m_captureSetup) m_captureSetup->bumpTakeCount();
}

void QmrModeSettings::setClipRateText(const QString& text) { m_clipRate->setText(text); }

void QmrModeSettings::setDeckRateText(const QString& text) { m_deckRate->setText(text); }

void QmrModeSettings::setSettingsVisible(bool visible) {
    // Returning early on no change keeps the splitter sizes from being sent again, which would
    // undo a division the user has dragged.
    if (visible == m_settingsVisible) return;
    m_settingsVisible = visible;
    m_pages->setVisible(visible);
    m_meterRow->setVisible(visible);
    const int height = visible ? kShownHeight : kHiddenHeight;
    // The minimum has to drop before the sizes go out, as a splitter does not squeeze a child
    // below its minimum. Shown, the sizes are 832 - 236 = 596 and 236; hidden, 832 - 69 = 763 and
    // 69.
    setMinimumHeight(height);
    emit updateSplitterSize({kNominalHeight - height, height});
}

void QmrModeSettings::disclosureClicked() { setSettingsVisible(!m_settingsVisible); }

void QmrModeSettings::updateVUMeters(const AudioMeterData& levels) {
    // 0 means nothing new. Past the clip's channels the screen sends
    // silence, so every meter takes its level.
    if (levels.count <= 0) return;
    for (int i = 0; i < kMeters; ++i) m_meters[size_t(i)]->setLevel(levels.levels[i]);
    // Starting a running timer begins its interval anew, so levels arriving less than 50 ms apart
    // would keep putting the decay off. Hence it is started only when decayTimeout has stopped it.
    if (!m_decayTimer->isActive()) m_decayTimer->start(kDecayMilliseconds);
}

void QmrModeSettings::decayTimeout() {
    bool atRest = true;
    for (QmrAudioMeter* meter : m_meters) {
        // Each meter decays before it is asked whether it rests. The && below skips only the
        // question for later meters, not their decay.
        meter->decayTimeout();
        atRest = atRest && meter->atRest();
    }
    // An idle program should not wake twenty times a second for meters
    // that show nothing; the next level starts the decay again.
    if (atRest) m_decayTimer->stop();
}

// Queries the whole framework record and changes one property, so that setting it back leaves the
// other properties as they were read.
void QmrModeSettings::setFrameworkFlag(int property, bool on) {
    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    framework.SetType64(property, on ? 1 : 0);
    m_bridge->Set(&framework);
}

void QmrModeSettings::playVideoCheckboxChanged(int state) {
    setFrameworkFlag(StreamsDataFramework::PlayVideo, state != Qt::Unchecked);
}

// The box drives the whole row: each meter takes its state, then the framework gets the flag. Code
// that changes the box to follow the meters has to block its signals, as loadSettings and meterUp
// do.
void QmrModeSettings::playAudioCheckboxChanged(int state) {
    const bool on = state != Qt::Unchecked;
    for (QmrAudioMeter* meter : m_meters) meter->setOn(on);
    setFrameworkFlag(StreamsDataFramework::PlayAudio, on);
}

// Runs from the combo and directly from loadSettings, so it must give the right result when
// repeated with the same index.
void QmrModeSettings::ettOperationTypeChanged(int index) {
    // A combo that lost its items reports -1: that is no operation to take.
    if (index != kInsert && index != kAssemble) index = kInsert;
    const bool assemble = index == kAssemble;
    // Assemble only locks the video box and the meters. Their states are kept and return to use
    // when the operation goes back to insert.
    m_videoArm->setEnabled(!assemble);
    m_preview->setEnabled(true);
    setMetersAvailable(!assemble);
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.editOperation = index;
    m_bridge->setPanelFields(fields);
}

void QmrModeSettings::ettVideoArmChanged(int state) {
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.videoArm = state != Qt::Unchecked;
    m_bridge->setPanelFields(fields);
}

void QmrModeSettings::ettPreviewChanged(int state) {
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.preview = state != Qt::Unchecked;
    m_bridge->setPanelFields(fields);
}

void QmrModeSettings::passOnRequestStop(const QString& reason) { emit requestStop(reason); }

void QmrModeSettings::setMetersAvailable(bool available) {
    for (QmrAudioMeter* meter : m_meters) meter->setAvailable(available);
}

// Answers -1 for an object that is not one of the meters, including the null sender of a slot that
// was called directly; the mouse slots then ignore the call.
int QmrModeSettings::indexOf(QObject* meter) const {
    const auto found = std::find(m_meters.begin(), m_meters.end(), meter);
    return found == m_meters.end() ? -1 : int(found - m_meters.begin());
}

QmrModeSettings::Range QmrModeSettings::rangeOf(int index, Qt::KeyboardModifiers modifiers) const {
    // This test comes first, so Alt reaches the whole row in capture mode too, and wins over Shift
    // when both are held.
    if (m_mode == QmrViewerMode::Playback || (modifiers & Qt::AltModifier)) return {0, kMeters - 1, false};
    // The range runs from the first meter to the end of the clicked pair. Index 4 is meter 5,
    // whose pair ends at 6, so the range is 0 to 5; index 15 gives 0 to 15.
    if (m_mode == QmrViewerMode::Capture || (modifiers & Qt::ShiftModifier))
        return {0, std::min(pairEnd(index + 1), kMeters) - 1, true};
    return {index, index, false};
}

// Sets the state on the whole row, so meters outside the range lose an earlier highlight; a null
// range clears it entirely.
void QmrModeSettings::highlight(const Range* range) {
    for (int i = 0; i < kMeters; ++i)
        m_meters[size_t(i)]->setHighlighted(range && i >= range->first && i <= range->last);
}

void QmrModeSettings::meterDown(bool) {
    const int index = indexOf(sender());
    // Meters made unavailable by assemble stop here. As m_pressed stays unset, the matching move
    // and release are ignored as well.
    if (index < 0 || !m_meters[size_t(index)]->isAvailable()) return;
    m_pressed = index;
    const Range range = rangeOf(index, m_meters[size_t(index)]->modifiers());
    highlight(&range);
}

void QmrModeSettings::meterMouseMoved(bool inside) {
    const int index = indexOf(sender());
    if (index < 0 || index != m_pressed) return;
    if (!inside) {
        highlight(nullptr);
        return;
    }
    // The range is worked out again on each move, so the highlight comes back when the pointer
    // returns to the pressed meter.
    const Range range = rangeOf(index, m_meters[size_t(index)]->modifiers());
    highlight(&range);
}

void QmrModeSettings::meterUp(bool inside) {
    const int index = indexOf(sender());
    const bool pressedHere = index >= 0 && index == m_pressed;
    // Cleared before the early returns, so that a release outside the meter also ends the press
    // and a later move cannot highlight again.
    m_pressed = -1;
    if (!pressedHere) return;
    highlight(nullptr);
    if (!inside) return;
    QmrAudioMeter* pressed = m_meters[size_t(index)];
    // The pressed meter alone decides the new state, which the rest of the range then takes,
    // whatever their own states were.
    const bool newState = !pressed->isOn();
    const Range range = rangeOf(index, pressed->modifiers());
    if (range.pairs) {
        const int count = range.last + 1;
        // Switching a pair off that is on keeps the run going up to it only
        // when the next pair is on as well.
        const int next = count + 1;
        // With six channels on, a click on meter 3 gives count 4 and next 5; that meter is on, so
        // four stay on. With four on it is off, and the whole row goes off. For the last pair next
        // is 17, past the row, which also switches everything off.
        const bool runState = newState ? true : (next < kMeters && m_meters[size_t(next)]->isOn());
        for (int i = 0; i < kMeters; ++i) m_meters[size_t(i)]->setOn(i < count ? runState : false);
    } else {
        for (int i = range.first; i <= range.last; ++i) m_meters[size_t(i)]->setOn(newState);
    }
    if (m_mode == QmrViewerMode::Playback) {
        // The box follows the meters here. Unblocked, its slot would set the meters and the
        // framework flag, which applyMeters below sets anyway.
        const QSignalBlocker blocker(m_playAudio);
        m_playAudio->setChecked(m_meters[0]->isOn());
    }
    // Takes effect at once, but the meters' own keys are not stored until saveSettings runs, at
    // the next load or mode change or on close.
    applyMeters(m_mode);
}
