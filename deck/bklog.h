// The deck core's log: the most recent messages in memory, an optional text
// file, and standard error. Repeats of a message fold into one entry while a
// file is open; hosts read entries back as text, HTML or XML.
#pragma once

#include "deck/bkos.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Severity codes: the top two bits of a message's code.
enum : uint32_t {
    kBkStatus = 0x00000000u,
    kBkCaution = 0x40000000u,
    kBkWarning = 0x80000000u,
    kBkError = 0xC0000000u,
    kBkSeverityMask = 0xC0000000u,
};

// One entry of a locked list.
struct BkListEntry {
    BkListEntry* previous;
    BkListEntry* next;
    struct BkList* owner;
};

// A doubly linked list under its own critical section, oldest first.
struct BkList {
    BkListEntry* first;
    BkListEntry* last;
    int32_t count;
    uint32_t flags;
    BkCriticalSection section;
};
constexpr uint32_t kBkListValid = 0x100;

int bkListInit(BkList* list);
int bkListLock(BkList* list);
int bkListUnlock(BkList* list);
int bkListAppend(BkList* list, BkListEntry* entry);
BkListEntry* bkListRemoveFirst(BkList* list);
BkListEntry* bkListRemoveLast(BkList* list);
BkListEntry* bkListFirst(BkList* list);
BkListEntry* bkListLast(BkList* list);
BkListEntry* bkListNext(BkListEntry* entry);
BkListEntry* bkListPrev(BkListEntry* entry);
int32_t bkListCount(BkList* list);

// Reporting.
int bkReportV(uint32_t code, const char* format, va_list args);
int bkMessage(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
int bkReport(uint32_t code, const char* text);
int bkTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void bkDebugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Answers of LogAdd besides a repeat count.
enum : int { kLogAdded = 0, kLogNoMemory = -1, kLogFolded = -2 };

// Actions of LogControl.
enum : int { kLogClear = -1, kLogStartFile = 0, kLogStopFile = 1, kLogSaveList = 4 };

// Layouts of LogGet.
// Layout 50 reads as plain text too.
enum : int {
    kLogLayoutText = 0,
    kLogLayoutText50 = 50,
    kLogLayoutHtml = 100,
    kLogLayoutTable = 200,
    kLogLayoutXml = 300
};

// Entries the list keeps.
constexpr int kLogListCapacity = 999;
// Where the file restarts at its beginning.
constexpr long kLogWrapBytes = 524288;

int LogAdd(uint32_t code, const char* text);
// With action 4 the name buffer (of nameSize bytes) receives the path used
// when it was empty.
int LogControl(int action, char* name, size_t nameSize);
// The text buffer holds textSize bytes; an entry that does not fit is not
// written, *textLength gets the length it needs and the answer is -1.
int LogGet(int number, int layout, int* outNumber, int* outDate, int* outDay, int* outTime, int* outSeconds,
           uint32_t* outCode, char* text, size_t textSize, size_t* textLength);
uint64_t LogClockMs();
uint64_t LogFirstMessageMs();
uint64_t LogNewestEntryMs();

// The log's settings, filled by LoadDebugSettings.
struct BkLogSettings {
    int32_t showInformational = 0;
    int32_t showWarnings = 0;
    int32_t showErrors = 1;
    int32_t useErrorBox = 0;
    int32_t pmTestActive = 0;
    int32_t useWindow = 0;
    int32_t debugLevel = 0;
    int32_t enableLog = 1;
    int32_t enableList = 1;
    char fileName[4096] = " ";  // full path; a single blank: no file
};
BkLogSettings& bkLogSettings();
void bkLogMarkSettingsLoaded();

// Back to the state of a fresh process: list emptied, file closed, settings
// unloaded. For tests, which run many starts in one process.
void bkLogResetForTests();
