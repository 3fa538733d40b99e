/*
 * Records messages in a bounded list in memory, optionally in a text file, and on standard error.
 * bkMessage and bkTrace format through bkReportV into bkReport, which passes the text to LogAdd
 * and then echoes it unless it was folded. LogGet renders stored entries for a host, and
 * LogControl clears or saves the list and starts or stops the file. They share one LogState and
 * lock it through its list's section; that section is recursive, so list calls and messages logged
 * by the same thread during this work do not deadlock. Settings load on the first LogAdd or
 * LogControl unless they were marked as loaded before.
 */
#include "deck/bklog.h"

#include "deck/bqwnames.h"
#include "deck/defaultsettings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Lives in a bkMalloc block that is zeroed with memset, so the members have to stay plain data.
// The text is a second block that FreeEntry releases together with the entry.
struct LogEntry {
    BkListEntry link;  // first, so a list entry is its log entry
    int32_t number;
    uint32_t state;
    uint32_t code;
    uint64_t ms;
    // Copies folded into this entry beyond the first: a message that came three times has 2 here.
    int32_t repeats;
    char* text;
    uint16_t localTime[8];  // year, month, weekday, day, hour, minute, second, ms
};

constexpr uint32_t kEntryState = 0x8000;

struct LogState {
    BkList list{};
    FILE* file = nullptr;
    int32_t nextNumber = 0;
    uint64_t firstMessageMs = 0;
    // The entry LogGet returned last, where the next search starts. It must not outlive that
    // entry, so code that takes entries off the list also resets it.
    LogEntry* readPosition = nullptr;
    bool settingsLoaded = false;
    bool loadingSettings = false;
    BkLogSettings settings;

    LogState() { bkListInit(&list); }
};

// The language makes this initialisation happen once even when threads race for it. As the object
// is not deleted, messages can still be logged while other statics are being destroyed.
LogState& State() {
    static LogState* state = new LogState;  // lives to the end of the process
    return *state;
}

LogEntry* AsEntry(BkListEntry* link) { return reinterpret_cast<LogEntry*>(link); }

// The order matters to LogGet, which packs the fields in pairs. Months count from 1, weekdays from
// 0 for Sunday.
void StampLocalTime(uint16_t* fields) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    fields[0] = uint16_t(local.tm_year + 1900);
    fields[1] = uint16_t(local.tm_mon + 1);
    fields[2] = uint16_t(local.tm_wday);
    fields[3] = uint16_t(local.tm_mday);
    fields[4] = uint16_t(local.tm_hour);
    fields[5] = uint16_t(local.tm_min);
    fields[6] = uint16_t(local.tm_sec);
    fields[7] = uint16_t(now.tv_nsec / 1000000);
}

// The C library's 24-character date, without its line end.
std::string DateText() {
    const time_t now = time(nullptr);
    char text[32] = "";
    // ctime_r can write 26 bytes, line end and terminator included, so the buffer must not get
    // smaller than that.
    ctime_r(&now, text);
    text[std::strcspn(text, "\r\n")] = '\0';
    return text;
}

std::string TimeOfDayText() {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    // Padded with blanks, not zeros: five past nine in the morning reads " 9: 5: 0".
    std::snprintf(text, sizeof text, "%2d:%2d:%2d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool NoFileName(const char* name) { return name[0] == '\0' || std::strcmp(name, " ") == 0; }

// Opens the file of the configured name, keeping an earlier run's file as
// "<name>.last"; clears the file flag when it cannot be opened.
bool OpenFile(LogState& s) {
    const char* name = s.settings.fileName;
    if (NoFileName(name)) {
        return false;
    }
    if (bkOSFileExists(name)) {
        // A rename replaces an existing target, so one earlier run is kept, not a series.
        bkOSRename(name, (std::string(name) + ".last").c_str());
    }
    s.file = std::fopen(name, "w+");
    if (s.file == nullptr) {
        // With the flag off, LogAdd does not try the same failing open again for each message.
        s.settings.enableLog = 0;
        return false;
    }
    return true;
}

void WriteStartLine(LogState& s) {
    std::fprintf(s.file, "LOG STARTED %s %s \n", DateText().c_str(), TimeOfDayText().c_str());
    std::fflush(s.file);
}

// Past the wrap size the file starts over at its beginning; it is not cut,
// so older lines past the new ones stay readable.
void CheckWrap(LogState& s, bool openedNow) {
    // The position counts here, not the file's size, so after a wrap there is room for another
    // 524288 bytes. The check comes before a line is written, so the last line may run past the
    // limit.
    if (std::ftell(s.file) >= kLogWrapBytes) {
        std::fseek(s.file, 0, SEEK_SET);
        std::fprintf(s.file, "%d\t%s\tLog Wrapped\n", s.nextNumber, openedNow ? TimeOfDayText().c_str() : "");
    }
}

// Up to two trailing line ends are not part of a message's text.
size_t TrimmedLength(const char* text) {
    size_t n = std::strlen(text);
    // "done\r\n" goes from 6 characters to 4; three line ends after "done" leave one, since the
    // loop stops after two.
    for (int i = 0; i < 2 && n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'); ++i) {
        --n;
    }
    return n;
}

// The text is still null when an entry is given up early; free ignores null.
void FreeEntry(LogEntry* entry) {
    if (entry) {
        bkFree(entry->text);
        bkFree(entry);
    }
}

// The caller holds the list's section. Loading may log messages on this same thread, and
// loadingSettings lets those through with the settings as they stand instead of starting the load
// again without end.
void EnsureSettings(LogState& s) {
    if (s.settingsLoaded || s.loadingSettings) {
        return;
    }
    s.loadingSettings = true;
    LoadDebugSettings();
    s.loadingSettings = false;
    s.settingsLoaded = true;
}

void DebuggerOut(const char* text) {
    std::fputs(text, stderr);
}

// Texts are bytes of the core's own code page; markup and bytes XML would
// misread are written as references, so every layout stays well-formed.
std::string Escaped(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default:
            // The byte 0xE9, for example, becomes a numeric reference to 233, so the output is
            // pure ASCII.
            if (*p >= 0x80) {
                out += "&#" + std::to_string(*p) + ";";
            } else if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
                out += '?';
            } else {
                out += char(*p);
            }
        }
    }
    return out;
}

// The top two bits of the code pick the colour: 0x80001234 masks to 0x80000000, a warning, and
// gets Fuchsia. What is neither caution nor warning gets Red, but the HTML and table layouts test
// for status first and leave it uncoloured.
std::string Layout(const LogEntry& e, int layout) {
    const unsigned long long ms = e.ms;
    const uint32_t severity = e.code & kBkSeverityMask;
    const char* colour = severity == kBkCaution ? "Lime" : severity == kBkWarning ? "Fuchsia" : "Red";
    char head[160];
    switch (layout) {
    case kLogLayoutText:
    case kLogLayoutText50:
        std::snprintf(head, sizeof head, "%d@%llums: 0x%08X  ", e.number, ms, e.code);
        return head + std::string(e.text) + "\n";
    case kLogLayoutHtml:
        if (severity == kBkStatus) {
            std::snprintf(head, sizeof head, "%d@<i>%llums</i>: 0x%08X  ", e.number, ms, e.code);
            return head + Escaped(e.text) + "<BR>\n";
        }
        std::snprintf(head, sizeof head, "%d@<i>%llums</i>: <FONT color=%s>0x%08X  ", e.number, ms, colour, e.code);
        return head + Escaped(e.text) + "</FONT><BR>\n";
    case kLogLayoutTable: {
        // With an 11-character number and a 20-digit time this takes 157 characters, so it just
        // fits into the 160 of head with its terminator. Lengthen the markup and head has to grow
        // too, or the row is cut in the middle of a tag.
        std::snprintf(head, sizeof head,
                      "<tr class=bkerrmsg><td class=bkerrmsgnum>%d</td><td class=bkerrmsgms>%llu</td>"
                      "<td class=bkerrcode>0x%08X</td><td class=bkerrmsg>",
                      e.number, ms, e.code);
        const std::string message = severity == kBkStatus ? Escaped(e.text)
                                                          : "<font color=" + std::string(colour) + ">" +
                                                                Escaped(e.text) + "</font>";
        return head + message + "</td></tr>\n";
    }
    case kLogLayoutXml:
        std::snprintf(head, sizeof head, "<messageNumber>%d</messageNumber><timeMs>%llu</timeMs>"
                      "<errorCode>0x%08X</errorCode><message>", e.number, ms, e.code);
        return head + Escaped(e.text) + "</message>\n";
    default:
        // An unknown layout gets the bare text, with no number, escaping or line end.
        return e.text;
    }
}

// Starting at the last read entry makes reading in sequence cost one step per call instead of a
// walk from the oldest. Both loops rely on numbers rising along the list. With entries 5 to 9, a
// read position at 8 and number 6, the first loop steps back to 6 and the second stays there;
// number 10 runs off the end and gives null.
LogEntry* FindFrom(LogState& s, int number) {
    BkListEntry* at = s.readPosition ? &s.readPosition->link : s.list.first;
    // Walk back while the entry before still qualifies, then forward to the
    // first entry at or after the number.
    while (at && at->previous && AsEntry(at->previous)->number >= number) {
        at = at->previous;
    }
    while (at && AsEntry(at)->number < number) {
        at = at->next;
    }
    return at ? AsEntry(at) : nullptr;
}

}  // namespace

BkLogSettings& bkLogSettings() { return State().settings; }

// With the flag set, EnsureSettings skips LoadDebugSettings, so values already in place are kept.
void bkLogMarkSettingsLoaded() { State().settingsLoaded = true; }

uint64_t LogClockMs() { return bkClockMs(); }

// Answers kLogAdded, kLogFolded, kLogNoMemory, or a count of 2 or more when this message ends a
// run of repeats. The list switch rules the file too: with enableList off, nothing is written to
// either, and the answer is still kLogAdded.
int LogAdd(uint32_t code, const char* text) {
    LogState& s = State();
    if (text == nullptr) {
        return kLogAdded;
    }
    BkSectionLock hold(&s.list.section);
    EnsureSettings(s);
    if (!s.settings.enableList) {
        return kLogAdded;
    }
    // Allocated ahead of the file work, so running out of memory here returns before a line is
    // written.
    auto* entry = static_cast<LogEntry*>(bkMalloc(sizeof(LogEntry)));
    if (entry == nullptr) {
        return kLogNoMemory;
    }
    std::memset(entry, 0, sizeof *entry);
    entry->state = kEntryState;
    entry->ms = LogClockMs();
    StampLocalTime(entry->localTime);

    const size_t length = TrimmedLength(text);
    int answer = kLogAdded;
    if (s.settings.enableLog) {
        bool openedNow = false;
        if (s.file == nullptr && !NoFileName(s.settings.fileName)) {
            openedNow = OpenFile(s);
            if (openedNow) {
                WriteStartLine(s);
            }
        }
        if (s.file) {
            if (s.list.last) {
                LogEntry* newest = AsEntry(s.list.last);
                // Compared without the line ends the kept text has lost.
                if (newest->code == code && std::strlen(newest->text) == length &&
                    std::memcmp(newest->text, text, length) == 0) {
                    // A fold moves the local time on to the latest copy; the number and ms stay
                    // those of the first.
                    StampLocalTime(newest->localTime);
                    ++newest->repeats;
                    bkFree(entry);
                    return kLogFolded;
                }
                if (newest->repeats > 0) {
                    // The stored count leaves out the first copy, hence the 1. For A, A, A, B the
                    // entry of A holds 2, so "[repeat x3]" goes in ahead of B and 3 is the answer,
                    // from which bkReport writes the same note to standard error.
                    answer = newest->repeats + 1;
                    CheckWrap(s, openedNow);
                    std::fprintf(s.file, "\t\t\t\t\t\t[repeat x%i]\n", answer);
                }
            }
            CheckWrap(s, openedNow);
            std::fprintf(s.file, "%d\t%s\t%s\n", s.nextNumber, DateText().c_str(), text);
            // Flushed for each message, so the line has left the process even if it ends abruptly
            // right after.
            std::fflush(s.file);
        }
    }

    entry->number = s.nextNumber;
    // Number 0 comes up again after kLogClear, so the first message's time starts anew with it.
    if (entry->number == 0) {
        s.firstMessageMs = entry->ms;
    }
    ++s.nextNumber;
    entry->code = code;
    entry->text = static_cast<char*>(bkMalloc(length + 2));
    // A text under two characters after trimming has used up a number and may be in the file, but
    // gets no list entry. Numbers in the list can therefore have gaps, which is why FindFrom looks
    // for the first one at or after the number.
    if (entry->text == nullptr || length < 2) {
        FreeEntry(entry);
        return answer;
    }
    std::memcpy(entry->text, text, length);
    entry->text[length] = '\0';
    // At 999 entries the oldest leaves before the new one comes in. The read position has to let
    // go of it before it is freed, or FindFrom would start from released memory.
    if (s.list.count >= kLogListCapacity) {
        LogEntry* oldest = AsEntry(bkListRemoveFirst(&s.list));
        if (oldest == s.readPosition) {
            s.readPosition = nullptr;
        }
        FreeEntry(oldest);
    }
    if (!bkListAppend(&s.list, &entry->link)) {
        FreeEntry(entry);
    }
    return answer;
}

// Does nothing while enableList is off, and answers 0 for each action, done or not.
int LogControl(int action, char* name, size_t nameSize) {
    LogState& s = State();
    BkSectionLock hold(&s.list.section);
    EnsureSettings(s);
    if (!s.settings.enableList) {
        return 0;
    }
    switch (action) {
    case kLogClear:
        while (BkListEntry* last = bkListRemoveLast(&s.list)) {
            FreeEntry(AsEntry(last));
        }
        s.readPosition = nullptr;
        s.nextNumber = 0;
        break;
    case kLogStartFile:
        // A file that is already open is kept and just gets another start line.
        if (s.file == nullptr && !OpenFile(s)) {
            s.settings.enableLog = 0;
        }
        if (s.file) {
            s.settings.enableLog = 1;
            WriteStartLine(s);
        }
        s.readPosition = nullptr;
        break;
    case kLogStopFile:
        if (s.file) {
            std::fclose(s.file);
            s.file = nullptr;
        }
        // Stopping deletes the current file from disk; the ".last" copy of an earlier run stays.
        if (!NoFileName(s.settings.fileName)) {
            unlink(s.settings.fileName);
        }
        s.readPosition = nullptr;
        break;
    case kLogSaveList: {
        std::string path = name ? name : "";
        path.resize(size_t(BQWCutName(path.data(), 0)));
        if (path.empty()) {
            char folder[4096];
            if (bkOSDataFolder(folder, sizeof folder, 0) != 0) {
                break;
            }
            path = std::string(folder) + "debugout.log";
            // The strict comparison leaves a byte for the terminator. A path that does not fit is
            // still used, but not handed back.
            if (name && path.size() < nameSize) {
                std::memcpy(name, path.c_str(), path.size() + 1);
            }
        }
        FILE* out = std::fopen(path.c_str(), "w+");
        if (out == nullptr) {
            break;
        }
        std::fprintf(out, "%-8s  %-22s  %-s\n", "Error", "Time(ms)", "Message");
        for (BkListEntry* at = s.list.first; at; at = at->next) {
            std::fprintf(out, "%-8d  %-s\n", AsEntry(at)->number, AsEntry(at)->text);
        }
        std::fclose(out);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Works as a cursor: the answer is the number to ask for next, so a host starts at 0, passes each
// answer back in and stops at -1. With the list switched off the answer is 0.
int LogGet(int number, int layout, int* outNumber, int* outDate, int* outDay, int* outTime, int* outSeconds,
           uint32_t* outCode, char* text, size_t textSize, size_t* textLength) {
    LogState& s = State();
    BkSectionLock hold(&s.list.section);
    if (!s.settings.enableList) {
        return 0;
    }
    if (number == -1) {
        // Entries 5 to 9 give 5 + 5 = 10, one past the newest; an empty list gives 0.
        return s.list.first ? AsEntry(s.list.first)->number + s.list.count : s.list.count;
    }
    // With 1500 as the next number, a request for 0 becomes 500, so a read from the start goes
    // back at most 1000 numbers.
    if (number == 0 && s.nextNumber > 1000) {
        number = s.nextNumber - 1000;
    }
    LogEntry* found = FindFrom(s, number);
    if (found == nullptr) {
        s.readPosition = nullptr;
        return -1;
    }
    const std::string line = Layout(*found, layout);
    // Set before the size check and also without a text buffer, so a caller can ask for the length
    // first and come back with one byte more than that.
    if (textLength) {
        *textLength = line.size();
    }
    if (text != nullptr) {
        if (line.size() + 1 > textSize) {
            return -1;
        }
        std::memcpy(text, line.c_str(), line.size() + 1);
    }
    const uint16_t* t = found->localTime;
    if (outNumber) *outNumber = found->number;
    // Each int carries two 16-bit fields, the first in the high half: year 2024 and month 3 give
    // 2024 * 65536 + 3 = 132644867.
    if (outDate) *outDate = t[0] * 65536 + t[1];
    if (outDay) *outDay = t[2] * 65536 + t[3];
    if (outTime) *outTime = t[4] * 65536 + t[5];
    if (outSeconds) *outSeconds = t[6] * 65536 + t[7];
    if (outCode) *outCode = found->code;
    s.readPosition = found;
    return found->number + 1;
}

uint64_t LogFirstMessageMs() { return State().firstMessageMs; }

uint64_t LogNewestEntryMs() {
    LogState& s = State();
    BkSectionLock hold(&s.list.section);
    return s.list.last ? AsEntry(s.list.last)->ms : 0;
}

int bkReport(uint32_t code, const char* text) {
    if (text == nullptr) {
        return -1;
    }
    const int added = LogAdd(code, text);
    // A folded copy is not echoed; the run is announced once, when a different message ends it.
    // Running out of memory does not stop the echo.
    if (added == kLogFolded) {
        return 0;
    }
    if (added >= 2) {
        char repeat[48];
        std::snprintf(repeat, sizeof repeat, "[repeat x%i]\n", added);
        DebuggerOut(repeat);
    }
    DebuggerOut(text);
    return 0;
}

// Messages are cut at 4096 characters, always terminated.
int bkReportV(uint32_t code, const char* format, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    return bkReport(code, text);
}

int bkMessage(uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = bkReportV(code, format, args);
    va_end(args);
    return result;
}

int bkTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = bkReportV(kBkStatus, format, args);
    va_end(args);
    return result;
}

// Goes to standard error alone, past the list and the file, and cuts the text after 1023
// characters.
void bkDebugOut(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DebuggerOut(text);
}

// Closes the file but, unlike kLogStopFile, leaves it on disk. The defaults assigned at the end
// last until the next LogAdd or LogControl, which loads the settings again.
void bkLogResetForTests() {
    LogState& s = State();
    BkSectionLock hold(&s.list.section);
    while (BkListEntry* last = bkListRemoveLast(&s.list)) {
        FreeEntry(AsEntry(last));
    }
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.readPosition = nullptr;
    s.nextNumber = 0;
    s.firstMessageMs = 0;
    s.settingsLoaded = false;
    s.settings = BkLogSettings();
}
