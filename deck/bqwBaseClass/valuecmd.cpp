// ValueCmd: one value command from the record to the channel's operation
// and back, by the command's form (valueforms.cpp), and the few commands
// whose forms are their own.
#include "deck/bqwBaseClass/bqwsettings.h"
#include "deck/bqwBaseClass/valueforms.h"

#include "deck/bklog.h"
#include "deck/bqwnames.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRelativeBits = kBQWFlagValue1Relative | kBQWFlagValue2Relative | kBQWFlagValue3Relative;

// A file name's set passes its second text when that names a drive.
constexpr uint32_t kBQWFlagFileOption = 0x200000;

char* SecondText(BQWCommand* r) { return r->text + kBQWSecondTextOffset; }

void FirstText(BQWCommand* r, BQWValueArgs& args) {
    args.text = r->text;
    args.textSize = kBQWTextAreaSize;
}

// Values 700-719 and 905-909 answer one value in all three words unless the
// single-value flag is set.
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

void LayOut(const BQWValueForm& form, BQWCommand* r, BQWValueArgs& args) {
    args.record = r;
    for (int i = 0; i < form.count; ++i) {
        const BQWFormStep& step = form.steps[i];
        switch (step.kind) {
        case BQWFormStep::kIn: args.in[args.inCount++] = *BQWFormWord(r, step.word); break;
        case BQWFormStep::kOut: args.out[args.outCount++] = BQWFormWord(r, step.word); break;
        case BQWFormStep::kText1: FirstText(r, args); break;
        case BQWFormStep::kText2:
            args.text = SecondText(r);
            args.textSize = kBQWTextAreaSize - kBQWSecondTextOffset;
            break;
        case BQWFormStep::kConst: args.in[args.inCount++] = step.value; break;
        case BQWFormStep::kFlag: args.in[args.inCount++] = (r->flags & uint32_t(step.value)) ? 1 : 0; break;
        case BQWFormStep::kPreset: *BQWFormWord(r, step.word) = step.value; break;
        case BQWFormStep::kRecord:
        case BQWFormStep::kNone: break;
        }
    }
}

}  // namespace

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
    const BQWValueFormRow* row = FindForm(command);
    if (row == nullptr) {
        return set ? UnknownSet(r) : UnknownGet(r);
    }

    const BQWValueForm& form = set ? row->set : row->get;
    uint32_t marks = set ? 0 : row->getMarks;
    if (form.how == BQWValueForm::kSpecial) {
        (this->*form.special)(r, &marks);
    } else {
        RunForm(set, form, r);
    }
    if (marks != 0) {
        r->flags = (r->flags & ~kRelativeBits) | marks;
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

void CBQWSettings::RunForm(bool set, const BQWValueForm& form, BQWCommand* r) {
    switch (form.how) {
    case BQWValueForm::kNotSupported: r->Value1 = -1; return;
    case BQWValueForm::kNoCall:
    case BQWValueForm::kSpecial: return;
    case BQWValueForm::kCall:
    case BQWValueForm::kCallDropAnswer: break;
    }
    BQWValueArgs args;
    LayOut(form, r, args);
    const int answer = Operate(set, r->ValueCommand, args);
    if (form.how == BQWValueForm::kCall) {
        r->Value1 = answer;
    }
}

int CBQWSettings::Operate(bool set, int32_t command, BQWValueArgs& args) {
    return set ? ValueSet(command, args) : ValueGet(command, args);
}

// The channel's folder: a get answers the kept folder whatever the channel's
// operation wrote; a set keeps the folder only when it fits.
void CBQWSettings::FolderGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    FirstText(r, args);
    ValueGet(kBQWValueFolder, args);
    std::strcpy(r->text, m_folder);
    BQWCutName(r->text, 0);
    r->Value1 = 1;
}

void CBQWSettings::FolderSet(BQWCommand* r, uint32_t*) {
    char folder[kBQWValueTextSize];
    const size_t length = strnlen(r->text, sizeof r->text);
    if (length >= kBQWValueTextSize) {
        r->Value1 = -1;
        return;
    }
    std::memcpy(folder, r->text, length + 1);
    if (FolderForm(folder, sizeof folder) != 0) {
        r->Value1 = -1;
        return;
    }
    std::strcpy(r->text, folder);
    BQWValueArgs args;
    args.record = r;
    FirstText(r, args);
    ValueSet(kBQWValueFolder, args);
    r->Value1 = 0;
    std::strcpy(m_folder, folder);
}

void CBQWSettings::EmptyTextGet(BQWCommand* r, uint32_t*) {
    r->Value1 = 1;
    r->text[0] = '\0';
}

void CBQWSettings::EmptyTextSet(BQWCommand* r, uint32_t*) { r->Value1 = 0; }

// The three audio gets answer together, whichever of them was asked.
void CBQWSettings::SharedAudioGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs shared;
    shared.record = r;
    r->Param2 = ValueGet(kBQWValueAudioA, shared);
    r->Param1 = ValueGet(kBQWValueAudioB, shared);
    r->Param3 = ValueGet(kBQWValueAudioC, shared);
    const int32_t command = r->ValueCommand;
    r->Value1 = command == kBQWValueAudioB ? r->Param1 : command == kBQWValueAudioA ? r->Param2 : r->Param3;
}

// The audio preset keeps its low three bytes, the video preset its lowest bit.
void CBQWSettings::PresetByteGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    args.out[args.outCount++] = &r->Value2;
    r->Value1 = int32_t(uint32_t(ValueGet(r->ValueCommand, args)) & 0x00FFFFFFu);
}

void CBQWSettings::PresetBitGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    args.out[args.outCount++] = &r->Value2;
    r->Value1 = ValueGet(r->ValueCommand, args) & 1;
}

void CBQWSettings::BothWordsGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    args.in[args.inCount++] = r->Param1;
    args.out[args.outCount++] = &r->Value2;
    r->Value1 = r->Value3 = ValueGet(r->ValueCommand, args);
}

// A get (14) answers the text form; a test reaches the word form.
void CBQWSettings::GpiGet(BQWCommand* r, uint32_t* marks) {
    BQWValueArgs args;
    args.record = r;
    if (r->Operation == kBQWGetValue) {
        FirstText(r, args);
        *marks |= kBQWFlagClipName;
        r->Value1 = ValueGet(r->ValueCommand, args);
    } else {
        args.in[args.inCount++] = r->Value1;
        r->Value1 = ValueGet(kBQWValueGpiWord, args);
    }
}

void CBQWSettings::GpiInputGet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    args.out[args.outCount++] = &r->Param1;
    args.out[args.outCount++] = &r->Param2;
    args.out[args.outCount++] = &r->Param3;
    const bool traced = r->Value2 == 1;
    if (traced) {
        bkTrace("\ngetGPIIn called %s() %s(%d)", "CBQWSettings::ValueCmd", "..\\bqwBaseClass\\bqwSettings", __LINE__);
    }
    const int answer = ValueGet(r->ValueCommand, args);
    r->Value1 = answer;
    if (traced) {
        bkTrace("\npost getGPIIn, returning %d", answer);
    }
}

void CBQWSettings::ClipSet(BQWCommand* r, uint32_t*) {
    BeforeClipSet(&r->Value2);
    BQWValueArgs args;
    args.record = r;
    FirstText(r, args);
    r->Value1 = ValueSet(r->ValueCommand, args);
}

// A file name: the second text when it names a drive, else the first; then
// Value2, Value3 and the file option as 0 or 1.
void CBQWSettings::FileSet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    char* second = SecondText(r);
    if (second[1] == ':' && second[2] == '\\') {
        BQWCutName(second, 261);
        args.text = second;
        args.textSize = kBQWTextAreaSize - kBQWSecondTextOffset;
    } else {
        FirstText(r, args);
    }
    args.in[args.inCount++] = r->Value2;
    args.in[args.inCount++] = r->Value3;
    args.in[args.inCount++] = (r->flags & kBQWFlagFileOption) ? 1 : 0;
    r->Value1 = ValueSet(r->ValueCommand, args);
}

// A file list: the texts one after the other from the first, and Value1.
void CBQWSettings::FileListSet(BQWCommand* r, uint32_t*) {
    BQWValueArgs args;
    args.record = r;
    FirstText(r, args);
    args.in[args.inCount++] = r->Value1;
    r->Value1 = ValueSet(r->ValueCommand, args);
}
