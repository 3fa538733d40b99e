/*
 * Serves a tree of QmrBrowserItem nodes to Qt's views and fills it from files, folders and probe
 * reports. An add builds the new items completely, enters them into the path and id tables,
 * announces the rows and then starts the probes asked for. Their reports wait in a queue that a
 * timer empties in passes, each storing values first and sending notices afterwards. Removed items
 * leave the tables at once but are destroyed later from the event loop, so pointers held during a
 * notice stay usable. The tables must follow every change of the tree, of a path or of an id.
 */
#include "mediabin/binmodel.h"

#include "app/guinames.h"
#include "app/guitables.h"
#include "app/style/qovstyle.h"
#include "mediabin/binprobe.h"
#include "mediabin/binprobepool.h"
#include "system/timecode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <map>

namespace {

const QString kFolderId = QStringLiteral("folder");

// Every bin model alive, for waitForProbes. GUI thread only.
QList<QmrBrowserModel*>& liveModels() {
    // Made at the first call, so it exists whenever a model registers, whatever the order in which
    // other statics are set up.
    static QList<QmrBrowserModel*> models;
    return models;
}

// One slot more than there are columns, since position 0 is the path: 25 for the 24 columns. The
// slots have to exist beforehand because setData ignores a position beyond the list.
QVariantList emptyValues() {
    QVariantList values;
    values.reserve(QMR::kBrowserColumnCount + 1);
    for (int i = 0; i <= QMR::kBrowserColumnCount; ++i) values.append(QVariant());
    return values;
}

// The icon pictures per genre, online and offline, in the installed
// theme's inks; read errors and unknown genres take the unknown picture.
struct GenreIcon {
    const char* online;
    const char* offline;
};
// The row number is the genre number iconFor computes with, so the order here has to match the
// numbers of QMR::genreFromName.
const GenreIcon kGenreIcons[] = {
    {"video", "video-offline"}, {"audio-video", "audio-video-offline"}, {"audio", "audio-offline"},
    {"edl", "edl-offline"},     {"still-image", "still-image-offline"}, {"unknown", "unknown-offline"},
};
constexpr int kGenreIconCount = int(sizeof kGenreIcons / sizeof kGenreIcons[0]);

}  // namespace

// What one add carries through its levels: the real folders listed so far,
// so that a link back up ends the add.
struct QmrBrowserModel::AddState {
    QSet<QString> listed;
    bool selectRow = false;
    QList<QPair<QString, QString>> probes;  // id, path
};

QmrBrowserModel::QmrBrowserModel(QObject* parent, bool probeOnAdd)
    : QAbstractItemModel(parent), m_probeOnAdd(probeOnAdd),
      // As many threads as probes may work at once (QMR::probeSemaphore).
      m_probes(new QmrBrowserProbePool(4, this)) {
    // The root's values are the header texts, position equal to column, which lets headerData and
    // the top-level columnCount read them straight from m_root.
    QVariantList headers;
    for (const QMR::BrowserColumn& column : QMR::browserColumns) headers.append(tr(column.header));
    m_root = new QmrBrowserItem(headers, nullptr);
    m_reportPass.setSingleShot(true);
    m_reportPass.setInterval(kReportPassMs);
    connect(&m_reportPass, &QTimer::timeout, this, &QmrBrowserModel::applyQueuedReports);
    liveModels().append(this);
}

QmrBrowserModel::~QmrBrowserModel() {
    liveModels().removeOne(this);
    // The probes end (or are given up) while the model is whole.
    delete m_probes;
    // The timer set by bury is bound to this model and will not fire once it is gone, so items
    // still waiting are destroyed here.
    qDeleteAll(m_buried);
    delete m_root;
}

// The one spelling under which a path is stored and looked up: "/clips/a/../b.mov" becomes
// "/clips/b.mov" and "/clips/" becomes "/clips". Links are not resolved and the case of letters is
// kept.
QString QmrBrowserModel::keyForPath(const QString& path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

QModelIndex QmrBrowserModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex's rule, answered from the item at hand: a sort asks for two
    // indexes per comparison.
    if (row < 0 || column < 0 || parent.column() > 0) return QModelIndex();
    const QmrBrowserItem* item = parent.isValid() ? itemForIndex(parent) : m_root;
    if (!item || row >= item->childCount() || column >= item->valueCount()) return QModelIndex();
    // The item itself travels in the index as internal pointer and itemForIndex reads it back,
    // hence an index must not be used past the item's destruction.
    return createIndex(row, column, item->children().at(row));
}

QModelIndex QmrBrowserModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) return QModelIndex();
    QmrBrowserItem* item = itemForIndex(index);
    QmrBrowserItem* parent = item ? item->parent() : nullptr;
    // A top-level item has m_root as parent, and m_root has no index of its own: views know it
    // only as the invalid one.
    if (!parent || parent == m_root) return QModelIndex();
    return createIndex(parent->row(), 0, parent);
}

int QmrBrowserModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    QmrBrowserItem* item = parent.isValid() ? itemForIndex(parent) : m_root;
    return item ? item->childCount() : 0;
}

int QmrBrowserModel::columnCount(const QModelIndex& parent) const {
    QmrBrowserItem* item = parent.isValid() ? itemForIndex(parent) : m_root;
    return item ? item->valueCount() : 0;
}

QVariant QmrBrowserModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    const QmrBrowserItem* item = itemForIndex(index);
    if (!item) return QVariant();
    // Column 0 goes through shownName, which may differ from the stored text, and alone carries an
    // icon. The other columns hand out the value as stored, so column 18 reads position 19.
    if (index.column() != 0) return role == Qt::DisplayRole ? item->value(QmrBrowserItem::positionOfColumn(index.column())) : QVariant();
    if (role == Qt::DisplayRole) return item->shownName();
    if (role == Qt::DecorationRole) return iconFor(item);
    return QVariant();
}

const QIcon& QmrBrowserModel::iconFor(const QmrBrowserItem* item) const {
    // Made once per theme, on the GUI thread, the first time a row is
    // painted in it.
    static std::map<int, std::vector<QIcon>> byTheme;
    std::vector<QIcon>& icons = byTheme[QMR::installedTheme()];
    if (icons.empty()) {
        for (const GenreIcon& genre : kGenreIcons) {
            icons.emplace_back(QMR::installedThemeImage(QString::fromLatin1(genre.online)));
            icons.emplace_back(QMR::installedThemeImage(QString::fromLatin1(genre.offline)));
        }
    }
    int genre = QMR::genreFromName(item->text(QmrBrowserItem::Genre));
    if (item->text(QmrBrowserItem::Status) == QLatin1String("Read error") || genre >= kGenreIconCount)
        genre = QMR::kGenreUnknown;
    const bool offline = item->text(QmrBrowserItem::Online) == QLatin1String("No");
    // Two icons per genre, online first: an offline item of genre 1 takes 1 * 2 + 1 = 3, the
    // audio-video-offline picture.
    return icons[size_t(genre * 2 + (offline ? 1 : 0))];
}

QVariant QmrBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft);
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_root->data(section);
    return QVariant();
}

Qt::ItemFlags QmrBrowserModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the root, so a drop is taken by the bin as a whole and not by
    // single rows.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QmrBrowserItem* QmrBrowserModel::itemForIndex(const QModelIndex& index) const {
    // An index of another model, such as a proxy's, is refused because its internal pointer would
    // mean something else. Callers that want the root for an invalid index choose m_root
    // themselves.
    if (!index.isValid() || index.model() != this) return nullptr;
    auto* item = static_cast<QmrBrowserItem*>(index.internalPointer());
    return item ? item : m_root;
}

bool QmrBrowserModel::isBefore(QmrBrowserItem* a, QmrBrowserItem* b) const {
    // The rows from the top level down to the item, compared element by element: [2] comes before
    // [2, 0] and that before [3], so a folder precedes its contents and these precede the next
    // sibling.
    auto chain = [](QmrBrowserItem* item) {
        QList<int> rows;
        for (; item && item->parent(); item = item->parent()) rows.prepend(item->row());
        return rows;
    };
    return chain(a) < chain(b);
}

QmrBrowserItem* QmrBrowserModel::lookup(const QHash<QString, QList<QmrBrowserItem*>>& table, const QString& key) const {
    const auto found = table.constFind(key);
    if (found == table.constEnd() || found->isEmpty()) return nullptr;
    // Several items may share a key, as folders share the id "folder". The first in tree order
    // wins, as it would in a walk through the tree; the list itself is only in order of
    // registration.
    QmrBrowserItem* first = found->first();
    if (found->size() == 1) return first;
    for (QmrBrowserItem* other : *found)
        if (isBefore(other, first)) first = other;
    return first;
}

QmrBrowserItem* QmrBrowserModel::findItem(QmrBrowserItem* start, int position, const QVariant& value) const {
    if (!start) return nullptr;
    // From the root, a path or id given as a string is answered by the tables, the path normalized
    // first. Other starts, positions and types walk the tree depth first, a child before its own
    // contents, and compare the value as it stands.
    if (start == m_root && (position == QmrBrowserItem::Path || position == QmrBrowserItem::Id) &&
        (value.type() == QVariant::String)) {
        const QString key = position == QmrBrowserItem::Path ? keyForPath(value.toString()) : value.toString();
        return lookup(position == QmrBrowserItem::Path ? m_byPath : m_byId, key);
    }
    for (QmrBrowserItem* child : start->children()) {
        if (child->data(position) == value) return child;
        if (child->childCount() > 0)
            if (QmrBrowserItem* found = findItem(child, position, value)) return found;
    }
    return nullptr;
}

QModelIndex QmrBrowserModel::indexForValue(QmrBrowserItem* start, int position, const QVariant& value) const {
    return indexForItem(findItem(start, position, value));
}

QModelIndex QmrBrowserModel::indexForItem(QmrBrowserItem* item) const {
    if (!item || item == m_root) return QModelIndex();
    // Climbs to the top to make sure the item still hangs in this tree. A buried item, or one
    // inside a buried folder, ends at a node other than m_root and gets the invalid index.
    QmrBrowserItem* top = item;
    while (top->parent()) top = top->parent();
    if (top != m_root) return QModelIndex();
    const int row = item->row();
    // The row is -1 for an item that names its parent but has left the parent's list, as between
    // takeChildren and bury.
    return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

// Takes the contents along, so an item whose children are already registered must pass through
// removeFromLookups first, or these would stand in the lists twice.
void QmrBrowserModel::addToLookups(QmrBrowserItem* item) {
    m_byPath[keyForPath(item->text(QmrBrowserItem::Path))].append(item);
    m_byId[item->text(QmrBrowserItem::Id)].append(item);
    for (QmrBrowserItem* child : item->children()) addToLookups(child);
}

void QmrBrowserModel::removeFromLookups(QmrBrowserItem* item) {
    for (auto* table : {&m_byPath, &m_byId}) {
        // The keys come from the present texts, so this has to run before a path or id changes.
        // Afterwards the old entry would not be found and would outlive the item it points to.
        const QString key = table == &m_byPath ? keyForPath(item->text(QmrBrowserItem::Path)) : item->text(QmrBrowserItem::Id);
        auto found = table->find(key);
        if (found == table->end()) continue;
        found->removeOne(item);
        if (found->isEmpty()) table->erase(found);
    }
    for (QmrBrowserItem* child : item->children()) removeFromLookups(child);
}

bool QmrBrowserModel::isItem(const QModelIndex& index) const {
    const QmrBrowserItem* item = itemForIndex(index);
    return item && item != m_root;
}

QString QmrBrowserModel::textAt(const QModelIndex& index, int position) const {
    const QmrBrowserItem* item = itemForIndex(index);
    return item && item != m_root ? item->text(position) : QString();
}

bool QmrBrowserModel::isFolderAt(const QModelIndex& index) const {
    const QmrBrowserItem* item = itemForIndex(index);
    return item && item != m_root && item->isFolder();
}

bool QmrBrowserModel::isProbedFileAt(const QModelIndex& index) const {
    const QmrBrowserItem* item = itemForIndex(index);
    return item && item != m_root && item->isProbedFile();
}

void QmrBrowserModel::setValueAt(const QModelIndex& index, int position, const QVariant& value) {
    setItemData(itemForIndex(index), position, value);
}

void QmrBrowserModel::startProbe(const QString& itemId, const QString& path, bool selectRow) {
    auto probe = std::make_shared<QmrBrowserInfoRunnable>(itemId, path, selectRow);
    // The shared pointer, held by both functions handed to the pool, owns the probe; auto-deletion
    // would make a second owner.
    probe->setAutoDelete(false);
    // Queued, because the probe runs on a pool thread: the report crosses to the model's thread
    // and touches m_reports only there.
    connect(probe.get(), &QmrBrowserInfoRunnable::refreshInfoAtPath, this, &QmrBrowserModel::queueInfoAtPath,
            Qt::QueuedConnection);
    m_probes->start([probe] { probe->run(); },
                    [this, probe, itemId, path, selectRow](bool closing) {
                        // Its permit goes back whether the bin stays or not.
                        probe->giveUp();
                        // A probe given up reports its file as offline, through the same queue as
                        // a finished one. When the pool closes, nothing more is queued.
                        if (!closing)
                            queueInfoAtPath(itemId, path, selectRow, {{QStringLiteral("online"), QStringLiteral("No")}});
                    });
}

int QmrBrowserModel::startInfoProbe(const QString& itemId, const QString& path, bool selectRow) {
    // A directory is passed over. The returned 0 does not tell whether a probe began.
    if (!QFileInfo(path).isDir()) startProbe(itemId, path, selectRow);
    return 0;
}

QList<QmrBrowserItem*> QmrBrowserModel::buildItems(QmrBrowserItem* parent, const QStringList& paths, int& counter,
                                                   int depth, AddState& state) {
    // Builds the subtree outside the model; addPaths appends the top level later. A file lowers
    // counter by one and a listed folder raises it by one, while the contents count on a copy.
    // Starting from 0, a folder with two files followed by a single file gives 1 and then 0; the
    // two inner files move only the copy, to -2.
    QList<QmrBrowserItem*> built;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        const QString key = keyForPath(info.filePath());
        // Skips a path already in the bin and also one repeated within the same add, since each
        // item is registered as soon as it is made.
        if (lookup(m_byPath, key)) continue;
        QVariantList values = emptyValues();
        values[QmrBrowserItem::Path] = key;
        auto* item = new QmrBrowserItem(values, parent);
        if (info.isDir()) {
            item->setData(QmrBrowserItem::Name, QDir(key).dirName());
            item->setData(QmrBrowserItem::Id, kFolderId);
            // Registered after the id is set, since setData on the item itself leaves the tables
            // alone, and before the contents are built, while there are no children to register
            // twice.
            addToLookups(item);
            const QString real = info.canonicalFilePath();
            // A folder met again through a link, or deeper than an add
            // goes, stays empty: the add ends.
            const bool listable = !real.isEmpty() && !state.listed.contains(real) && depth < kMaxFolderDepth;
            if (listable) state.listed.insert(real);
            // At the limit the folder still enters the bin, but empty, and counter stays where it
            // is.
            if (listable && counter < kFolderCounterLimit) {
                QStringList entries;
                for (const QFileInfo& entry :
                     QDir(key).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Drives, QDir::Name))
                    entries.append(entry.filePath());
                int inner = counter;
                // No row notice is needed: item is not in the model yet, so its children arrive
                // with it.
                for (QmrBrowserItem* child : buildItems(item, entries, inner, depth + 1, state)) item->appendChild(child);
                ++counter;
            }
        } else {
            item->setData(QmrBrowserItem::Name, info.fileName());
            // A fresh id per file ties later reports to this very item, even if the same path is
            // removed and added again in the meantime.
            item->setData(QmrBrowserItem::Id, QUuid::createUuid().toString());
            addToLookups(item);
            if (m_probeOnAdd) state.probes.append({item->text(QmrBrowserItem::Id), key});
            --counter;
        }
        built.append(item);
    }
    return built;
}

int QmrBrowserModel::addPaths(const QModelIndex& parent, const QStringList* paths, int counter, bool selectRow) {
    if (!paths) return counter;
    QmrBrowserItem* parentItem = parent.isValid() ? itemForIndex(parent) : m_root;
    if (!parentItem) parentItem = m_root;
    AddState state;
    state.selectRow = selectRow;
    // Built before beginInsertRows, which needs the final number of rows, and skipped paths make
    // that smaller than the number given. Three paths, one of them already in the bin, announce
    // rows 5 to 6 after five existing ones.
    const QList<QmrBrowserItem*> built = buildItems(parentItem, *paths, counter, 0, state);
    if (!built.isEmpty()) {
        const int first = parentItem->childCount();
        beginInsertRows(indexForItem(parentItem), first, first + built.size() - 1);
        for (QmrBrowserItem* item : built) parentItem->appendChild(item);
        endInsertRows();
    }
    // Started last, when the items stand in the tree and a receiver of a report can get an index
    // for them.
    for (const auto& probe : state.probes) startInfoProbe(probe.first, probe.second, selectRow);
    return counter;
}

// The model takes over the items with their contents, none of which may be in its tables yet. A
// null parent means the top level.
void QmrBrowserModel::appendItems(QmrBrowserItem* parent, const QList<QmrBrowserItem*>& items) {
    if (items.isEmpty()) return;
    if (!parent) parent = m_root;
    const int first = parent->childCount();
    beginInsertRows(indexForItem(parent), first, first + items.size() - 1);
    for (QmrBrowserItem* item : items) {
        item->setParent(parent);
        parent->appendChild(item);
        addToLookups(item);
    }
    endInsertRows();
}

void QmrBrowserModel::bury(const QList<QmrBrowserItem*>& items) {
    if (items.isEmpty()) return;
    // Only the first burial sets the timer; later ones before it fires join the list and go with
    // it.
    if (m_buried.isEmpty())
        QTimer::singleShot(0, this, [this] {
            qDeleteAll(m_buried);
            m_buried.clear();
        });
    // Without a parent the item no longer leads to m_root, so indexForItem refuses it and its
    // contents while they wait.
    for (QmrBrowserItem* item : items) item->setParent(nullptr);
    m_buried.append(items);
}

// The rows must exist and count must be at least 1. paths may be null when the caller has no use
// for them.
void QmrBrowserModel::removeChildRows(QmrBrowserItem* parent, int first, int count, QStringList* paths) {
    beginRemoveRows(indexForItem(parent), first, first + count - 1);
    const QList<QmrBrowserItem*> taken = parent->takeChildren(first, count);
    for (QmrBrowserItem* item : taken) {
        // The tables forget the items before endRemoveRows, so a receiver of that notice finds
        // none of them by path or id.
        removeFromLookups(item);
        if (paths) {
            // The item first, then its contents in tree order.
            std::function<void(QmrBrowserItem*)> collect = [&](QmrBrowserItem* node) {
                paths->append(node->text(QmrBrowserItem::Path));
                for (QmrBrowserItem* child : node->children()) collect(child);
            };
            collect(item);
        }
    }
    endRemoveRows();
    bury(taken);
}

void QmrBrowserModel::removeItem(const QModelIndex& index) {
    QmrBrowserItem* item = itemForIndex(index);
    if (!item || !item->parent()) return;
    const int row = item->row();
    if (row < 0) return;
    removeChildRows(item->parent(), row, 1, nullptr);
}

QStringList QmrBrowserModel::removeItems(const QModelIndexList& indexes) {
    // A set, because a selection may hold an index for each column of a row, all leading to the
    // same item.
    QSet<QmrBrowserItem*> chosen;
    for (const QModelIndex& index : indexes) {
        QmrBrowserItem* item = itemForIndex(index);
        if (item && item != m_root && indexForItem(item).isValid()) chosen.insert(item);
    }
    // Per parent, the rows to go; an item inside another chosen one goes
    // with it.
    std::map<QmrBrowserItem*, std::vector<int>> rowsByParent;
    for (QmrBrowserItem* item : chosen) {
        bool inside = false;
        for (QmrBrowserItem* above = item->parent(); above && !inside; above = above->parent())
            inside = chosen.contains(above);
        if (!inside) rowsByParent[item->parent()].push_back(item->row());
    }
    QStringList paths;
    for (auto& [parent, rows] : rowsByParent) {
        std::sort(rows.begin(), rows.end());
        // Contiguous runs, from the last up, so earlier rows stay valid.
        int end = int(rows.size());
        while (end > 0) {
            // Rows 1, 2, 5, 6 and 7 go as 5 to 7 first and then as 1 to 2: two notices instead of
            // five.
            int begin = end - 1;
            while (begin > 0 && rows[size_t(begin - 1)] == rows[size_t(begin)] - 1) --begin;
            QStringList runPaths;
            removeChildRows(parent, rows[size_t(begin)], end - begin, &runPaths);
            // Put in front because the runs go backwards; the paths from one parent thus come out
            // in tree order.
            paths = runPaths + paths;
            end = begin;
        }
    }
    return paths;
}

void QmrBrowserModel::clear() {
    // An empty bin would make removeChildRows announce a last row of -1.
    if (m_root->childCount() == 0) return;
    removeChildRows(m_root, 0, m_root->childCount(), nullptr);
}

void QmrBrowserModel::setItemData(QmrBrowserItem* item, int position, const QVariant& value) {
    if (!item || item == m_root) return;
    const bool keyed = position == QmrBrowserItem::Path || position == QmrBrowserItem::Id;
    // Out under the old key before the change and back in under the new one after it, contents
    // included.
    if (keyed) removeFromLookups(item);
    item->setData(position, value);
    if (keyed) addToLookups(item);
    const QModelIndex index = indexForItem(item);
    if (!index.isValid()) return;
    // The whole row is announced, since a new Name or Sequence value also changes how column 0
    // reads.
    const QModelIndex last = index.sibling(index.row(), QMR::kBrowserColumnCount - 1);
    emit dataChanged(index, last);
    emit shownInfoChanged(index, last, true);
}

QmrBrowserItem* QmrBrowserModel::storeInfo(const QString& itemId, const QString& path, const QVariantMap& info,
                                            int& firstChanged, int& lastChanged) {
    // This pair, 24 and -1, means that nothing changed, and callers test lastChanged for it. Each
    // stored value widens the range: genre at position 19 and online at position 22 give columns
    // 18 to 21.
    firstChanged = QMR::kBrowserColumnCount;
    lastChanged = -1;
    if (itemId.isEmpty() || path.isEmpty() || info.isEmpty() || itemId == kFolderId) return nullptr;
    // The file item of that id and path: a report never lands on another.
    QmrBrowserItem* item = nullptr;
    const QString key = keyForPath(path);
    for (QmrBrowserItem* candidate : m_byId.value(itemId))
        if (!candidate->isFolder() && keyForPath(candidate->text(QmrBrowserItem::Path)) == key) item = candidate;
    if (!item) return nullptr;
    const QString shownBefore = item->shownName();
    // The columns the report changed: the notice covers only those, so a
    // report that leaves the sorted column alone does not make the proxy
    // re-sort and the view lay out every row again. Column 0's icon is left
    // to the view to repaint; its text is announced when it changes.
    auto store = [&](int position, const QString& value) {
        if (item->value(position) == QVariant(value)) return;
        item->setData(position, value);
        const int column = position - QmrBrowserItem::positionOfColumn(0);
        firstChanged = std::min(firstChanged, column);
        lastChanged = std::max(lastChanged, column);
    };
    if (info.value(QStringLiteral("online")).toString() == QLatin1String("Yes")) {
        for (const QMR::BrowserColumn& column : QMR::browserColumns) {
            const QString columnKey = QLatin1String(column.key);
            const QString value = info.value(columnKey).toString();
            // An empty answer does not erase a known text, and below a mark that is already filled
            // is kept, so probing again does not undo marks set in the bin.
            if (value.isEmpty()) continue;
            const int position = QmrBrowserItem::positionOfColumn(column.column);
            const bool mark = position == QmrBrowserItem::MarkIn || position == QmrBrowserItem::MarkOut ||
                              position == QmrBrowserItem::MarkDuration;
            if (mark && !item->text(position).isEmpty()) continue;
            // The id stays the one the bin keeps.
            if (position == QmrBrowserItem::Id) continue;
            store(position, value);
        }
    } else {
        // Only the flag changes; the texts of an earlier probe stay readable while the file is
        // away.
        store(QmrBrowserItem::Online, QStringLiteral("No"));
    }
    // The sequence flag changes the name as shown.
    if (item->shownName() != shownBefore) firstChanged = 0;
    // Made now, a report at a time, rather than all at the first keystroke
    // of a search after a large add.
    item->searchText();
    return item;
}

void QmrBrowserModel::announceRow(QmrBrowserItem* item, int firstChanged, int lastChanged) {
    const QModelIndex index = indexForItem(item);
    if (!index.isValid()) return;
    if (lastChanged >= 0) {
        const QModelIndex first = index.sibling(index.row(), firstChanged);
        const QModelIndex last = index.sibling(index.row(), lastChanged);
        emit dataChanged(first, last);
        emit shownInfoChanged(first, last, true);
    } else {
        // A report that changed no text is still made known, but without dataChanged, which would
        // have proxies and views work for nothing.
        emit shownInfoChanged(index, index, false);
    }
}

QModelIndex QmrBrowserModel::applyInfo(const QString& itemId, const QString& path, const QVariantMap& info) {
    int firstChanged = 0;
    int lastChanged = 0;
    QmrBrowserItem* item = storeInfo(itemId, path, info, firstChanged, lastChanged);
    if (!item) return QModelIndex();
    announceRow(item, firstChanged, lastChanged);
    // Asked for anew, since a receiver of the notices may have removed the item. The pointer can
    // still be used for that because bury puts off the destruction.
    return indexForItem(item);
}

void QmrBrowserModel::refreshInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info) {
    const QModelIndex applied = applyInfo(itemId, path, info);
    // Sent even if no item matched, then with an invalid index.
    emit probeReported(applied, path, selectRow);
}

void QmrBrowserModel::queueInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info) {
    m_reports.push_back({std::move(itemId), std::move(path), selectRow, std::move(info)});
    // A running timer is left alone: restarting it at each report would put the pass off for as
    // long as reports keep coming.
    if (!m_reportPass.isActive()) m_reportPass.start();
}

bool QmrBrowserModel::waitForProbes(int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The loop runs over a copy because models may come and go meanwhile, and contains keeps
        // it from touching one already destroyed. The pools share the time: after 300 of 1000 ms
        // the next wait gets 700.
        for (QmrBrowserModel* model : QList<QmrBrowserModel*>(liveModels()))
            if (liveModels().contains(model) && !model->m_probes->waitForDone(int(std::max<qint64>(0, ms - clock.elapsed()))))
                return false;
        // The reports the probes posted, then applied: a receiver of a
        // report may start another probe, so until none is left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        bool applied = false;
        for (QmrBrowserModel* model : QList<QmrBrowserModel*>(liveModels())) {
            // Applied directly, not left to the report timer, which would need the event loop to
            // run.
            while (liveModels().contains(model) && !model->m_reports.empty()) {
                model->applyQueuedReports();
                applied = true;
            }
        }
        if (!applied) return true;
        // Out of time after a round with reports: false even though these were applied, because
        // their receivers may have started further probes.
        if (clock.elapsed() > ms) return false;
    }
}

// A count of 0 sets no limit by number and leaves the time budget alone to end a pass. The count
// must not be negative, or no report would get through.
void QmrBrowserModel::setReportPass(int count, int budgetMs) {
    m_reportsPerPass = count;
    m_reportPassBudgetMs = budgetMs;
}

void QmrBrowserModel::applyQueuedReports() {
    struct Applied {
        QmrBrowserItem* item;
        int row;
        int first;
        int last;
    };
    // applied holds the items found, for the row notices; done holds the pass's reports in order
    // of arrival, with a null item where none matched.
    std::vector<Applied> applied;
    std::vector<QPair<QmrBrowserItem*, QueuedReport>> done;
    QElapsedTimer pass;
    pass.start();
    // The first report goes through whatever the budget, so a slow one cannot stall the queue.
    // With a count of 2 and time enough, five reports take passes of 2, 2 and 1.
    for (int i = 0; !m_reports.empty() && (m_reportsPerPass == 0 || i < m_reportsPerPass) &&
                    (i == 0 || pass.elapsed() < m_reportPassBudgetMs);
         ++i) {
        QueuedReport report = std::move(m_reports.front());
        m_reports.pop_front();
        int first = 0;
        int last = 0;
        QmrBrowserItem* item = storeInfo(report.itemId, report.path, report.info, first, last);
        // storeInfo sends no signal, so the tree stands still during this loop and the rows noted
        // here can be compared in the sort.
        if (item) applied.push_back({item, item->row(), first, last});
        done.emplace_back(item, std::move(report));
    }
    // One notice per run of adjacent rows under one parent, over the
    // columns any of them changed; a row reported twice is one row.
    std::sort(applied.begin(), applied.end(), [](const Applied& a, const Applied& b) {
        // std::less gives unrelated pointers a total order, which plain < does not promise. Which
        // parent comes first does not matter, only that its rows stand together.
        if (a.item->parent() != b.item->parent()) return std::less<QmrBrowserItem*>()(a.item->parent(), b.item->parent());
        return a.row < b.row;
    });
    // Rows 3, 4, 4 and 5 with changes in columns 18, 21, 21 and 3 make one notice over rows 3 to 5
    // and columns 3 to 21; a row 7 would begin the next. Reports with and without changed texts do
    // not share a run, as they are announced differently.
    for (size_t begin = 0; begin < applied.size();) {
        size_t end = begin + 1;
        int first = applied[begin].first;
        int last = applied[begin].last;
        const bool texts = last >= 0;
        while (end < applied.size() && applied[end].item->parent() == applied[begin].item->parent() &&
               applied[end].row <= applied[end - 1].row + 1 && (applied[end].last >= 0) == texts) {
            first = std::min(first, applied[end].first);
            last = std::max(last, applied[end].last);
            ++end;
        }
        // Made here rather than kept, since a receiver of an earlier notice may have changed the
        // tree. A run whose ends are gone or no longer under one parent is passed over.
        const QModelIndex top = indexForItem(applied[begin].item);
        const QModelIndex bottom = indexForItem(applied[end - 1].item);
        if (top.isValid() && bottom.isValid() && top.parent() == bottom.parent()) {
            if (texts) {
                emit dataChanged(top.sibling(top.row(), first), bottom.sibling(bottom.row(), last));
                emit shownInfoChanged(top.sibling(top.row(), first), bottom.sibling(bottom.row(), last), true);
            } else {
                emit shownInfoChanged(top, bottom, false);
            }
        }
        begin = end;
    }
    // After the row notices, so the changed values are already announced when a receiver acts on a
    // report, for instance to select the row.
    for (const auto& report : done)
        emit probeReported(indexForItem(report.first), report.second.path, report.second.selectRow);
    // The rest waits for another interval, which leaves the event loop time for other work in
    // between.
    if (!m_reports.empty()) m_reportPass.start();
}

namespace {

// The clip's rate: the first word of the Rate text, 0 when it is no number.
double rateOf(const QmrBrowserItem* item) {
    // "23.976 fps" gives 23.976, an empty text 0.
    return item->text(QmrBrowserItem::positionOfColumn(4)).split(QLatin1Char(' ')).value(0).toDouble();
}

// Drop-frame timecode is written with a semicolon, as in 00:01:00;02.
bool holdsDropFrame(const QString& text) { return text.contains(QLatin1Char(';')); }

}  // namespace

uint32_t QmrBrowserModel::framesInColumn(const QString& path, int column) const {
    const QmrBrowserItem* item = path.isEmpty() ? nullptr : findItem(m_root, QmrBrowserItem::Path, path);
    // An unknown path gives 0 just as frame 0 does, so setMarkColumn and readEditPoints look the
    // item up themselves first.
    if (!item) return 0;
    return QMR::framesFromTimecode(item->text(QmrBrowserItem::positionOfColumn(column)), rateOf(item));
}

bool QmrBrowserModel::setTimecodeColumn(const QString& path, uint32_t frame, int column) {
    QmrBrowserItem* item = path.isEmpty() ? nullptr : findItem(m_root, QmrBrowserItem::Path, path);
    if (!item) return false;
    const int position = QmrBrowserItem::positionOfColumn(column);
    const QString current = item->text(position);
    // A column without text takes the clip's own form, as Media Out shows it.
    const QString mediaOut = item->text(QmrBrowserItem::positionOfColumn(kMediaOutColumn));
    // A text already in the cell decides by itself: 00:00:10;00 stays drop-frame even if Media Out
    // holds no semicolon.
    const bool dropFrame = holdsDropFrame(current.isEmpty() ? mediaOut : current);
    char text[32] = {};
    QOVTimeCode2(frame).QueryString(text, sizeof text, QMR::timeBaseFromFrameRate(rateOf(item)), dropFrame);
    setItemData(item, position, QString::fromLatin1(text));
    return true;
}

bool QmrBrowserModel::setMarkColumn(const QString& path, int column, int64_t frame) {
    const QmrBrowserItem* item = path.isEmpty() ? nullptr : findItem(m_root, QmrBrowserItem::Path, path);
    if (!item || frame < 0) return false;
    // Counts are 32 bits wide here, so a larger frame is held at 4294967295 instead of wrapping
    // around to a small one.
    const uint32_t count = uint32_t(std::min<int64_t>(frame, UINT32_MAX));
    // A mark that already stands there is not written again and sends no notice. An empty cell is
    // exempt, or a mark at frame 0 could be taken for one already set.
    if (!item->text(QmrBrowserItem::positionOfColumn(column)).isEmpty() && framesInColumn(path, column) == count)
        return false;
    return setTimecodeColumn(path, count, column);
}

bool QmrBrowserModel::readEditPoints(const QString& path, int64_t& mediaIn, int64_t& mediaOut, int64_t& markIn,
                                     int64_t& markOut, bool& dropFrame, QOVTimeBase& timeBase) const {
    const QmrBrowserItem* item = path.isEmpty() ? nullptr : findItem(m_root, QmrBrowserItem::Path, path);
    // On false the outputs keep what the caller had in them.
    if (!item) return false;
    timeBase = QMR::timeBaseFromFrameRate(rateOf(item));
    markIn = framesInColumn(path, kMarkInColumn);
    markOut = framesInColumn(path, kMarkOutColumn);
    mediaIn = framesInColumn(path, kMediaInColumn);
    mediaOut = framesInColumn(path, kMediaOutColumn);
    // The drop-frame form is that of Media Out, whatever form the marks are written in.
    dropFrame = holdsDropFrame(item->text(QmrBrowserItem::positionOfColumn(kMediaOutColumn)));
    return true;
}
