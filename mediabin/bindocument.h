// The bin as a document: the model it holds, its name, reading and writing
// its file and the last-bin keys of the settings ("prefs/last_bin_file"
// and its folder under "prefs/last_bin_dir"). No window: the panel asks
// for paths and questions and shows the texts this answers.
//
// A file that is missing, too large or no bin is never read into the bin
// and never made the current bin, so nothing is written over it. A write
// goes through a temporary file beside the target and replaces the old
// file only when every byte is written.
//
// GUI thread only, as the model.
#pragma once

#include "mediabin/binfile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QmrBrowserModel;

class QmrBinDocument : public QObject {
    Q_OBJECT
public:
    enum class ReadResult { kLoaded, kMissing, kFailed };
    // The name of a bin that has no file.
    static const QString kUntitled;

    // Makes the model, a child of the document, probing what it adds.
    explicit QmrBinDocument(QObject* parent = nullptr);
    ~QmrBinDocument() override;

    QmrBrowserModel* model() const { return m_model; }

    // The file's bin into the model (emptied first when clearFirst), its
    // name the bin's; anything else leaves the bin as it was and answers
    // why in error (missing: no text).
    ReadResult read(const QString& path, bool clearFirst, QString* error);
    // The bin into the file, which becomes the current bin; empty when
    // written, else the text to show (the old file and the keys left).
    QString write(const QString& path);
    // Emptied and untitled: nothing names a file any more.
    void clearUntitled();
    // Untitled without touching the model: a remembered file that did not
    // read must not be saved over at quit.
    void forgetFile();

    // Items from the bin file's form (ids made unique against the bin's),
    // added at the top level and probed.
    void addItems(const QVariantList& items);
    void addRecords(const QList<QMR::BinRecord>& records);
    QList<QMR::BinRecord> records() const;

    static void setLastBinFile(const QString& path);
    static QString lastBinFile();
    static QString lastBinDirectory();

signals:
    // The bin's shown name changed (a file's base name, or kUntitled).
    void nameChanged(const QString& name);
    // Items were added: every file of the bin is announced again.
    void itemsAdded();

private:
    QmrBrowserModel* m_model;
};
