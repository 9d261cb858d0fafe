#include "Elevation.h"

#include <windows.h>

#include <shellapi.h>

#include "ResultsFolder.h"
#include "RunnerReport.h"
#include "Win32Text.h"

namespace test_kit {
namespace {

using win32::fromUtf8;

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

}  // namespace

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
    // No zone check: a kit unzipped by Explorer keeps the mark of a download from the internet,
    // which would stop the start at a security prompt that the hidden UI cannot show; the program
    // is the kit's own.
    elevate.fMask =
        SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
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

}  // namespace test_kit
