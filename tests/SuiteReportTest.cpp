// What the test kit's runner reads of a suite: its console output, as GoogleTest writes it, and
// its XML report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SuiteReport.h"

namespace {

// A suite's output as it is at its end: two tests failed (one of them parameterized), one was
// skipped with its reason, one passed; the summary names the failed ones again.
constexpr const char* kEndedSuiteLog =
    "Running main() from gtest_main.cc\r\n"
    "[==========] Running 4 tests from 2 test suites.\r\n"
    "[ RUN      ] FramedemoTest.ADumpPaintsThePicture\r\n"
    "[       OK ] FramedemoTest.ADumpPaintsThePicture (812 ms)\r\n"
    "[ RUN      ] FramedemoTest.ARealReadFileFillsTheBuffer\r\n"
    "e2e\\FramedemoTest.cpp(40): Skipped\r\n"
    "Wine's ReadFile writes only the bytes it reads; this shows Windows' own\r\n"
    "[  SKIPPED ] FramedemoTest.ARealReadFileFillsTheBuffer (0 ms)\r\n"
    "[ RUN      ] FramedemoTest.TheLogSaysEachStage\r\n"
    "e2e\\FramedemoTest.cpp(88): error: Value of: log\r\n"
    "[  FAILED  ] FramedemoTest.TheLogSaysEachStage (2031 ms)\r\n"
    "[ RUN      ] Programs/CrashTest.EndsAtOnce/Lampdemo\r\n"
    "[  FAILED  ] Programs/CrashTest.EndsAtOnce/Lampdemo, where GetParam() = \"lampdemo\" (55 "
    "ms)\r\n"
    "[==========] 4 tests from 2 test suites ran. (2898 ms total)\r\n"
    "[  PASSED  ] 1 test.\r\n"
    "[  SKIPPED ] 1 test, listed below:\r\n"
    "[  SKIPPED ] FramedemoTest.ARealReadFileFillsTheBuffer\r\n"
    "[  FAILED  ] 2 tests, listed below:\r\n"
    "[  FAILED  ] FramedemoTest.TheLogSaysEachStage\r\n"
    "[  FAILED  ] Programs/CrashTest.EndsAtOnce/Lampdemo, where GetParam() = \"lampdemo\"\r\n"
    "\r\n"
    " 2 FAILED TESTS\r\n";

// Four tests have a result line with a time, and the summary then repeats the skipped one and the
// two failed ones without it. Counting those lines again would give 7 instead of 4 and name each
// failed test twice. The name of a parameterized test ends before the comma, so the GetParam()
// text is not part of it.
TEST(SuiteReportTest, TheLogOfAnEndedSuiteCountsEachTestOnceAndNamesTheFailedOnes) {
    std::istringstream forCount(kEndedSuiteLog);
    EXPECT_EQ(test_kit::testsEnded(forCount), 4);
    // Reading uses a stream up, so the second function gets one of its own.
    std::istringstream forNames(kEndedSuiteLog);
    EXPECT_EQ(test_kit::failedTests(forNames),
              (std::vector<std::string>{"FramedemoTest.TheLogSaysEachStage",
                                        "Programs/CrashTest.EndsAtOnce/Lampdemo"}));
}

TEST(SuiteReportTest, ASuiteStillRunningCountsWhatHasEnded) {
    // Cuts the log just before the third test begins: one OK and one SKIPPED are left, without a
    // summary.
    const std::string log =
        std::string(kEndedSuiteLog)
            .substr(
                0,
                std::string(kEndedSuiteLog).find("[ RUN      ] FramedemoTest.TheLogSaysEachStage"));
    // The third test has begun but has no result line, so it is not counted: 2, not 3.
    std::istringstream running(log + "[ RUN      ] FramedemoTest.TheLogSaysEachStage\r\n");
    EXPECT_EQ(test_kit::testsEnded(running), 2);
    std::istringstream nothingYet("");
    EXPECT_EQ(test_kit::testsEnded(nothingYet), 0);
    // A skipped test is not a failed one.
    std::istringstream noFailure(log);
    EXPECT_TRUE(test_kit::failedTests(noFailure).empty());
}

TEST(SuiteReportTest, TheReportsTotalsWithEachSkipCountedByItsElement) {
    // The root element gives tests and failures but no skipped total, so the skips come from
    // counting skipped elements. The testsuite element repeats the totals: adding both levels
    // would give 6 tests and 2 failures. Neither its skipped attribute nor the testcase's
    // result="skipped" may count as a further skip.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites tests=\"3\" failures=\"1\" disabled=\"0\" errors=\"0\" time=\"2.9\" "
        "name=\"AllTests\">\n"
        "  <testsuite name=\"FramedemoTest\" tests=\"3\" failures=\"1\" skipped=\"1\">\n"
        "    <testcase name=\"A\" status=\"run\" result=\"completed\"/>\n"
        "    <testcase name=\"B\" status=\"run\" result=\"skipped\">\n"
        "      <skipped message=\"Wine&apos;s ReadFile writes only the bytes it reads\"/>\n"
        "    </testcase>\n"
        "    <testcase name=\"C\" status=\"run\" result=\"completed\">\n"
        "      <failure message=\"Value of: log\"/>\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n";
    const test_kit::SuiteCounts counts = test_kit::countsOfReport(xml);
    EXPECT_EQ(counts.tests, 3);
    EXPECT_EQ(counts.failures, 1);
    EXPECT_EQ(counts.skipped, 1);
    // An empty report, which has no root element, counts as nothing run and is no error.
    const test_kit::SuiteCounts none = test_kit::countsOfReport("");
    EXPECT_EQ(none.tests + none.failures + none.skipped, 0);
}

}  // namespace
