// The bin panel: the bin's tree with its search field and buttons, an
// information pane with the selected clip's thumbnail, the folder watching
// that keeps the clips' online state current, the bin files, and the edit
// information it shares with the viewer.
//
// A bin is saved through a temporary file beside the target, so a failed
// save never costs the last good file; a file that did not load is never
// made the current bin, so nothing is written over it.
//
// The panel names clips by the bin model's indexes (column 0), as its view
// hands them over, and reads and writes them through the model; the pane
// follows the model's shownInfoChanged. Its actions on the selection live
// in binpanelactions.cpp. The main window holds the panel.
#pragma once

#include "app/editinfo.h"
#include "app/guinames.h"
#include "mediabin/binfile.h"
#include "mediabin/binwatcher.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QModelIndex;
class QTextEdit;
class QmrBinDocument;
class QmrBrowserModel;
class QmrBrowserSortFilterProxyModel;
class QmrBrowserView;
class QmrViewer;
class QovImageWell;
class QovSearchEdit;
class StreamsDataEdl;

class QmrBrowser : public QWidget {
    Q_OBJECT
public:
    // How long after the last change in a watched folder the clips are
    // tested against their files.
    static constexpr int kFileTestDelayMs = QmrBinWatcher::kFileTestDelayMs;

    explicit QmrBrowser(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QmrBrowser() override;

    // Not owned.
    void setViewer(QmrViewer* viewer);
    QmrViewer* viewer() const;

    QmrBrowserView* view() const;
    QmrBrowserModel* model() const;
    // The bin as a document: its model, name, file and last-bin keys.
    QmrBinDocument* document() const;
    // The folder watching that keeps the clips' online state current.
    QmrBinWatcher* watcher() const;
    QmrBrowserSortFilterProxyModel* proxy() const;
    QTextEdit* infoPane() const;
    QovImageWell* thumbnailWell() const;
    QLabel* binNameLabel() const;
    // The folders watched for the bin's files.
    QStringList watchedFolders() const;

    // Bin files. loadBin answers whether the file was read; a file that
    // is missing, too large or no bin leaves the bin as it was.
    bool loadBin(const QString& path, bool clearFirst);
    // At start-up: the remembered bin; one that exists but does not load
    // leaves the bin untitled, with a warning.
    void reopenLastBin();
    bool writeBinFile(const QString& path);
    QList<QMR::BinRecord> binItems() const;
    // The paths of every leaf of the bin, in tree order.
    QStringList filePaths() const;
    static void setLastBinFile(const QString& path);
    static QString lastBinFile();
    static QString lastBinDirectory();

    // Edit information. loadEditInfo fills the record from the bin's item
    // of the same path; a path the bin does not hold leaves it as it was.
    void loadEditInfo(QmrEditInfo& info);
    bool setInPointForPath(const QString& path, quint32 frame);
    bool setOutPointForPath(const QString& path, quint32 frame);
    uint32_t framesInColumnForPath(const QString& path, int column) const;
    bool setTimecodeColumnForPath(const QString& path, uint32_t frame, int column);
    void readEditPoints(const QString& path, int64_t& mediaIn, int64_t& mediaOut, int64_t& markIn, int64_t& markOut,
                        bool& dropFrame, QOVTimeBase& timeBase) const;

    // Probes whatever the path names, a folder too (it reports a read
    // error); the model's startInfoProbe skips folders.
    void startInfoProbe(const QString& itemId, const QString& path, bool selectRow);

    // The bin's actions on the selection. Delete Media deletes only the
    // clips' own files (mediabin/mediadeletion.h), after two questions
    // that name what goes; batch capture sends the selection as a batch
    // list through batchCapture.
    void deleteSelectedMedia();
    void batchCaptureSelected();

signals:
    void itemClicked(QString path, QMR::BrowserFileGenre genre);
    void itemDoubleClicked(QmrEditInfo info, QMR::BrowserFileGenre genre);
    void itemAdded(QString path);
    void itemRemoved(QString path);
    void loadGUISettings();
    void saveGUISettings();
    void setEditInfo(QmrEditInfo info);
    void batchCapture(StreamsDataEdl* list);

public slots:
    void newBin();
    void openBin();
    void importFiles();
    // True when saved or when there was nothing to save; false when
    // cancelled or failed.
    bool saveBin();
    bool saveBinAs();
    void addItemWithMap(QVariantMap map);
    void addItemsWithPaths(const QStringList* paths);
    void addBinItems(QVariantList items);
    void addBinItems(QVariantMap map);
    bool setDurationPointForPath(QString path, quint32 frame);
    void matchSelection(QString path);
    void updateEditInfo(QmrEditInfo info);
    void handleLoggedClip(QVariantMap map);
    void handleMenuAction(QAction* action);
    void deleteSelectedItems();

protected slots:
    void loadPersistantGUISettings();
    void savePersistantGUISettings();
    void thumbNailDoubleClicked();
    // The item arguments are the bin model's indexes; invalid stands for
    // no item (updateItemInfo then shows the current one).
    void treeItemDoubleClicked(const QModelIndex& item);
    void filterRegExpChanged();
    void updateItemInfo(const QModelIndex& item);
    void updateItemInfo(const QModelIndex& item, bool updateImage);
    void updateImageFromPath(const QModelIndex& item);
    void handleItemRemoved(QString path);
    void handleItemAdded(QString path);
    void watchItem(QString path);
    void unwatchItem(QString path);
    void folderChanged(QString path);
    void fileTester();

private:
    struct Private;
    void warn(const QString& text);
    void appendInfoRow(const QString& label, const QString& value);
    void appendInfoRow(const QString& label, int value);
    // The pane shows the current item; this rewrites it when the model's
    // notice covers that item's row, so a clip selected before its probe
    // landed does not keep the texts and blank picture it had when it was
    // selected.
    void refreshShownItem(const QModelIndex& first, const QModelIndex& last, bool textsChanged);
    bool setMarkColumn(const QString& path, int column, int64_t frame);
    QmrEditInfo editInfoFor(const QModelIndex& item) const;
    void revealPath(const QString& path);

    std::unique_ptr<Private> d;
    bool followSelection = true;
    // Where the next import dialog opens: the first file's folder of the
    // last import; empty until then.
    QString importFolder;
};
