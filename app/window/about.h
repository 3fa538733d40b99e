// The About window: the application's name, version and copyright, and
// what the media framework offers on this machine: a credit for the deck
// core, then the media-features registry's info lines and the codec
// pack's status texts, each cut to 120 bytes.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QTextEdit;

class QmrAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int kEntryMaxBytes = 120;

    explicit QmrAbout(QWidget* parent = nullptr);

    // The credit paragraph that opens the list.
    static QString creditText();
    // The UTF-8 bytes of an entry, at most kEntryMaxBytes of them, cut only
    // where no character is split; bytes that are not UTF-8 show as U+FFFD.
    static QString entryText(const QByteArray& utf8);

    QTextEdit* featureList() const { return m_featureList; }

private:
    void buildLayout();
    void fillFeatureList();

    QTextEdit* m_featureList = nullptr;
};
