// The channel's clip values: clip names and durations, the audio words and
// whether clip commands are on.
#include "deck/ext422/ext422private.h"

using namespace ext422;

// Answers the value commands about clips and audio words, and switches clip commands on or off.
// Results go back through the caller's argument slots or its record, with the return value telling
// whether there was an answer. The ClipCommandsOn flag set here also gates the duration query, and
// LoadClip, CheckReady and Record read it as well.
int CExt422::AudioWordsGet(int32_t, BQWValueArgs& args) {
    BQWValueArgs none;
    for (int i = 0; i < args.outCount && i < 3; ++i) {
        // A slot is filled only if the caller put a nonzero word in it, so the value on entry acts
        // as the request.
        if (args.out[i] && *args.out[i] != 0) {
            *args.out[i] = i == 0 ? ValueGet(kBQWValueAudioA, none) : i == 1 ? AudioChannels : -1;
        }
    }
    return 1;
}

int CExt422::ReadyGet(int32_t, BQWValueArgs&) { return CheckReady(); }

// Every set turns clip commands off unless the deck names its clip.
int CExt422::ClipCommandsSet(int32_t, BQWValueArgs& args) {
    char name[16] = {};
    // A nonzero last word turns clip commands off without asking for a name.
    if (LastIn(args) != 0 || GetClipName(name, 1) != kExtOk) {
        ClipCommandsOn = 0;
        return 0;
    }
    ClipCommandsOn = 1;
    return 1;
}

int CExt422::ClipValueGet(int32_t command, BQWValueArgs& args) {
    BQWCommand* r = args.record;
    if (r == nullptr) {
        return -1;
    }
    if (command == 95) {
        if (!ClipCommandsOn.load()) {
            return -1;
        }
        // The record is preset first, so a failed query leaves it with a duration of 0.
        r->Value1 = 1;
        r->Value2 = 0;
        r->Value3 = 0;
        uint8_t reply[kSonyMaxPacket];
        // Without a name in the record, the deck's current clip is asked for; the text needs room
        // for 8 characters and the terminator.
        if (r->text[0] == '\0' || r->text[0] == ' ') {
            if (Send(kClipNameRequest, reply) == kExtOk) {
                std::memcpy(r->text, reply + 2, 8);
                r->text[8] = '\0';
            }
        }
        uint8_t packet[kSonyMaxPacket] = {NinePinCmd1(kClipDurationRequest, 8), kClipDurationRequest.cmd2};
        PacketName(r->text, packet + 2);
        if (SendPacket(packet, reply) != kExtOk ||
            !NinePinAnswers(reply, kReplyClipGroup, kClipDurationRequest.cmd2, 4)) {
            return 0;
        }
        r->Value3 = FromBcd(reply + 2);
        return r->Value3;
    }
    if (command == 90 && !ClipNamesOn.load()) {
        return -1;
    }
    const bool empty = r->text[0] == '\0' || std::strncmp(r->text, "        ", 8) == 0;
    // Commands 92 and 91 fix the selector; for the others an empty or all-blank name gives 1 and a
    // given name 0.
    const int32_t kind = command == 92 ? 0 : command == 91 ? 1 : (empty ? 1 : 0);
    if (GetClipName(r->text, kind) == kExtOk) {
        r->flags |= kBQWFlagClipName;
        if (command != 92) {
            r->Value2 = 0;
            BQWCleanName(r->text, 8);
        }
        return 1;
    }
    // A failed query clears the record, so that an old name cannot pass for the answer; command 92
    // leaves it as it was.
    if (command != 92) {
        r->text[0] = '\0';
        r->flags = 0;
        r->Value1 = 0;
    }
    return -1;
}
