/*
 * Turns a card operation into one request and one reply on a TCP stream. An operation takes
 * m_lock, builds its message with Begin, and passes it to Transact, which runs Exchange for
 * sending, receiving and framing and then CheckHandle for the size and the board handle; after
 * that the operation reads the reply by field index. Open comes first, because it settles the
 * handle and the version that Begin writes into later requests. When the position in the stream is
 * in doubt, Drop closes the socket; a failure the server reports in a whole reply leaves the
 * connection usable.
 */
#include "card/remoteclient.h"

#include "system/byteorder.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Connect and every exchange; an interrupt wait adds the wait the caller
// asked for, so that a long wait is not cut off into a stream whose reply
// then arrives as the answer to the next request.
constexpr int64_t kExchangeMs = 2000;

// Shared by the clients of the process, whose own locks do not cover it, hence atomic. 0 selects
// the default port.
std::atomic<uint16_t> g_testPort{0};

uint16_t ServerPort() {
    const uint16_t port = g_testPort.load();
    return port ? port : JUX2Remote::kPort;
}

// The texts of this layer go to the standard output, as the driver's own
// tools expect them.
void Print(const char* text) {
    // fputs adds no newline, so the texts bring their own. The flush makes them appear at once
    // when the output is a pipe or a file.
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Field counts of the requests (payload bytes after the name / 4).
constexpr uint64_t kOpenFields = 3;
// Handle, register, value, mask, shift, success: fields 0 to 5, in the request and the reply
// alike.
constexpr uint64_t kRegisterFields = 6;
constexpr uint64_t kRingControlFields = 18;
// The last status field read is kWithAudioField + 6 = 25, so a reply of 26 fields covers them.
constexpr uint64_t kRingStatusFields = 26;
constexpr uint64_t kWaitFields = 4;
constexpr uint64_t kBitfileFields = 260;
constexpr uint64_t kBuildFields = 514;
// Handle, count, success and failed index, followed by four fields per entry: register, value,
// mask, shift.
constexpr uint64_t kMultiHeaderFields = 4;
constexpr uint64_t kMultiEntryFields = 4;

// Where the fields sit.
constexpr size_t kOpenHandleField = 2;
constexpr size_t kSuccessField = 1;          // Ringfeed, wait, bitfile, build
constexpr size_t kRegisterValueField = 2;
constexpr size_t kRegisterSuccessField = 5;
constexpr size_t kResumeField = 10;
constexpr size_t kStatusWordsField = 3;      // status words 0-4
constexpr size_t kStatusValuesField = 8;     // the four 64-bit values, as the server's memory holds them
// Four values of two fields each fill fields 8 to 15, so the counts start at 16 and the flags at
// 19.
constexpr size_t kStatusCountsField = 16;    // status words 56, 60, 64
constexpr size_t kBitfileRecordField = 3;
// Byte 88 of the record: the record starts at field 3, and 88 / 4 = 22 fields further is 25.
constexpr size_t kBitfileZero88Field = 25;
constexpr size_t kBuildRecordField = 2;
constexpr size_t kMultiSuccessField = 2;
constexpr size_t kMultiFailedField = 3;

// The status flags from here: with audio, with timecode, (a field kept
// free), signal present, underrun, overrun, paused.
constexpr size_t kWithAudioField = 19;

}  // namespace

// Read when Open connects, so a connection that is already up keeps its port.
void JUX2RemoteClient::SetPortForTesting(uint16_t port) { g_testPort.store(port); }

// The range check keeps a kind beyond the table from reading past m_mismatches.
uint32_t JUX2RemoteClient::MismatchCount(uint32_t replyKind) const {
    return replyKind < JUX2Remote::kKindCount ? m_mismatches[replyKind] : 0;
}

// Hands its argument back so that a caller can close and return in one statement. The handle and
// host stay as they are; m_dropped is what stops later exchanges and makes the next Open connect
// afresh, even to the same host.
int JUX2RemoteClient::Drop(int result) {
    m_socket.Close();
    m_dropped = true;
    return result;
}

// The caller holds m_lock. One deadline covers sending, the header and the payload together, so a
// slow send leaves less time for the reply.
int JUX2RemoteClient::Exchange(const JUX2RemoteMessage& request, int64_t timeoutMs, JUX2RemoteReply* reply) {
    if (m_dropped || !m_socket.IsOpen()) return kJUX2RemoteNotConnected;
    // A refused open can leave the socket connected without a board, so an open socket alone is
    // not enough for other requests.
    if (request.Kind() != JUX2Remote::kOpenRequest && m_handle == -1) return kJUX2RemoteNotConnected;
    const int64_t deadline = QOVSocket::DeadlineAfterMs(timeoutMs);

    // A part of a message counts as a short reply; nothing at all is a
    // time-out or a closed peer.
    auto failed = [this](QOVSocketStatus status, size_t got) {
        switch (status) {
        case QOVSocketStatus::kTimeout: return Drop(got ? kJUX2RemoteShortReply : kJUX2RemoteTimeout);
        case QOVSocketStatus::kClosed: return Drop(got ? kJUX2RemoteShortReply : kJUX2RemotePeerClosed);
        default:
            std::fprintf(stderr, "recvtimeout_sec: %s\n", m_socket.Error().c_str());
            return Drop(kJUX2RemoteSocketError);
        }
    };

    // A failed send also drops the connection: part of the request may be out, and the server
    // would take the next request's bytes as the rest of it.
    QOVSocketStatus status = m_socket.SendAll(request.Data(), request.Size(), deadline);
    if (status == QOVSocketStatus::kClosed) return Drop(kJUX2RemotePeerClosed);
    if (status != QOVSocketStatus::kOk) return Drop(status == QOVSocketStatus::kTimeout ? kJUX2RemoteTimeout
                                                                                         : kJUX2RemoteSocketError);

    uint8_t header[JUX2Remote::kHeaderBytes];
    size_t got = 0;
    status = m_socket.ReceiveExact(header, sizeof(header), deadline, &got);
    if (status != QOVSocketStatus::kOk) return failed(status, got);
    uint32_t version = 0, kind = 0, length = 0;
    // The length sizes the buffer below, so the header has to pass its check first.
    if (JUX2RemoteReply::ParseHeader(header, &version, &kind, &length) != JUX2RemoteReply::Check::kOk) {
        return Drop(kJUX2RemoteMalformed);
    }
    std::vector<uint8_t> payload(length);
    status = m_socket.ReceiveExact(payload.data(), length, deadline, &got);
    // The header has already arrived. Counting its bytes makes a time-out with no payload byte a
    // short reply, not a plain time-out.
    if (status != QOVSocketStatus::kOk) return failed(status, sizeof(header) + got);

    // A reply's kind is its request's kind plus one; the same number selects the mismatch counter.
    const uint32_t expected = request.Kind() + 1;
    // For an open request 0 stands in for the connection's version, which Open takes from this
    // very reply.
    const JUX2RemoteReply::Check check =
        reply->Accept(version, kind, payload.data(), length, request.Kind() == JUX2Remote::kOpenRequest ? 0 : m_version,
                      expected);
    if (check != JUX2RemoteReply::Check::kOk) {
        // Only a wrong kind or name is counted; other malformed replies just drop the connection.
        if (check == JUX2RemoteReply::Check::kWrongKind || check == JUX2RemoteReply::Check::kWrongName) {
            ++m_mismatches[expected];
        }
        return Drop(kJUX2RemoteMalformed);
    }
    return kJUX2RemoteOk;
}

// Checks the size first, which also covers the fields the caller reads afterwards. Callers whose
// failure replies may be short ask for two fields, handle and success, and check the rest
// themselves.
int JUX2RemoteClient::CheckHandle(const JUX2RemoteReply& reply, uint64_t fields, const char* invalidText) {
    if (!reply.Has(fields)) return Drop(kJUX2RemoteMalformed);
    if (reply.SignedField(0) == -1) {
        if (invalidText) Print(invalidText);
        // Unlike a refused open, a -1 here drops the connection, so the board must be opened again
        // over a new one.
        return Drop(kJUX2RemoteInvalidHandle);
    }
    // Another handle is the answer to someone else's request.
    if (int64_t(reply.SignedField(0)) != m_handle) return Drop(kJUX2RemoteMalformed);
    return kJUX2RemoteOk;
}

// A null host counts as an empty name. The same host on a sound connection skips the connect and
// just exchanges a new open request, which is how a client moves to another board.
int JUX2RemoteClient::Open(const char* host, uint32_t boardNumber, uint32_t boardType) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string name = host ? host : "";
    // Cleared before anything can fail, so that a failed Open does not leave the previous board's
    // handle in use.
    m_handle = -1;
    if (!m_socket.IsOpen() || m_dropped || name != m_host) {
        m_socket.Close();
        m_host = name;
        std::string what;
        const QOVSocketStatus status =
            m_socket.Connect(name.c_str(), ServerPort(), QOVSocket::DeadlineAfterMs(kExchangeMs), &what);
        if (status != QOVSocketStatus::kOk) {
            std::fprintf(stderr, "%s: %s\n", what.c_str(), m_socket.Error().c_str());
            return kJUX2RemoteSocketError;
        }
        // Reset once the new socket is up; after a failed connect a dropped client stays dropped.
        m_dropped = false;
    }

    JUX2RemoteMessage request;
    request.Build(JUX2Remote::kVersion3, JUX2Remote::kOpenRequest, kOpenFields * 4);
    // Both numbers travel as 16 bits: board 0x10001 would be sent as 1.
    request.PutField(0, boardNumber & 0xFFFF);
    request.PutField(1, boardType & 0xFFFF);
    JUX2RemoteReply reply;
    // This form relies on kJUX2RemoteOk being 0: any other result leaves the method.
    if (const int result = Exchange(request, kExchangeMs, &reply)) return result;
    if (!reply.Has(kOpenFields)) return Drop(kJUX2RemoteMalformed);
    if (reply.Version() != JUX2Remote::kVersion2 && reply.Version() != JUX2Remote::kVersion3) {
        // Version 1 names its messages differently; no other is known.
        std::printf("Remote card server speaks protocol version %u; only versions 2 and 3 are understood.\n",
                    reply.Version());
        std::fflush(stdout);
        return Drop(kJUX2RemoteVersionRefused);
    }
    const int32_t handle = reply.SignedField(kOpenHandleField);
    if (handle == -1) {
        // The exchange itself was whole: the connection stays for the next try.
        Print("Got invalid handle on open response.\n");
        return kJUX2RemoteInvalidHandle;
    }
    // Handle and version are set together after the last check. If the server answers this version
    // 3 request with version 2, later requests are built as version 2.
    m_handle = handle;
    m_version = reply.Version();
    return kJUX2RemoteOk;
}

void JUX2RemoteClient::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_socket.Close();
    m_host.clear();
    m_handle = -1;
    m_version = 0;
    m_dropped = false;
}

// The reply may be read only after a result of 0; on any other result its content is not
// established.
int JUX2RemoteClient::Transact(const JUX2RemoteMessage& request, int64_t timeoutMs, uint64_t replyFields,
                               const char* invalidText, JUX2RemoteReply* reply) {
    if (const int result = Exchange(request, timeoutMs, reply)) return result;
    return CheckHandle(*reply, replyFields, invalidText);
}

JUX2RemoteMessage JUX2RemoteClient::Begin(uint32_t kind, uint64_t fields) const {
    JUX2RemoteMessage request;
    request.Build(m_version, kind, fields * 4);
    // The cast keeps the low 32 bits. CheckHandle reads the echoed field as signed, so a handle of
    // -2 goes out as 0xFFFFFFFE and still compares equal.
    request.PutField(0, uint32_t(m_handle));
    return request;
}

// Reads and writes share this layout; a read sends 0 as the value and finds the answer in the same
// field. The success field is left for the server to fill.
int JUX2RemoteClient::RegisterExchange(uint32_t kind, uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift,
                                       const char* invalidText, JUX2RemoteReply* reply) {
    JUX2RemoteMessage request = Begin(kind, kRegisterFields);
    request.PutField(1, reg);
    request.PutField(kRegisterValueField, value);
    request.PutField(3, mask);
    request.PutField(4, shift);
    return Transact(request, kExchangeMs, kRegisterFields, invalidText, reply);
}

int JUX2RemoteClient::ReadRegister(uint32_t reg, uint32_t mask, uint32_t shift, uint32_t* value) {
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteReply reply;
    if (const int result = RegisterExchange(JUX2Remote::kReadRequest, reg, 0, mask, shift,
                                            "Got invalid nub handle back from register read.\n", &reply)) {
        return result;
    }
    // The exchange was whole, so the connection stays, and *value keeps what the caller had in it.
    if (reply.Field(kRegisterSuccessField) == 0) return kJUX2RemoteReadFailed;
    *value = reply.Field(kRegisterValueField);
    return kJUX2RemoteOk;
}

int JUX2RemoteClient::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) {
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteReply reply;
    if (const int result = RegisterExchange(JUX2Remote::kWriteRequest, reg, value, mask, shift,
                                            "Got invalid nub handle back from register write.\n", &reply)) {
        return result;
    }
    // A refused write leaves the connection open as well; the caller can go on with other
    // registers.
    if (reply.Field(kRegisterSuccessField) == 0) {
        std::printf("Write Register %d failed on remote side.\n", int(reg));
        std::fflush(stdout);
        return kJUX2RemoteWriteFailed;
    }
    return kJUX2RemoteOk;
}

int JUX2RemoteClient::RingfeedControl(uint32_t command, uint32_t channel, uint32_t resume) {
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteMessage request = Begin(JUX2Remote::kRingControlRequest, kRingControlFields);
    request.PutField(2, command);
    request.PutField(3, channel);
    // The resume field is filled for a pause alone; other commands ignore the argument.
    if (command == kJUX2RingfeedPause) request.PutField(kResumeField, resume);
    JUX2RemoteReply reply;
    // The request has 18 fields, but two are enough in the reply: nothing after the success flag
    // is read.
    if (const int result = Transact(request, kExchangeMs, kSuccessField + 1, nullptr, &reply)) return result;
    return reply.Field(kSuccessField) ? kJUX2RemoteOk : kJUX2RemoteRingfeedFailed;
}

int JUX2RemoteClient::RingfeedStatus(uint32_t channel, JUX2RingfeedStatus* status) {
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteMessage request = Begin(JUX2Remote::kRingStatusRequest, kRingStatusFields);
    request.PutField(2, kJUX2RingfeedStatus);
    request.PutField(3, channel);
    JUX2RemoteReply reply;
    // The full 26 fields are required before the success flag is looked at, so a failure reply cut
    // short counts as malformed and drops the connection.
    if (const int result = Transact(request, kExchangeMs, kRingStatusFields, nullptr, &reply)) return result;
    if (reply.Field(kSuccessField) == 0) {
        Print("Ringfeed GET failed on remote side.\n");
        return kJUX2RemoteRingStatusFailed;
    }
    // Filled locally and copied out at the end, so the caller's record is untouched on failure.
    JUX2RingfeedStatus s{};
    s.channel = reply.Field(kStatusWordsField);
    s.state = reply.Field(kStatusWordsField + 1);
    s.firstFrame = reply.Field(kStatusWordsField + 2);
    s.lastFrame = reply.Field(kStatusWordsField + 3);
    s.activeFrame = reply.Field(kStatusWordsField + 4);
    uint64_t* const values[] = {&s.interruptTime, &s.interruptCount, &s.audioSamples, &s.transferTime};
    // Copied without a byte swap, unlike the word fields. Value i starts at field 8 + 2 * i, so
    // the last one, i = 3, takes fields 14 and 15.
    for (size_t i = 0; i < 4; ++i) std::memcpy(values[i], reply.FieldBytes(kStatusValuesField + 2 * i), 8);
    s.framesProcessed = reply.Field(kStatusCountsField);
    s.framesDropped = reply.Field(kStatusCountsField + 1);
    s.bufferLevel = reply.Field(kStatusCountsField + 2);
    s.withAudio = reply.Field(kWithAudioField) != 0;
    s.withTimecode = reply.Field(kWithAudioField + 1) != 0;
    // Offset 2, field 21, is the one kept free, so the flags continue at offset 3.
    s.signalPresent = reply.Field(kWithAudioField + 3) != 0;
    s.underrun = reply.Field(kWithAudioField + 4) != 0;
    s.overrun = reply.Field(kWithAudioField + 5) != 0;
    s.paused = reply.Field(kWithAudioField + 6) != 0;
    *status = s;
    return kJUX2RemoteOk;
}

int JUX2RemoteClient::WaitForInterrupt(uint32_t type, uint32_t timeoutMs) {
    // Held for the whole wait, so requests from other threads on this client queue until the
    // interrupt or the time-out.
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteMessage request = Begin(JUX2Remote::kWaitRequest, kWaitFields);
    request.PutField(2, type);
    request.PutField(3, timeoutMs);
    JUX2RemoteReply reply;
    // Widened before adding: a wait of 500 ms gets a 2500 ms deadline, and the largest 32-bit wait
    // does not wrap round to a short one.
    if (const int result = Transact(request, int64_t(timeoutMs) + kExchangeMs, kSuccessField + 1, nullptr, &reply)) {
        return result;
    }
    return reply.Field(kSuccessField) ? kJUX2RemoteOk : kJUX2RemoteWaitFailed;
}

int JUX2RemoteClient::BitFileInformation(JUX2BitFileInformation* information, uint32_t kind) {
    std::lock_guard<std::mutex> lock(m_lock);
    JUX2RemoteMessage request = Begin(JUX2Remote::kBitfileRequest, kBitfileFields);
    request.PutField(2, kind);
    // zero88 goes both ways: the caller's value is sent, and a successful reply overwrites it.
    request.PutField(kBitfileZero88Field, information->zero88);
    JUX2RemoteReply reply;
    if (const int result = Transact(request, kExchangeMs, kSuccessField + 1,
                                    "Got invalid nub handle back from get bitfile info.\n", &reply)) {
        return result;
    }
    // The flag comes before the size check because a failure reply need not carry the record; a
    // success without the whole record is malformed.
    if (reply.Field(kSuccessField) == 0) return kJUX2RemoteBitfileFailed;
    if (!reply.HasBytes(kBitfileRecordField, sizeof(*information))) return Drop(kJUX2RemoteMalformed);
    // Words travel big-endian, texts as they are; the part name is not
    // carried.
    const uint8_t* record = reply.FieldBytes(kBitfileRecordField);
    information->zero0 = LoadBe32(record + 0);
    information->zero4 = LoadBe32(record + 4);
    information->size = LoadBe32(record + 8);
    information->dataLength = LoadBe32(record + 12);
    // Bytes 16 to 67 of the record, 52 in all, are copied as one block starting at date.
    std::memcpy(information->date, record + 16, 68 - 16);
    information->designNumber = LoadBe32(record + 68);
    information->zero88 = LoadBe32(record + 88);
    return kJUX2RemoteOk;
}

int JUX2RemoteClient::BuildInformation(JUX2BuildInformation* information) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Tested before the connection is, so a client that was never opened or has been closed, with
    // version 0, gets this answer and not kJUX2RemoteNotConnected.
    if (m_version < JUX2Remote::kVersion3) return kJUX2RemoteUnsupported;
    JUX2RemoteReply reply;
    if (const int result = Transact(Begin(JUX2Remote::kBuildRequest, kBuildFields), kExchangeMs, kSuccessField + 1,
                                    "Got invalid nub handle back from get build info.\n", &reply)) {
        return result;
    }
    if (reply.Field(kSuccessField) == 0) return kJUX2RemoteBuildFailed;
    // As with the bit file, the record's size matters only once the server has reported success.
    if (!reply.HasBytes(kBuildRecordField, sizeof(*information))) return Drop(kJUX2RemoteMalformed);
    const uint8_t* record = reply.FieldBytes(kBuildRecordField);
    information->words[0] = LoadBe32(record);
    information->words[1] = LoadBe32(record + 4);
    std::memcpy(information->text, record + 8, sizeof(information->text));
    return kJUX2RemoteOk;
}

int JUX2RemoteClient::ReadRegisterMulti(uint32_t count, const JUX2RegisterRead* entries, uint32_t* failedIndex) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Checked before any arithmetic on the count.
    if (count > kMaxMultiRead) return kJUX2RemoteTooLarge;
    // Three entries make 4 + 4 * 3 = 16 fields, or 64 bytes after the name.
    const uint64_t fields = kMultiHeaderFields + kMultiEntryFields * uint64_t(count);
    JUX2RemoteMessage request = Begin(JUX2Remote::kReadMultiRequest, fields);
    // An empty message is how Begin reports a payload over the limit.
    if (request.Size() == 0) return kJUX2RemoteTooLarge;
    request.PutField(1, count);
    for (uint32_t j = 0; j < count; ++j) {
        // Entry 2 starts at field 4 + 4 * 2 = 12. Its second field, the value, is left for the
        // server to fill.
        const size_t at = kMultiHeaderFields + kMultiEntryFields * j;
        request.PutField(at, entries[j].reg);
        request.PutField(at + 2, entries[j].mask);
        request.PutField(at + 3, entries[j].shift);
    }
    JUX2RemoteReply reply;
    if (const int result = Transact(request, kExchangeMs, fields, "Got invalid nub handle back from read reg multi.\n",
                                    &reply)) {
        return result;
    }
    const bool ok = reply.Field(kMultiSuccessField) != 0;
    // On failure the failed index is also the number of entries read before it: index 2 means that
    // entries 0 and 1 hold values.
    const uint32_t filled = ok ? count : reply.Field(kMultiFailedField);
    // The index is used on entries below, so it must lie inside the list. With a count of 0 any
    // reported failure is malformed, since there is no entry to name.
    if (!ok && filled >= count) return Drop(kJUX2RemoteMalformed);
    // Every entry handed back must be the one asked for, before any is
    // stored.
    for (uint32_t j = 0; j < filled; ++j) {
        if (reply.Field(kMultiHeaderFields + kMultiEntryFields * j) != entries[j].reg) {
            return Drop(kJUX2RemoteMalformed);
        }
    }
    // Runs after a partial failure too, storing the values that were read before the failing
    // entry.
    for (uint32_t j = 0; j < filled; ++j) {
        *entries[j].value = reply.Field(kMultiHeaderFields + kMultiEntryFields * j + 1);
    }
    // *failedIndex is written on the path below alone; after success or any other error it keeps
    // its old content.
    if (ok) return kJUX2RemoteOk;
    *failedIndex = filled;
    std::printf("Read register multi failed on remote side on register number %d.\n", int(entries[filled].reg));
    std::fflush(stdout);
    return kJUX2RemoteReadMultiFailed;
}
