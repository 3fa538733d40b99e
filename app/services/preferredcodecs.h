// The stored choice of toolkit for each file extension and of decoding
// codec for each compressed format, handed to the framework's nodes and to
// the shared codec pack. Below the preferences window and the GUI records:
// the service object and the bin's probe threads call it directly.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

class StreamsLib;
class StreamsDataCodecFeatures;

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

// Held while the preferred toolkits are read and handed to a node. Probe
// threads take it: a lock ThreadSanitizer sees.
extern std::mutex toolkitMutex;

// The stored preferred codec of each compressed format into the shared
// codec pack's preferences: only keys "prefs/preferred_codec_for_"
// followed by exactly four printable ASCII characters, in sorted order,
// whose stored name is a decoding codec of the pack (the first entry of
// a name gives its node). The record is sent also when it holds no pair.
// Answers the pack's answer. The first waits for the pack's list; the
// second is given it (what the pack's opening thread runs before any
// reader may use the pack).
int applyPreferredCodecs();
int applyPreferredCodecs(const StreamsDataCodecFeatures& codecs);

}  // namespace QMR
