// A large bin's probe reports against the clock: each report finds its row
// through its item, and that must not cost more for an item near the end
// of a large bin than for one near its start (a search of the parent's
// list per report made a reopened bin's reports cost as the square of its
// size, and starved the event loop of everything else, a close too).
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"

#include <QElapsedTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

TEST(BinLoadRealtime, AReportCostsTheSameAtTheEndOfALargeBinAsAtItsStart) {
    constexpr int kItems = 200000;
    constexpr int kSample = 2000;
    QmrBrowserModel model(nullptr, false);
    // Appended in one block, as a bin's load appends them.
    QList<QmrBrowserItem*> items;
    for (int i = 0; i < kItems; ++i) {
        QVariantList values{QStringLiteral("/m/%1.mov").arg(i), QStringLiteral("%1.mov").arg(i),
                            QStringLiteral("{%1}").arg(i)};
        while (values.size() < 25) values.append(QVariant());
        items.append(new QmrBrowserItem(values, nullptr));
    }
    model.appendItems(nullptr, items);
    const QVariantMap offline{{QStringLiteral("online"), QStringLiteral("No")}};
    const auto reportsFrom = [&](int first) {
        QElapsedTimer timer;
        timer.start();
        for (int i = first; i < first + kSample; ++i) {
            const QModelIndex index =
                model.applyInfo(QStringLiteral("{%1}").arg(i), QStringLiteral("/m/%1.mov").arg(i), offline);
            EXPECT_EQ(index.row(), i);
        }
        return timer.nsecsElapsed() / 1000000.0;
    };
    const double early = reportsFrom(0);
    const double late = reportsFrom(kItems - kSample);
    // The slack covers a busy machine, not a search of 200,000 rows per
    // report (some 100 ms for the sample at the least).
    EXPECT_LT(late, 4 * early + 20) << "ms for " << kSample << " reports: first rows " << early << ", last rows "
                                    << late;
}

}  // namespace
