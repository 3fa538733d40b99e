#include "mediabin/binheaderview.h"

#include "app/guitables.h"
#include "app/services/settingswritebehind.h"
#include "app/settingswrite.h"
#include "app/uistrings.h"
#include "app/widgets/qovmenu.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QSettings>

#include <algorithm>
#include <vector>

namespace {

const char* const kSettingsArray = "bin/column_settings";
const char* const kCheckmark = ":/qovapp/media/slate/checkmark.png";

}  // namespace

QovBrowserHeaderView::QovBrowserHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setSectionsMovable(true);
    setHighlightSections(true);
    setToolTip(QMR::uiStrings["browser_column_header_tooltip"]);
}

QovBrowserHeaderView::~QovBrowserHeaderView() = default;

void QovBrowserHeaderView::fillColumnMenu() {
    if (!m_menu) {
        m_menu = std::make_unique<QovMenu>();
        connect(m_menu.get(), &QMenu::triggered, this, &QovBrowserHeaderView::changeColumnVisibility);
    }
    m_menu->clearItems();
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        QAction* action = m_menu->addItem(tr(column.header), column.column);
        if (!isSectionHidden(column.column)) action->setIcon(QIcon(QString::fromLatin1(kCheckmark)));
    }
}

void QovBrowserHeaderView::contextMenuEvent(QContextMenuEvent* event) {
    fillColumnMenu();
    m_menu->popup(QCursor::pos());
    event->accept();
}

void QovBrowserHeaderView::changeColumnVisibility(QAction* action) {
    if (!action) return;
    bool ok = false;
    const int section = action->data().toInt(&ok);
    if (!ok || section < 0 || section >= count()) return;
    const bool hide = !isSectionHidden(section);
    // The last shown column stays: a header without columns could not be
    // right-clicked to bring one back.
    if (hide && count() - hiddenSectionCount() <= 1) return;
    setSectionHidden(section, hide);
    if (!hide && sectionSize(section) <= 0 && section < QMR::kBrowserColumnCount)
        resizeSection(section, QMR::browserColumns[section].width);
}

void QovBrowserHeaderView::loadPersistantGUISettings() {
    const int sections = std::min(count(), QMR::kBrowserColumnCount);
    if (sections == 0) return;
    struct Stored {
        int section;
        int visual;
        int width;
        bool hidden;
    };
    std::vector<Stored> stored;
    QSettings& settings = QMR::appSettings();
    settings.beginReadArray(QLatin1String(kSettingsArray));
    for (int i = 0; i < sections; ++i) {
        settings.setArrayIndex(i);
        const QMR::BrowserColumn& column = QMR::browserColumns[i];
        bool ok = false;
        int visual = settings.value(QStringLiteral("visual_index"), i).toInt(&ok);
        if (!ok) visual = i;
        int width = settings.value(QStringLiteral("width"), column.width).toInt(&ok);
        if (!ok || width <= 0 || width > kMaxStoredWidth) width = column.width;
        const bool hidden = settings.value(QStringLiteral("hidden"), !column.shown).toBool();
        stored.push_back({i, visual, width, hidden});
    }
    settings.endArray();

    // Placed from the leftmost position up, each move leaves the places
    // already filled alone, so the order comes back exact. A position out
    // of range, or taken by an earlier column, leaves the section where
    // the earlier moves put it.
    std::vector<Stored> byVisual = stored;
    std::stable_sort(byVisual.begin(), byVisual.end(), [](const Stored& a, const Stored& b) { return a.visual < b.visual; });
    std::vector<bool> taken(size_t(sections), false);
    for (const Stored& entry : byVisual) {
        if (entry.visual < 0 || entry.visual >= sections || taken[size_t(entry.visual)]) continue;
        taken[size_t(entry.visual)] = true;
        moveSection(visualIndex(entry.section), entry.visual);
    }
    for (const Stored& entry : stored) {
        resizeSection(entry.section, entry.width);
        setSectionHidden(entry.section, entry.hidden);
    }
    if (hiddenSectionCount() >= count()) setSectionHidden(0, false);
}

void QovBrowserHeaderView::savePersistantGUISettings() {
    const int sections = count();
    if (sections == 0) return;
    // The array's entries by their keys ("bin/column_settings/1/name" ...):
    // beginWriteArray would also write a size entry, which the layout does
    // not have (the reader walks the header's own sections), and an entry
    // set and removed again still rewrites the file.
    QSettings& settings = QMR::appSettings();
    bool written = false;
    for (int i = 0; i < sections; ++i) {
        const QString entry = QStringLiteral("%1/%2/").arg(QLatin1String(kSettingsArray)).arg(i + 1);
        written |= QMR::setChangedSetting(settings, entry + QStringLiteral("name"),
                                          model() ? model()->headerData(i, orientation()).toString() : QString());
        written |= QMR::setChangedSetting(settings, entry + QStringLiteral("visual_index"), visualIndex(i));
        written |= QMR::setChangedSetting(settings, entry + QStringLiteral("width"),
                                          isSectionHidden(i) ? 0 : sectionSize(i));
        written |= QMR::setChangedSetting(settings, entry + QStringLiteral("hidden"), isSectionHidden(i));
    }
    written |= QMR::removeSetting(settings, QStringLiteral("bin/column_settings/size"));
    if (written) QMR::flushSettingsLater();
}
