/*
 * Keeps the process's table of channels and passes command records to them by index. ExtOpen and
 * ExtCreate make a channel through the registered factory, open it with the table unlocked and
 * then enter it, testing the entry again in case another thread was quicker. ExtCommand counts the
 * channel busy for as long as its command runs. ExtClose and ExtQuit empty the entry first, so no
 * new command finds the channel, then wait for the count to reach zero and delete it. The factory
 * has to be registered before ExtInit, which may already open channels.
 */
#include "deck/extinterface.h"

#include "deck/bklog.h"
#include "deck/comport.h"
#include "deck/tixmlconfig.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

constexpr const char* kExternalKey = "BQW\\External";

// The table: a channel is looked up and counted busy under the lock, runs
// its command without it, and is deleted only once nothing runs on it.
struct ExtTable {
    std::mutex mutex;
    std::condition_variable idle;
    CExt* channels[kExtChannels] = {};
    // The port each channel was on when its latest command began; opening or closing the entry
    // sets it to 0.
    int32_t ports[kExtChannels] = {};
    // Commands running per channel, not per index, so a channel held by two entries has one count.
    // A finished command leaves a zero here until WaitIdle erases it.
    std::map<CExt*, int> busy;
    bool initialised = false;
    int32_t shiftPalOneFrame = 0;
    ExtChannelFactory factory = nullptr;
};

ExtTable& Table() {
    // Never deleted, so a thread still in a command while the process's statics are being
    // destroyed finds the mutex intact.
    static ExtTable* table = new ExtTable;  // lives to the end of the process
    return *table;
}

class ExtTraceScope {
public:
    // Keeps the two pointers, not copies of the text, so pass literals. The destructor writes the
    // closing line on whichever return the function takes.
    ExtTraceScope(const char* module, const char* name) : m_module(module), m_name(name) {
        bkDebugOut("\n[%s] %s() ", module, name);
    }
    ~ExtTraceScope() { bkDebugOut("Done[%s] %s().\n", m_module, m_name); }

private:
    const char* m_module;
    const char* m_name;
};

void KeyFor(int index, char* key, size_t size) {
    std::snprintf(key, size, "%s", kExternalKey);
    bkAppendKeyNumber(key, size, index, nullptr);
}

// The protocol numbers ExtOpen refuses before it makes a channel. Any other number, 0 included,
// goes on to the factory.
bool KindNotBuilt(int32_t protocol) {
    return protocol == 16 || protocol == 32 || protocol == 128 || protocol == 256 || protocol == 2048;
}

// The factory pointer is copied under the lock and called after it is released, because std::mutex
// is not recursive: a factory that used this table would otherwise lock up. Null means that there
// is no factory or that it made nothing.
CExt* MakeChannel(const char* key) {
    ExtChannelFactory factory;
    {
        std::lock_guard<std::mutex> hold(Table().mutex);
        factory = Table().factory;
    }
    return factory ? factory(key) : nullptr;
}

// The caller must be the channel's last user. ExtCreate and ExtOpen also call this with the table
// locked when they lose a race, so Close must not call back into the table.
void Discard(CExt* channel) {
    channel->Close();
    delete channel;
}

// Call with the table locked. The range is tested first, so the entry is not read for an index
// such as -1 or 64. 0 means the entry holds a channel.
uint32_t BadIndex(int index, ExtTable& table) {
    const uint32_t code = (index < 0 || index >= kExtChannels) ? kExtBadIndex
                          : table.channels[index] == nullptr   ? kExtNoChannel
                                                               : 0;
    if (code != 0) {
        bkTrace("bqwExt(0x%lX)", static_cast<unsigned long>(code));
    }
    return code;
}

// Waits until nothing runs on the channel, with the table locked.
void WaitIdle(std::unique_lock<std::mutex>& hold, ExtTable& table, CExt* channel) {
    // The wait gives up the lock while it sleeps, so running commands can count themselves down.
    // The entry must be empty by then, or new commands could keep the count up. A channel that ran
    // nothing gets a zero count and passes at once. Erasing the count keeps no pointer to a
    // channel about to be deleted.
    table.idle.wait(hold, [&] { return table.busy[channel] == 0; });
    table.busy.erase(channel);
}

// The caller has already cleared its own entry, so a match means another index still uses the
// channel.
bool HeldElsewhere(const ExtTable& table, const CExt* channel) {
    for (CExt* held : table.channels) {
        if (held == channel) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ExtSetChannelFactory(ExtChannelFactory factory) {
    std::lock_guard<std::mutex> hold(Table().mutex);
    Table().factory = factory;
}

int ExtInit() {
    ExtTraceScope scope("Ext", "Init");
    ExtTable& table = Table();
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        if (table.initialised) {
            return 0;
        }
        // Set before the work begins, so a second caller returns 0 at once, possibly while the
        // first is still opening channels.
        table.initialised = true;
    }
    ProbeComPorts(-1);
    if (TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "ShiftPALOneFrame", &table.shiftPalOneFrame, 0) !=
        0) {
        // A setting that cannot be read becomes 0 and is written back; the last argument is 0 to
        // read and 1 to write.
        table.shiftPalOneFrame = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "ShiftPALOneFrame", &table.shiftPalOneFrame, 1);
    }
    for (int n = 0; n < kExtChannels; ++n) {
        char key[64];
        KeyFor(n, key, sizeof key);
        int32_t port = 0;
        // An index without a port setting is passed over, so starting up does not create the
        // default that ExtOpen writes for channel 0.
        if (TiXmlConfig::AccessDword(kConfigProcessStore, key, "ComPort", &port, 0) != 0) {
            continue;
        }
        int32_t exportServer = 0, autoStart = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "ExportServer", &exportServer, 0);
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "AutoStart", &autoStart, 0);
        if (exportServer != 0 || autoStart != 0) {
            // The result is not looked at: a channel that fails to open does not keep the later
            // ones from being tried.
            ExtOpen(n);
        }
    }
    return 0;
}

int ExtStart() {
    ExtTraceScope scope("Ext", "Start");
    return 0;
}

int ExtCreate(void* context, ExtHostOpen open, ExtHostClose close, ExtHostFlush flush, ExtHostRead read,
              ExtHostWrite write) {
    if (!open || !close || !flush || !read || !write) {
        return -1;
    }
    ExtTable& table = Table();
    {
        std::unique_lock<std::mutex> hold(table.mutex);
        if (CExt* existing = table.channels[0]) {
            // The channel may have been opened from the settings or left by
            // an earlier host: from now on its bytes go to this host.
            ++table.busy[existing];
            // The busy count now stands in for the lock: ExtClose waits for it, so the channel
            // cannot be deleted while it takes the new host.
            hold.unlock();
            existing->SetHostCallbacks(context, open, close, flush, read, write);
            hold.lock();
            --table.busy[existing];
            table.idle.notify_all();
            return 0;
        }
    }
    char key[64];
    KeyFor(0, key, sizeof key);
    CExt* channel = MakeChannel(key);
    if (channel == nullptr) {
        return -1;
    }
    // The host has to be in place before Open, which may already use the port.
    channel->SetHostCallbacks(context, open, close, flush, read, write);
    if (channel->Open(0) != 0) {
        Discard(channel);
        return -1;
    }
    std::lock_guard<std::mutex> hold(table.mutex);
    if (table.channels[0] != nullptr) {
        // Another thread created one meanwhile; one channel per process.
        Discard(channel);
        return 0;
    }
    table.channels[0] = channel;
    table.ports[0] = 0;
    return 0;
}

int ExtOpen(int index) {
    ExtTraceScope scope("Ext", "Open");
    if (index < 0 || index >= kExtChannels) {
        bkMessage(kBkWarning, "WARNING(vExt): %s\n", "Ext Chan Not opened");
        return -1;
    }
    ExtTable& table = Table();
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        // An entry already filled is left as it is and counts as opened.
        if (table.channels[index] != nullptr) {
            return index;
        }
    }
    char key[64];
    KeyFor(index, key, sizeof key);
    int32_t port = 0;
    if (TiXmlConfig::AccessDword(kConfigProcessStore, key, "ComPort", &port, 0) != 0) {
        // Only channel 0 may be opened without a port setting; it gets port 0, which is also
        // stored. Any other index has to be set up first.
        if (index != 0) {
            return -1;
        }
        port = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "ComPort", &port, 1);
    }
    int32_t protocol = 0;
    if (TiXmlConfig::AccessDword(kConfigProcessStore, key, "Protocol", &protocol, 0) != 0) {
        protocol = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Protocol", &protocol, 1);
    }
    if (KindNotBuilt(protocol)) {
        return -1;
    }
    CExt* channel = MakeChannel(key);
    if (channel == nullptr) {
        return -1;
    }
    int result = channel->Open(index);
    if (result != 0) {
        Discard(channel);
        channel = nullptr;
        // With a protocol other than 0 a failed open is tried once more, on a new channel. With 0
        // the null pointer leads to the -1 below.
        if (protocol != 0) {
            channel = MakeChannel(key);
            result = channel ? channel->Open(index) : -1;
        }
    }
    if (channel == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(table.mutex);
    if (table.channels[index] != nullptr) {
        Discard(channel);
        return index;
    }
    // A channel whose second open failed stays in the entry, closed.
    table.channels[index] = channel;
    table.ports[index] = 0;
    return result == 0 ? index : -1;
}

uint32_t ExtCommand(int index, BQWCommand* record) {
    ExtTable& table = Table();
    CExt* channel = nullptr;
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        if (const uint32_t bad = BadIndex(index, table)) {
            return bad;
        }
        channel = table.channels[index];
        table.ports[index] = channel->PortCurrent;
        // Counted in the same hold of the lock as the lookup. With a gap between them ExtClose
        // could delete the channel before the command began.
        ++table.busy[channel];
    }
    // Runs unlocked, so a slow deck does not hold up the other channels. Command has to return and
    // not throw, or the count stays up and closing waits for good.
    const int answer = channel->Command(record);
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        --table.busy[channel];
    }
    table.idle.notify_all();
    // A negative answer turns into a large unsigned one: -1 is 0xFFFFFFFF.
    return uint32_t(answer);
}

uint32_t ExtClose(int index) {
    ExtTraceScope scope("Ext", "Close");
    ExtTable& table = Table();
    CExt* channel = nullptr;
    {
        std::unique_lock<std::mutex> hold(table.mutex);
        if (const uint32_t bad = BadIndex(index, table)) {
            return bad;
        }
        channel = table.channels[index];
        table.channels[index] = nullptr;
        table.ports[index] = 0;
        if (HeldElsewhere(table, channel)) {
            return 0;
        }
        // Must not be reached from a command of the same channel, since that command's own count
        // would never drop.
        WaitIdle(hold, table, channel);
    }
    Discard(channel);
    return 0;
}

int ExtQuit() {
    ExtTraceScope scope("Ext", "Quit");
    ExtTable& table = Table();
    // Takes one channel a round and unlocks the table to delete it, then looks again, so a channel
    // entered meanwhile is closed too.
    for (;;) {
        CExt* channel = nullptr;
        {
            std::unique_lock<std::mutex> hold(table.mutex);
            for (int n = 0; n < kExtChannels && channel == nullptr; ++n) {
                channel = table.channels[n];
            }
            if (channel == nullptr) {
                return 0;
            }
            // All entries with this channel are cleared together, so it is deleted only once.
            for (int n = 0; n < kExtChannels; ++n) {
                if (table.channels[n] == channel) {
                    table.channels[n] = nullptr;
                    table.ports[n] = 0;
                }
            }
            WaitIdle(hold, table, channel);
        }
        Discard(channel);
    }
}

CExt* ExtChannel(int index) {
    if (index < 0 || index >= kExtChannels) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(Table().mutex);
    return Table().channels[index];
}

void ExtResetForTests() {
    // Called before the lock is taken, because ExtQuit takes it itself. The factory is forgotten
    // as well and has to be registered again before the next open.
    ExtQuit();
    std::lock_guard<std::mutex> hold(Table().mutex);
    Table().initialised = false;
    Table().factory = nullptr;
}
