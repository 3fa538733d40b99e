// The main of every test binary: GoogleTest's own, except that the tests of
// a suite whose set-up failed are reported as failed. GoogleTest marks them
// skipped, and CTest, which runs one test a process and takes any
// "[  SKIPPED ]" line for a skip whatever the exit code, would show a broken
// fixture as skipped tests and the run as green.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Forwards everything to GoogleTest's own printer but the lines that would
// call a set-up failure a skip.
class SetUpFailuresFail : public testing::TestEventListener {
public:
    explicit SetUpFailuresFail(testing::TestEventListener* printer) : m_printer(printer) {}

    void OnTestProgramStart(const testing::UnitTest& unit) override { m_printer->OnTestProgramStart(unit); }
    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override {
        m_printer->OnTestIterationStart(unit, iteration);
    }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& unit) override {
        m_printer->OnEnvironmentsSetUpStart(unit);
    }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& unit) override { m_printer->OnEnvironmentsSetUpEnd(unit); }
    void OnTestSuiteStart(const testing::TestSuite& suite) override { m_printer->OnTestSuiteStart(suite); }
    void OnTestStart(const testing::TestInfo& test) override { m_printer->OnTestStart(test); }
    void OnTestPartResult(const testing::TestPartResult& result) override { m_printer->OnTestPartResult(result); }
    void OnTestEnd(const testing::TestInfo& test) override {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        if (test.result()->Skipped() && suite && suite->ad_hoc_test_result().Failed()) {
            std::printf("[  FAILED  ] %s.%s: the set-up of its test suite failed\n", test.test_suite_name(),
                        test.name());
            std::fflush(stdout);
            m_setUpFailed = true;
            return;
        }
        m_printer->OnTestEnd(test);
    }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override { m_printer->OnTestSuiteEnd(suite); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& unit) override {
        m_printer->OnEnvironmentsTearDownStart(unit);
    }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& unit) override {
        m_printer->OnEnvironmentsTearDownEnd(unit);
    }
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
        // GoogleTest's summary would list those tests as skipped.
        if (m_setUpFailed) {
            std::printf("[  FAILED  ] a test suite's set-up failed: see above\n");
            std::fflush(stdout);
            return;
        }
        m_printer->OnTestIterationEnd(unit, iteration);
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override { m_printer->OnTestProgramEnd(unit); }

private:
    std::unique_ptr<testing::TestEventListener> m_printer;
    bool m_setUpFailed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Tests set the simulated machine up themselves.
    unsetenv("MERROW_SIM_CARDS");
    unsetenv("MERROW_SIM_VTR");
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    if (testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer())) {
        listeners.Append(new SetUpFailuresFail(printer));
    }
    return RUN_ALL_TESTS();
}
