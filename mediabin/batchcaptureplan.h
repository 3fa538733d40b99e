// What a batch capture will do, worked out before anything reaches the
// engine: each row's file name mended until it is a legal name inside the
// capture folder, the file it writes (the engine's own EditClipPath), the
// rows refused and why, the run list the engine gets (list outs made the
// engine's inclusive tape outs), and which rows a tape run or a clip run
// takes. No widget and no node: the dialog asks, this decides.
#pragma once

#include "streams/records/dataedit.h"
#include "streams/records/dataedl.h"
#include "system/qovtime.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QmrBatchCapturePlan {
public:
    // Refusals, shown in the row's Status.
    static const char kIncomplete[];
    static const char kNotATape[];
    static const char kBadTimecode[];
    static const char kBadFileName[];
    static const char kDuplicateFileName[];
    static const char kSkipped[];

    struct Row {
        QString listName;  // the list's clip name, as written
        QString fileName;  // the name the capture uses
        QString tape;
        QString target;  // the file the engine writes (a sequence: its name before numbering)
        QString refusal;  // empty when the row can be captured
    };

    // The list is copied; the original is not changed. captureFolder ends
    // in "/"; extension without its dot; sequence: the writer numbers one
    // file per frame.
    QmrBatchCapturePlan(StreamsDataEdl& list, const QString& captureFolder, const QString& extension, bool sequence);

    // The name a list's clip name becomes: each character a file name may
    // not hold ("/", "\", control characters), a leading "." and the second
    // of two dots become "_", then the name is cut, never inside a
    // character, until every file the row writes fits a file name. Empty
    // when nothing usable is left (empty, or dots only).
    static QString mendedName(const QString& listName, const QString& extension, bool sequence);
    // The companions the clip node writes beside a sequence (prefix.wav,
    // prefix.scc), and the first frame's name; the clip's file otherwise.
    static QStringList filesOfTarget(const QString& target, bool sequence);
    // The path the bin gets: a sequence's first frame, else the target.
    static QString writtenPath(const QString& target, bool sequence);
    // Deletes what a capture at target wrote: the file, or a sequence's
    // frames (eight digits, that extension, that prefix) and companions in
    // its folder, nothing else. False when something stayed.
    static bool deleteTarget(const QString& target, bool sequence);

    // Judges the times at the deck's time base and writes the run list's
    // media ends: out - 1 frame in the event's drop-frame counting, wrapped
    // at midnight. Rows already refused keep their refusal.
    void judgeTimes(const QOVTimeBase& deck);
    // Rows whose target or a companion exists, among rows.
    QList<int> existingTargets(const QList<int>& rows) const;
    void refuse(int row, const QString& why) { m_rows[row].refusal = why; }

    // The selected row's tape in list order, refused rows left out.
    QList<int> tapeRows(int selected) const;
    // The row alone, unless refused.
    QList<int> clipRows(int selected) const;
    // The first capturable row not in done, in list order; -1 when none.
    int nextRow(const QList<int>& done) const;

    int rowCount() const { return m_rows.size(); }
    const Row& row(int n) const { return m_rows.at(n); }
    bool isSequence() const { return m_sequence; }
    StreamsDataEdl& runList() { return m_runList; }
    StreamsDataEdit& fileSettings() { return m_fileSettings; }

private:
    StreamsDataEdl m_runList;
    StreamsDataEdit m_fileSettings;  // folder and extension, as the engine gets them
    bool m_sequence;
    QVector<Row> m_rows;
};
