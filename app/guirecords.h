// Preferences copied into the framework's records and nodes: preferred
// toolkits and codecs, playback overrides, the deck's settings, and the
// capture raster of a codec's flag text.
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

// "prefs/preferred_toolkit_for_<extension>" and the toolkit stored there
// (empty by default).
QString preferredToolkitKey(const QString& extension);
QString preferredToolkit(const QString& extension);
// "prefs/preferred_codec_for_<fourcc as four characters>" and the codec
// stored there.
QString preferredCodecKey(uint32_t fourcc);
QString preferredCodec(uint32_t fourcc);

// Writes every stored (toolkit, extension) pair into the node's clip
// settings, replacing the list there. Pool threads of the bin's probes
// call it too: it holds the toolkit mutex throughout.
void applyPreferredToolkits(StreamsLib* node);
void updatePreferredToolkits(StreamsLib* node);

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
