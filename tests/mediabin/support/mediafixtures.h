// Media files made by FFmpeg for the bin's tests, each made once per test
// binary into build/test-output/mediabin_fixtures and named by what it
// holds.
#pragma once

#include <QString>

namespace binfixtures {

// The folder the fixtures live in.
QString folder();
// Makes a one-byte file at path, with its folders (a test failure when it
// cannot).
void touch(const QString& path);
// Runs ffmpeg -v error -y with the arguments and answers whether it
// succeeded (the failure text goes to the test log).
bool ffmpeg(const QStringList& arguments);
// Makes the file under folder() once with the arguments placed before its
// path; its path, or empty when ffmpeg failed.
QString made(const QString& name, const QStringList& arguments);

// 1920x1080 interlaced ProRes at 29.97 drop frame from 01:00:00;00, 300
// frames, eight channels of 48 kHz.
QString dropFrameMov();
// Two channels of 16-bit PCM at that rate.
QString wav(int sampleRate);
// A folder of twelve 320x240 DPX frames shot_0001.dpx ... shot_0012.dpx;
// its first frame's path.
QString dpxSequence();
// 640x480 Motion JPEG in AVI, 12 frames, with the given author and
// copyright (RIFF INFO IART and ICOP).
QString mjpegAvi(const QString& name, const QString& author, const QString& copyright);
// 320x240 ProRes in MOV, 12 frames, with the given author and copyright as
// the movie's metadata keys (in its user data, as FFmpeg keeps them).
QString metadataMov(const QString& name, const QString& author, const QString& copyright);

}  // namespace binfixtures
