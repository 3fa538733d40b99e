// The main window's menus, its card choice, the viewer-mode shortcuts,
// full screen, the bin's visibility and the launchers of the set-up tool,
// the maker's site and the documents.
#include "app/window/mainwindow.h"

#include "app/guipaths.h"
#include "app/services/urllauncher.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/widgets/qovmenu.h"
#include "app/window/about.h"
#include "card/devicefactory.h"
#include "mediabin/binpanel.h"
#include "system/qovwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QUrl>

#include <memory>
#include <optional>

// Builds the menu bar from small tables of rows and carries out what the user picks there. A card
// entry holds its device index as data, with -1 for no device, and selectDeviceAction moves the
// tick, the title, the viewer and m_deviceIndex together. Mode changes from the shortcuts and from
// the segment control both go to the viewer, whose answer is then kept in m_viewerMode. buildMenus
// takes the value of m_bin as it stands, so the bin must exist by then for its entries to appear.
const char* const QmrMainWindow::kSetupdeskOrganisation = "QOV";
const char* const QmrMainWindow::kSetupdeskPathValue = "setupdeskPath";
const char* const QmrMainWindow::kSetupdeskFileName = "QOV Setupdesk";
const char* const QmrMainWindow::kSetupdeskTitlePattern = "*QOV Setupdesk";

namespace {

// The bin's width when it was last hidden; a bin hidden from the start
// reopens this narrow.
int s_hiddenBinWidth = 1;

// A null key gives an empty sequence, so the entry has no shortcut. The portable format is also
// the one toggleViewerMode reads back.
QKeySequence shortcutOf(const char* key) {
    return key ? QKeySequence(QMR::uiStrings[key], QKeySequence::PortableText) : QKeySequence();
}

}  // namespace

void QmrMainWindow::buildMenus() {
    // Slots are held as SLOT() strings so that one row type serves receivers of different classes.
    // Qt looks them up by name at run time: a renamed slot still compiles here but no longer
    // connects.
    struct Row {
        const char* text;  // dictionary entry; null: a separator
        const char* shortcut;
        QObject* receiver;
        const char* member;
    };
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QMR::uiStrings["menu_file"]);
    const Row fileRows[] = {
        {"new_bin", "new_bin_key", m_bin, SLOT(newBin())},
        {nullptr, nullptr, nullptr, nullptr},
        {"open_bin", "open_bin_key", m_bin, SLOT(openBin())},
        {"menu_import_file_to_bin", "menu_import_file_to_bin_key", m_bin, SLOT(importFiles())},
        {nullptr, nullptr, nullptr, nullptr},
        {"save_bin", "save_bin_key", m_bin, SLOT(saveBin())},
        {"save_bin_as", nullptr, m_bin, SLOT(saveBinAs())},
        {nullptr, nullptr, nullptr, nullptr},
        {"menu_launch_qov_setupdesk", nullptr, this, SLOT(openExternalSetupdesk())},
        {nullptr, nullptr, nullptr, nullptr},
        {"menu_preferences", "menu_preferences_key", this, SLOT(openPreferences())},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // The three mode rows share one slot, which tells them apart by their shortcut alone. Their
    // dictionary keys must therefore stay "Ctrl+" and the mode's number.
    const Row viewRows[] = {
        {"menu_toggle_fullscreen", "menu_toggle_fullscreen_key", this, SLOT(toggleFullscreen())},
        {"menu_toggle_viewer_settings", "menu_toggle_viewer_settings_key", this, SLOT(toggleViewerSettings())},
        {"menu_toggle_bin", "menu_toggle_bin_key", this, SLOT(toggleBin())},
        {nullptr, nullptr, nullptr, nullptr},
        {"menu_toggle_capture_mode", "menu_toggle_capture_key", this, SLOT(toggleViewerMode())},
        {"menu_toggle_playback_mode", "menu_toggle_playback_key", this, SLOT(toggleViewerMode())},
        {"menu_toggle_output_mode", "menu_toggle_output_key", this, SLOT(toggleViewerMode())},
    };
    const Row helpRows[] = {
        {"menu_qov_software_site", nullptr, this, SLOT(openSoftwareSite())},
        {nullptr, nullptr, nullptr, nullptr},
        {"menu_about", nullptr, this, SLOT(openAbout())},
    };
    // The null text is tested first, as separators have a null receiver too. A row with text but
    // no receiver is left out, while the separators around it stay.
    const auto addRows = [](QMenu* menu, const Row* rows, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Row& row = rows[i];
            if (!row.text) {
                menu->addSeparator();
            } else if (row.receiver) {
                menu->addAction(QMR::uiStrings[row.text], row.receiver, row.member, shortcutOf(row.shortcut));
            }
        }
    };
    addRows(file, fileRows, std::size(fileRows));
    file->addAction(tr("E&xit"), this, SLOT(close()));

    QMenu* view = bar->addMenu(QMR::uiStrings["menu_view"]);
    addRows(view, viewRows, std::size(viewRows));

    m_deviceMenu = new QovMenu(QMR::uiStrings["menu_device"], this);
    bar->addMenu(m_deviceMenu);
    const int count = deviceCount();
    for (int i = 0; i < count; ++i) {
        const QString name = deviceDisplayName(i);
        QAction* item = m_deviceMenu->addItem(name, this, SLOT(deviceMenuChanged()));
        item->setData(i);
        // Only the tick and the title are set here; the viewer is not told of the card.
        if (i == m_deviceIndex) {
            item->setChecked(true);
            setTitleForDevice(name);
        }
    }
    if (m_deviceMenu->count() > 0) m_deviceMenu->addSeparatorItem();
    // This entry must stay the last: selectDeviceAction finds it by position when it is called
    // without an action.
    QAction* none = m_deviceMenu->addItem(QStringLiteral("no device"), this, SLOT(deviceMenuChanged()));
    none->setData(-1);
    if (m_deviceIndex == -1) none->setChecked(true);

    QMenu* help = bar->addMenu(QMR::uiStrings["menu_help"]);
    addRows(help, helpRows, std::size(helpRows));
}

int QmrMainWindow::deviceCount() { return m_devices ? int(m_devices->GetDeviceCount()) : 0; }

// The negative check comes before the cast to uint32_t, which would turn -1 into 4294967295. The
// zeroed buffer and the forced last byte keep the text terminated even if the name fills it.
QString QmrMainWindow::deviceDisplayName(int index) {
    if (!m_devices || index < 0) return QString();
    char text[kDeviceNameBytes] = {};
    m_devices->GetDeviceName(text, sizeof text, uint32_t(index));
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text).replace(QStringLiteral("PRYL"), QStringLiteral("VESK"));
}

void QmrMainWindow::setTitleForDevice(const QString& text) {
    // Both values go in with one arg() call, so a "%2" inside a device name is not taken for a
    // placeholder.
    setWindowTitle(QStringLiteral("%1 - %2").arg(text, QMR::uiStrings["full_app_name"]));
}

// A null action means no device: index stays -1 and the menu's last entry supplies the text and
// the data.
void QmrMainWindow::selectDeviceAction(QAction* action) {
    if (!m_deviceMenu) return;
    int index = -1;
    if (action) {
        index = action->data().toInt();
    } else {
        action = m_deviceMenu->actionAt(m_deviceMenu->count() - 1);
        if (!action) return;
    }
    m_deviceMenu->setAllItemsChecked(false);
    const QList<int> matches = m_deviceMenu->indexesOfData(action->data());
    if (!matches.isEmpty()) m_deviceMenu->actionAt(matches.first())->setChecked(true);
    setTitleForDevice(action->text());
    if (m_viewer) {
        // A capture or deck-driven operation ends as its stop button ends it
        // before the card it runs on goes.
        stopRunningOperation();
        m_viewer->setDeviceIndex(index);
    }
    // Kept even without a viewer. The activation code hands this index back to the viewer when the
    // application becomes active again.
    m_deviceIndex = index;
}

// sender() is null outside a signal's delivery, so a direct call would choose "no device".
void QmrMainWindow::deviceMenuChanged() { selectDeviceAction(qobject_cast<QAction*>(sender())); }

void QmrMainWindow::toggleViewerMode() {
    const auto* action = qobject_cast<const QAction*>(sender());
    if (!action) return;
    // The mode comes from the shortcut's text: "Ctrl+2" leaves "2", which becomes index 1. Text
    // that is no number converts to 0 and is turned away by the ok test below.
    QString text = action->shortcut().toString(QKeySequence::PortableText);
    text.remove(QStringLiteral("Ctrl+"));
    bool ok = false;
    // Ctrl+1..3 name the modes by their number, counted from one.
    const std::optional<QmrViewerMode> mode = QMR::viewerModeFromIndex(text.toInt(&ok) - 1);
    if (!ok || !mode || !m_viewer) return;
    m_viewer->setMode(*mode);
    m_viewerMode = m_viewer->mode();
}

void QmrMainWindow::viewerModeSegmentChanged(int segment) {
    const std::optional<QmrViewerMode> mode = QMR::viewerModeFromIndex(segment);
    // An empty optional never equals a mode, so an unknown segment passes this test and reaches
    // the refusal below.
    if (!m_viewer || mode == m_viewer->mode()) return;
    // A segment that names no mode is refused as a mode the card does not
    // offer: the control goes back to the viewer's mode.
    m_viewer->setMode(mode.value_or(QmrViewerMode::None));
    m_viewerMode = m_viewer->mode();
}

// Flips the full-screen bit alone, so a maximized window is still maximized when it returns.
void QmrMainWindow::toggleFullscreen() { setWindowState(windowState() ^ Qt::WindowFullScreen); }

// The bin is the splitter's first pane, and hidden means a width of 0.
bool QmrMainWindow::binVisible() const { return m_splitter && m_splitter->sizes().value(0) != 0; }

// With sizes 240 and 960, hiding stores 240 and sets 0 and 1200; showing gives 240 and 960 again.
// If the total has meanwhile become 1000, the bin still gets 240 and the other pane 760. Asking
// for the present state changes nothing, so the stored width is never overwritten with 0.
void QmrMainWindow::setBinVisible(bool visible) {
    if (!m_splitter || m_splitter->count() < 2) return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const bool shown = binVisible();
    if (shown && !visible) {
        s_hiddenBinWidth = sizes.value(0);
        m_splitter->setSizes({0, total});
    } else if (!shown && visible) {
        m_splitter->setSizes({s_hiddenBinWidth, total - s_hiddenBinWidth});
    }
}

void QmrMainWindow::toggleBin() { setBinVisible(!binVisible()); }

void QmrMainWindow::openSoftwareSite() {
    QMR::openUrl(QUrl(QMR::uiStrings["menu_qov_software_site_url"], QUrl::TolerantMode));
}

void QmrMainWindow::openManual() {
    // The two parts are joined as they are, so any slash needed between them must come from one of
    // them.
    QMR::openUrl(QUrl(QMR::documentFolderUrl() + QMR::uiStrings["menu_qov_manual_file"],
                                   QUrl::TolerantMode));
}

void QmrMainWindow::openReleaseNotes() {
    QMR::openUrl(QUrl(QMR::documentFolderUrl() + QMR::uiStrings["menu_qov_release_notes_file"],
                                   QUrl::TolerantMode));
}

void QmrMainWindow::openAbout() {
    // Owned here, not left to the parent: otherwise each opened dialog would live on as a child
    // until the main window goes.
    const auto about = std::make_unique<QmrAbout>(this);
    about->exec();
}

void QmrMainWindow::openExternalSetupdesk() {
    // Never the working folder: whatever file of that name the user's
    // current folder holds would be started.
    QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kSetupdeskFileName);
    const QSettings registry(QSettings::UserScope, QLatin1String(kSetupdeskOrganisation));
    const QString stored = registry.value(QLatin1String(kSetupdeskPathValue)).toString();
    // A stored path replaces the default beside the application; an absent or empty value keeps
    // the default.
    if (!stored.isEmpty()) {
        path = stored;
        QMR::toForwardSlashes(path);
    }
    // The path is opened only when no window matching the title pattern was activated, so a
    // running tool is not started twice.
    if (!QOVActivateWindowByTitle(kSetupdeskTitlePattern)) QMR::openUrl(QUrl::fromLocalFile(path));
}
