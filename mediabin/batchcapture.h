// The batch capture dialog: the clips of a batch list captured from tape
// through the viewer's bridge and its edit engine, tape by tape or one
// clip at a time, each captured clip handed to the bin.
//
// What a run takes and where it writes is decided before the start
// command by QmrBatchCapturePlan (names mended in sight, refused rows, the
// engine's run list, the rows of the run); the engine's work thread calls
// back through the run-number table of batchcapturecallback.h, and every
// effect of a call reaches this dialog as a queued signal carrying the
// engine's row. A run started here ends here, whatever the process-wide
// flags say: every stop the viewer gets during it cancels it.
//
// Files: batchcapture.cpp (layout, wiring, the table and the timer),
// batchcapturerun.cpp (the start sequence, the callback, the run's ends).
#pragma once

#include "mediabin/batchcaptureplan.h"
#include "mediabin/batchcapturecallback.h"
#include "app/viewer/capturestart.h"
#include "app/viewer/viewer.h"

#include <QDialog>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QLabel;
class QTimer;
class QmrBatchTableView;
class QmrEdlModel;
class QmrViewerState;
class QovPushButton;
class StreamsDataEdit;
class StreamsDataEditStatus;
class StreamsDataEdl;

class QmrBatchCapture : public QDialog, public QmrBatchCaptureTarget {
    Q_OBJECT
public:
    static constexpr int kPollMilliseconds = 250;
    static constexpr int kModeIdle = 0;
    static constexpr int kModeClip = 1;
    static constexpr int kModeTape = 2;

    // Reads the edit-list file.
    QmrBatchCapture(const QString& edlPath, QWidget* parent, QmrViewer* viewer, Qt::WindowFlags flags = {});
    // Takes the list (the bin's selection).
    QmrBatchCapture(StreamsDataEdl* edl, QWidget* parent, QmrViewer* viewer, Qt::WindowFlags flags = {});
    ~QmrBatchCapture() override;

    int captureMode() const { return m_captureMode; }
    // From the start command until the engine's last message (0 or 4).
    bool isRunning() const { return m_engineRunning; }
    QmrEdlModel* model() const { return m_model; }
    QmrBatchTableView* table() const { return m_table; }
    QString statusText() const;
    QString statusToolTip() const;
    QString clipText() const;
    QString tapeText() const;
    QovPushButton* captureTapeButton() const { return m_captureTapeButton; }
    QovPushButton* captureClipButton() const { return m_captureClipButton; }
    QovPushButton* cancelButton() const { return m_cancelButton; }
    // The plan of the dialog's list: the names it uses and the rows refused
    // for their names.
    const QmrBatchCapturePlan& plan() const { return *m_plan; }

    // EngineEditCallback's entry for this dialog's run (engine thread).
    int64_t captureCallback(int64_t message) override;

signals:
    void addItemToBin(const QVariantMap& clip);
    void signalCaptureNext(int row);
    void signalCaptureCancelDone(int row);
    void signalCaptureDone(int row);
    void signalCaptureError(int row);
    void startingCapture(int deviceIndex);
    void doneWithCapture(int deviceIndex);

public slots:
    void captureTape();
    void captureClip();
    void cancelCapture();
    void itemSelected(const QModelIndex& index);
    void updateTimer();
    void reject() override;

private slots:
    void captureNext(int row);
    void captureCancelDone(int row);
    void captureDone(int row);
    void captureError(int row);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void construct();
    void loadEdl(const QString& path);
    void buildDialog();
    void showPlannedNames();
    void widenToContents(int column);
    void setControlsIdle(bool idle);
    void reset();
    // The run's rows are fixed here; false (the dialog idle, the reason in
    // the status line) when nothing was started.
    bool startCapture(const QList<int>& rows);
    bool askAboutExistingFiles(QList<int>& rows);
    void finishRun();
    void finishCapture(int mode);
    void reportBatchEnd();
    void refreshRowStatus();
    void addClipToBin(int row);
    QString clipId(int row);
    int selectedRow() const;
    void refuse(const QString& why);

    // The main window may delete the viewer first; its bridge goes with it.
    QPointer<QmrViewer> m_viewer;
    QmrViewerState* m_captureHandle = nullptr;
    QmrEdlModel* m_model = nullptr;
    QLabel* m_statusLabel = nullptr;
    QmrBatchTableView* m_table = nullptr;
    QovPushButton* m_captureTapeButton = nullptr;
    QovPushButton* m_captureClipButton = nullptr;
    QovPushButton* m_cancelButton = nullptr;
    int m_captureMode = kModeIdle;
    bool m_continueNextTape = false;
    int m_nextTapeRow = -1;
    QTimer* m_timer = nullptr;
    QString m_edlPath;
    QString m_statusToolTip;
    QString m_statusLabelText;  // why the list did not read, until the label exists
    QLabel* m_clipLabel = nullptr;
    QLabel* m_tapeLabel = nullptr;
    bool m_edlFromCaller;
    StreamsDataEdl* m_edl = nullptr;
    std::unique_ptr<StreamsDataEdit> m_edit;
    std::unique_ptr<StreamsDataEditStatus> m_editStatus;
    QString m_capturePath;
    QString m_fileExtension = QStringLiteral("mov");
    bool m_sequence = false;
    std::unique_ptr<QmrBatchCapturePlan> m_plan;
    QStringList m_ids;

    // The run: its rows are written before the start command and only read
    // by the engine's thread after it.
    int64_t m_run = 0;
    QList<int> m_runRows;
    std::atomic<int> m_runIndex{-1};
    std::atomic<bool> m_engineRunning{false};
    bool m_closeWhenDone = false;
    QSet<int> m_deletable;   // rows whose target the run may delete on cancel
    QList<int> m_doneRows;   // rows run by this dialog, in any run
    QList<int> m_batchRows;  // rows run since the user's last press, over every tape
    // Starts the runs on the viewer's bridge; keeps the codec pack's list
    // a codec capture replaced until the run ends.
    std::unique_ptr<QmrCaptureStart> m_start;
    // "Match Deck" was pinned to the rate the deck showed at the run's
    // start: the preferences go back to the deck node at its end.
    bool m_deckRatePinned = false;
};
