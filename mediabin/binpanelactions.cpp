// The bin panel's actions on its clips: the context menu, removing items,
// deleting media, importing files, revealing a clip's folder, the clips a
// capture hands to the bin and the selection sent to batch capture.
#include "mediabin/binpanel.h"

#include "app/guinames.h"
#include "app/preferencestore.h"
#include "app/services/prompt.h"
#include "app/services/urllauncher.h"
#include "app/uistrings.h"
#include "mediabin/acceptedmedia.h"
#include "mediabin/batchcaptureoptions.h"
#include "mediabin/batchlist.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "mediabin/mediadeletion.h"
#include "streams/records/dataedl.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPersistentModelIndex>
#include <QTextEdit>
#include <QUrl>

namespace {

// How many paths a warning names before it gives only the count.
constexpr int kNamedFailures = 20;

// handleMenuAction looks for these keys in the map an action carries as its data. The value of
// show_file_browser is the path to reveal; for the other three only the presence of the key
// counts.
const QLatin1String kShowFileBrowser("show_file_browser");
const QLatin1String kDeleteBinItem("delete_bin_item");
const QLatin1String kDeleteBinMedia("delete_bin_media");
const QLatin1String kBatchCaptureBrowser("batch_capture_browser");

void inform(const QString& text) {
    QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Information, QCoreApplication::applicationName(), text,
                   QMessageBox::Ok, QMessageBox::Ok);
}

// Rests on the numeric order of the genre constants: whatever stands at or below kGenreAudio is
// media. Where a new genre is placed in that order decides whether Delete Media and batch capture
// accept its clips.
bool isMediaGenre(const QString& genre) { return QMR::genreFromName(genre) <= QMR::kGenreAudio; }

bool isMediaGenre(const QmrBrowserItem* item) { return isMediaGenre(item->text(QmrBrowserItem::Genre)); }

// A persistent index follows its row when others move and turns invalid when its row is removed.
// Dropping the invalid ones leaves plain indexes that are good for immediate use only.
QModelIndexList stillValid(const QList<QPersistentModelIndex>& indexes) {
    QModelIndexList valid;
    for (const QPersistentModelIndex& index : indexes)
        if (index.isValid()) valid.append(index);
    return valid;
}

}  // namespace

// The first key found decides, so an action should carry just one. An action without a map in its
// data yields an empty map and does nothing.
void QmrBrowser::handleMenuAction(QAction* action) {
    if (!action) return;
    const QVariantMap data = action->data().toMap();
    if (data.contains(kShowFileBrowser))
        revealPath(data.value(kShowFileBrowser).toString());
    else if (data.contains(kDeleteBinItem))
        deleteSelectedItems();
    else if (data.contains(kDeleteBinMedia))
        deleteSelectedMedia();
    else if (data.contains(kBatchCaptureBrowser))
        batchCaptureSelected();
}

void QmrBrowser::revealPath(const QString& path) {
    // A missing clip shows the folder it should be in; the folder is the
    // path's own, never a text with the file name cut out of it.
    if (!QDir::isAbsolutePath(path)) {
        // QFileInfo would complete a relative path with the process's working directory, which has
        // nothing to do with the clip, so such a path is refused instead.
        warn(tr("The folder of \"%1\" cannot be shown: the path is not absolute.").arg(path));
        return;
    }
    // Worked out from the text of the path alone, so the clip need not exist: "/media/day1/a.mov"
    // gives "/media/day1".
    const QString folder = QFileInfo(path).absolutePath();
    if (!QMR::openUrl(QUrl::fromLocalFile(folder)))
        warn(tr("The folder \"%1\" could not be shown.").arg(QDir::toNativeSeparators(folder)));
}

// Takes the selected items out of the bin, or passes the whole job to deleteSelectedMedia when Alt
// is down. The context menu's delete entry arrives here as well, so Alt has the same effect there.
void QmrBrowser::deleteSelectedItems() {
    // Alt of the event being handled: a click or key with Alt held.
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) {
        deleteSelectedMedia();
        return;
    }
    if (!model()) return;
    QModelIndexList indexes = view()->selectedSourceIndexes();
    if (indexes.isEmpty()) {
        inform(tr("No items were selected. Try again."));
        return;
    }
    // The files stay; the view announces each removed item.
    view()->removeItems(indexes);
}

// Runs in stages: split the selection, ask about non-media items, plan, confirm the plan, delete,
// report failures, and last remove the items if that was chosen. The indexes are persistent
// because rows can move or disappear while a question waits for its answer.
void QmrBrowser::deleteSelectedMedia() {
    if (!model()) return;
    QList<QPersistentModelIndex> media;
    QList<QPersistentModelIndex> others;
    for (const QModelIndex& index : view()->selectedSourceIndexes()) {
        if (!index.isValid()) continue;
        // Both tests must hold: a folder goes to the others even if its genre text reads as media,
        // and from there it is never added to the deletion.
        const bool mediaFile =
            isMediaGenre(model()->textAt(index, QmrBrowserItem::Genre)) && !model()->isFolderAt(index);
        (mediaFile ? media : others).append(index);
    }
    bool foldersSkipped = false;
    if (!others.isEmpty()) {
        QmrPrompt::Question verify;
        verify.icon = QMessageBox::Warning;
        verify.title = tr("Verify Selection");
        verify.text = tr("Verifying Deletion List\n");
        verify.informativeText = tr("Do you wish to delete NON-media files as well? (example: EDL file, folder)\n");
        for (const QPersistentModelIndex& index : others)
            foldersSkipped = foldersSkipped || model()->isFolderAt(index);
        if (foldersSkipped) verify.informativeText += tr("Folders are skipped: a folder is never deleted.\n");
        // The standard buttons stand for other things than their names: Ok goes on with the media
        // files only, Discard adds the non-media files, Cancel stops. Cancel is the default, so a
        // stray Enter deletes nothing.
        verify.buttons = QMessageBox::Ok | QMessageBox::Discard | QMessageBox::Cancel;
        verify.defaultButton = QMessageBox::Cancel;
        verify.buttonTexts[QMessageBox::Ok] = tr("Skip Non-Media Files");
        verify.buttonTexts[QMessageBox::Discard] = tr("Delete All");
        verify.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
        const QMessageBox::StandardButton answer = QmrPrompt::ask(this, verify);
        if (answer == QMessageBox::Discard) {
            // Plain files by the same rule; folder items are skipped.
            for (const QPersistentModelIndex& index : others)
                if (!model()->isFolderAt(index)) media.append(index);
        } else if (answer != QMessageBox::Ok) {
            return;
        }
    }
    // Reached with an empty list when, for example, only a folder was selected and the question
    // was answered with either button but Cancel.
    if (media.isEmpty()) {
        inform(tr("No media files were selected in the list. Try again."));
        return;
    }

    // One entry for each index in media, in the same order. The removal of items at the end pairs
    // entryGone with media by position, so neither list may be filtered or sorted on its own.
    QList<QMR::MediaDeletionEntry> entries;
    for (const QPersistentModelIndex& index : media) {
        // The Sequence text counts only for a media genre; a non-media file is entered as a single
        // file whatever that cell says.
        const bool sequence = isMediaGenre(model()->textAt(index, QmrBrowserItem::Genre)) &&
                              model()->textAt(index, QmrBrowserItem::Sequence) == QLatin1String("Yes");
        entries.append({model()->textAt(index, QmrBrowserItem::Path), sequence});
    }
    const QMR::MediaDeletionPlan plan = QMR::planMediaDeletion(entries, QMR::perFrameExtensions());

    QmrPrompt::Question confirm;
    confirm.icon = QMessageBox::Information;
    confirm.title = tr("Delete Selected");
    confirm.text = tr("Are you sure you wish to delete the media files of selected items?\n");
    confirm.informativeText = tr("This operation cannot be undone.\n") +
                              tr("%1 files, %2 folders").arg(plan.files.size()).arg(plan.folders.size());
    // The counts and the listed paths come from the plan that is carried out below, not from the
    // selection, so the user confirms exactly what will be attempted.
    confirm.detailedText = (plan.files + plan.folders).join(QLatin1Char('\n'));
    // Yes stands first in the box, then the destructive role: the order
    // "Delete Files", "Delete Files and Items", "Cancel".
    confirm.buttons = QMessageBox::Yes | QMessageBox::Discard | QMessageBox::Cancel;
    confirm.defaultButton = QMessageBox::Cancel;
    confirm.buttonTexts[QMessageBox::Yes] = tr("Delete Files");
    confirm.buttonTexts[QMessageBox::Discard] = tr("Delete Files and Items");
    confirm.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
    const QMessageBox::StandardButton answer = QmrPrompt::ask(this, confirm);
    // Both accepted answers delete the files; they part only after the deletion, where Discard
    // goes on to remove the items. Closing the box counts as a refusal.
    if (answer != QMessageBox::Discard && answer != QMessageBox::Yes) return;

    // A sequence folder leaves the watcher before it goes.
    for (const QString& folder : plan.folders) watcher()->unwatchFolder(folder);
    const QMR::MediaDeletionResult result = QMR::deleteMedia(plan);
    // A folder that is still there after the attempt goes back under watch; otherwise later
    // changes in it would pass unnoticed.
    for (const QString& folder : plan.folders) {
        if (!result.removedFolders.contains(folder)) watcher()->watchFolder(folder);
    }
    // At most kNamedFailures paths are spelled out: 23 failures show 20 paths and "and 3 more."
    if (!result.failedFiles.isEmpty()) {
        QStringList named = result.failedFiles.mid(0, kNamedFailures);
        for (QString& path : named) path = QDir::toNativeSeparators(path);
        QString text = tr("%n file(s) could not be deleted:", nullptr, result.failedFiles.size()) +
                       QLatin1Char('\n') + named.join(QLatin1Char('\n'));
        if (result.failedFiles.size() > kNamedFailures)
            text += QLatin1Char('\n') + tr("and %n more.", nullptr, result.failedFiles.size() - kNamedFailures);
        warn(text);
    }
    // After "Delete Files" the items stay in the bin, although their files are gone.
    if (answer != QMessageBox::Discard) return;
    QList<QPersistentModelIndex> gone;
    // Only entries reported as gone lose their item, so a clip whose file could not be deleted
    // keeps its row.
    for (int i = 0; i < media.size(); ++i)
        if (result.entryGone.value(i)) gone.append(media[i]);
    // Rows may have vanished during the deletion or while the warning was open, so the indexes are
    // checked once more before the view gets them.
    QModelIndexList rows = stillValid(gone);
    if (!rows.isEmpty()) view()->removeItems(rows);
}

void QmrBrowser::importFiles() {
    QmrPrompt::FileRequest request;
    request.kind = QmrPrompt::kOpenFiles;
    request.caption = tr("Add Files To %1").arg(QMR::uiStrings.value(QStringLiteral("browser")));
    request.folder = importFolder.isEmpty() ? QmrPreferenceStore::importPath() : importFolder;
    // "*.*" would hide the names without a dot.
    request.filter = tr("All Files (*)");
    const QStringList chosen = QmrPrompt::chooseFiles(this, request);
    if (chosen.isEmpty()) return;
    // canonicalPath is empty when the file no longer exists; the folder remembered before is then
    // kept. The folder is remembered even if none of the chosen files is accepted.
    const QString firstFolder = QFileInfo(chosen.first()).canonicalPath();
    if (!firstFolder.isEmpty()) importFolder = firstFolder;
    QStringList accepted;
    bool incomplete = false;
    // An unsupported file does not stop the others: the accepted ones are added first, then one
    // warning covers all that were refused.
    for (const QString& path : chosen) {
        QFileInfo info(path);
        if (QMR::isAcceptedMediaFile(info))
            accepted.append(info.filePath());
        else
            incomplete = true;
    }
    if (!accepted.isEmpty()) addItemsWithPaths(&accepted);
    if (incomplete)
        QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Warning, QCoreApplication::applicationName(),
                       tr("One or more selected files were not added because file-type(s) are unsupported."),
                       QMessageBox::Ok, QMessageBox::Ok);
}

// The item is selected here by its path, so the probe is started with selectRow false. A clip
// logged without a file on disk is added but not probed.
void QmrBrowser::handleLoggedClip(QVariantMap map) {
    const QString path = map.value(QStringLiteral("file_path")).toString();
    addBinItems(map);
    view()->selectItemWithPath(path);
    if (QFileInfo::exists(path)) view()->startInfoProbe(map.value(QStringLiteral("id")).toString(), path, false);
}

// Handles both a capture into an item the bin already holds, found by id, and a new clip. An empty
// id is not looked up and leads to a new item.
void QmrBrowser::addItemWithMap(QVariantMap map) {
    const QString id = map.value(QStringLiteral("id")).toString();
    const QString path = map.value(QStringLiteral("file_path")).toString();
    QModelIndex existing = id.isEmpty() ? QModelIndex() : view()->itemForId(id);
    // Folder items share one id and are never a captured clip's item.
    if (model()->isFolderAt(existing)) existing = QModelIndex();
    if (existing.isValid()) {
        // A report lands only on the item of its id and path: the captured
        // clip's item first takes the new file's path.
        model()->setValueAt(existing, QmrBrowserItem::Path, path);
    } else {
        addBinItems(map);
    }
    // With a file present, selecting the row is left to the probe through selectRow; without one
    // no probe runs, so the item is selected directly.
    if (QFileInfo::exists(path))
        view()->startInfoProbe(id, path, true);
    else
        view()->selectItemWithPath(path);
    watchItem(path);
}

void QmrBrowser::batchCaptureSelected() {
    if (!model()) return;
    // Kept apart because offline clips are the usual batch and online ones join only on request.
    // Both keep the order of the selection.
    QList<const QmrBrowserItem*> offline;
    QList<const QmrBrowserItem*> online;
    for (const QModelIndex& index : view()->selectedSourceIndexes()) {
        const QmrBrowserItem* item = model()->itemForIndex(index);
        if (!item || item == model()->root()) {
            qDebug() << "batchCaptureSelected - bad item";
            continue;
        }
        if (!isMediaGenre(item) || item->isFolder()) continue;
        (item->text(QmrBrowserItem::Online).contains(QLatin1String("Yes")) ? online : offline).append(item);
    }
    if (offline.isEmpty() && online.isEmpty()) {
        inform(tr("Selection contains no items to capture. Try again."));
        return;
    }
    // The dialog gets a single time base, that of the first offline clip, or of the first online
    // clip when none is offline.
    const QmrBrowserItem* first = offline.isEmpty() ? online.first() : offline.first();
    const QOVTimeBase timeBase =
        QMR::timeBaseFromRateName(first->text(QmrBrowserItem::positionOfColumn(4)));
    bool allItems = true;
    int handles = 0;
    {
        // The enclosing block destroys the dialog before the messages below can open; only the two
        // answers outlive it.
        QmrBatchCaptureOptions options(infoPane(), timeBase);
        if (options.exec() != QDialog::Accepted) return;
        allItems = options.allSelectedItems();
        handles = options.handleFrames();
    }
    // Offline clips come first in the list. With three offline and two online clips the batch has
    // five entries or three; with online clips alone and the option for all items off, it is empty
    // and the next test says so.
    QList<const QmrBrowserItem*> chosen = offline;
    if (allItems) chosen += online;
    if (chosen.isEmpty()) {
        inform(tr("No items to capture. Try again."));
        return;
    }
    // Tested before the list is built, so a selection that is too large is refused whole and not
    // cut short.
    if (chosen.size() > QMR::kBatchListMaxEntries) {
        inform(tr("%1 items were chosen; a batch list holds at most %2. Choose fewer items and try again.")
                   .arg(chosen.size())
                   .arg(QMR::kBatchListMaxEntries));
        return;
    }
    QMR::BatchListOutcome outcome = QMR::buildBatchList(chosen, handles);
    // Items without a media range are reported, but they do not stop the rest from being sent.
    if (!outcome.withoutRange.isEmpty()) {
        QStringList named = outcome.withoutRange.mid(0, kNamedFailures);
        QString text = tr("%n item(s) have no media range (Media In and Media Out) and are left out:", nullptr,
                          outcome.withoutRange.size()) +
                       QLatin1Char('\n') + named.join(QLatin1Char('\n'));
        if (outcome.withoutRange.size() > kNamedFailures)
            text += QLatin1Char('\n') + tr("and %n more.", nullptr, outcome.withoutRange.size() - kNamedFailures);
        inform(text);
    }
    // Without a list nothing is emitted, so a receiver of batchCapture is not handed a null
    // pointer from here.
    if (!outcome.list) return;
    // The batch capture dialog takes the list over inside the emit.
    emit batchCapture(outcome.list.release());
}
