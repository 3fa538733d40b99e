// A simulated deck on a terminal: the master side of a pseudo-terminal (the
// deck core opens the slave as its COM port), or an existing terminal such
// as one end of a socat pair or a USB RS-422 adapter. Bytes pass unchanged
// both ways; reply bytes go out one byte time apart unless SetPaced(false).
#pragma once

#include "driver/vtr/vtrwire.h"

#include <string>

class VtrPty : public VtrWire {
public:
    explicit VtrPty(VtrDeck& deck);
    ~VtrPty() override;

    // Serves the master of a pair the caller made (openpty); the caller
    // keeps owning it. The slave is set raw, and one descriptor of it stays
    // open here, so the master keeps working while clients close and
    // reopen the slave.
    bool ServeMaster(int master);
    // Makes a pair and links its slave at `link` (replacing a link there).
    bool Create(const std::string& link);
    // Serves a terminal set to 38400 baud 8O1, raw.
    bool ServeTerminal(const std::string& device);
    void Close();
    std::string SlavePath() const { return m_slavePath; }

protected:
    int HostFd() const override { return m_fd; }
    void ToHost(const uint8_t* bytes, size_t count) override;

private:
    bool Begin(int fd, bool owned);

    int m_fd = -1;
    bool m_owned = false;
    int m_keptSlave = -1;
    std::string m_slavePath;
    std::string m_link;
};
