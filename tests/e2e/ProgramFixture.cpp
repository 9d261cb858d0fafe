/*
 * Gives each end-to-end test a freshly copied camera library and a log path, starts the program
 * under test and reads back what was logged. SetUp installs the library and picks the log path,
 * start passes that path on through KIV_LOG, and the log readers parse the file anew on every use,
 * so they reflect the log at that moment. TearDown reports a failure first, then releases the
 * program, then deletes the files.
 */
#include "ProgramFixture.h"

#include "TestFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kInstalledLibrary = "C:\\KIV.dll";

// On a failure, what the entry's own display showed and the calls the library logged, where the
// test run keeps them (TEST_RESULTS_DIR, set by tools/wine-run.sh to a folder beside the entry's
// prefix): each entry has a display of its own, so the screen is this test's alone.
void keepWhatTheTestSaw(const std::vector<std::string>& calls) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // A parameterized test's name holds slashes, as in "Libraries/RecorderFailureTest"; left in,
    // they would be taken for folders in the path below.
    std::replace(name.begin(), name.end(), '/', '-');
    std::printf("the calls the camera library logged:\n");
    for (const std::string& call : calls) {
        std::printf("  %s\n", call.c_str());
    }
    const char* folder = std::getenv("TEST_RESULTS_DIR");
    if (folder != nullptr && *folder != '\0') {
        const std::string path = std::string(folder) + "\\" + name + ".png";
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (driver::savePng(path, driver::captureScreen(screen))) {
            std::printf("the screen at the failure: %s\n", path.c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace

void ProgramFixture::SetUp() {
    ASSERT_NO_FATAL_FAILURE(installCameraLibrary("KIV.dll"));
    logPath = test_files::freshTempFile("kiv-calls");
}

void ProgramFixture::TearDown() {
    // Comes before the program is released, since the picture is of the live screen.
    if (HasFailure()) {
        keepWhatTheTestSaw(loggedCallTexts());
    }
    program.reset();
    for (const std::string& path : filesToRemove) {
        DeleteFileA(path.c_str());
    }
    DeleteFileA(logPath.c_str());
}

void ProgramFixture::installCameraLibrary(const std::string& fileName) {
    // Checked before anything is deleted: a non-empty refusal leaves the installed file untouched.
    // ASSERT returns from this function only, so a caller that must stop too needs
    // ASSERT_NO_FATAL_FAILURE, as in SetUp.
    const std::string refusal = test_files::whyTheCameraLibraryIsNotTheTests();
    ASSERT_EQ(refusal, "");
    DeleteFileA(kInstalledLibrary);
    RemoveDirectoryA(kInstalledLibrary);  // left by a test of a folder in the library's place
    if (!fileName.empty()) {
        const std::string source = test_files::buildFolder() + "\\" + fileName;
        ASSERT_TRUE(CopyFileA(source.c_str(), kInstalledLibrary, FALSE)) << source;
    }
}

driver::RunningProgram& ProgramFixture::start(const std::string& programName,
                                              driver::Environment settings) {
    settings.emplace_back("KIV_LOG", logPath);
    // The reference returned is good until the next start or TearDown. On a second start the new
    // program is constructed before the old one is released.
    program = std::make_unique<driver::RunningProgram>(
        test_files::buildFolder() + "\\" + programName, settings);
    return *program;
}

std::vector<ProgramFixture::LoggedCall> ProgramFixture::loggedCalls() const {
    std::vector<LoggedCall> calls;
    for (const std::string& line : test_files::readLines(logPath)) {
        // "12 CAM_Ping -> 1" splits into 12 and "CAM_Ping -> 1". The line must begin with a
        // number, or stoll throws.
        const std::size_t space = line.find(' ');
        calls.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
    return calls;
}

std::vector<std::string> ProgramFixture::loggedCallTexts() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : loggedCalls()) {
        texts.push_back(call.call);
    }
    return texts;
}

std::string ProgramFixture::firstLoggedCall() const {
    const std::vector<std::string> calls = loggedCallTexts();
    return calls.empty() ? "(no call logged)" : calls.front();
}

std::string ProgramFixture::lastLoggedCall() const {
    const std::vector<std::string> calls = loggedCallTexts();
    return calls.empty() ? "(no call logged)" : calls.back();
}

void ProgramFixture::closeCleanly() {
    // An empty optional fails this as surely as a nonzero exit code does.
    EXPECT_EQ(program->close(kExitTimeoutMs), std::optional<DWORD>(0));
    const std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    const auto isClose = [](const std::string& call) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return call.rfind("CAM_ClosePort", 0) == 0;
    };
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isClose), 1);
    EXPECT_TRUE(isClose(calls.back())) << calls.back();
}

void ProgramFixture::askToCloseWithTaskkill() const {
    std::string command = "taskkill.exe /pid " + std::to_string(program->processId());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process))
        << "taskkill did not start: " << GetLastError();
    // Waits for taskkill itself to finish, not for the program it asks to close.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 5000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

std::string ProgramFixture::frameFile(const std::vector<unsigned char>& bytes) {
    // The count of files so far keeps names apart within a test: kiv-frame-0, then kiv-frame-1.
    const std::string path =
        test_files::freshTempFile("kiv-frame-" + std::to_string(filesToRemove.size()));
    test_files::writeBytes(path, bytes);
    filesToRemove.push_back(path);
    return path;
}

HWND ProgramFixture::closeWatchWindow() const {
    HWND window = nullptr;
    // Passing the last window found resumes the search after it. Another process may own a window
    // of the same class, so the process id decides.
    while ((window = FindWindowExA(nullptr, window, "CameraCallWatch", nullptr)) != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (processId == program->processId()) {
            return window;
        }
    }
    return nullptr;
}
