#pragma once

#include <string>
#include <vector>

// One suite of the kit run as its own process, in the run's job, with its output in its log and
// a deadline past which it hangs.
namespace test_kit {

struct Suite {
    std::string name;
    std::string program;
    std::string arguments;
    // How long it took when measured on the project's build machine, one suite at a time.
    int seconds;
    bool googleTest = true;  // false for the benchmarks: their figures are their result
};

// The kit's suites.txt: "NAME|PROGRAM|ARGUMENTS|SECONDS" a line.
std::vector<Suite> readSuites(const std::wstring& kit);

struct SuiteResult {
    bool passed;
    int tests;
    int failures;
    int skipped;
    // Cut off by Ctrl+C, a closed console or the session's end: no result of the programs'.
    bool interrupted = false;
    // Ended at its deadline: it hung.
    bool pastDeadline = false;
};

// Runs the suite from the kit's folder, its results into RESULTS (each of them a short path);
// FILTER, when not empty, is its GoogleTest filter; with showOutput its output is said as it runs.
SuiteResult runSuite(const std::string& kit, const std::string& results, const Suite& suite,
                     const std::string& filter, bool showOutput);

}  // namespace test_kit
