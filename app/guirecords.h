// Preferences copied into the framework's records and nodes: playback
// overrides, the deck's settings, and the capture raster of a codec's flag
// text. The preferred toolkits and codecs are app/services/preferredcodecs.h.
#pragma once

#include "app/capturesettings.h"
#include "streams/records/datapack.h"
#include "streams/values/rect.h"
#include "system/qovtime.h"

#include <QString>

#include <cstdint>

class StreamsLib;
class StreamsDataDevice;
class StreamsDataProtocolSetting;

namespace QMR {

// The playback overrides that are switched on, into the node's clip
// settings; the node is left alone when none is.
void applyPlaybackOverrides(StreamsLib* node);

// The deck preferences into a protocol-settings record; with a device
// record, its video format's rate as the card's time base. useClipRate is
// true for "Match Deck".
void applyDeckPreferences(StreamsDataProtocolSetting& setting, StreamsDataDevice* device, bool& useClipRate);
// applyDeckPreferences with the node's device record, set on the node, and
// the node's answer read back.
void deckTimeBase(StreamsLib* node, QOVTimeBase& timeBase, bool& dropFrame, bool& useClipRate);

// The raster of the codec's flag text, and its pixel aspect as the
// rectangle (0, 0, numerator, denominator); missing parts read as 0.
void parseCaptureGeometry(const CaptureSettings& settings, StreamsRect& aspect, int64_t& x, int64_t& y,
                          int64_t& xprime, int64_t& yprime);

// Makes the codec at the pack's index the one that encodes fourcc: the pair
// goes first in the shared codec pack's list, another pair for that FourCC
// leaves it, the other pairs stay in their order. Answers the list it
// replaced, for the caller to set back when the capture is over.
StreamsDataPack preferCaptureCodec(uint32_t fourcc, int64_t codec);

}  // namespace QMR
