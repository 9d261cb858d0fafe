// run-tests.exe: runs the Windows test suites of the kit it is unpacked with, on Windows itself,
// and writes one report. See --help.
//
// Before the first suite it keeps whatever is at C:\KIV.dll and C:\KIV-camera.dll (the camera's
// own library) at names of its own, and puts it back at the end, also after a failed suite, a
// crash of a test program, a suite past its deadline, Ctrl+C, the console window being closed,
// or the session's end (logoff, shutdown); a runner that was killed puts it back at its next
// start. Every program of a suite runs in the run's one job, which is ended, and found empty,
// before anything is put back. A test program that crashes ends at once, whatever the PC's crash
// settings (CrashesEndAtOnce.h). It adds nothing of its own to any test.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CameraLibraryKeeper.h"
#include "CrashesEndAtOnce.h"
#include "SuiteReport.h"
#include "Win32Files.h"
#include "Win32Modules.h"
#include "Win32Text.h"

namespace {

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

using win32::fromUtf8;
using win32::toUtf8;

// The report's copy in the results folder (report.txt), once the folder is made: the user sends
// it back with the rest, and a runner that asked for rights shows from it what the
// administrator's window reports.
HANDLE reportCopy = INVALID_HANDLE_VALUE;

void say(const std::string& text) {
    win32::writeToStandardOutput(text);
    if (reportCopy != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(reportCopy, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

constexpr wchar_t kReportName[] = L"report.txt";

constexpr char kNeedsRights[] =
    "run-tests: the tests change C:\\KIV.dll (and put back what is there), which needs "
    "administrator rights";

std::wstring folderOfThisProgram() {
    const std::wstring file = win32::pathOfThisProgram();
    return file.substr(0, file.find_last_of(L'\\'));
}

// A path the suites are given (their results folder) by its short name, which has no letter
// outside ASCII: they open their files with the system's narrow calls.
std::string shortPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    const std::wstring shortName =
        length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : path;
    return toUtf8(shortName);
}

struct Suite {
    std::string name;
    std::string program;
    std::string arguments;
    // How long it took when measured on the project's build machine, one suite at a time.
    int seconds;
    bool googleTest = true;  // false for the benchmarks: their figures are their result
};

// A suite that takes this many times its measured time, and two minutes more, hangs: it is
// ended, and said to be.
constexpr int kDeadlineTimes = 4;
constexpr int kDeadlineSlackSeconds = 120;

int deadlineSeconds(const Suite& suite) {
    return suite.seconds * kDeadlineTimes + kDeadlineSlackSeconds;
}

bool readWholeFile(const std::wstring& path, std::string& text);

// The kit's suites.txt: "NAME|PROGRAM|ARGUMENTS|SECONDS" a line.
std::vector<Suite> readSuites(const std::wstring& kit) {
    std::vector<Suite> suites;
    std::string text;
    readWholeFile(kit + L"\\suites.txt", text);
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

// No file of the runner's own comes near: its logs and reports are a few megabytes at most.
constexpr unsigned long long kLargestFile = 1ULL << 30;

bool readWholeFile(const std::wstring& path, std::string& text) {
    return win32::utf8_files::read(path, text, kLargestFile);
}

// The runner's own files, through the system's wide calls: a path in any letters.
class SystemFiles : public test_kit::Files {
  public:
    bool exists(const std::string& path) override { return win32::utf8_files::exists(path); }
    bool isFolder(const std::string& path) override { return win32::utf8_files::isFolder(path); }
    bool inUse(const std::string& path) override {
        return win32::heldByARunningProgram(win32::fromUtf8(path));
    }
    bool move(const std::string& from, const std::string& to) override {
        return win32::utf8_files::move(from, to);
    }
    // A test program that has just ended may still have the library mapped for a moment: the
    // delete is tried again for a few seconds.
    bool remove(const std::string& path) override {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (win32::utf8_files::remove(path)) {
                return true;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                return false;
            }
            Sleep(100);
        }
        return false;
    }
    bool makeFolder(const std::string& path) override {
        return win32::utf8_files::makeFolder(path);
    }
    bool read(const std::string& path, std::string& text) override {
        return win32::utf8_files::read(path, text, kLargestFile);
    }
    bool write(const std::string& path, const std::string& text) override {
        return win32::utf8_files::write(path, text);
    }
};

// What the report's first lines say of the machine.
std::string machineLines(bool libraryKept) {
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // The version as it is: GetVersionEx tells a program without a manifest an older one.
    const auto getVersion = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
    if (getVersion != nullptr) {
        getVersion(&version);
    }
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    char locale[LOCALE_NAME_MAX_LENGTH] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SNAME, locale, sizeof locale);
    std::ostringstream lines;
    lines << "Windows " << version.dwMajorVersion << "." << version.dwMinorVersion << " build "
          << version.dwBuildNumber << ", " << (wow64 ? "64-bit" : "32-bit") << " Windows, " << dpi
          << " DPI, locale " << locale << ", code page " << GetACP() << "\r\n"
          << (libraryKept ? "A camera library was at C:\\KIV.dll; it is kept aside and put back."
                          : "No camera library was at C:\\KIV.dll.")
          << "\r\n";
    return lines.str();
}

// The run's one job: every program of every suite runs in it. Its handle stays open for the whole
// run, so that Ctrl+C, a closed console or the session's end, which come on threads of their own,
// can end whatever runs without meeting a handle the main thread has just closed.
HANDLE runJob = nullptr;
volatile LONG stopping = 0;

// Whether the job has no live process; true when the system cannot say.
bool jobIsEmpty() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (runJob == nullptr || !QueryInformationJobObject(runJob, JobObjectBasicAccountingInformation,
                                                        &accounting, sizeof accounting, nullptr)) {
        return true;
    }
    return accounting.ActiveProcesses == 0;
}

// Ends every program of the job, and waits a while until the system has ended them: a dying test
// program may still have C:\KIV.dll mapped, and the put-back would fail under it.
void endTheJob() {
    if (runJob == nullptr) {
        return;
    }
    TerminateJobObject(runJob, 3);
    for (int waited = 0; waited < 100 && !jobIsEmpty(); ++waited) {
        Sleep(50);
    }
}

// The camera's library goes back once, from whichever thread comes first: the main one at the
// end of the run, or the session's end.
struct Keeping {
    SystemFiles files;
    test_kit::Places places;
    CRITICAL_SECTION lock;
    bool active = false;
    bool done = false;
    test_kit::Outcome back = {true, ""};
};
Keeping keeping;
test_kit::CrashesEndAtOnce crashesEndAtOnce;

const test_kit::Outcome& putTheLibraryBackOnce() {
    EnterCriticalSection(&keeping.lock);
    if (keeping.active && !keeping.done) {
        keeping.done = true;
        keeping.back =
            test_kit::putTheCameraLibraryBack(keeping.files, keeping.places, test_kit::Run::this_);
    }
    LeaveCriticalSection(&keeping.lock);
    return keeping.back;
}

BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&stopping, 1);
    endTheJob();
    // The main thread puts the library back; the system waits for this handler that long.
    Sleep(5000);
    return TRUE;
}

// A console program that loads user32, as this one does, gets no console event for a logoff or
// a shutdown: a hidden top-level window on a thread of its own is told instead, and the library
// goes back before the session ends.
LRESULT CALLBACK sessionWatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) {
                InterlockedExchange(&stopping, 1);
                endTheJob();
                putTheLibraryBackOnce();
                crashesEndAtOnce.putBack();
            }
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI watchTheSessionsEnd(void*) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = sessionWatchProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CameraTestKitSessionWatch";
    RegisterClassW(&windowClass);
    if (CreateWindowExW(0, windowClass.lpszClassName, L"run-tests", WS_POPUP, 0, 0, 0, 0, nullptr,
                        nullptr, windowClass.hInstance, nullptr) == nullptr) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

// What the mark says, so that a test program may tell that this runner is the one that set
// C:\KIV.dll up and still runs: its process id and the time the process was made.
std::string markText() {
    FILETIME created = {};
    FILETIME ignored = {};
    GetProcessTimes(GetCurrentProcess(), &created, &ignored, &ignored, &ignored);
    const unsigned long long creation =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return "The test kit set C:\\KIV.dll up for its tests; it puts back what was there.\r\n"
           "run-tests process " +
           std::to_string(GetCurrentProcessId()) + " created " + std::to_string(creation) + "\r\n";
}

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

int testsEndedIn(const std::string& logPath) {
    std::ifstream log(logPath);
    return test_kit::testsEnded(log);
}

// What a file has had written to it since last asked, said here: a suite's log (--show-output),
// or the report of the administrator's runner. The file is opened once it is there.
class FileEcho {
  public:
    explicit FileEcho(std::wstring path) : path_(std::move(path)) {}
    ~FileEcho() {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
    }
    FileEcho(const FileEcho&) = delete;
    FileEcho& operator=(const FileEcho&) = delete;

    bool opened() const { return file_ != INVALID_HANDLE_VALUE; }

    void sayWhatIsNew() {
        if (file_ == INVALID_HANDLE_VALUE) {
            file_ = CreateFileW(path_.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        char bytes[4096];
        DWORD got = 0;
        while (file_ != INVALID_HANDLE_VALUE &&
               ReadFile(file_, bytes, sizeof bytes, &got, nullptr) && got > 0) {
            say(std::string(bytes, got));
        }
    }

  private:
    std::wstring path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Whether the run's job could take a suite's programs: a runner that Windows 7 started in a job of
// its own cannot put them in another, nor start them outside it, unless that job lets them break
// away. Then crashed test programs may live on, and the runner says so once.
bool jobRefusedSaid = false;

bool intoTheJob(const PROCESS_INFORMATION& process) {
    if (runJob != nullptr && AssignProcessToJobObject(runJob, process.hProcess)) {
        return true;
    }
    if (!jobRefusedSaid) {
        jobRefusedSaid = true;
        say("run-tests: the suites' programs cannot be put in a job of the runner's (system "
            "error " +
            std::to_string(GetLastError()) +
            "), so a test program that crashes may live on and hold C:\\KIV.dll. Run run-tests "
            "from a Command Prompt of its own.\r\n");
    }
    return false;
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
    if (!intoTheJob(process) && runJob != nullptr) {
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
        AssignProcessToJobObject(runJob, process.hProcess);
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
    if (stopping != 0) {
        return {false, 0, 0, 0, true, false};
    }
    if (!suite.googleTest) {
        return {exitCode == 0 && !pastDeadline, 0, 0, 0, false, pastDeadline};
    }
    std::string xml;
    SystemFiles().read(results + "\\" + suite.name + ".xml", xml);
    const test_kit::SuiteCounts counts = test_kit::countsOfReport(xml);
    return {exitCode == 0 && !xml.empty() && !pastDeadline,
            counts.tests,
            counts.failures,
            counts.skipped,
            false,
            pastDeadline};
}

void removeKitCopy(const std::wstring& copy) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((copy + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileW((copy + L"\\" + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(copy.c_str());
}

// The kit's files (its folder holds no others but its results folders) copied to a fresh folder.
bool copyKit(const std::wstring& kit, const std::wstring& copy) {
    removeKitCopy(copy);
    if (!CreateDirectoryW(copy.c_str(), nullptr)) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((kit + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool copied = true;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            copied = copied && CopyFileW((kit + L"\\" + found.cFileName).c_str(),
                                         (copy + L"\\" + found.cFileName).c_str(), FALSE);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return copied;
}

std::wstring resultsFolderName() {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "results-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return fromUtf8(name);
}

// The folder the user named (made if missing), or a new one beside the runner; a second run in
// the same second gets a name of its own rather than another run's folder. ERROR_SUCCESS or the
// system's error, with the folder it tried.
DWORD makeResultsFolder(const std::wstring& kit, const std::wstring& chosen, std::wstring& folder) {
    if (!chosen.empty()) {
        std::vector<wchar_t> full(32768);
        const DWORD length =
            GetFullPathNameW(chosen.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        folder = length > 0 && length < full.size() ? std::wstring(full.data(), length) : chosen;
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            return error;
        }
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? ERROR_SUCCESS
                   : ERROR_DIRECTORY;
    }
    const std::wstring name = kit + L"\\" + resultsFolderName();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        folder = attempt == 1 ? name : name + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return ERROR_SUCCESS;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return GetLastError();
        }
    }
    return ERROR_ALREADY_EXISTS;
}

// A run keeps each suite's output, XML and the screenshots of its failures: a disk too full for
// them would lose the report at its end, after the suites had run for nothing.
std::string tooLittleRoomFor(const std::wstring& folder) {
    constexpr ULONGLONG kRoomNeeded = 100ull * 1024 * 1024;
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) ||
        free.QuadPart >= kRoomNeeded) {
        return "";
    }
    return "the disk of the results folder " + toUtf8(folder) + " has " +
           std::to_string(free.QuadPart / (1024 * 1024)) +
           " MB free; a run needs about 100 MB for its results. Make room, or name a folder on "
           "another disk with --results.";
}

// One argument as the C runtime of the started program splits it again.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t letter : argument) {
        if (letter == L'\\') {
            ++backslashes;
        } else {
            text.append(letter == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
        }
        text += letter;
    }
    text.append(backslashes, L'\\');
    return text + L"\"";
}

// Shows here what the administrator's runner writes to its report, until it ends; its exit
// code, or 1 when it ended without one. (This runner has no report of its own: say() only
// writes here.)
int relayReportOf(HANDLE elevated, const std::wstring& reportPath) {
    FileEcho report(reportPath);
    for (bool ended = false; !ended;) {
        ended = WaitForSingleObject(elevated, 500) != WAIT_TIMEOUT;
        report.sayWhatIsNew();
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(elevated, &exitCode);
    if (!report.opened()) {
        say("run-tests: the administrator's window ended without a report (exit code " +
            std::to_string(exitCode) + ").\r\n");
        exitCode = exitCode == 0 ? 1 : exitCode;
    }
    return static_cast<int>(exitCode);
}

// Starts this runner again with the administrator's rights (the system asks the user), with the
// same arguments and the results folder made here, and shows its report here as it runs.
int runAsAdministrator(const std::vector<std::string>& arguments, const std::wstring& kit,
                       const std::wstring& resultsFolder) {
    say(std::string(kNeedsRights) + ". Asking for them...\r\n");
    std::wstring parameters;
    for (const std::string& argument : arguments) {
        parameters += quoted(fromUtf8(argument)) + L" ";
    }
    parameters += L"--results " + quoted(fromUtf8(shortPath(resultsFolder))) + L" --elevated";
    const std::wstring program = kit + L"\\run-tests.exe";
    SHELLEXECUTEINFOW elevate = {};
    elevate.cbSize = sizeof elevate;
    elevate.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    elevate.lpVerb = L"runas";
    elevate.lpFile = program.c_str();
    elevate.lpParameters = parameters.c_str();
    elevate.lpDirectory = kit.c_str();
    elevate.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&elevate) || elevate.hProcess == nullptr) {
        RemoveDirectoryW(resultsFolder.c_str());
        say("run-tests: they were not given. Open a Command Prompt with \"Run as administrator\" "
            "and run run-tests from there. Nothing was changed.\r\n");
        return 2;
    }
    say("run-tests: the tests run in the administrator's window that opened; its report follows "
        "here too.\r\n\r\n");
    const int status = relayReportOf(elevate.hProcess, resultsFolder + L"\\" + kReportName);
    CloseHandle(elevate.hProcess);
    // Left empty by a runner that could not run either; a folder with a report stays.
    RemoveDirectoryW(resultsFolder.c_str());
    return status;
}

int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> only;
    std::string filter;
    std::string resultsChosen;
    bool list = false;
    bool showOutput = false;
    bool benchmark = false;
    // Started by runAsAdministrator: the rights were asked for once, and are not asked again.
    bool elevated = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            say(kHelp);
            return 0;
        }
        if (argument == "--list") {
            list = true;
        } else if (argument == "--elevated") {
            elevated = true;
        } else if (argument == "--benchmark") {
            benchmark = true;
        } else if (argument == "--show-output") {
            showOutput = true;
        } else if (argument == "--suite" && index + 1 < arguments.size()) {
            only.push_back(arguments[++index]);
        } else if (argument == "--test" && index + 1 < arguments.size()) {
            filter = arguments[++index];
        } else if (argument == "--results" && index + 1 < arguments.size()) {
            resultsChosen = arguments[++index];
        } else {
            say("run-tests: unknown argument '" + argument + "'\r\n\r\n" + kHelp);
            return 2;
        }
    }
    const std::wstring kitFolder = folderOfThisProgram();
    std::vector<Suite> suites = readSuites(kitFolder);
    if (suites.empty()) {
        say("run-tests: the kit's suites.txt is missing or empty; unpack the whole kit.\r\n");
        return 2;
    }
    if (benchmark) {
        if (!only.empty() || !filter.empty()) {
            say("run-tests: --benchmark runs the benchmarks alone, without --suite or --test.\r\n");
            return 2;
        }
        // Their figures are what they are run for: shown as they come.
        suites = {{"windows_benchmarks", "windows_benchmarks.exe", "", 3, false}};
        showOutput = true;
    } else if (!only.empty()) {
        std::vector<Suite> chosen;
        for (const std::string& name : only) {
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
    int seconds = 0;
    for (const Suite& suite : suites) {
        if (list) {
            say(suite.name + ": " + suite.program + " " + suite.arguments + " (about " +
                std::to_string((suite.seconds + 59) / 60) + " min)\r\n");
        }
        seconds += suite.seconds;
    }
    const int minutes = (seconds + 59) / 60;
    if (list) {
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
    const DWORD resultsError = makeResultsFolder(kitFolder, fromUtf8(resultsChosen), resultsFolder);
    if (resultsError != ERROR_SUCCESS) {
        say("run-tests: the results folder " + toUtf8(resultsFolder) +
            " cannot be made (system error " + std::to_string(resultsError) + "); " +
            (resultsChosen.empty() ? "unpack the kit into a folder you may write in, or name "
                                     "another with --results"
                                   : "name a folder you may write in") +
            ". Nothing was changed.\r\n");
        return 2;
    }
    // Made is not writable: a folder of another user's, a read-only share. Refused before any
    // suite runs, rather than each suite failing for want of its log.
    const std::wstring probe = resultsFolder + L"\\run-tests-may-write.tmp";
    HANDLE probeFile = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probeFile == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
        say("run-tests: the results folder " + toUtf8(resultsFolder) +
            " cannot be written in (system error " + std::to_string(GetLastError()) +
            "); name a folder you may write in with --results. Nothing was changed.\r\n");
        return 2;
    }
    if (probeFile != INVALID_HANDLE_VALUE) {
        CloseHandle(probeFile);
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
    const bool mayChangeC = win32::mayCreateFilesWith(L"C:\\KIV-tests-rights-");
    if (!mayChangeC && !elevated) {
        // The administrator's runner takes the one-runner mark.
        CloseHandle(oneRunner);
        return runAsAdministrator(passedOn, kitFolder, resultsFolder);
    }
    reportCopy = CreateFileW((resultsFolder + L"\\" + kReportName).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!mayChangeC) {
        say(std::string(kNeedsRights) +
            ", and this window has not got them either.\r\nOpen a Command Prompt with \"Run as "
            "administrator\" and run run-tests from there. Nothing was changed.\r\n");
        return 2;
    }
    const std::string results = shortPath(resultsFolder);

    // The suites find their files by the folder of their own program, which a program sees by
    // its long name: from a kit folder named in letters outside ASCII they run from a copy of
    // the kit in C:\ (the run has the rights there), made anew for each run.
    std::string kit = shortPath(kitFolder);
    const std::wstring runFolder = L"C:\\KIV-tests-kit-run";
    const bool ascii = std::all_of(kitFolder.begin(), kitFolder.end(),
                                   [](wchar_t letter) { return letter < 0x80; });
    if (!ascii) {
        if (!copyKit(kitFolder, runFolder)) {
            say("run-tests: the kit could not be copied to " + toUtf8(runFolder) +
                ", from where it runs when its folder's name has letters outside ASCII. Nothing "
                "was changed.\r\n");
            return 2;
        }
        kit = toUtf8(runFolder);
    }

    InitializeCriticalSection(&keeping.lock);
    keeping.places.markText = markText();
    // The header comes after what an earlier run left is put right: it then says what is so.
    const test_kit::Outcome kept = test_kit::keepTheCameraLibrary(keeping.files, keeping.places);
    const bool libraryKept =
        std::find(kept.kept.begin(), kept.kept.end(), "C:\\KIV.dll") != kept.kept.end();
    say(kept.message);
    if (!kept.ok) {
        return 2;
    }
    EnterCriticalSection(&keeping.lock);
    keeping.active = true;
    LeaveCriticalSection(&keeping.lock);
    say("\r\nWindows will open and be clicked for about " + std::to_string(minutes) +
        (minutes == 1 ? " minute" : " minutes") +
        ": leave the mouse and the keyboard alone until the end.\r\n\r\n" +
        machineLines(libraryKept));
    say(crashesEndAtOnce.begin());
    runJob = CreateJobObjectW(nullptr, nullptr);
    if (runJob != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(runJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    HANDLE sessionWatch = CreateThread(nullptr, 0, watchTheSessionsEnd, nullptr, 0, nullptr);
    if (sessionWatch != nullptr) {
        CloseHandle(sessionWatch);
    }
    int passed = 0;
    int failed = 0;
    std::vector<std::string> interrupted;
    std::vector<std::string> ranNoTest;
    for (const Suite& suite : suites) {
        if (stopping != 0) {
            break;
        }
        say(suite.name + ": running\r\n");
        const ULONGLONG started = GetTickCount64();
        const SuiteResult result = runSuite(kit, results, suite, filter, showOutput);
        const std::string seconds = std::to_string((GetTickCount64() - started) / 1000);
        if (result.interrupted) {
            interrupted.push_back(suite.name);
            say(suite.name + ": interrupted after " + seconds + " s\r\n");
        } else if (result.passed && suite.googleTest && result.tests == 0) {
            ranNoTest.push_back(suite.name);
            say(suite.name + ": ran no test" +
                (filter.empty() ? std::string() : " (none matches --test " + filter + ")") +
                "\r\n");
        } else if (result.passed) {
            ++passed;
            const std::string skips =
                result.skipped > 0 ? " (" + std::to_string(result.skipped) +
                                         " skipped, each with its reason in " + suite.name + ".log)"
                                   : "";
            const std::string tests =
                suite.googleTest ? std::to_string(result.tests) + " tests" : "its figures above";
            say(suite.name + ": passed, " + tests + skips + ", " + seconds + " s\r\n");
        } else {
            ++failed;
            const std::string tests = suite.googleTest
                                          ? std::to_string(result.failures) + " of " +
                                                std::to_string(result.tests) + " tests "
                                          : "";
            say(suite.name + ": FAILED, " + tests + "(see " + suite.name + ".log), " + seconds +
                " s" + (result.pastDeadline ? ", ended at its deadline" : "") + "\r\n");
            std::ifstream log(results + "\\" + suite.name + ".log");
            for (const std::string& test : test_kit::failedTests(log)) {
                say("  failed: " + test + "\r\n");
            }
        }
    }
    endTheJob();
    const test_kit::Outcome back = putTheLibraryBackOnce();
    crashesEndAtOnce.putBack();
    say(back.message);
    if (stopping != 0) {
        say("run-tests: interrupted\r\n");
    }
    if (!ascii) {
        removeKitCopy(runFolder);
    }
    // Only what the programs did counts: a suite cut off, or one that ran no test, is named
    // apart.
    const auto named = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        return list;
    };
    if (!interrupted.empty()) {
        say("interrupted, not counted: " + named(interrupted) + "\r\n");
    }
    if (!ranNoTest.empty()) {
        say("ran no test, not counted: " + named(ranNoTest) + "\r\n");
    }
    say(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\r\n");
    say("results: " + toUtf8(resultsFolder) + "\r\n");
    const bool anyRan = passed + failed > 0;
    return failed == 0 && anyRan && stopping == 0 && back.ok ? 0 : 1;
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
