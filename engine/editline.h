// The arithmetic of one line of a deck-driven operation: its tape in and
// out, the frames it holds, the deck's cue target before it, and the
// prediction of the moment the rolling deck reaches tape in.
//
// Tape positions are frame counts of one day at the line's time base
// (drop-frame counting on a drop-frame tape); the day wraps at midnight, so
// every distance between two positions is taken across midnight the short
// way round.
#pragma once

#include "system/qovtime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class StreamsDataEdit;
class StreamsDataEdl;
class StreamsPath;

// Frames of one day of labels: 24 h at the time base, drop frame counted.
int64_t EditDayFrames(const QOVTimeBase& timeBase, bool dropFrame);
// Frames of one second of labels ("00:00:01:00"): the rate rounded.
int64_t EditSecondFrames(const QOVTimeBase& timeBase);
// The position wrapped into the day [0, day).
int64_t EditWrapDay(int64_t position, int64_t day);
// Frames from "from" forward to "to", the short way round the day: negative
// when "to" lies behind "from".
int64_t EditFramesUntil(int64_t from, int64_t to, int64_t day);

// Whether a label names a frame at the time base: the count it reads as
// gives the same label back. A label drop-frame counting skips, a frame
// field at or above the rate or an hour past the day reads as another
// frame's count. Texts that are not four fields are left to the count.
bool EditLabelNamesFrame(const std::string& text, const QOVTimeBase& timeBase, bool dropFrame);

struct EditLineTimes {
    int64_t in = 0;        // the first frame of the line
    int64_t out = 0;       // its last frame, included
    int64_t duration = 0;  // frames from in through out
    bool dropFrame = false;
};

// The line's times from its event texts (tape in 14, tape out 15, duration
// 12), read as time codes at the time base, drop frame when the event says
// so (its drop-frame flag, 23) or the tape-in text holds ";". The line holds
// n = out - in + 1 frames (across midnight when out lies less than half a
// day ahead of in; an empty out text stands for in). A duration below n
// becomes n; a longer one moves out to in + duration - 1. False when the
// line has no tape in, when tape in or out names no frame at the time base
// (a label drop-frame counting skips, a frame field at or above the rate), or
// when out lies behind in: no line is ever read as a wrap across midnight.
bool ReadEditLineTimes(StreamsDataEdl& list, int line, const QOVTimeBase& timeBase, EditLineTimes* times);

// The file a capture line writes: the line's clip name (4) in the line's
// folder (17), else in the settings' folder (StreamsDataEdit::ClipName);
// an empty name is the line number. The settings' extension
// (StreamsDataEdit::SecondName, with or without its dot) decides the file
// type: a name that already ends in it, in any letter case, keeps its own
// text; another extension the name has stays part of the name. A whole
// path works as a clip name. Empty when there is nothing to build from.
// The edit engine opens this path and the batch capture reports, asks
// about and deletes the same one.
StreamsPath EditClipPath(StreamsDataEdl& list, int line, StreamsDataEdit& settings);

// Where the deck waits before the line: tape in minus the preroll in
// seconds; where that lies before midnight, the day's last frame.
int64_t EditCueTarget(const EditLineTimes& times, int64_t prerollSeconds, const QOVTimeBase& timeBase);

// Readings of the rolling deck (position, the time it was at that position)
// and the moment they predict for tape in.
class EditPrediction {
public:
    static constexpr int kWanted = 5;

    EditPrediction(int64_t in, int64_t day, int64_t windowFrames) : m_in(in), m_day(day), m_window(windowFrames) {}

    void Clear() {
        m_samples.clear();
        m_last = -1;
        m_reached = false;
    }
    // Takes a reading that lies less than the window before tape in, is new
    // among the readings taken and differs from the reading before it (the
    // deck has just arrived there), or one that has reached tape in. True
    // once there are five, or as soon as a reading has reached tape in.
    bool Add(int64_t position, int64_t stampMicroseconds);
    size_t Count() const { return m_samples.size(); }
    // The mean over the readings of stamp + lead frames, lead = offset +
    // frames still to go (0 when not positive). Microseconds of the stamps'
    // clock; 0 without readings.
    int64_t PredictStart(double offsetFrames, const QOVTimeBase& timeBase) const;

private:
    struct Sample {
        int64_t framesBefore;
        int64_t stamp;
    };
    int64_t m_in;
    int64_t m_day;
    int64_t m_window;
    bool m_reached = false;
    int64_t m_last = -1;  // the position of the reading before
    std::vector<Sample> m_samples;
};
