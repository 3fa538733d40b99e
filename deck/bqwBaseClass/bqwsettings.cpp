#include "deck/bqwBaseClass/bqwsettings.h"

#include "deck/bklog.h"
#include "deck/bkos.h"
#include "deck/bqwnames.h"
#include "deck/tixmlconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Marks of the fields a get filled.
enum : uint32_t {
    kMarkV1 = kBQWFlagValue1,
    kMarkV2 = kBQWFlagValue2,
    kMarkV3 = kBQWFlagValue3,
    kMarkT = kBQWFlagClipName,
    kMarkP = kBQWFlagKeepParams,
    kMarkX = kBQWFlagNode,
    kRelativeBits = kBQWFlagValue1Relative | kBQWFlagValue2Relative | kBQWFlagValue3Relative,
};

// How one command's get and set take the record. A form lists, in order,
// what the operation is given: a record word (V1-V3, P1-P3, RW reserved,
// SW speed, OP operation, VC value command) passed in, "&" and a word the
// operation writes, T1 or T2 the first or second text, R the record, "#n"
// a constant, "F" and a hex mask a flag bit as 0 or 1. "V2=0" and
// "V3=0x10000" are written before the call. A form starting with "!"
// drops the answer (Value1 keeps what the caller put there), "-" makes no
// call, "=-1" answers -1 without a call.
struct ValueForm {
    int32_t first, last;
    const char* get;
    const char* set;
    uint32_t getMarks;
};

constexpr uint32_t V1 = kMarkV1, V12 = kMarkV1 | kMarkV2, V123 = kMarkV1 | kMarkV2 | kMarkV3;

// Every command number ValueCmd knows; anything else goes to the catch-alls.
// Rows are in command order. Numbers with forms of their own are handled in
// ValueCmd as well (marked "special" in the set or get text).
const ValueForm kForms[] = {
    {1, 6, "", "V1", V1},
    {7, 10, "&V2", "V1", V12},
    {11, 24, "", "V1", V1},
    {25, 25, "R", "R", V1},
    {26, 27, "&V2,&V1", "V2,V1", V1},
    {28, 28, "R", "R", V1},
    {29, 30, "!", "!V1", 0},
    {31, 31, "!&V1,&V2,&V3,T1", "!V1,V2,V3", 0},
    {32, 32, "!&V1", "!V1", 0},
    {33, 34, "!R", "!R", 0},
    {90, 92, "T1,R", "T1,R", V1 | kMarkT},
    {93, 94, "R", "R", V123 | kMarkT},
    {95, 96, "T1,R", "special", V123 | kMarkT},
    {97, 97, "R", "R", V123 | kMarkT},
    {100, 102, "special", "V1", V1 | kMarkP},
    {103, 105, "&V2", "V1", V12},
    {106, 107, "special", "V1", V12},
    {108, 109, "&V2", "V1", V12},
    {150, 155, "V1,&V2,T1", "V1,V2,T1", V12 | kMarkT},
    {156, 156, "V1", "V1", V12 | kMarkT},
    {200, 201, "P2,&V2", "P2,V1", V12},
    {202, 207, "V2=0,V3=0x10000,P2,&V2,&V3", "P2,V1", V123},
    {208, 208, "", "V1", V1},
    {209, 210, "&V2", "V1", V12},
    {211, 211, "", "V1", V1},
    {212, 213, "&V2", "V1", V12},
    {214, 214, "V2=0,V3=0x10000,P2,&V2,&V3", "P2", V123},
    {215, 224, "P2,&V2", "P2,V1", V12},
    {225, 225, "&V1,&V2,&V3,&P2", "", V12},
    {226, 227, "P2,&V1", "P2,V1", V1},
    {228, 228, "&V1,&V2,&V3", "V1", V1},
    {229, 230, "&V1,&V2", "V1", V1},
    {300, 300, "P1", "P1,V1", V1},
    {301, 301, "P1,&V2,&V3", "P1,V1,V2", V123},
    {302, 306, "P1", "P1,V1", V1},
    {307, 311, "", "V1", V1},
    {312, 312, "R", "R", V1},
    {400, 400, "P1,&V2", "RW,V1", V12},
    {401, 401, "P1,&V2", "P1,V1", V12},
    {402, 407, "V2=0,V3=0x10000,P1,&V2,&V3", "P1,V1", V123},
    {408, 411, "P1,&V2", "P1,V1", V12},
    {412, 412, "V2=0,P1,&V2", "P1,V1", V12},
    {413, 413, "P1,&V2", "P1,V1", V12},
    {414, 414, "V2=0,P1,&V2", "P1,V1", V12},
    {415, 416, "V2=0,V3=0x10000,P1,&V2", "P1,V1", V123},
    {417, 417, "V2=0,P1,&V2", "P1,V1", V12},
    {500, 505, "V2=0,V3=0x10000,P1,&V2,&V3", "P1,V1", V123},
    {506, 508, "P1,&V2", "P1,V1", V12},
    {600, 600, "P1,&V2", "P1,V1", V12},
    {601, 602, "RW,&V2", "RW,V1", V12},
    {603, 603, "P1,&V2", "P1,V1", V12},
    {604, 605, "P1,&V2,&V3", "P1,V1", V123},
    {606, 607, "P1,&V2", "P1,V1", V12},
    {608, 610, "RW,&V2,&V3", "RW,V1", V123},
    {611, 612, "", "V1", V1},
    {700, 719, "P1,&V2", "RW,V1", V12},
    {720, 720, "P1,&V2", "P1,V1", V12},
    {721, 721, "P1,V2", "P1,V1", V12},
    {722, 722, "special", "RW,V1", V12},
    {723, 726, "P1,&V2", "RW,V1", V12},
    {727, 728, "P1,&V2", "P1,V1", V12},
    {729, 729, "", "V1", V1},
    {730, 739, "R", "R", 0},
    {900, 900, "&V2,T1", "V1", V12 | kMarkT},
    {901, 901, "&V2,&V1", "V1", V12},
    {902, 903, "&V2,&V3", "V1", V123},
    {904, 904, "&V2", "V1", V12},
    {905, 909, "&V2,&V3", "V1", V123},
    {910, 913, "", "V1", V1},
    {914, 914, "T1", "V1", V1},
    {915, 915, "", "V1", V1},
    {916, 916, "&V2", "V1", V12},
    {1000, 1000, "", "V1", V1},
    {1001, 1002, "V1,&V2,T1", "V1", V12 | kMarkT},
    {1003, 1003, "", "V1", V1},
    {1004, 1005, "special", "special", V1 | kMarkT},
    {1006, 1006, "&V2", "V1", V12},
    {1007, 1008, "V1,&V2,T1", "V1", V12 | kMarkT},
    {1009, 1010, "", "V1", V1},
    {1011, 1012, "V1,&V2,T1", "V1", V12 | kMarkT},
    {1013, 1013, "", "V1", V1},
    {1014, 1014, "&V2,&V3", "V1,V2,V3", V123},
    {1015, 1015, "", "V1", V1},
    {1016, 1016, "&V2", "V1", V12},
    {1017, 1023, "", "V1", V1},
    {1028, 1029, "&V2", "=-1", V12},
    {1030, 1030, "", "V1", 0},
    {3000, 3009, "R", "R", 0},
    {10000, 10000, "&V1,&V2,&V3", "V1,V2,V3,T1", V123},
    {10001, 10001, "T1", "T1", V1 | kMarkT},
    {10002, 10004, "", "", V1},
    {10005, 10005, "V1,SW,&V1,&VC,&P2,&P1,&P3,&V2,T1", "V2,T1", V1 | kMarkP | kMarkX},
    {20000, 20000, "&V1,&V2,&V3,&P3", "-", V123 | kMarkP},
    {50000, 50000, "", "V1", V1},
    {50001, 50001, "&OP,&VC,&V1,&V3,&V2,T1", "", V123 | kMarkT | kMarkX},
    {50002, 50002, "T1,&V1,&V2,&V3", "T1", V123 | kMarkT},
    {50003, 50003, "T1", "T1,V2,V3", V1 | kMarkT},
    {50004, 50005, "T1", "T1", V1},
    {50006, 50006, "", "", V1},
    {50007, 50008, "T1,&V2", "T1", 0},
    {50009, 50011, "T1,&V2", "=-1", 0},
    {60000, 60003, "T1", "", V1 | kMarkT},
    {60004, 60004, "T1,V1", "T1", V1 | kMarkT},
    {64000, 64000, "&V1,&V3,&V2,&VC", "V1,V3,V2,#64000", V123 | kMarkX},
    {64001, 64001, "&V1,&V3,&V2", "V1,V3,V2", V123},
    {64002, 64002, "&V1", "V1", V1},
    {64003, 64003, "V1,T1", "V1,T1", V1 | kMarkT},
    {64004, 64005, "", "V1", V1 | kMarkT},
    {64250, 64250, "T1", "", V1 | kMarkT | kMarkX},
    {64251, 64253, "R", "", V123 | kMarkT | kMarkX},
    {64256, 64261, "R", "R", 0},
    {64265, 64265, "", "V1", 0},
    {65536, 65536, "&P1,&P2,&P3", "P1,P2,P3", V1 | kMarkP | kMarkX},
    {65537, 65537, "special", "V1", V1},
    {65538, 65539, "", "V1", V1},
    {65540, 65540, "R", "R", V1},
    {65541, 65542, "&P1,&P2,&P3", "P1,P2,P3", V1 | kMarkP},
    {65543, 65543, "R", "R", V1},
    {65544, 65544, "", "V1", V1},
    {65545, 65545, "", "V1,V2", V1},
    {100000, 100000, "", "", V1 | kMarkT},
    {100001, 100004, "T1", "special", V1 | kMarkT},
    {100005, 100006, "=-1", "T1", 0},
    {900000, 900000, "T1", "special", V1 | kMarkT},
    {900001, 900001, "", "", V1},
    {900002, 900002, "V1,T1,&V2", "", V1 | kMarkT},
    {900003, 900003, "", "T1,V1", V1},
    {900004, 900004, "", "T1", V1},
    {900005, 900005, "T1", "T1,&V1", V1},
    {900006, 900006, "", "T1", V1},
    {1000000, 1000000, "T1,V1,V2,F40000", "T1,V1,F40000", 0},
    {1000001, 1000001, "T1,V1", "=-1", V1},
    {1000002, 1000002, "T1", "T1", V1},
    {1000004, 1000004, "V1,T1", "V1,T1", V1},
    {1000005, 1000005, "&V1,&V2,&V3,T1", "V1,V2,V3,T1", V1},
    {1000006, 1000006, "-", "V1,V2,V3,T1", 0},
    {1000007, 1000008, "V2,V3,SW,T1", "V1,T1", V1},
    {1100000, 1100004, "R", "R", 0},
    {1100006, 1100007, "", "V1", 0},
    {1100008, 1100008, "T1", "T2", 0},
    {1100009, 1100010, "&V2,&V3,&SW", "V1,V3,V2,SW", 0},
    {1100011, 1100012, "", "V1", 0},
    {1100013, 1100013, "&V2,&V3", "V2,V3,V1,SW,T2,F1,P1,P2,F4000,F80000", 0},
    {1100014, 1100014, "T2", "T2", 0},
    {1100015, 1100015, "-", "T2", 0},
    {1100016, 1100017, "T2", "T2", 0},
    {1100020, 1100020, "", "V1", 0},
    {2147418114, 2147418114, "-", "V2,V3,V1", 0},
};

const ValueForm* FindForm(int32_t command) {
    const ValueForm* end = kForms + sizeof kForms / sizeof kForms[0];
    const ValueForm* at =
        std::upper_bound(kForms, end, command, [](int32_t c, const ValueForm& f) { return c < f.first; });
    if (at == kForms) {
        return nullptr;
    }
    --at;
    return command <= at->last ? at : nullptr;
}

int32_t* RecordWord(BQWCommand* r, const char* name) {
    if (std::strncmp(name, "V1", 2) == 0) return &r->Value1;
    if (std::strncmp(name, "V2", 2) == 0) return &r->Value2;
    if (std::strncmp(name, "V3", 2) == 0) return &r->Value3;
    if (std::strncmp(name, "P1", 2) == 0) return &r->Param1;
    if (std::strncmp(name, "P2", 2) == 0) return &r->Param2;
    if (std::strncmp(name, "P3", 2) == 0) return &r->Param3;
    if (std::strncmp(name, "RW", 2) == 0) return &r->reserved;
    if (std::strncmp(name, "SW", 2) == 0) return &r->speed;
    if (std::strncmp(name, "OP", 2) == 0) return &r->Operation;
    if (std::strncmp(name, "VC", 2) == 0) return &r->ValueCommand;
    return nullptr;
}

char* SecondText(BQWCommand* r) { return r->text + kBQWSecondTextOffset; }

// How a form is to be run.
struct Prepared {
    bool call = true;
    bool dropAnswer = false;
    bool notSupported = false;
};

Prepared Prepare(const char* form, BQWCommand* r, BQWValueArgs& args) {
    Prepared p;
    args.record = r;
    if (std::strcmp(form, "-") == 0) {
        p.call = false;
        return p;
    }
    if (std::strcmp(form, "=-1") == 0) {
        p.call = false;
        p.notSupported = true;
        return p;
    }
    if (*form == '!') {
        p.dropAnswer = true;
        ++form;
    }
    while (*form) {
        const char* end = std::strchr(form, ',');
        const size_t length = end ? size_t(end - form) : std::strlen(form);
        const std::string token(form, length);
        if (token == "T1") {
            args.text = r->text;
            args.textSize = kBQWTextAreaSize;
        } else if (token == "T2") {
            args.text = SecondText(r);
            args.textSize = kBQWTextAreaSize - kBQWSecondTextOffset;
        } else if (token == "R") {
        } else if (token[0] == '&') {
            args.out[args.outCount++] = RecordWord(r, token.c_str() + 1);
        } else if (token[0] == '#') {
            args.in[args.inCount++] = int32_t(std::strtol(token.c_str() + 1, nullptr, 10));
        } else if (token[0] == 'F') {
            args.in[args.inCount++] = (r->flags & std::strtoul(token.c_str() + 1, nullptr, 16)) ? 1 : 0;
        } else if (token.find('=') != std::string::npos) {
            *RecordWord(r, token.c_str()) = int32_t(std::strtol(token.c_str() + 3, nullptr, 0));
        } else {
            args.in[args.inCount++] = *RecordWord(r, token.c_str());
        }
        form += length + (end ? 1 : 0);
    }
    return p;
}

bool IsForwardedSingle(int32_t command) {
    return (command >= 700 && command <= 719) || (command >= 905 && command <= 909);
}

// Trailing blanks and control characters off, and a folder's "\" on; -1
// when the result would not fit a value text.
int FolderForm(char* text, size_t room) {
    BQWCutName(text, 0);
    const size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\\') {
        if (length + 2 > std::min(room, kBQWValueTextSize)) {
            return -1;
        }
        text[length] = '\\';
        text[length + 1] = '\0';
    } else if (length + 1 > kBQWValueTextSize) {
        return -1;
    }
    return 0;
}

}  // namespace

CBQWSettings::CBQWSettings() {
    for (BQWCommand& stored : m_stored) {
        std::memset(&stored, 0, sizeof stored);
        stored.ValueCommand = -1;
    }
}

int CBQWSettings::ValueCmd(BQWCommand* r) {
    if (r == nullptr) {
        return -1;
    }
    if ((r->flags & kBQWFlagKeepParams) == 0) {
        r->Param1 = r->Param2 = r->Param3 = -1;
    }
    m_last.operation = r->Operation;
    m_last.value1 = r->Value1;
    m_last.value2 = r->Value2;
    m_last.value3 = r->Value3;
    const int32_t command = r->ValueCommand;
    const bool set = r->Operation == kBQWSetValue;
    const ValueForm* form = FindForm(command);
    if (form == nullptr) {
        return set ? UnknownSet(r) : UnknownGet(r);
    }

    BQWValueArgs args;
    uint32_t marks = set ? 0 : form->getMarks;
    if (command == kBQWValueFolder) {
        if (set) {
            char folder[kBQWValueTextSize];
            const size_t length = strnlen(r->text, sizeof r->text);
            if (length >= kBQWValueTextSize || (std::memcpy(folder, r->text, length + 1), FolderForm(folder, sizeof folder)) != 0) {
                r->Value1 = -1;
            } else {
                std::strcpy(r->text, folder);
                args.text = r->text;
                args.textSize = kBQWTextAreaSize;
                args.record = r;
                ValueSet(command, args);
                r->Value1 = 0;
                std::strcpy(m_folder, folder);
            }
        } else {
            args.text = r->text;
            args.textSize = kBQWTextAreaSize;
            args.record = r;
            ValueGet(command, args);
            std::strcpy(r->text, m_folder);
            BQWCutName(r->text, 0);
            r->Value1 = 1;
        }
    } else if (command == kBQWValueEmptyText) {
        r->Value1 = set ? 0 : 1;
        if (!set) {
            r->text[0] = '\0';
        }
    } else if (!set && command >= 100 && command <= 102) {
        BQWValueArgs shared;
        shared.record = r;
        r->Param2 = ValueGet(100, shared);
        r->Param1 = ValueGet(101, shared);
        r->Param3 = ValueGet(102, shared);
        r->Value1 = command == 101 ? r->Param1 : command == 100 ? r->Param2 : r->Param3;
    } else if (!set && (command == 106 || command == 107)) {
        args.record = r;
        args.out[args.outCount++] = &r->Value2;
        const int answer = ValueGet(command, args);
        r->Value1 = command == 106 ? int32_t(uint32_t(answer) & 0x00FFFFFFu) : (answer & 1);
    } else if (!set && command == 722) {
        args.record = r;
        args.in[args.inCount++] = r->Param1;
        args.out[args.outCount++] = &r->Value2;
        r->Value1 = r->Value3 = ValueGet(command, args);
    } else if (!set && command == 65537) {
        args.record = r;
        if (r->Operation == kBQWGetValue) {
            args.text = r->text;
            args.textSize = kBQWTextAreaSize;
            marks |= kMarkT;
            r->Value1 = ValueGet(command, args);
        } else {
            args.in[args.inCount++] = r->Value1;
            r->Value1 = ValueGet(kBQWValueGpiWord, args);
        }
    } else if (set && (command == 95 || command == 96)) {
        BeforeClipSet(&r->Value2);
        Prepare("T1,R", r, args);
        r->Value1 = ValueSet(command, args);
    } else if (set && ((command >= 100001 && command <= 100004) || command == 900000)) {
        char* second = SecondText(r);
        if (command != 900000 && second[1] == ':' && second[2] == '\\') {
            BQWCutName(second, 261);
            args.text = second;
            args.textSize = kBQWTextAreaSize - kBQWSecondTextOffset;
        } else {
            args.text = r->text;
            args.textSize = kBQWTextAreaSize;
        }
        args.record = r;
        if (command == 900000) {
            args.in[args.inCount++] = r->Value1;
        } else {
            args.in[args.inCount++] = r->Value2;
            args.in[args.inCount++] = r->Value3;
            args.in[args.inCount++] = (r->flags & 0x200000) ? 1 : 0;
        }
        r->Value1 = ValueSet(command, args);
    } else {
        const Prepared p = Prepare(set ? form->set : form->get, r, args);
        if (p.notSupported) {
            r->Value1 = -1;
        } else if (p.call) {
            if (!set && command == 65541 && r->Value2 == 1) {
                bkTrace("\ngetGPIIn called %s() %s(%d)", "CBQWSettings::ValueCmd", "..\\bqwBaseClass\\bqwSettings",
                        __LINE__);
            }
            const int answer = set ? ValueSet(command, args) : ValueGet(command, args);
            if (!p.dropAnswer) {
                r->Value1 = answer;
            }
            if (!set && command == 65541 && r->Value2 == 1) {
                bkTrace("\npost getGPIIn, returning %d", answer);
            }
        }
    }
    if (marks != 0) {
        r->flags = (r->flags & ~uint32_t(kRelativeBits)) | marks;
    }

    if (r->Operation == kBQWTestValue) {
        r->Value1 = r->Value1 != -1 ? 1 : 0;
    } else if (r->Operation == kBQWGetValue && r->Value1 == -1) {
        r->flags = 0;
        r->Value2 = r->Value3 = -1;
        r->text[0] = '\0';
    }
    if (IsForwardedSingle(command) && m_singleValue == 0) {
        r->Value2 = r->Value3 = r->Value1;
    }
    if (r->size == 0) {
        r->size = kBQWCommandSize;
    }
    return r->Value1;
}

// A value text holds what fits its member with its end; a longer one is
// refused rather than cut or overrun.
int CBQWSettings::StoreText(char* member, const BQWValueArgs& args) {
    if (args.text == nullptr) {
        return -1;
    }
    const size_t length = strnlen(args.text, args.textSize);
    if (length >= kBQWValueTextSize || length == args.textSize) {
        return -1;
    }
    std::memcpy(member, args.text, length + 1);
    return 0;
}

namespace {

int CopyOut(char* text, size_t room, const char* member) {
    if (text == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(member);
    if (length + 1 > room) {
        return -1;
    }
    std::memcpy(text, member, length + 1);
    return 0;
}

// What a stored command record keeps: the values, the parameters and the text.
void CopyStoredFields(const BQWCommand& from, BQWCommand* to) {
    to->Value1 = from.Value1;
    to->Value2 = from.Value2;
    to->Value3 = from.Value3;
    to->Param1 = from.Param1;
    to->Param2 = from.Param2;
    to->Param3 = from.Param3;
    std::memcpy(to->text, from.text, sizeof to->text);
}

void SetOut(BQWValueArgs& args, int index, int32_t value) {
    if (index < args.outCount && args.out[index]) {
        *args.out[index] = value;
    }
}

}  // namespace

namespace {

// Lower commands serve their higher twins (3 and 5 are answered by 1, 4 and
// 6 by 2), so a channel that answers the lower one serves both.
int32_t ForwardedTo(int32_t command) { return command >= 3 && command <= 6 ? command - 2 : 0; }

}  // namespace

int CBQWSettings::ValueGet(int32_t command, BQWValueArgs& args) {
    if (const int32_t lower = ForwardedTo(command)) {
        return ValueGet(lower, args);
    }
    bool handled = false;
    const int answer = OwnGet(command, args, &handled);
    return handled ? answer : -1;
}

int CBQWSettings::ValueSet(int32_t command, BQWValueArgs& args) {
    if (const int32_t lower = ForwardedTo(command)) {
        return ValueSet(lower, args);
    }
    bool handled = false;
    const int answer = OwnSet(command, args, &handled);
    return handled ? answer : -1;
}

int CBQWSettings::OwnGet(int32_t command, BQWValueArgs& args, bool* handled) {
    *handled = true;
    BQWCommand* r = args.record;
    switch (command) {
    case 9: case 10: case 14: case 29: case 1030: case 64004: case 64005:
        return 0;
    case 208: case 209: case 210: case 211: case 212: case 213:
        return 0;
    case 32:
        SetOut(args, 0, 0);
        return 0;
    case 65539:
        return 0x3FFFFFFF;
    case kBQWValueGpiWord:
        return (args.in[0] == 0 || args.in[0] == 1) ? 1 : 0;
    case kBQWValueTimecodeSource:
        return m_timecodeSourceWord;
    case 21: case 22: case 23: case 24:
        return m_words[command - 21];
    case kBQWValueSingleValue:
        return m_singleValue;
    case 729:
        return m_word729;
    case kBQWValueSelectFlag:
        return m_selectFlag;
    case 1100006: return m_kept[0];
    case 1100007: return m_kept[1];
    case 1100011: return m_kept[2];
    case 1100020: return m_kept[3];
    case 1100012: return m_kept12;
    case kBQWValueText:
        return CopyOut(args.text, args.textSize, m_text) == 0 ? 1 : -1;
    case kBQWValueRectA:
    case kBQWValueRectB: {
        const Rect& rect = m_rects[command - kBQWValueRectA];
        // Only the words the caller asked for (non-zero) are filled.
        if (args.out[0] && *args.out[0] != 0) *args.out[0] = rect.top;
        if (args.out[1] && *args.out[1] != 0) *args.out[1] = rect.right - rect.left;
        if (args.out[2] && *args.out[2] != 0) *args.out[2] = rect.bottom - rect.top;
        return rect.left;
    }
    case kBQWValueFolderA:
        return CopyOut(args.text, args.textSize, m_textA) == 0 ? 0 : -1;
    case kBQWValueTextB:
    case kBQWValueTextD:
        return CopyOut(args.text, args.textSize, m_textD) == 0 ? 0 : -1;
    case kBQWValueClock:
        return int32_t(uint32_t(bkClockMs()));
    case kBQWValueClockStore:
        return int32_t(uint32_t(bkClockMs()));
    case kBQWValueMaxIntChannels: {
        TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "MaxIntChannels", &m_maxIntChannels, 0);
        return m_maxIntChannels;
    }
    case 25:
        r->Value1 = r->Value3 = 0;
        *handled = false;
        return -1;
    case 26: case 27:
        SetOut(args, 0, 0);
        SetOut(args, 1, 0);
        *handled = false;
        return -1;
    case 150:
        if (args.text) args.text[0] = '\0';
        *handled = false;
        return -1;
    case 905: case 906: case 907: case 908: case 909:
        SetOut(args, 0, -1);
        SetOut(args, 1, -1);
        *handled = false;
        return -1;
    default:
        break;
    }
    if (command >= kBQWValueStoredFirst && command <= kBQWValueStoredLast) {
        const BQWCommand& stored = m_stored[command - kBQWValueStoredFirst];
        CopyStoredFields(stored, r);
        r->ValueCommand = stored.ValueCommand;
        return stored.Value1;
    }
    if (command >= 10002 && command <= kBQWValueLogEntry) {
        if (!bkLogSettings().enableList) {
            return 0;
        }
        switch (command) {
        case 10002: return int32_t(uint32_t(LogFirstMessageMs()));
        case 10003: return int32_t(uint32_t(LogClockMs()));
        case 10004: return int32_t(uint32_t(LogNewestEntryMs()));
        default: {
            // Number and layout in; number, date, day, time, seconds, code
            // and the text out.
            uint32_t code = 0;
            size_t length = 0;
            const int answer = LogGet(args.in[0], args.in[1], args.out[0], args.out[1], args.out[2], args.out[3],
                                      args.out[4], &code, args.text, args.textSize, &length);
            SetOut(args, 5, int32_t(code));
            return answer;
        }
        }
    }
    *handled = false;
    return -1;
}

int CBQWSettings::OwnSet(int32_t command, BQWValueArgs& args, bool* handled) {
    *handled = true;
    BQWCommand* r = args.record;
    const int32_t v = args.inCount > 0 ? args.in[0] : 0;
    switch (command) {
    case 14: case 1030:
        return 0;
    case kBQWValueTimecodeSource:
        m_timecodeSourceWord = v;
        return 0;
    case 21: case 22: case 23: case 24:
        m_words[command - 21] = v;
        return 0;
    case kBQWValueSingleValue:
        m_singleValue = args.in[1];
        return 0;
    case 729:
        m_word729 = v;
        return 1;
    case kBQWValueSelectFlag:
        m_selectFlag = v == 1 ? 1 : 0;
        return 1;
    case 1100006: m_kept[0] = v; return v;
    case 1100007: m_kept[1] = v; return v;
    case 1100011: m_kept[2] = v; return v;
    case 1100020: m_kept[3] = v; return v;
    case 1100012: m_kept12 = v; return v;
    case kBQWValueText:
        return StoreText(m_text, args) == 0 ? 1 : -1;
    case kBQWValueRectA:
    case kBQWValueRectB: {
        // x, y, width, height as the dispatcher passes them.
        Rect& rect = m_rects[command - kBQWValueRectA];
        rect.left = args.in[0] & ~1;
        rect.top = args.in[1];
        rect.right = (rect.left + args.in[2]) & ~1;
        rect.bottom = rect.top + args.in[3];
        return 1;
    }
    case kBQWValueFolderA: {
        char folder[kBQWValueTextSize];
        if (StoreText(folder, args) != 0) {
            return -1;
        }
        bkOSCreateDirectory(folder);
        std::strcpy(m_textA, folder);
        return 0;
    }
    case kBQWValueTextC:
        return StoreText(m_textC, args) == 0 ? 0 : -1;
    case kBQWValueTextB:
        return StoreText(m_textB, args) == 0 ? 0 : -1;
    case kBQWValueTextD:
        return StoreText(m_textD, args) == 0 ? 0 : -1;
    case kBQWValueClockStore: {
        const int32_t now = int32_t(uint32_t(bkClockMs()));
        r->Value1 = now;
        return now;
    }
    case kBQWValueCutName:
        if (args.text) {
            BQWCutName(args.text, int(kBQWValueTextSize));
        }
        return 1;
    case kBQWValueMaxIntChannels: {
        m_maxIntChannels = v;
        TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "MaxIntChannels", &m_maxIntChannels, 1);
        for (int i = 1; i <= v; ++i) {
            char key[64];
            std::snprintf(key, sizeof key, "BQW\\Internal%d", i);
            int32_t enabled = 0;
            TiXmlConfig::AccessDword(kConfigProcessStore, key, "Enabled", &enabled, 0);
            if (enabled == 0) {
                enabled = 1;
                TiXmlConfig::AccessDword(kConfigProcessStore, key, "Enabled", &enabled, 1);
            }
        }
        TiXmlConfig::Flush(kConfigProcessStore);
        return v;
    }
    case kBQWValueLogControl:
        if (!bkLogSettings().enableList) {
            return 0;
        }
        return LogControl(v, args.text, args.textSize);
    case kBQWValueLogEntry:
        if (!bkLogSettings().enableList) {
            return 0;
        }
        bkReport(uint32_t(v), args.text ? args.text : "");
        return 0;
    default:
        break;
    }
    if (command >= kBQWValueStoredFirst && command <= kBQWValueStoredLast) {
        BQWCommand& stored = m_stored[command - kBQWValueStoredFirst];
        CopyStoredFields(*r, &stored);
        stored.ValueCommand = int32_t(uint32_t(bkClockMs()));
        return stored.Value1;
    }
    *handled = false;
    return -1;
}
