#include "SuiteReport.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace test_kit {
namespace {

int attribute(const std::string& xml, const char* name) {
    const std::regex pattern(std::string("<testsuites[^>]* ") + name + "=\"([0-9]+)\"");
    std::smatch found;
    return std::regex_search(xml, found, pattern) ? std::atoi(found[1].str().c_str()) : 0;
}

int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

}  // namespace

int testsEnded(std::istream& log) {
    // A test's end line alone carries its time; the summary names tests again without it.
    const std::regex end(R"(^\[ {7}OK \]|^\[  SKIPPED \]|^\[  FAILED  \])");
    const std::regex time(R"( \([0-9]+ ms\)\r?$)");
    int ended = 0;
    for (std::string line; std::getline(log, line);) {
        if (std::regex_search(line, end) && std::regex_search(line, time)) {
            ++ended;
        }
    }
    return ended;
}

std::vector<std::string> failedTests(std::istream& log) {
    // "[  FAILED  ] Suite.Test (12 ms)" as a test ends, and again without the time (or with its
    // parameter) in the summary; "[  FAILED  ] 2 tests, listed below:" names none.
    const std::regex failure(
        R"(^\[  FAILED  \] ([A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+)(,| |\r?$))");
    std::vector<std::string> names;
    for (std::string line; std::getline(log, line);) {
        std::smatch found;
        if (std::regex_search(line, found, failure) &&
            std::find(names.begin(), names.end(), found[1].str()) == names.end()) {
            names.push_back(found[1].str());
        }
    }
    return names;
}

SuiteCounts countsOfReport(const std::string& xml) {
    return {attribute(xml, "tests"), attribute(xml, "failures"), occurrences(xml, "<skipped")};
}

}  // namespace test_kit
