// A card server of crafted bytes on loopback: it answers every request of
// the remote card-access client well, except the ones a test scripted,
// which get exactly the bytes the test made (sent whole or a byte at a
// time, late, or followed by a close). No GoogleTest here: the fuzz target
// uses it too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CraftedReply {
    std::vector<uint8_t> bytes;
    bool bytewise = false;    // one byte at a time
    int delayMs = 0;          // before the first byte
    bool closeAfter = false;  // close the connection once sent
};

class CraftedPeer {
public:
    static constexpr int32_t kHandle = 7;

    CraftedPeer();
    ~CraftedPeer();
    CraftedPeer(const CraftedPeer&) = delete;
    CraftedPeer& operator=(const CraftedPeer&) = delete;

    bool Listening() const { return m_fd >= 0; }
    uint16_t Port() const { return m_port; }

    // The answer to the next request of that kind (once each, in order).
    void Script(uint32_t kind, CraftedReply reply);
    // The version of the well-formed open reply.
    void SetOpenVersion(uint32_t version) { m_openVersion = version; }

    // Whether every connection accepted so far was closed by the client,
    // waiting at most that long for it.
    bool ClientClosedAll(int timeoutMs);
    size_t Accepted() const;
    // Requests received, of a kind.
    uint64_t Requests(uint32_t kind) const;

    // A message as it goes on the wire: the name as given (a NUL is
    // appended only when asked), then big-endian fields.
    static std::vector<uint8_t> Message(uint32_t version, uint32_t kind, const std::string& name, bool nul,
                                        const std::vector<uint32_t>& fields);
    // A well-formed reply of version 3 to a request kind.
    static std::vector<uint8_t> Reply(uint32_t requestKind, const std::vector<uint32_t>& fields,
                                      uint32_t version = 3);

private:
    void Run();
    void Serve(int fd);
    bool SendReply(int fd, const CraftedReply& reply);

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint32_t> m_openVersion{3};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint32_t, std::deque<CraftedReply>> m_scripts;
    std::map<uint32_t, uint64_t> m_requests;
    size_t m_accepted = 0;
    size_t m_closed = 0;
};
