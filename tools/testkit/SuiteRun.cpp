#include "SuiteRun.h"

#include <windows.h>

#include <sstream>

#include "RunJob.h"
#include "RunnerReport.h"
#include "SuiteReport.h"
#include "Win32Files.h"
#include "Win32Text.h"

namespace test_kit {
namespace {

using win32::fromUtf8;

// A suite that takes this many times its measured time, and two minutes more, hangs: it is
// ended, and said to be.
constexpr int kDeadlineTimes = 4;
constexpr int kDeadlineSlackSeconds = 120;

int deadlineSeconds(const Suite& suite) {
    return suite.seconds * kDeadlineTimes + kDeadlineSlackSeconds;
}

int testsEndedIn(const std::string& logPath) {
    std::string text;
    win32::utf8_files::read(logPath, text, win32::utf8_files::kLargestOwnFile);
    std::istringstream log(text);
    return testsEnded(log);
}

}  // namespace

// The kit's suites.txt: "NAME|PROGRAM|ARGUMENTS|SECONDS" a line.
std::vector<Suite> readSuites(const std::wstring& kit) {
    std::vector<Suite> suites;
    std::string text;
    win32::utf8_files::read(kit + L"\\suites.txt", text, win32::utf8_files::kLargestOwnFile);
    std::istringstream file(text);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) {
            fields.push_back(field);
        }
        if (fields.size() == 4 && !fields[0].empty() && fields[0][0] != '#') {
            suites.push_back({fields[0], fields[1], fields[2], std::atoi(fields[3].c_str())});
        }
    }
    return suites;
}

SuiteResult runSuite(const std::string& kit, const std::string& results, const Suite& suite,
                     const std::string& filter, bool showOutput) {
    const std::string logPath = results + "\\" + suite.name + ".log";
    const std::string folder = results + "\\" + suite.name;
    CreateDirectoryW(fromUtf8(folder).c_str(), nullptr);
    std::string command = "\"" + kit + "\\" + suite.program + "\" " + suite.arguments;
    if (suite.googleTest) {
        command += " \"--gtest_output=xml:" + results + "\\" + suite.name + ".xml\"";
    }
    if (suite.googleTest && !filter.empty()) {
        command += " \"--gtest_filter=" + filter + "\"";
    }
    std::wstring wideCommand = fromUtf8(command);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE log = CreateFileW(fromUtf8(logPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    SetEnvironmentVariableW(L"TEST_RESULTS_DIR", fromUtf8(folder).c_str());
    PROCESS_INFORMATION process = {};
    const auto start = [&](DWORD flags) {
        return CreateProcessW(nullptr, wideCommand.data(), nullptr, nullptr, TRUE,
                              CREATE_SUSPENDED | flags, nullptr, fromUtf8(kit).c_str(), &startup,
                              &process) != 0;
    };
    if (!start(0)) {
        CloseHandle(log);
        say("  " + suite.name + ": could not be started (system error " +
            std::to_string(GetLastError()) + ")\r\n");
        return {false, 0, 0, 0};
    }
    // Refused, the suite is started again outside the runner's own job (the system may allow
    // that), and only a refusal then is worth a word.
    if (!intoTheJob(process, !haveTheRunsJob()) && haveTheRunsJob()) {
        // Outside the runner's own job, where the system allows it, the suite can join the run's.
        TerminateProcess(process.hProcess, 3);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (!start(CREATE_BREAKAWAY_FROM_JOB) && !start(0)) {
            CloseHandle(log);
            say("  " + suite.name + ": could not be started (system error " +
                std::to_string(GetLastError()) + ")\r\n");
            return {false, 0, 0, 0};
        }
        intoTheJob(process, true);
    }
    ResumeThread(process.hThread);
    const ULONGLONG started = GetTickCount64();
    ULONGLONG lastSaid = started;
    bool pastDeadline = false;
    FileEcho echo(fromUtf8(logPath));
    // A long suite says what it is doing: no silent minutes.
    while (WaitForSingleObject(process.hProcess, showOutput ? 200 : 1000) == WAIT_TIMEOUT) {
        if (showOutput) {
            echo.sayWhatIsNew();
        }
        const ULONGLONG now = GetTickCount64();
        if (now - started >= static_cast<ULONGLONG>(deadlineSeconds(suite)) * 1000) {
            pastDeadline = true;
            say("  " + suite.name + ": still running after " +
                std::to_string((now - started) / 60000) + " min, " +
                std::to_string(kDeadlineTimes) +
                " times its usual time: it hangs, and is ended now\r\n");
            endTheJob();
            TerminateProcess(process.hProcess, 3);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
        if (now - lastSaid >= 30000) {
            lastSaid = now;
            const std::string done =
                suite.googleTest ? std::to_string(testsEndedIn(logPath)) + " tests done, " : "";
            say("  " + suite.name + ": " + done + std::to_string((lastSaid - started) / 1000) +
                " s\r\n");
        }
    }
    if (showOutput) {
        echo.sayWhatIsNew();
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    // What the suite started and left running goes with it, before the next suite or the
    // put-back.
    endTheJob();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(log);
    if (runStopped()) {
        return {false, 0, 0, 0, true, false};
    }
    if (!suite.googleTest) {
        return {exitCode == 0 && !pastDeadline, 0, 0, 0, false, pastDeadline};
    }
    std::string xml;
    win32::utf8_files::read(results + "\\" + suite.name + ".xml", xml,
                            win32::utf8_files::kLargestOwnFile);
    const SuiteCounts counts = countsOfReport(xml);
    return {exitCode == 0 && !xml.empty() && !pastDeadline,
            counts.tests,
            counts.failures,
            counts.skipped,
            false,
            pastDeadline};
}

}  // namespace test_kit
