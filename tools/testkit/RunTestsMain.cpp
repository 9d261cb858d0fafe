// run-tests.exe: runs the Windows test suites of the kit it is unpacked with, on Windows itself,
// and writes one report. See --help.
//
// Before the first suite it keeps whatever is at C:\KIV.dll and C:\KIV-camera.dll (the camera's
// own library) at names of its own, and puts it back at the end, also after a failed suite, a
// crash of a test program, a suite past its deadline, Ctrl+C, the console window being closed,
// or the session's end (logoff, shutdown); a runner that was killed puts it back at its next
// start. Every program of a suite runs in the run's one job, which is ended, and found empty,
// before anything is put back. A test program that crashes ends at once, whatever the PC's crash
#include <windows.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CameraLibraryKeeper.h"
#include "Elevation.h"
#include "KitFolder.h"
#include "ResultsFolder.h"
#include "RunGuard.h"
#include "RunJob.h"
#include "RunnerReport.h"
#include "SuiteReport.h"
#include "SuiteRun.h"
#include "Win32Files.h"
#include "Win32Text.h"

namespace {

using namespace test_kit;
using win32::fromUtf8;
using win32::toUtf8;

constexpr char kHelp[] =
    "usage: run-tests [--suite NAME]... [--test FILTER] [--results FOLDER] [--show-output]\r\n"
    "                 [--list] [--help]\r\n"
    "\r\n"
    "Runs the test suites of this kit one after another and writes a report: a line for each\r\n"
    "suite as it runs, then \"N passed, M failed\" and the results folder (each suite's XML and\r\n"
    "output, the screenshots of failures and the call logs), to zip and send back.\r\n"
    "Windows open and are clicked while it runs: leave the mouse and the keyboard alone.\r\n"
    "It needs administrator rights (it changes C:\\KIV.dll, and puts back what was there), and\r\n"
    "asks for them once when it has not got them. The report is also in report.txt there.\r\n"
    "\r\n"
    "  --suite NAME    run only this suite (again for more); --list names them\r\n"
    "  --test FILTER   run only the tests the filter names, a GoogleTest filter such as\r\n"
    "                  \"*Dump*\" or \"FramedemoTest.ADumpPaintsThePicture\"\r\n"
    "  --results FOLDER  put the results there (made if missing) instead of a new folder\r\n"
    "                  results-DATE-TIME beside run-tests\r\n"
    "  --show-output   show each suite's own output as it runs, as well as in its .log\r\n"
    "  --benchmark     run the benchmarks instead (start-up, memory, a dump, the show) and\r\n"
    "                  show their figures\r\n"
    "  --list          name the suites and what each runs, and run nothing\r\n";

struct Options {
    std::vector<std::string> only;
    std::string filter;
    std::string resultsChosen;
    bool list = false;
    bool showOutput = false;
    bool benchmark = false;
    // Started by runAsAdministrator: the rights were asked for once, and are not asked again.
    bool elevated = false;
};

// The command line's options; an exit code when there is nothing more to do (--help, or an
// argument it does not know).
std::optional<int> readOptions(const std::vector<std::string>& arguments, Options& options) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            say(kHelp);
            return 0;
        }
        if (argument == "--list") {
            options.list = true;
        } else if (argument == "--elevated") {
            options.elevated = true;
        } else if (argument == "--benchmark") {
            options.benchmark = true;
        } else if (argument == "--show-output") {
            options.showOutput = true;
        } else if (argument == "--suite" && index + 1 < arguments.size()) {
            options.only.push_back(arguments[++index]);
        } else if (argument == "--test" && index + 1 < arguments.size()) {
            options.filter = arguments[++index];
        } else if (argument == "--results" && index + 1 < arguments.size()) {
            options.resultsChosen = arguments[++index];
        } else {
            say("run-tests: unknown argument '" + argument + "'\r\n\r\n" + kHelp);
            return 2;
        }
    }
    return std::nullopt;
}

// The suites the options choose of the kit's; an exit code when they name one the kit lacks.
std::optional<int> chooseSuites(Options& options, std::vector<Suite>& suites) {
    if (options.benchmark) {
        if (!options.only.empty() || !options.filter.empty()) {
            say("run-tests: --benchmark runs the benchmarks alone, without --suite or --test.\r\n");
            return 2;
        }
        // Their figures are what they are run for: shown as they come.
        suites = {{"windows_benchmarks", "windows_benchmarks.exe", "", 3, false}};
        options.showOutput = true;
    } else if (!options.only.empty()) {
        std::vector<Suite> chosen;
        for (const std::string& name : options.only) {
            bool found = false;
            for (const Suite& suite : suites) {
                if (suite.name == name) {
                    chosen.push_back(suite);
                    found = true;
                }
            }
            if (!found) {
                say("run-tests: there is no suite '" + name + "'; --list names them.\r\n");
                return 2;
            }
        }
        suites = chosen;
    }
    return std::nullopt;
}

// The run's results folder, made and checked before anything changes; an exit code when it
// cannot take the results.
std::optional<int> prepareTheResultsFolder(const Options& options, const std::wstring& kitFolder,
                                           std::wstring& resultsFolder) {
    const DWORD resultsError =
        makeResultsFolder(kitFolder, fromUtf8(options.resultsChosen), resultsFolder);
    if (resultsError != ERROR_SUCCESS) {
        say("run-tests: the results folder " + toUtf8(resultsFolder) +
            " cannot be made (system error " + std::to_string(resultsError) + "); " +
            (options.resultsChosen.empty()
                 ? "unpack the kit into a folder you may write in, or name "
                   "another with --results"
                 : "name a folder you may write in") +
            ". Nothing was changed.\r\n");
        return 2;
    }
    // Made is not writable: a folder of another user's, a read-only share. Refused before any
    // suite runs, rather than each suite failing for want of its log.
    if (const DWORD writeError = mayWriteIn(resultsFolder); writeError != ERROR_SUCCESS) {
        say("run-tests: the results folder " + toUtf8(resultsFolder) +
            " cannot be written in (system error " + std::to_string(writeError) +
            "); name a folder you may write in with --results. Nothing was changed.\r\n");
        return 2;
    }
    // The suites write their results with the system's narrow calls, given the folder by its
    // short name; where the volume keeps no short names (Windows 8 and later turn them off on
    // volumes other than the system's), a name in letters outside ASCII would reach them
    // garbled.
    const std::string resultsShort = shortPath(resultsFolder);
    if (!std::all_of(resultsShort.begin(), resultsShort.end(),
                     [](char letter) { return static_cast<unsigned char>(letter) < 0x80; })) {
        say("run-tests: the results folder " + toUtf8(resultsFolder) +
            " has letters outside ASCII and its disk keeps no short names for it, which the "
            "suites need; name a folder in plain letters with --results. Nothing was "
            "changed.\r\n");
        RemoveDirectoryW(resultsFolder.c_str());  // made just now, and empty
        return 2;
    }
    const std::string roomProblem = tooLittleRoomFor(resultsFolder);
    if (!roomProblem.empty()) {
        say("run-tests: " + roomProblem + " Nothing was changed.\r\n");
        return 2;
    }
    return std::nullopt;
}

// What the suites did: only what the programs did counts; a suite cut off, or one that ran no
// test, is named apart.
struct Tally {
    int passed = 0;
    int failed = 0;
    std::vector<std::string> interrupted;
    std::vector<std::string> ranNoTest;
};

// Says how a suite ended, and counts it.
void sayHowItEnded(const Suite& suite, const SuiteResult& result, const std::string& seconds,
                   const std::string& filter, const std::string& results, Tally& tally) {
    if (result.interrupted) {
        tally.interrupted.push_back(suite.name);
        say(suite.name + ": interrupted after " + seconds + " s\r\n");
    } else if (result.passed && suite.googleTest && result.tests == 0) {
        tally.ranNoTest.push_back(suite.name);
        say(suite.name + ": ran no test" +
            (filter.empty() ? std::string() : " (none matches --test " + filter + ")") + "\r\n");
    } else if (result.passed) {
        ++tally.passed;
        const std::string skips = result.skipped > 0 ? " (" + std::to_string(result.skipped) +
                                                           " skipped, each with its reason in " +
                                                           suite.name + ".log)"
                                                     : "";
        const std::string tests =
            suite.googleTest ? std::to_string(result.tests) + " tests" : "its figures above";
        say(suite.name + ": passed, " + tests + skips + ", " + seconds + " s\r\n");
    } else {
        ++tally.failed;
        const std::string tests = suite.googleTest ? std::to_string(result.failures) + " of " +
                                                         std::to_string(result.tests) + " tests "
                                                   : "";
        say(suite.name + ": FAILED, " + tests + "(see " + suite.name + ".log), " + seconds + " s" +
            (result.pastDeadline ? ", ended at its deadline" : "") + "\r\n");
        std::string text;
        win32::utf8_files::read(results + "\\" + suite.name + ".log", text,
                                win32::utf8_files::kLargestOwnFile);
        std::istringstream log(text);
        for (const std::string& test : failedTests(log)) {
            say("  failed: " + test + "\r\n");
        }
    }
}

void sayTheTally(const Tally& tally) {
    const auto named = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return list;
    };
    if (!tally.interrupted.empty()) {
        say("interrupted, not counted: " + named(tally.interrupted) + "\r\n");
    }
    if (!tally.ranNoTest.empty()) {
        say("ran no test, not counted: " + named(tally.ranNoTest) + "\r\n");
    }
    say(std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed\r\n");
}

int run(const std::vector<std::string>& arguments) {
    Options options;
    if (const std::optional<int> done = readOptions(arguments, options)) {
        return *done;
    }
    const std::wstring kitFolder = folderOfThisProgram();
    std::vector<Suite> suites = readSuites(kitFolder);
    if (suites.empty()) {
        say("run-tests: the kit's suites.txt is missing or empty; unpack the whole kit.\r\n");
        return 2;
    }
    if (const std::optional<int> refused = chooseSuites(options, suites)) {
        return *refused;
    }
    int seconds = 0;
    for (const Suite& suite : suites) {
        if (options.list) {
            say(suite.name + ": " + suite.program + " " + suite.arguments + " (about " +
                std::to_string((suite.seconds + 59) / 60) + " min)\r\n");
        }
        seconds += suite.seconds;
    }
    const int minutes = (seconds + 59) / 60;
    if (options.list) {
        return 0;
    }

    // What the administrator's runner is given: all but the results folder, made here for it.
    std::vector<std::string> passedOn;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "--results") {
            ++index;
        } else if (arguments[index] != "--elevated") {
            passedOn.push_back(arguments[index]);
        }
    }

    HANDLE oneRunner = CreateMutexA(nullptr, TRUE, "Local\\camera-demos-test-kit");
    if (oneRunner == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        say("run-tests: another run-tests is running; wait for it to end. Nothing was "
            "changed.\r\n");
        return 2;
    }
    std::wstring resultsFolder;
    if (const std::optional<int> refused =
            prepareTheResultsFolder(options, kitFolder, resultsFolder)) {
        return *refused;
    }
    const bool mayChangeC = win32::mayCreateFilesWith(L"C:\\KIV-tests-rights-");
    if (!mayChangeC && !options.elevated) {
        // The administrator's runner takes the one-runner mark.
        CloseHandle(oneRunner);
        return runAsAdministrator(passedOn, kitFolder, resultsFolder);
    }
    sayAlsoInto(resultsFolder + L"\\" + kReportName);
    if (!mayChangeC) {
        say(std::string(kNeedsRights) +
            ", and this window has not got them either.\r\nOpen a Command Prompt with \"Run as "
            "administrator\" and run run-tests from there. Nothing was changed.\r\n");
        return 2;
    }
    const std::string results = shortPath(resultsFolder);

    // The header comes after what an earlier run left is put right: it then says what is so.
    const Outcome kept = keepTheCameraLibraryForTheRun();
    const bool libraryKept =
        std::find(kept.kept.begin(), kept.kept.end(), "C:\\KIV.dll") != kept.kept.end();
    say(kept.message);
    if (!kept.ok) {
        return 2;
    }

    // The suites find their files by the folder of their own program, which a program sees by
    // its long name: from a kit folder named in letters outside ASCII they run from a copy of
    // the kit in C:\ (the run has the rights there), made anew for each run. The record lists
    // the copy first, so that the put-back removes it however the run ends.
    std::string kit = shortPath(kitFolder);
    const bool ascii = std::all_of(kitFolder.begin(), kitFolder.end(),
                                   [](wchar_t letter) { return letter < 0x80; });
    if (!ascii) {
        const std::string runFolder = listTheRunCopyForTheRun();
        if (runFolder.empty() || !copyKit(kitFolder, fromUtf8(runFolder))) {
            const Outcome back = putEverythingBackOnce();
            say(back.message +
                "run-tests: the kit could not be copied to C:\\, from where it "
                "runs when its folder's name has letters outside ASCII. The tests "
                "did not run.\r\n");
            return 2;
        }
        kit = runFolder;
    }
    giveTheSuitesATempOfTheirOwn();

    say("\r\nWindows will open and be clicked for about " + std::to_string(minutes) +
        (minutes == 1 ? " minute" : " minutes") +
        ": leave the mouse and the keyboard alone until the end.\r\n\r\n" +
        machineLines(libraryKept));
    say(makeCrashesEndAtOnce());
    makeTheRunsJob();
    guardTheRun();
    Tally tally;
    for (const Suite& suite : suites) {
        if (runStopped()) {
            break;
        }
        say(suite.name + ": running\r\n");
        const ULONGLONG started = GetTickCount64();
        const SuiteResult result =
            runSuite(kit, results, suite, options.filter, options.showOutput);
        const std::string seconds = std::to_string((GetTickCount64() - started) / 1000);
        sayHowItEnded(suite, result, seconds, options.filter, results, tally);
    }
    const Outcome back = putEverythingBackOnce();
    say(back.message);
    if (runStopped()) {
        say("run-tests: interrupted\r\n");
    }
    sayTheTally(tally);
    say("results: " + toUtf8(resultsFolder) + "\r\n");
    const bool anyRan = tally.passed + tally.failed > 0;
    const int exitCode = tally.failed == 0 && anyRan && !runStopped() && back.ok ? 0 : 1;
    theRunIsReported(exitCode);
    return exitCode;
}

}  // namespace

// The arguments as the user typed them, in any letters: a --results folder named in letters of
// no ANSI code page arrives whole.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(toUtf8(argv[index]));
    }
    return run(arguments);
}
