// A debug ring of a name no other test or process uses, attached for the
// life of the object and removed afterwards. The test sees the block through
// its own mapping, as an outside viewer would.
#pragma once

#include "system/debugshare.h"

#include <string>
#include <vector>

class TestRing {
public:
    TestRing();
    ~TestRing();
    TestRing(const TestRing&) = delete;
    TestRing& operator=(const TestRing&) = delete;

    const std::string& name() const { return m_name; }
    bool attached() const { return m_attached; }
    QOVDebugShareBlock* view() const { return m_view; }

    void SetGroup(int group, uint32_t flag) { m_view->groupFlags[group] = flag; }
    // Complete messages (sequence matching) after sequence since whose
    // text contains needle.
    std::vector<const QOVDebugShareSlot*> Find(const char* needle, int32_t since = 0) const;
    int32_t counter() const { return m_view ? m_view->counter : 0; }

    // A ring name unique to this process and call, without the leading "/".
    static std::string UniqueName(const char* tag);

private:
    std::string m_name;
    bool m_attached;
    QOVDebugShareBlock* m_view;
};
