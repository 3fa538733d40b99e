/*
 * Answers one connection's requests about its boards: those meant for the card become blocks for
 * the driver port, and the results become reply fields. Open adds a board whose index is the
 * handle the client sends later; Answer checks a request's shape, finds the board and does the
 * work. Blocks are little-endian, and the driver writes its result over the request. Subscriptions
 * made by Wait stay with their board until ReleaseAll undoes them.
 */
#include "driver/sim/simcardserverboard.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Message kinds of requests.
enum : uint32_t {
    kRead = 4,
    kWrite = 6,
    kRingStatus = 8,
    kWait = 10,
    kBitfile = 12,
    kReadMulti = 16,
    kRingControl = 20,
    kBuild = 22,
};

// Driver request Ids, their flags and block sizes.
constexpr uint32_t kRegisterId = 0, kInterruptId = 3, kRingControlId = 6, kRingStatusId = 7, kEventId = 11,
                   kBitfileId = 17;
// For events kGet subscribes and kSet unsubscribes, and an interrupt is enabled with kGet; see
// Wait and ReleaseAll.
constexpr uint32_t kGet = 1, kSet = 2;
constexpr size_t kRegisterBlock = 40, kInterruptBlock = 32, kRingControlBlock = 56, kRingStatusBlock = 112,
                 kEventBlock = 40, kBitfileBlock = 1056;
constexpr size_t kStatusAt = 32;
constexpr size_t kBitfileAt = 24;
constexpr size_t kBitfileRecord = 1028;

// The types under which Open looks for a card, in this order, whatever type the client asked for.
constexpr uint32_t kBoardTypes[] = {2, 4, 8, 256};
constexpr uint32_t kWaitSliceMs = 20;

// What the build information tells.
constexpr uint32_t kBuildNumber = 1;
constexpr char kBuildText[] = "Merrow simulated card server";

// The Ringfeed commands the protocol carries as control.
bool IsControlCommand(uint32_t command) {
    return command == 1 || command == 2 || command == 3 || command == 6 || command == 9;
}

// Raw bytes travel as fields whose big-endian encoding gives them back.
uint32_t RawField(const uint8_t* bytes) { return LoadBe32(bytes); }

}  // namespace

// The common head is the board's GUID at 0, the request Id at 16 and the flags at 20. The
// request's own values follow from 24 and stay 0 unless the caller sets them.
std::vector<uint8_t> SimServedBoards::Block(const Board& board, uint32_t requestId, uint32_t flags,
                                            size_t size) const {
    std::vector<uint8_t> block(size, 0);
    std::memcpy(block.data(), &board.guid, sizeof(board.guid));
    StoreLe32(&block[16], requestId);
    StoreLe32(&block[20], flags);
    return block;
}

bool SimServedBoards::Send(const Board& board, std::vector<uint8_t>* block) const {
    const uint32_t requestId = LoadLe32(&(*block)[16]);
    // Type 256 has a control code for each request, such as 0x221800 + 4 * 17 = 0x221844 for the
    // bitfile information. The other types share one code, and the Id in the block tells the
    // requests apart.
    const uint32_t code = board.boardType == 256 ? 0x221800 + 4 * requestId : 0x2F0003;
    uint32_t returned = 0;
    return DriverPort::Ioctl(board.handle, code, block->data(), uint32_t(block->size()), block->data(),
                             uint32_t(block->size()), &returned);
}

int32_t SimServedBoards::Open(SimCardId card) {
    for (uint32_t type : kBoardTypes) {
        Board board;
        if (!SimBoardTypeGuid(type, &board.guid)) continue;
        std::vector<DriverInterface> interfaces;
        if (!DriverPort::EnumerateInterfaces(board.guid, &interfaces)) continue;
        const std::string path = "sim://" + std::to_string(type) + "/" + std::to_string(card);
        for (const DriverInterface& i : interfaces) {
            if (i.devicePath != path) continue;
            board.handle = DriverPort::Open(path, true, false);
            if (board.handle == kDriverNoHandle) return -1;
            board.boardType = type;
            m_boards.push_back(board);
            // Boards are only appended until ReleaseAll, so an index stays valid as a handle for
            // the whole connection.
            return int32_t(m_boards.size() - 1);
        }
    }
    return -1;
}

void SimServedBoards::ReleaseAll() {
    for (Board& board : m_boards) {
        // Unsubscribing needs both the open handle and the event's Id, so it comes before either
        // is closed.
        for (auto& [type, event] : board.events) {
            std::vector<uint8_t> block = Block(board, kEventId, kSet, kEventBlock);
            StoreLe32(&block[24], event.Id());
            StoreLe32(&block[28], type);
            Send(board, &block);
            event.Close();
        }
        DriverPort::Close(board.handle);
    }
    m_boards.clear();
}

bool SimServedBoards::ReadRegister(const Board& board, uint32_t reg, uint32_t mask, uint32_t shift,
                                   uint32_t* value) const {
    std::vector<uint8_t> block = Block(board, kRegisterId, kGet, kRegisterBlock);
    StoreLe32(&block[24], reg);
    StoreLe32(&block[32], mask);
    StoreLe32(&block[36], shift);
    if (!Send(board, &block)) return false;
    *value = LoadLe32(&block[28]);
    return true;
}

bool SimServedBoards::Wait(Board* board, uint32_t type, uint32_t timeoutMs, const std::atomic<bool>& stopping) const {
    // A wait subscribes its type and enables the interrupt the first time;
    // both stay until the connection ends.
    auto found = board->events.find(type);
    if (found == board->events.end()) {
        DriverEvent event = DriverEvent::Create(false);
        std::vector<uint8_t> subscribe = Block(*board, kEventId, kGet, kEventBlock);
        StoreLe32(&subscribe[24], event.Id());
        StoreLe32(&subscribe[28], type);
        std::vector<uint8_t> enable = Block(*board, kInterruptId, kGet, kInterruptBlock);
        StoreLe32(&enable[28], type);
        if (!event.IsValid() || !Send(*board, &subscribe)) {
            event.Close();
            return false;
        }
        // Stored before the interrupt is enabled, so that ReleaseAll unsubscribes it even if
        // enabling fails.
        found = board->events.emplace(type, event).first;
        if (!Send(*board, &enable)) return false;
    }
    // Slices let the wait notice stopping: a time-out of 50 runs as 20, 20 and 10. The 64-bit
    // count can't wrap even at the largest time-out, and a time-out of 0 returns false without
    // looking at the event.
    uint64_t waited = 0;
    while (!stopping && waited < timeoutMs) {
        const uint32_t slice = uint32_t(std::min<uint64_t>(kWaitSliceMs, timeoutMs - waited));
        const DriverWait result = found->second.Wait(slice);
        if (result == DriverWait::kSignalled) return true;
        if (result == DriverWait::kFailed) return false;
        waited += slice;
    }
    return false;
}

// The first switch settles the field count and where success goes, the second does the work. A
// reply starts as a copy of the request, so fields that a case doesn't set go back as they came.
SimServedBoards::Outcome SimServedBoards::Answer(uint32_t kind, uint32_t version, const std::vector<uint32_t>& fields,
                                                 std::vector<uint32_t>* reply, const std::atomic<bool>& stopping) {
    Outcome outcome;
    size_t expected = 0;
    switch (kind) {
    case kRead:
    case kWrite:
        expected = 6;
        outcome.successField = 5;
        break;
    case kRingStatus: expected = 26; break;
    case kWait: expected = 4; break;
    case kBitfile: expected = 260; break;
    case kRingControl: expected = 18; break;
    case kBuild:
        if (version < 3) return outcome;
        expected = 514;
        break;
    case kReadMulti:
        outcome.successField = 2;
        if (fields.size() < 2) return outcome;
        // Four leading fields and four for each entry: 2 entries make 12. The product is taken in
        // 64 bits because in 32 a count of 0x40000000 would come out as 4 fields and match a
        // request without entries.
        expected = size_t(4 + 4 * uint64_t(fields[1]));
        break;
    default:
        return outcome;  // kinds named but never served
    }
    if (fields.size() != expected) return outcome;
    outcome.wellFormed = true;

    *reply = fields;
    std::vector<uint32_t>& r = *reply;
    const uint32_t handle = fields[0];
    // A handle of -1 from a refused open arrives as 0xFFFFFFFF and ends up here too. Unlike a
    // malformed request, it gets a reply and the connection stays.
    if (handle >= m_boards.size()) {
        r[0] = 0xFFFFFFFFu;
        return outcome;
    }
    Board& board = m_boards[handle];
    // Failure is the starting value, so a case that breaks early reports it.
    r[outcome.successField] = 0;

    switch (kind) {
    case kRead: {
        uint32_t value = 0;
        const bool ok = ReadRegister(board, fields[1], fields[3], fields[4], &value);
        r[2] = ok ? value : 0;
        r[5] = ok;
        break;
    }
    case kWrite: {
        std::vector<uint8_t> block = Block(board, kRegisterId, kSet, kRegisterBlock);
        StoreLe32(&block[24], fields[1]);
        StoreLe32(&block[28], fields[2]);
        StoreLe32(&block[32], fields[3]);
        StoreLe32(&block[36], fields[4]);
        r[5] = Send(board, &block);
        break;
    }
    case kRingControl: {
        if (!IsControlCommand(fields[2])) break;
        std::vector<uint8_t> block = Block(board, kRingControlId, kSet, kRingControlBlock);
        StoreLe32(&block[24], fields[2]);
        StoreLe32(&block[28], fields[3]);
        if (fields[2] == 3) block[44] = uint8_t(fields[10] != 0);
        r[1] = Send(board, &block);
        break;
    }
    case kRingStatus: {
        std::vector<uint8_t> block = Block(board, kRingStatusId, kGet, kRingStatusBlock);
        // The driver gets command 4 whatever field 2 holds; field 2 goes back unchanged.
        StoreLe32(&block[24], 4);
        StoreLe32(&block[28], fields[3]);
        if (!Send(board, &block)) break;
        const uint8_t* s = &block[kStatusAt];
        r[1] = 1;
        for (size_t i = 0; i < 5; ++i) r[3 + i] = LoadLe32(s + 4 * i);
        // Memory bytes 01 02 03 04 become the field 0x01020304 and leave in that same order, while
        // the words read with LoadLe32 are sent by value.
        for (size_t i = 0; i < 8; ++i) r[8 + i] = RawField(s + 24 + 4 * i);
        for (size_t i = 0; i < 3; ++i) r[16 + i] = LoadLe32(s + 56 + 4 * i);
        r[19] = s[68];
        r[20] = s[69];
        // Status byte 71 isn't sent; field 21 is cleared because it still holds what the client
        // sent.
        r[21] = 0;
        r[22] = s[70];
        r[23] = s[72];
        r[24] = s[73];
        r[25] = s[74];
        break;
    }
    case kWait:
        r[1] = Wait(&board, fields[2], fields[3], stopping);
        break;
    case kBitfile: {
        std::vector<uint8_t> block = Block(board, kBitfileId, kGet, kBitfileBlock);
        if (!Send(board, &block)) break;
        uint8_t record[kBitfileRecord];
        std::memcpy(record, &block[kBitfileAt], sizeof(record));
        // The card's words are little-endian; the wire's big-endian.
        for (size_t at : {0, 4, 8, 12, 68, 88}) StoreBe32(record + at, LoadLe32(record + at));
        r[1] = 1;
        // Bytes leave as they lie in the record, which is why its words were swapped first: 02 00
        // 00 00 became 00 00 00 02, the field value 2. The 257 fields fill 3 to 259.
        for (size_t i = 0; i < kBitfileRecord / 4; ++i) r[3 + i] = RawField(record + 4 * i);
        break;
    }
    case kBuild: {
        uint8_t text[1024] = {};
        std::memcpy(text, kBuildText, sizeof(kBuildText));
        r[1] = 1;
        r[2] = kBuildNumber;
        r[3] = 0;
        for (size_t i = 0; i < sizeof(text) / 4; ++i) r[4 + i] = RawField(text + 4 * i);
        break;
    }
    case kReadMulti: {
        const uint32_t count = fields[1];
        r[2] = 1;
        r[3] = 0;
        for (uint32_t j = 0; j < count; ++j) {
            uint32_t* entry = &r[4 + 4 * size_t(j)];
            uint32_t value = 0;
            // With 3 entries and a failure at index 1, success is 0, field 3 is 1, fields 4 to 7
            // keep the first entry with its value, and 8 to 15 are cleared.
            if (!ReadRegister(board, entry[0], entry[2], entry[3], &value)) {
                // Failed here: the entries from this one on carry nothing.
                r[2] = 0;
                r[3] = j;
                std::fill(r.begin() + 4 + 4 * size_t(j), r.end(), 0u);
                break;
            }
            entry[1] = value;
        }
        break;
    }
    }
    return outcome;
}
