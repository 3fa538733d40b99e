/*
 * Shows an edit list as a table and follows the capture of its rows. Each constructor settles
 * m_edl first, then the model is built on it, and buildDialog adds the plan, the ids, the widgets
 * and a poll timer. The list, model, plan, ids and engine entries are joined by row number alone.
 * The timer copies the engine's entry texts into the rows of the current run and starts a waiting
 * tape once the engine has stopped; closing the dialog during a run becomes a cancel.
 */
#include "mediabin/batchcapture.h"

#include "app/capture/capturesetup.h"
#include "app/capturesettings.h"
#include "app/guipaths.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovwidgets.h"
#include "mediabin/batchtableview.h"
#include "mediabin/edlmodel.h"
#include "streams/factory/streamsbatch.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/databuffer.h"
#include "streams/records/datafile.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

// An engine entry without the timecode some entries end with ("Capturing
// 01:00:10;05"); words of the entry itself stay.
QString entryStatus(const QString& entry) {
    // The pattern needs white space before the timecode and nothing but white space after it:
    // "Capturing 01:00:10;05" becomes "Capturing", while an entry that is only "01:00:10;05" stays
    // whole. Being static, it is compiled once, which matters because every poll comes through
    // here.
    static const QRegularExpression trailingTimecode(QStringLiteral("\\s+\\d{1,2}[:;.]\\d{2}[:;.]\\d{2}[:;.,]\\d{2,3}\\s*$"));
    return QString(entry).remove(trailingTimecode).trimmed();
}

// Collects the readers' "line N: why" lines.
class ListReadLog : public StreamsLib {
public:
    // Appends the text of each buffer record and passes other records to the base class. The
    // length is given explicitly, so the buffer needs no closing zero. Lines are not split here;
    // loadEdl does that once the whole text is in.
    int Write(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataBuffer")) return StreamsLib::Write(record);
        auto* buffer = static_cast<StreamsDataBuffer*>(record);
        text += QString::fromUtf8(static_cast<const char*>(buffer->GetPointer()), int(buffer->GetLength()));
        return 0;
    }
    QString text;
};

}  // namespace

QmrBatchCapture::QmrBatchCapture(const QString& edlPath, QWidget* parent, QmrViewer* viewer, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_viewer(viewer), m_edlFromCaller(false) {
    // Must run before construct, which hands m_edl to the model and shows the status text and tool
    // tip that loading leaves behind.
    loadEdl(edlPath);
    construct();
}

// Takes a list that is already in memory, held by pointer and not copied; null gives an empty
// list. m_edlPath stays empty here, so there is no list folder to fall back on for the capture
// path, and addClipToBin leaves the tape out.
QmrBatchCapture::QmrBatchCapture(StreamsDataEdl* edl, QWidget* parent, QmrViewer* viewer, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_viewer(viewer), m_edlFromCaller(true), m_edl(edl ? edl : new StreamsDataEdl) {
    construct();
}

void QmrBatchCapture::construct() {
    m_model = new QmrEdlModel(m_edl, this);
    buildDialog();
}

void QmrBatchCapture::loadEdl(const QString& path) {
    m_edlPath = path;
    // Made before any check, so every early return still leaves an empty list that the model and
    // plan can be built on; the dialog then opens with the reason in its status line.
    m_edl = new StreamsDataEdl;
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_statusLabelText = tr("The list \"%1\" does not exist.").arg(path);
        return;
    }
    // Tested before the batch opens, so a larger file never reaches a reader; exactly 16777216
    // bytes still passes.
    if (info.size() > kMaxListBytes) {
        m_statusLabelText = tr("The list is larger than 16 MiB.");
        return;
    }
    StreamsBatch batch;
    ListReadLog log;
    batch.SetConnection(&log, StreamsLib::Connection::Log);
    StreamsDataFile request;
    StreamsPath streamsPath;
    QMR::setStreamsPath(path, streamsPath);
    request.SetTypePath(StreamsDataFile::Path, streamsPath);
    request.SetType64(StreamsDataFile::Read, 1);
    batch.Set(&request);
    batch.Open();
    // Kept in a variable because the batch is closed and the log examined before the answer is
    // judged.
    const int answer = batch.Read(m_edl);
    batch.Close();
    // log is declared after batch and so is destroyed before it; the connection has to go while
    // log still exists.
    batch.ClearConnection(StreamsLib::Connection::Log);
    // The log carries the nodes' own open and close lines beside the
    // readers' "line N: why"; only the latter are lines the list lost.
    const QStringList skipped = log.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                    .filter(QRegularExpression(QStringLiteral("^line [0-9]+: ")));
    // A list that was read in part is kept: the label gives the count and the tool tip the
    // reasons, one to a line.
    if (!skipped.isEmpty()) {
        m_statusLabelText = tr("%n line(s) of the list were not read", nullptr, skipped.size());
        m_statusToolTip = skipped.join(QLatin1Char('\n'));
    }
    // Comes last so that an outright failure replaces the count of skipped lines in the label; any
    // tool tip from above remains.
    if (answer != 0) {
        m_statusLabelText = tr("The list could not be read: no reader takes \"%1\" files, or it is not a list (error %2).")
                                .arg(info.suffix())
                                .arg(answer);
    }
}

void QmrBatchCapture::buildDialog() {
    m_captureMode = kModeIdle;
    m_continueNextTape = false;
    m_editStatus = std::make_unique<StreamsDataEditStatus>();
    m_edit = std::make_unique<StreamsDataEdit>();
    // Without a viewer the handle is null and m_start is not made; refreshRowStatus returns at
    // once in that case.
    m_captureHandle = m_viewer ? m_viewer->viewerState() : nullptr;
    if (m_captureHandle) m_start = std::make_unique<QmrCaptureStart>(m_captureHandle);
    QMR::CaptureSettings settings;
    QmrCaptureSetup::readCaptureSettings(settings);
    m_capturePath = settings.capturePath;
    // With no capture path in the settings, the list's own folder serves: "/jobs/reel.edl" gives
    // "/jobs/" after the next line. For a list handed over in memory there is no such folder, and
    // the path stays empty.
    if (m_capturePath.isEmpty() && !m_edlPath.isEmpty()) m_capturePath = QFileInfo(m_edlPath).absolutePath();
    if (!m_capturePath.isEmpty() && !m_capturePath.endsWith(QLatin1Char('/'))) m_capturePath += QLatin1Char('/');
    m_fileExtension = settings.fileExtension.isEmpty() ? QStringLiteral("mov") : settings.fileExtension;
    m_sequence = settings.isSequence();
    // Built from the path, extension and sequence flag worked out above, so those must be final by
    // now. The id loop and the planned names below both rely on it.
    m_plan = std::make_unique<QmrBatchCapturePlan>(*m_edl, m_capturePath, m_fileExtension, m_sequence);
    for (int row = 0; row < m_plan->rowCount(); ++row) {
        StreamsPath id;
        m_edl->QueryTypePathN(StreamsDataEdl::Text18, id, row);
        const QString text = QMR::fromStreamsPath(id);
        // One id is added for every row, even where the list has none, so that m_ids lines up with
        // the plan. Generating it once here means clipId gives the same answer each time it is
        // asked about a row.
        m_ids << (text.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces) : text);
    }

    setWindowTitle(QMR::uiStrings["batchcapture"]);
    setObjectName(QStringLiteral("batchcapture"));
    resize(700, 300);

    m_table = new QmrBatchTableView(this);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSortingEnabled(true);
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSortIndicatorShown(false);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->verticalHeader()->setHighlightSections(false);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    connect(m_table, &QmrBatchTableView::itemSelected, this, &QmrBatchCapture::itemSelected);
    connect(this, &QmrBatchCapture::signalCaptureNext, this, &QmrBatchCapture::captureNext);
    connect(this, &QmrBatchCapture::signalCaptureCancelDone, this, &QmrBatchCapture::captureCancelDone);
    connect(this, &QmrBatchCapture::signalCaptureDone, this, &QmrBatchCapture::captureDone);
    connect(this, &QmrBatchCapture::signalCaptureError, this, &QmrBatchCapture::captureError);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(2, 2);
    m_clipLabel = new QLabel(this);
    m_tapeLabel = new QLabel(this);
    m_clipLabel->setObjectName(QStringLiteral("clipLabel"));
    m_tapeLabel->setObjectName(QStringLiteral("tapeLabel"));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    grid->addItem(new QSpacerItem(30, 2), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Clip:"), this), 0, 1, right);
    grid->addWidget(m_clipLabel, 0, 2, left);
    grid->addItem(new QSpacerItem(30, 2), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Tape:"), this), 1, 1, right);
    grid->addWidget(m_tapeLabel, 1, 2, left);
    grid->addItem(new QSpacerItem(2, 4), 2, 0);
    setWindowTitle(tr("%1: %2").arg(QMR::uiStrings["batchcapture"], QFileInfo(m_edlPath).fileName()));

    // Columns are hidden first because the width loop below skips hidden ones.
    for (int column : m_model->hiddenColumns()) m_table->setColumnHidden(column, true);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (!m_table->isColumnHidden(column)) m_table->setColumnWidth(column, m_model->columnWidth(column));
    }
    // The order matters: every row starts as "Ready", showPlannedNames then overwrites the rows it
    // refuses, and only after that are the columns widened to the texts they really hold.
    for (int row = 0; row < m_model->rowCount(); ++row) m_model->setStatus(row, QStringLiteral("Ready"));
    showPlannedNames();
    for (int column = 0; column < m_model->columnCount(); ++column) widenToContents(column);
    // A row's status arrives during a run ("Connection failure").
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Connected after the first fill, so the setStatus calls above do not each set off
                // a widening. The signal gives a range of cells, and each column in it is measured
                // once.
                for (int column = topLeft.column(); column <= bottomRight.column(); ++column) widenToContents(column);
            });

    m_statusLabel = new QLabel(m_statusLabelText, this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setToolTip(m_statusToolTip);
    m_cancelButton = new QovPushButton(QStringLiteral("Cancel"), this);
    m_captureClipButton = new QovPushButton(QStringLiteral("Capture Clip"), this);
    m_captureTapeButton = new QovPushButton(QStringLiteral("Capture Tape"), this);
    m_captureTapeButton->setToolTip(tr("Capture all clips in selected tape"));
    m_captureClipButton->setToolTip(tr("Capture selected clip only"));
    m_cancelButton->setToolTip(tr("Cancel-abort current capture"));
    m_cancelButton->setEnabled(false);
    // Enter in the table must not press a capture button.
    for (QovPushButton* button : {m_cancelButton, m_captureClipButton, m_captureTapeButton}) button->setAutoDefault(false);
    connect(m_captureTapeButton, &QPushButton::clicked, this, &QmrBatchCapture::captureTape);
    connect(m_captureClipButton, &QPushButton::clicked, this, &QmrBatchCapture::captureClip);
    connect(m_cancelButton, &QPushButton::clicked, this, &QmrBatchCapture::cancelCapture);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_statusLabel);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addSpacing(20);
    buttons->addWidget(m_captureClipButton);
    buttons->addWidget(m_captureTapeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QmrBatchCapture::updateTimer);
    // Selecting the first row comes before setControlsIdle, which enables the capture buttons only
    // if it finds a row. For an empty list the index is invalid and they stay disabled.
    m_table->setCurrentIndex(m_model->index(0, 0));
    setControlsIdle(true);
    // Started last, since a tick uses the labels, the model and the plan. It keeps running between
    // captures, which is how a waiting tape gets noticed.
    m_timer->start(kPollMilliseconds);
}

// The column's own width is the least: a theme's larger font would cut
// timecodes short ("01:00:10;..."). A column never narrows again, so it
// does not jump as statuses come and go.
void QmrBatchCapture::widenToContents(int column) {
    if (!m_table || m_table->isColumnHidden(column)) return;
    const int least = m_table->columnWidth(column);
    m_table->resizeColumnToContents(column);
    // resizeColumnToContents can also shrink: a column 90 wide whose contents need 70 is put back
    // to 90, while one that needs 120 stays at 120.
    if (m_table->columnWidth(column) < least) m_table->setColumnWidth(column, least);
}

// Each row shows the name its capture uses (the list's text in the tool
// tip), and a row refused for its name says so before any run.
void QmrBatchCapture::showPlannedNames() {
    for (int row = 0; row < m_plan->rowCount(); ++row) {
        const QmrBatchCapturePlan::Row& planned = m_plan->row(row);
        if (!planned.fileName.isEmpty() && planned.fileName != planned.listName) {
            m_model->setShownClipName(row, planned.fileName);
        }
        // Replaces the "Ready" that buildDialog gave the row.
        if (!planned.refusal.isEmpty()) m_model->setStatus(row, planned.refusal);
    }
}

QString QmrBatchCapture::statusText() const { return m_statusLabel->text(); }
QString QmrBatchCapture::statusToolTip() const { return m_statusLabel->toolTip(); }
QString QmrBatchCapture::clipText() const { return m_clipLabel->text(); }
QString QmrBatchCapture::tapeText() const { return m_tapeLabel->text(); }

int QmrBatchCapture::selectedRow() const {
    // The selected row wins; the current cell is only the fallback, since a table can have a
    // current cell with nothing selected. With neither, the answer is -1, which callers test for.
    const QModelIndexList rows = m_table->selectionModel() ? m_table->selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty()) return rows.first().row();
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void QmrBatchCapture::itemSelected(const QModelIndex& index) {
    const int row = index.isValid() ? index.row() : -1;
    // Checked against the plan because m_plan->row is read next; an index outside it clears both
    // labels.
    const bool valid = row >= 0 && row < m_plan->rowCount();
    // Shows the path as writtenPath gives it, the same one addClipToBin passes on, so the label
    // and the bin agree for sequences as well.
    m_clipLabel->setText(valid ? QmrBatchCapturePlan::writtenPath(m_plan->row(row).target, m_sequence) : QString());
    m_tapeLabel->setText(valid ? m_model->data(m_model->index(row, 2)).toString() : QString());
    // The buttons depend on there being a row, so they are worked out again when the selection
    // changes, but not during a run, when that would unlock the table and disable Cancel.
    if (m_captureMode == kModeIdle) setControlsIdle(true);
}

// Switches between two states: idle, with the table and, if a row is selected, the capture buttons
// usable; and running, with only Cancel. Disabling the table keeps the user from moving the
// selection during a run.
void QmrBatchCapture::setControlsIdle(bool idle) {
    const bool row = selectedRow() >= 0;
    m_table->setEnabled(idle);
    m_captureTapeButton->setEnabled(idle && row);
    m_captureClipButton->setEnabled(idle && row);
    m_cancelButton->setEnabled(!idle);
    for (QovPushButton* button : {m_cancelButton, m_captureClipButton, m_captureTapeButton}) button->update();
}

// Drops a waiting next tape too, so the timer cannot start another run after a refusal. The status
// line is left alone.
void QmrBatchCapture::reset() {
    m_continueNextTape = false;
    m_captureMode = kModeIdle;
    setControlsIdle(true);
}

void QmrBatchCapture::refuse(const QString& why) {
    // The reason stays visible because reset does not touch the label and refreshRowStatus
    // rewrites it only when the engine's status changes.
    m_statusLabel->setText(why);
    reset();
}

void QmrBatchCapture::updateTimer() {
    // Runs before the next tape is started, so the last texts of the finished run reach their rows
    // first.
    refreshRowStatus();
    if (m_continueNextTape && !m_engineRunning) {
        // Cleared before the start, so one request starts one run; otherwise a start that failed
        // would be tried again at every tick.
        m_continueNextTape = false;
        // The next tape's row is made current first, so the table points at what is about to be
        // captured.
        m_table->setCurrentIndex(m_model->index(m_nextTapeRow, 0));
        m_captureMode = kModeTape;
        if (!startCapture(m_plan->tapeRows(m_nextTapeRow))) return;
    }
}

// Every row of the run shows its entry, from a fresh status; the status
// line the engine's text.
void QmrBatchCapture::refreshRowStatus() {
    if (!m_viewer || !m_captureHandle) return;
    StreamsDataEditStatus fresh;
    m_captureHandle->Query(&fresh);
    // The label is written only when the status differs from the one remembered, so a message set
    // by other code is not wiped at every tick. The new status is then copied as the base for the
    // next comparison.
    if (fresh != *m_editStatus) {
        StreamsPath text;
        fresh.QueryTypePath(StreamsDataEditStatus::StatusText, text);
        m_statusLabel->setText(QStringLiteral("%1").arg(QMR::fromStreamsPath(text)));
        m_editStatus->Copy(&fresh, m_editStatus.get());
    }
    // Starts at 0, so if the query leaves it untouched no row is updated.
    int64_t entries = 0;
    fresh.QueryType64(StreamsDataEditStatus::EntryCount, entries);
    for (int row : m_runRows) {
        // The row number is also the engine's entry number. With 5 entries, rows 0 to 4 are read
        // and a row 5 is skipped.
        if (row < 0 || row >= entries) continue;
        StreamsPath entry;
        fresh.QueryTypePathN(StreamsDataEditStatus::EntryTexts, entry, row);
        const QString text = QMR::fromStreamsPath(entry);
        // An entry that is empty or still pending leaves the row's present text, such as "Ready",
        // in place.
        if (text.isEmpty() || text.contains(QLatin1String("Pending"))) continue;
        m_model->setStatus(row, entryStatus(text));
    }
}

// value() answers an empty string for a row outside the list instead of failing.
QString QmrBatchCapture::clipId(int row) { return m_ids.value(row); }

void QmrBatchCapture::addClipToBin(int row) {
    if (row < 0 || row >= m_plan->rowCount()) return;
    const QmrBatchCapturePlan::Row& planned = m_plan->row(row);
    QVariantMap clip;
    clip[QStringLiteral("file_path")] = QmrBatchCapturePlan::writtenPath(planned.target, m_sequence);
    clip[QStringLiteral("id")] = clipId(row);
    // The bin shows the list's own name, while file_path follows the plan's target; the two can
    // differ when the plan changed the name.
    clip[QStringLiteral("name")] = planned.listName;
    // The tape is passed on only for a list this dialog loaded from a file, and only when the row
    // names one.
    if (!m_edlFromCaller && !planned.tape.isEmpty()) clip[QStringLiteral("tape")] = planned.tape;
    emit addItemToBin(clip);
}

void QmrBatchCapture::reject() {
    if (m_engineRunning) {
        // The dialog goes once the engine has let go of it.
        m_closeWhenDone = true;
        // The flag is set before this call, so it is already in place if the run ends while the
        // cancel is still being carried out.
        cancelCapture();
        return;
    }
    QDialog::reject();
}

void QmrBatchCapture::closeEvent(QCloseEvent* event) {
    if (m_engineRunning) {
        // Ignoring the event keeps the window open while the engine still runs; reject then asks
        // for the cancel, so the close button and Escape behave alike.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}
