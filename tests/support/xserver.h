// A private X server for tests that need a real display: Xvfb on a display
// number it picks itself (-displayfd), so that parallel tests never meet,
// and that lets in only clients holding its cookie: any other user's client
// could otherwise watch and drive the windows under test. The cookie lives
// in a folder of mode 0700 that goes with the server. Stopped when the
// object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PrivateXServer {
public:
    // The screen as Xvfb takes it: "WIDTHxHEIGHTxDEPTH"; extra: more of
    // Xvfb's arguments (such as "-dpi", "96").
    explicit PrivateXServer(const std::string& screen = "320x240x24", const std::vector<std::string>& extra = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when the cookie could not be made, or Xvfb could not be started
    // or named no display.
    bool ok() const { return !m_name.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return m_name; }
    // The cookie file, for XAUTHORITY: this process and every client a test
    // starts need it to connect.
    const std::string& authority() const { return m_authority; }

private:
    bool WriteCookie();

    pid_t m_server = 0;
    std::string m_name;
    std::string m_folder;
    std::string m_authority;
};

}  // namespace testsupport
