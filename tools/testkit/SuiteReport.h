#pragma once

#include <istream>
#include <string>
#include <vector>

// What the kit's runner reads of a suite it ran: GoogleTest's console output (the suite's log)
// while it runs and after, and the XML report it wrote at its end.
namespace test_kit {

// How many tests the log says have ended, passed, failed or skipped.
int testsEnded(std::istream& log);

// The names of the tests the log says failed, in the order they failed, each once.
std::vector<std::string> failedTests(std::istream& log);

struct SuiteCounts {
    int tests = 0;
    int failures = 0;
    int skipped = 0;
};

// The totals of an XML report. A skipped test is counted by its <skipped> element, which carries
// its reason: the report's own totals do not count skips on every GoogleTest version.
SuiteCounts countsOfReport(const std::string& xml);

}  // namespace test_kit
