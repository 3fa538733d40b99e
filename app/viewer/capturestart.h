// Starting a capture, decided without a screen. The transport's record
// button and batch capture both start through it: the settings read afresh
// from the store (a file users edit) and checked for what the capture page
// never writes, the clip's path chosen and checked, the capture's codec put
// first in the shared codec pack's list (and the list put back once the
// capture is over), and the records the bridge needs sent. Each step that
// can refuse answers an empty text when it went through, else the text to
// show; asking the user (a folder, an overwrite) stays with the windows.
//
// GUI thread only. The owner keeps one for as long as its captures run:
// the replaced codec list lives here until restoreCodecs.
#pragma once

#include "app/capturesettings.h"
#include "streams/records/datapack.h"

#include <QString>

#include <cstdint>
#include <optional>

class QOVVideoFormat;
class QmrViewerState;
class StreamsDataMedia;
class StreamsRect;

class QmrCaptureStart {
public:
    explicit QmrCaptureStart(QmrViewerState* bridge);
    QmrCaptureStart(const QmrCaptureStart&) = delete;
    QmrCaptureStart& operator=(const QmrCaptureStart&) = delete;

    // Width, height and squeeze of the capture as the card takes it.
    struct Raster {
        int64_t width = 0;
        int64_t height = 0;
        int64_t squeeze = 0;
        bool codec = false;
    };

    // What a capture is refused with when there is no card.
    static QString cardNotAvailable();
    // The capture settings as the store holds them now.
    static QMR::CaptureSettings readSettings();
    // What the store holds that the capture page never writes, naming the
    // key; empty when the settings can be captured.
    static QString settingsProblem(const QMR::CaptureSettings& settings);
    // The clip's path in the target folder: a blank name writes the default
    // name; any other name is a file name as given, or refused (empty, with
    // why in problem).
    static QString clipPathFor(const QMR::CaptureSettings& settings, QString* problem);
    // settingsProblem, then clipPathFor: the clip's path, or empty with the
    // text to show in problem.
    static QString checkedClipPath(const QMR::CaptureSettings& settings, QString* problem);
    // Something the capture would overwrite: the clip's own file (a blank
    // name is written as the default name, so the store's name says
    // nothing), or for a sequence anything in its folder.
    static bool targetTaken(const QString& path, const QMR::CaptureSettings& settings);

    // The raster at the card's current format, or the codec's when the
    // settings name one.
    Raster raster(const QMR::CaptureSettings& settings) const;

    // Makes the codec the one that encodes the format, first in the shared
    // codec pack's list; the list it replaced is kept (the first one, when
    // a list is kept already) for restoreCodecs.
    void preferCodec(uint32_t fourcc, int64_t codec);
    // The kept list back in the pack; nothing when none is kept.
    void restoreCodecs();

    // A capture from the card into the clip at path: the clip, the media
    // record with the reel, take and scene, the clip record and, for a
    // codec, the device's squeeze (the codec preferred first). Empty when
    // the bridge took them all; else the text to show, the clip path
    // cleared and the codec list put back.
    QString sendCaptureRecords(const QMR::CaptureSettings& settings, const QString& path);
    // A deck-driven batch at the card's format: the media record of the
    // rows' clips, in the raster given; a compressed format's codec is
    // preferred first.
    void sendBatchMedia(const QMR::CaptureSettings& settings, const QOVVideoFormat& format, const StreamsRect& aspect,
                        int64_t width, int64_t height);
    // The start was refused after the records went: no clip left selected,
    // the codec list back.
    void abandon();

private:
    // The formats, audio layout, size, rate and scan of the capture.
    static void describeMedia(StreamsDataMedia& media, const QMR::CaptureSettings& settings,
                              const QOVVideoFormat& format, int64_t width, int64_t height);

    QmrViewerState* m_bridge;
    std::optional<StreamsDataPack> m_replacedPackList;
};
