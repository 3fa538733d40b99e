/*
 * Builds the media bin's panel, an information pane with a thumbnail above a searchable tree of
 * items, and links it to the viewer. The document owns the model, the filter proxy sits between
 * model and view, and the panel names items by the model's own indexes, not the proxy's. A
 * selection or a changed row leads to updateItemInfo, which rewrites the pane from the model's
 * texts. Marks set in the viewer come in through updateEditInfo and are written to the item's
 * timecode columns; a double click sends an item's edit record out. Replacing the bin goes through
 * saveBin first, and a false from it stops the action.
 */
#include "mediabin/binpanel.h"

#include "app/guitables.h"
#include "app/guiwindows.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/bindocument.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "system/timecode.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>


namespace {

// The key under which the thumbnail cache is asked for the placeholder picture, used for folders,
// for no item and when a clip has no cached picture.
const QString kEmptyThumbnail = QStringLiteral("_empty_thumbnail_");
// Kept without the dot, which saveBinAs puts in front; it has to match the pattern in binFilter.
const QString kBinSuffix = QStringLiteral("mwbin");

QString binFilter() { return QCoreApplication::translate("QmrBrowser", "Bin files (*.mwbin)"); }


}  // namespace

// The panel's widgets and helpers. The pointers are filled in by the constructor, except viewer,
// which is null until setViewer gives one. The widgets belong to their Qt parents, the document to
// the proxy and the model is borrowed from the document.
struct QmrBrowser::Private {
    QovImageWell* thumbnailWell = nullptr;
    QTextEdit* infoPane = nullptr;
    // The place where appendInfoRow writes next. updateItemInfo takes it afresh after emptying the
    // pane, and each row leaves it at the start of the following one.
    QTextCursor infoCursor;
    QmrViewer* viewer = nullptr;
    // The two links to the viewer's signals; safe to cut after it died.
    QMetaObject::Connection marksLink;
    QMetaObject::Connection editInfoLink;
    QmrBrowserView* view = nullptr;
    QmrBinDocument* document = nullptr;
    QmrBinWatcher* watcher = nullptr;
    QmrBrowserModel* model = nullptr;
    QmrBrowserSortFilterProxyModel* proxy = nullptr;
    QovPushButton* addButton = nullptr;
    QovPushButton* trashButton = nullptr;
    QLabel* binNameLabel = nullptr;
    QovSearchEdit* searchEdit = nullptr;
};

// Creates the model side before the signals are linked: the proxy, the document as the proxy's
// child, the document's model, then the watcher on that model. The view is given the proxy only,
// so sorting and filtering leave the model as it is.
QmrBrowser::QmrBrowser(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), d(new Private) {
    setWindowTitle(QMR::uiStrings.value(QStringLiteral("browser")));
    setObjectName(QStringLiteral("browser"));
    resize(308, 832);

    // An itemAdded sent by the panel itself comes back here, so whoever emits it also gets the
    // path watched.
    connect(this, &QmrBrowser::itemAdded, this, &QmrBrowser::handleItemAdded);

    d->thumbnailWell = new QovImageWell;
    // The model does not exist yet at this point. The invalid index is what makes this call work:
    // updateImageFromPath tests it before it touches the model, and shows the placeholder.
    updateImageFromPath(QModelIndex());
    d->infoPane = new QTextEdit;
    d->infoPane->setReadOnly(true);
    d->infoPane->setLineWrapMode(QTextEdit::NoWrap);
    d->infoPane->setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; border: none; border-image: none; padding-left: 0px; }"));
    d->infoCursor = d->infoPane->textCursor();

    auto* infoGroup = new QGroupBox;
    auto* infoLayout = new QVBoxLayout(infoGroup);
    infoLayout->setContentsMargins(10, 10, 0, 0);
    infoLayout->addWidget(d->thumbnailWell, 0, Qt::AlignLeft | Qt::AlignTop);
    infoLayout->addSpacing(2);
    auto* paneLayout = new QHBoxLayout;
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(d->infoPane, 1);
    infoLayout->addLayout(paneLayout, 1);

    d->view = new QmrBrowserView;
    d->view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    d->proxy = new QmrBrowserSortFilterProxyModel(this);
    // The document and its model live as long as the filter that shows
    // them: the filter's lifetime is the panel's.
    d->document = new QmrBinDocument(d->proxy);
    d->model = d->document->model();
    d->watcher = new QmrBinWatcher(d->model, this);
    d->proxy->setSourceModel(d->model);
    d->proxy->setDynamicSortFilter(true);
    d->view->setModel(d->proxy);

    QHeaderView* header = d->view->header();
    header->setMinimumSectionSize(40);
    header->setDefaultSectionSize(60);
    header->setStretchLastSection(true);
    header->setStyleSheet(QStringLiteral(
        "QHeaderView::section { border-top: 1px solid rgb(108,108,108); border-bottom: 1px solid rgb(10,10,10);"
        " padding-left: 5px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(80,80,80),"
        " stop:1 rgb(36,36,36)); }"
        " QHeaderView::section:first { padding-left: 44px; }"));

    auto* searchFrame = new QFrame;
    searchFrame->setObjectName(QStringLiteral("searchFrame"));
    auto* searchLayout = new QHBoxLayout(searchFrame);
    searchLayout->setContentsMargins(5, 5, 5, 5);
    d->searchEdit = new QovSearchEdit;
    searchLayout->addWidget(d->searchEdit, 1);

    auto* iconStrip = new QFrame;
    iconStrip->setObjectName(QStringLiteral("iconStripFrame"));
    auto* stripLayout = new QHBoxLayout(iconStrip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    stripLayout->addSpacing(10);
    d->binNameLabel = new QLabel;
    d->binNameLabel->setObjectName(QStringLiteral("binNameLabel"));
    stripLayout->addWidget(d->binNameLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    stripLayout->addStretch();
    // Makes a button of the strip below the tree, named for style sheets, with its tooltip looked
    // up in uiStrings by the key in tip.
    const auto button = [&](const char* name, const char* tip) {
        auto* made = new QovPushButton(QString());
        made->setMaximumWidth(35);
        made->setObjectName(QLatin1String(name));
        made->setToolTip(QMR::uiStrings.value(QLatin1String(tip)));
        stripLayout->addWidget(made, 0, Qt::AlignLeft | Qt::AlignVCenter);
        return made;
    };
    d->addButton = button("addButton", "browser_add_button_tooltip");
    d->trashButton = button("trashButton", "browser_remove_button_tooltip");

    auto* binGroup = new QGroupBox;
    binGroup->setMinimumHeight(200);
    auto* binLayout = new QVBoxLayout(binGroup);
    binLayout->setContentsMargins(0, 0, 0, 0);
    binLayout->setSpacing(0);
    binLayout->addWidget(searchFrame);
    binLayout->addWidget(d->view);
    binLayout->addWidget(iconStrip);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(infoGroup);
    splitter->addWidget(binGroup);
    splitter->setCollapsible(0, true);
    splitter->setCollapsible(1, false);
    // With the height of 832 set above, this asks for 240 for the information part and 592 for the
    // bin. The information part can be collapsed by the user, the bin cannot.
    splitter->setSizes({240, height() - 240});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(d->thumbnailWell, &QovImageWell::doubleClicked, this, &QmrBrowser::thumbNailDoubleClicked);
    connect(d->addButton, &QPushButton::clicked, this, &QmrBrowser::importFiles);
    connect(d->trashButton, &QPushButton::clicked, this, &QmrBrowser::deleteSelectedItems);
    connect(d->view, &QmrBrowserView::removeSelected, this, &QmrBrowser::deleteSelectedItems);
    connect(d->searchEdit, &QLineEdit::textChanged, this, &QmrBrowser::filterRegExpChanged);
    // updateItemInfo has two forms, so the one taking just an index is picked by name; it renews
    // the picture as well as the texts.
    connect(d->view, &QmrBrowserView::selectedItemChanged, this,
            qOverload<const QModelIndex&>(&QmrBrowser::updateItemInfo));
    // The source model's notice: the proxy's may come as a re-sort instead.
    connect(d->model, &QmrBrowserModel::shownInfoChanged, this, &QmrBrowser::refreshShownItem);
    connect(d->document, &QmrBinDocument::nameChanged, d->binNameLabel, &QLabel::setText);
    // The document does not say which items are new, so itemAdded goes out for all the paths
    // filePaths gives, those reported earlier included. Receivers must bear the same path more
    // than once.
    connect(d->document, &QmrBinDocument::itemsAdded, this, [this] {
        for (const QString& path : filePaths()) emit itemAdded(path);
    });
    connect(d->view, &QmrBrowserView::doubleClickedItem, this, &QmrBrowser::treeItemDoubleClicked);
    connect(d->view, &QmrBrowserView::itemRemoved, this, &QmrBrowser::handleItemRemoved);
    // A dropped path goes straight to the watcher; the panel does not emit itemAdded for it.
    connect(d->view, &QmrBrowserView::itemDropped, this, &QmrBrowser::handleItemAdded);
    connect(this, &QmrBrowser::loadGUISettings, d->view, &QmrBrowserView::loadPersistantGUISettings);
    connect(this, &QmrBrowser::saveGUISettings, d->view, &QmrBrowserView::savePersistantGUISettings);
    connect(d->view->contextMenu(), &QMenu::triggered, this, &QmrBrowser::handleMenuAction);

    // Must come after the link to loadPersistantGUISettings above, or the view would not hear it
    // and would start without its saved settings.
    emit loadGUISettings();
}

// The view is still alive here, as child widgets are deleted later by the QWidget destructor, so
// it can still save its header and layout settings in answer to the signal.
QmrBrowser::~QmrBrowser() { emit saveGUISettings(); }

// Replaces the viewer the panel listens to; null just detaches it. The old links are cut first,
// otherwise marks from the former viewer would go on being written to the bin. On the first call
// both links are empty, and cutting them does nothing.
void QmrBrowser::setViewer(QmrViewer* viewer) {
    QObject::disconnect(d->marksLink);
    QObject::disconnect(d->editInfoLink);
    d->viewer = viewer;
    if (!viewer) return;
    // The playback clip's marks reach its item, and the transport reads
    // an item's record through the viewer.
    d->marksLink = connect(viewer, &QmrViewer::binMarksChanged, this, &QmrBrowser::updateEditInfo);
    // Direct because loadEditInfo answers by filling the record it is handed by reference: the
    // viewer has to find it filled when its emit returns.
    d->editInfoLink =
        connect(viewer, &QmrViewer::binEditInfoWanted, this, &QmrBrowser::loadEditInfo, Qt::DirectConnection);
}
QmrViewer* QmrBrowser::viewer() const { return d->viewer; }
QmrBrowserView* QmrBrowser::view() const { return d->view; }
QmrBrowserModel* QmrBrowser::model() const { return d->model; }
QmrBrowserSortFilterProxyModel* QmrBrowser::proxy() const { return d->proxy; }
QTextEdit* QmrBrowser::infoPane() const { return d->infoPane; }
QovImageWell* QmrBrowser::thumbnailWell() const { return d->thumbnailWell; }
QLabel* QmrBrowser::binNameLabel() const { return d->binNameLabel; }
QStringList QmrBrowser::watchedFolders() const { return d->watcher->folders(); }

void QmrBrowser::loadPersistantGUISettings() { emit loadGUISettings(); }
void QmrBrowser::savePersistantGUISettings() { emit saveGUISettings(); }

void QmrBrowser::warn(const QString& text) {
    QmrPrompt::ask(this, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                   QMessageBox::Ok);
}

// ---- Information pane and thumbnail

void QmrBrowser::filterRegExpChanged() {
    // As a slot this takes the text from the edit that sent the signal; called directly there is
    // no sender, and the panel's own search field is read.
    auto* edit = qobject_cast<QLineEdit*>(sender());
    // Key column -1 is the proxy model's value for matching in all columns instead of one.
    d->proxy->setFilterKeyColumn(-1);
    d->proxy->setFilterText(edit ? edit->text() : d->searchEdit->text());
}

// Writes one row as "label: value" at infoCursor and opens the next line, so rows appear in the
// order of the calls. The grey of the label is fixed, the colour of the value comes from the
// palette.
void QmrBrowser::appendInfoRow(const QString& label, const QString& value) {
    QTextCharFormat labelFormat;
    labelFormat.setForeground(QColor(122, 122, 122));
    labelFormat.setFontWeight(75);
    labelFormat.setFontPointSize(8);
    // The values in the pane's own text colour: a fixed light grey vanishes
    // on the light themes' ground.
    QTextCharFormat valueFormat;
    valueFormat.setForeground(d->infoPane->palette().color(QPalette::Text));
    valueFormat.setFontWeight(QFont::Normal);
    valueFormat.setFontPointSize(8);
    d->infoCursor.insertText(label + QLatin1Char(':'), labelFormat);
    d->infoCursor.insertText(QLatin1Char(' ') + value, valueFormat);
    d->infoCursor.insertBlock();
}

// For counts: "Sub items" with 3 gives the row "Sub items: 3".
void QmrBrowser::appendInfoRow(const QString& label, int value) { appendInfoRow(label, QString::number(value)); }

void QmrBrowser::updateItemInfo(const QModelIndex& item) { updateItemInfo(item, true); }

// Rewrites the whole pane for an item. An invalid index stands for the view's current item as far
// as the texts go, while the picture follows the given index alone; a caller that passes no index
// and wants the picture left as it is passes false for updateImage.
void QmrBrowser::updateItemInfo(const QModelIndex& given, bool updateImage) {
    if (updateImage) updateImageFromPath(given);
    const QModelIndex item = given.isValid() ? given : d->view->currentItem();
    d->infoPane->clear();
    // The cursor is taken again after the clear, so that the first row starts at the top of the
    // emptied text.
    d->infoCursor = d->infoPane->textCursor();
    d->infoCursor.movePosition(QTextCursor::Start);
    // Without an item the pane stays empty, since it has been cleared above.
    if (!d->model->isItem(item)) return;
    const auto text = [&](int position) { return d->model->textAt(item, position); };
    const QString path = text(QmrBrowserItem::Path);
    const QMR::BrowserFileGenre genre = QMR::genreFromName(text(QmrBrowserItem::Genre));
    // Asks the disk and not the genre, so a folder that has since gone from the disk is described
    // below like a file.
    if (QFileInfo(path).isDir()) {
        appendInfoRow(QStringLiteral("Genre"), QStringLiteral("Folder"));
        // Children hang on column 0, and the index may be of another column of the row. The count
        // is of direct children, not of what lies in folders below them.
        appendInfoRow(QStringLiteral("Sub items"), d->model->rowCount(item.sibling(item.row(), 0)));
        return;
    }
    const QString type = text(QmrBrowserItem::positionOfColumn(2));
    appendInfoRow(QStringLiteral("Type"), type.isEmpty() ? tr("unknown") : type);
    appendInfoRow(QStringLiteral("Path"), path);
    // Relies on the order of the genre values: those up to kGenreAudio get the media rows below,
    // later ones end with type and path. updateImageFromPath draws the same line for pictures.
    if (genre > QMR::kGenreAudio) return;
    // Lists the general columns under their header texts. Those left out are shown above, gathered
    // into the Video and Audio rows below, listed in the meta block at the end, or internal like
    // the id.
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        const QString key = QLatin1String(column.key);
        if (key.isEmpty() || key == QLatin1String("id") || key.startsWith(QLatin1String("genre")) ||
            key.startsWith(QLatin1String("type")) || key.startsWith(QLatin1String("name")))
            continue;
        // Of the general columns, an audio item shows its mark duration and no other.
        if (genre == QMR::kGenreAudio && key != QLatin1String("mark_duration")) continue;
        if (key.startsWith(QLatin1String("video_")) || key.startsWith(QLatin1String("audio_")) ||
            key.startsWith(QLatin1String("meta_")))
            continue;
        appendInfoRow(QLatin1String(column.header), text(QmrBrowserItem::positionOfColumn(column.column)));
    }
    QString fourcc = text(QmrBrowserItem::positionOfColumn(16));
    if (!fourcc.isEmpty()) fourcc = tr("(%1)").arg(fourcc);
    // Both texts are put in by one call, so a "%2" that happens to stand in the first is left
    // alone. With "abc" in column 14 and "xyz" in column 16 the row reads "abc (xyz)"; with column
    // 16 empty the brackets go too.
    const QString video = tr("%1 %2").arg(text(QmrBrowserItem::positionOfColumn(14)), fourcc);
    if (genre == QMR::kGenreVideo || genre == QMR::kGenreAudioVideo) appendInfoRow(QStringLiteral("Video"), video);
    // Column 17 decides whether there is an audio row, column 15 supplies what it says.
    if (!text(QmrBrowserItem::positionOfColumn(17)).isEmpty())
        appendInfoRow(QStringLiteral("Audio"), text(QmrBrowserItem::positionOfColumn(15)));
    d->infoCursor.insertBlock();
    // The meta columns come last, after a blank line, and unlike the general columns above they
    // are left out when empty.
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        if (!QLatin1String(column.key).startsWith(QLatin1String("meta_"))) continue;
        const QString value = text(QmrBrowserItem::positionOfColumn(column.column));
        if (!value.isEmpty()) appendInfoRow(QLatin1String(column.header), value);
    }
}

// Shows the cached picture of an item's path. It starts from the placeholder's key and changes to
// the path just for a non-folder item with a genre up to kGenreAudio. It does not start a probe: a
// path without a cached picture gets the placeholder.
void QmrBrowser::updateImageFromPath(const QModelIndex& item) {
    QString key = kEmptyThumbnail;
    if (item.isValid() && d->model->isItem(item)) {
        const QString path = d->model->textAt(item, QmrBrowserItem::Path);
        const int genre = QMR::genreFromName(d->model->textAt(item, QmrBrowserItem::Genre));
        if (!QFileInfo(path).isDir() && genre <= QMR::kGenreAudio) key = path;
    }
    QImage image;
    if (!QmrDataSingleton::instance()->thumbnailForPath(key, image))
        QmrDataSingleton::instance()->thumbnailForPath(kEmptyThumbnail, image);
    d->thumbnailWell->setPixmap(QPixmap::fromImage(image));
}

// A report that changed no column may still have cached a new picture (a
// file rewritten with the same description, or a bin reopened before the
// cache held its clips); the texts are then current already.
void QmrBrowser::refreshShownItem(const QModelIndex& first, const QModelIndex& last, bool textsChanged) {
    // The notice may cover many rows, and the pane is redrawn only when the current item is among
    // them. For rows 3 to 5 under one parent, a current row 4 is refreshed, while row 6, or row 4
    // in another folder, is not. The column does not matter, as the pane shows the whole row.
    const QModelIndex shown = d->view->currentItem();
    if (!shown.isValid() || shown.parent() != first.parent() || shown.row() < first.row() || shown.row() > last.row())
        return;
    if (textsChanged)
        updateItemInfo(shown, true);
    else
        updateImageFromPath(shown);
}

// ---- Probes, added and removed items, file watching

void QmrBrowser::thumbNailDoubleClicked() {
    // Probes the current file again. Nothing is drawn here: the report comes back later through
    // the model, whose shownInfoChanged brings the new texts or picture to the pane.
    const QModelIndex item = d->view->currentItem();
    if (!d->model->isProbedFileAt(item)) return;
    startInfoProbe(d->model->textAt(item, QmrBrowserItem::Id), d->model->textAt(item, QmrBrowserItem::Path), true);
}

// Goes to the model's startProbe, which also probes folders, not to its startInfoProbe, which
// passes them over. A caller that wants files only has to check first, as thumbNailDoubleClicked
// does.
void QmrBrowser::startInfoProbe(const QString& itemId, const QString& path, bool selectRow) {
    d->model->startProbe(itemId, path, selectRow);
}

// Adds the paths at the top level without selecting them. itemAdded is sent after the rows are in,
// for each non-empty path of the list, even one the bin held before; for a folder it names the
// folder, not the files found in it.
void QmrBrowser::addItemsWithPaths(const QStringList* paths) {
    if (!paths) return;
    d->view->addPaths(QModelIndex(), paths, 0, false);
    for (const QString& path : *paths)
        if (!path.isEmpty()) emit itemAdded(path);
}

// Serves both the panel's own itemAdded and a drop on the view, so that either way of adding ends
// at the watcher.
void QmrBrowser::handleItemAdded(QString path) { watchItem(path); }

void QmrBrowser::handleItemRemoved(QString path) { emit itemRemoved(path); }

void QmrBrowser::watchItem(QString path) { d->watcher->watch(path); }

void QmrBrowser::unwatchItem(QString) {}

void QmrBrowser::folderChanged(QString) { d->watcher->folderChanged(); }

void QmrBrowser::fileTester() { d->watcher->testFiles(); }

// ---- Bin files

void QmrBrowser::setLastBinFile(const QString& path) { QmrBinDocument::setLastBinFile(path); }
QString QmrBrowser::lastBinFile() { return QmrBinDocument::lastBinFile(); }
QString QmrBrowser::lastBinDirectory() { return QmrBinDocument::lastBinDirectory(); }
QmrBinDocument* QmrBrowser::document() const { return d->document; }
QmrBinWatcher* QmrBrowser::watcher() const { return d->watcher; }

QList<QMR::BinRecord> QmrBrowser::binItems() const { return d->document->records(); }

QStringList QmrBrowser::filePaths() const {
    QStringList paths;
    d->view->collectFilePaths(QModelIndex(), &paths);
    return paths;
}

void QmrBrowser::addBinItems(QVariantList items) { d->document->addItems(items); }

// Turns a map keyed by column names into the positional form the document takes: the path first,
// then one value per column in the order of browserColumns. A key the map lacks still adds an
// invalid value, so later values keep their positions; a map with just file_path gives the path
// and 24 invalid values.
void QmrBrowser::addBinItems(QVariantMap map) {
    QVariantList values{map.value(QStringLiteral("file_path")).toString()};
    for (const QMR::BrowserColumn& column : QMR::browserColumns) values.append(map.value(QLatin1String(column.key)));
    addBinItems(QVariantList{QVariantMap{{QStringLiteral("column_data"), values}}});
}

// True only when the file was read. A missing file and an unreadable one both give false, and the
// error text is dropped, so a caller that wants to tell the user why has to use the document
// itself.
bool QmrBrowser::loadBin(const QString& path, bool clearFirst) {
    QString error;
    return d->document->read(path, clearFirst, &error) == QmrBinDocument::ReadResult::kLoaded;
}

// Meant for the start of the program. A name that is not an absolute path, as an untitled bin has,
// is not read, and a file that no longer exists passes without a message; a warning appears only
// when a file is there but cannot be read.
void QmrBrowser::reopenLastBin() {
    const QString path = lastBinFile();
    if (!QDir::isAbsolutePath(path)) return;
    QString error;
    if (d->document->read(path, true, &error) != QmrBinDocument::ReadResult::kFailed) return;
    // Untitled, so the save at quit cannot put an empty bin in its place.
    d->document->forgetFile();
    warn(tr("The bin file \"%1\" could not be read (%2). The bin starts untitled; the file is left as it is.")
             .arg(QDir::toNativeSeparators(path), error));
}

// The document's write answers with the text of the problem, empty on success. The text is shown
// here, so callers need only the result.
bool QmrBrowser::writeBinFile(const QString& path) {
    const QString problem = d->document->write(path);
    if (problem.isEmpty()) return true;
    warn(problem);
    return false;
}

// True means the caller may go on and replace the bin. An existing file is written without asking,
// and an untitled bin without files has nothing to save. In the other cases, an untitled bin with
// files or a named file that has vanished, the user is asked for a name, and cancelling gives
// false.
bool QmrBrowser::saveBin() {
    const QString path = lastBinFile();
    // Only an absolute path names the bin's file: "Untitled" would name one
    // in the working directory.
    const bool absolute = QDir::isAbsolutePath(path);
    if (absolute && QFileInfo(path).isFile()) return writeBinFile(path);
    if (!absolute && filePaths().isEmpty()) return true;
    return saveBinAs();
}

bool QmrBrowser::saveBinAs() {
    QmrPrompt::FileRequest request;
    request.kind = QmrPrompt::kSaveFile;
    request.caption = tr("Save Bin File");
    request.folder = lastBinDirectory();
    request.filter = binFilter();
    QString path = QmrPrompt::chooseFile(this, request);
    if (path.isEmpty()) return false;
    // Adds the suffix only where the name has none: "reel" becomes "reel.mwbin", while "reel.v2"
    // already counts as having the suffix "v2" and is kept.
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + kBinSuffix;
    return writeBinFile(path);
}

void QmrBrowser::newBin() {
    if (!saveBin()) return;
    d->document->clearUntitled();
}

// The present bin is saved before the file dialog opens, so cancelling the dialog leaves it on
// screen and saved. The chosen path becomes the last bin file only after it was read; the other
// two results go on to the warning, a missing file with its own text and a failed read with the
// one from the document.
void QmrBrowser::openBin() {
    if (!saveBin()) return;
    QmrPrompt::FileRequest request;
    request.kind = QmrPrompt::kOpenFile;
    request.caption = tr("Open Bin File");
    request.folder = lastBinDirectory();
    request.filter = binFilter();
    const QString path = QmrPrompt::chooseFile(this, request);
    if (path.isEmpty()) return;
    QString error;
    switch (d->document->read(path, true, &error)) {
        case QmrBinDocument::ReadResult::kLoaded:
            setLastBinFile(path);
            return;
        case QmrBinDocument::ReadResult::kMissing:
            error = tr("no such file");
            break;
        case QmrBinDocument::ReadResult::kFailed:
            break;
    }
    warn(tr("The bin file \"%1\" could not be opened (%2).").arg(QDir::toNativeSeparators(path), error));
}

// ---- Edit information

uint32_t QmrBrowser::framesInColumnForPath(const QString& path, int column) const {
    return d->model->framesInColumn(path, column);
}

bool QmrBrowser::setTimecodeColumnForPath(const QString& path, uint32_t frame, int column) {
    return d->model->setTimecodeColumn(path, frame, column);
}

// Repaints the view only for a real change. False does not mean an error: the model also gives it
// for a negative frame and for a value the column holds already. The three setters below pass that
// answer on.
bool QmrBrowser::setMarkColumn(const QString& path, int column, int64_t frame) {
    const bool changed = d->model->setMarkColumn(path, column, frame);
    if (changed) d->view->updateViewport();
    return changed;
}

bool QmrBrowser::setInPointForPath(const QString& path, quint32 frame) {
    return setMarkColumn(path, QmrBrowserModel::kMarkInColumn, frame);
}

bool QmrBrowser::setOutPointForPath(const QString& path, quint32 frame) {
    return setMarkColumn(path, QmrBrowserModel::kMarkOutColumn, frame);
}

bool QmrBrowser::setDurationPointForPath(QString path, quint32 frame) {
    return setMarkColumn(path, QmrBrowserModel::kMarkDurationColumn, frame);
}

void QmrBrowser::readEditPoints(const QString& path, int64_t& mediaIn, int64_t& mediaOut, int64_t& markIn,
                                int64_t& markOut, bool& dropFrame, QOVTimeBase& timeBase) const {
    // The model's answer is not passed on. For a path without an item the references keep what
    // they held, so callers set them beforehand, as editInfoFor does with zeros.
    d->model->readEditPoints(path, mediaIn, mediaOut, markIn, markOut, dropFrame, timeBase);
}

// Builds the record the viewer loads from an item's stored columns. It is marked as coming from
// the bin, and updateEditInfo ignores records marked so, which keeps a clip just loaded from being
// written back to its own item.
QmrEditInfo QmrBrowser::editInfoFor(const QModelIndex& item) const {
    const QString path = d->model->textAt(item, QmrBrowserItem::Path);
    int64_t mediaIn = 0, mediaOut = 0, markIn = 0, markOut = 0;
    bool dropFrame = false;
    QOVTimeBase timeBase;
    readEditPoints(path, mediaIn, mediaOut, markIn, markOut, dropFrame, timeBase);
    return QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded,
                       QMR::genreFromName(d->model->textAt(item, QmrBrowserItem::Genre)), QmrViewerMode::None, path, mediaIn,
                       mediaOut, markIn, markOut, dropFrame, timeBase);
}

// Answers the viewer's request for a path's record. A path not in the bin leaves info as it came;
// otherwise it is replaced as a whole, and the pane turns to that item.
void QmrBrowser::loadEditInfo(QmrEditInfo& info) {
    const QModelIndex item = d->view->itemForPath(info.path());
    if (!item.isValid()) return;
    updateItemInfo(item, true);
    info = editInfoFor(item);
}

// Writes marks changed outside the bin into the columns of the record's path. Reports sent during
// a drag are passed over. A negative, unset mark is not written, so the column keeps its former
// value.
void QmrBrowser::updateEditInfo(QmrEditInfo info) {
    if (info.source() == QmrEditInfo::kSourceBin || info.isDragging()) return;
    const QString path = info.path();
    // The viewer's rule: a duration counts both marks (out - in + 1), and
    // none shorter than nothing is written.
    const auto writeDuration = [&](int64_t in, int64_t out) {
        // Marks 10 and 19 give a duration of 10. Marks 20 and 10 give -9, which is raised to 0
        // before the cast, as the unsigned form would turn it into a huge number. With a negative
        // mark the duration column is left alone.
        if (in < 0 || out < 0) return;
        setDurationPointForPath(path, quint32(std::max<int64_t>(out - in + 1, 0)));
    };
    switch (info.changeType()) {
        case QmrEditInfo::kChangeMarkIn: {
            // An empty column reads as frame 0, not as unset. A mark in at 50 with no mark out
            // therefore gives 0 - 50 + 1 = -49 and is stored as a duration of 0.
            const int64_t out = framesInColumnForPath(path, QmrBrowserModel::kMarkOutColumn);
            setMarkColumn(path, QmrBrowserModel::kMarkInColumn, info.markIn());
            writeDuration(info.markIn(), out);
            break;
        }
        case QmrEditInfo::kChangeMarkOut: {
            // Here an empty mark in reads as 0, so a mark out at 99 gives a duration of 100,
            // counted from the clip's frame 0.
            const int64_t in = framesInColumnForPath(path, QmrBrowserModel::kMarkInColumn);
            setMarkColumn(path, QmrBrowserModel::kMarkOutColumn, info.markOut());
            writeDuration(in, info.markOut());
            break;
        }
        case QmrEditInfo::kChangeMarkInKeepDuration: {
            const int64_t duration = framesInColumnForPath(path, QmrBrowserModel::kMarkDurationColumn);
            setMarkColumn(path, QmrBrowserModel::kMarkInColumn, info.markIn());
            if (info.markIn() >= 0) {
                // Moves the mark out along with the mark in: in at 100 with a duration of 25 puts
                // it at 124. A duration of 0 is taken as one frame, which puts both marks on 100.
                // The duration column itself stays unwritten.
                setMarkColumn(path, QmrBrowserModel::kMarkOutColumn, info.markIn() + std::max<int64_t>(duration, 1) - 1);
            }
            break;
        }
        case QmrEditInfo::kChangeMarks:
            setMarkColumn(path, QmrBrowserModel::kMarkInColumn, info.markIn());
            setMarkColumn(path, QmrBrowserModel::kMarkOutColumn, info.markOut());
            writeDuration(info.markIn(), info.markOut());
            break;
        // Other kinds of change touch no column, so the pane is not redrawn for them either.
        default:
            return;
    }
    // No index means the view's current item, which need not be the clip whose marks changed.
    // Marks do not alter the picture, so it is not fetched again.
    updateItemInfo(QModelIndex(), false);
}

void QmrBrowser::treeItemDoubleClicked(const QModelIndex& item) {
    if (!d->model->isItem(item)) return;
    // Reads the column afresh at each call, because the report applied below may change the answer
    // between the first test and the second.
    const auto online = [&] { return d->model->textAt(item, QmrBrowserItem::Online).contains(QLatin1String("Yes")); };
    // The file test sees a deletion only after its delay; a file gone since
    // would load as a black clip. Marked offline as the probe's report
    // marks it, the item then beeps as any offline clip does.
    const QString path = d->model->textAt(item, QmrBrowserItem::Path);
    if (d->model->isProbedFileAt(item) && online() && !QFileInfo::exists(path)) {
        d->view->refreshInfoAtPath(d->model->textAt(item, QmrBrowserItem::Id), path, false,
                                   QVariantMap{{QStringLiteral("online"), QStringLiteral("No")}});
    }
    updateItemInfo(item, true);
    // An offline item is still described in the pane, but it is not sent to the viewer.
    if (!online()) {
        QMR::beep();
        return;
    }
    const QmrEditInfo info = editInfoFor(item);
    // The viewer reports the clip it now shows; the bin's selection stays.
    followSelection = false;
    emit itemDoubleClicked(info, QMR::BrowserFileGenre(info.genre()));
    followSelection = true;
}

// Selects the item of the clip the viewer shows. When the bin has none for that path the selection
// is cleared, so that no unrelated item looks like the one being played.
void QmrBrowser::matchSelection(QString path) {
    if (!followSelection) return;
    if (!d->view->selectItemWithPath(path) && d->view->selectionModel()) d->view->selectionModel()->clearSelection();
}
