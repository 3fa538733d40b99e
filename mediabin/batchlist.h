// The batch list the bin sends to batch capture, built from bin items.
// Out points are exclusive, as every list's are: the bin's Media Out is a
// clip's last frame, so the list's out is Media Out + 1 frame (+ handles),
// which batch capture turns back into the edit engine's inclusive out.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QmrBrowserItem;
class StreamsDataEdl;

namespace QMR {

// The most entries a batch list holds.
constexpr int kBatchListMaxEntries = 1024;

struct BatchListOutcome {
    // Null when no item could go into a list.
    std::unique_ptr<StreamsDataEdl> list;
    // The names of the items left out for an empty Media In or Media Out, or
    // a text that is no timecode at their rate and drop-frame form.
    QStringList withoutRange;
    int entries = 0;
};

// Whether text is a timecode of four two-digit fields that names a frame
// at the rate and drop-frame form; its frame count in *frames.
bool parseStrictTimecode(const QString& text, const QString& rateName, bool dropFrame, uint32_t* frames);

// One entry per item in the order of the sort key tape, Media In and path
// (items with the same key become one entry, the first kept), the in point
// handleFrames earlier (floored at 00:00:00:00), the out point one frame
// plus handleFrames after Media Out; the header counts the entries.
BatchListOutcome buildBatchList(const QList<const QmrBrowserItem*>& items, int handleFrames);

}  // namespace QMR
