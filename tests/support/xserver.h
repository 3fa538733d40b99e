// A private X server for tests that need a real display: Xvfb on a display
// number it picks itself (-displayfd), so that parallel tests never meet.
// Stopped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateXServer {
public:
    // The screen as Xvfb takes it: "WIDTHxHEIGHTxDEPTH".
    explicit PrivateXServer(const std::string& screen = "320x240x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when Xvfb could not be started or named no display.
    bool ok() const { return !m_name.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return m_name; }

private:
    pid_t m_server = 0;
    std::string m_name;
};

}  // namespace testsupport
