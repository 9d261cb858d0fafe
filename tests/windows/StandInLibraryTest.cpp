// Loads the stand-in camera library through the real Windows binding and calls every function:
// decorated export names or a calling convention that does not match would show up here.
#include <windows.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "CameraLibrary.h"
#include "DynamicLibrary.h"
#include "FrameDumpBuffer.h"
#include "SystemDiagnosis.h"
#include "TestFiles.h"
#include "TestPicture.h"
#include "Win32LibraryLoader.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

class StandInLibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        logPath = test_files::freshTempFile("kiv-log");
        SetEnvironmentVariableA("KIV_LOG", logPath.c_str());
    }
    void TearDown() override {
        for (const char* name :
             {"KIV_LOG", "KIV_INIT_RESULT", "KIV_CLOSEPORT_RESULT", "KIV_TRACKLIGHT_RESULT",
              "KIV_PING_RESULT", "KIV_DUMPFRAME_RESULT", "KIV_FRAME"}) {
            SetEnvironmentVariableA(name, nullptr);
        }
    }

    std::vector<std::string> logLines() const { return test_files::readLines(logPath); }

    std::string logPath;
    camera::Win32LibraryLoader loader;
};

// Strips the timestamp from each log line.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
    std::vector<std::string> calls;
    for (const std::string& line : lines) {
        calls.push_back(line.substr(line.find(' ') + 1));
    }
    return calls;
}

TEST_F(StandInLibraryTest, AllFiveFunctionsBindAndReturnTheConfiguredResults) {
    SetEnvironmentVariableA("KIV_INIT_RESULT", "-40000");
    SetEnvironmentVariableA("KIV_CLOSEPORT_RESULT", "0");
    SetEnvironmentVariableA("KIV_TRACKLIGHT_RESULT", "2147483647");
    SetEnvironmentVariableA("KIV_PING_RESULT", "65537");
    SetEnvironmentVariableA("KIV_DUMPFRAME_RESULT", "-1");
    camera::CameraLibrary library(loader, test_files::buildFolder() + "\\KIV.dll");
    FrameDumpBuffer buffer;

    // Repeated calls would drift the stack pointer if the convention did not match.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(library.trackLight(49), 2147483647);
    }
    EXPECT_EQ(library.init("COM1"), -40000);
    EXPECT_EQ(library.trackLight(48), 2147483647);
    EXPECT_EQ(library.ping(), 65537);
    EXPECT_EQ(library.dumpFrame(buffer.data()), -1);
    EXPECT_EQ(library.closePort(), 0);

    std::vector<std::string> calls = withoutTimes(logLines());
    ASSERT_EQ(calls.size(), 105u);
    calls.erase(calls.begin(), calls.begin() + 100);
    EXPECT_THAT(calls, ElementsAre("CAM_Init port=43 4F 4D 31 00 window=hidden -> -40000",
                                   "CAM_TrackLight light=48 -> 2147483647", "CAM_Ping -> 65537",
                                   "CAM_DumpFrame zero=1 -> -1", "CAM_ClosePort -> 0"));
    EXPECT_THAT(logLines().front(), MatchesRegex("\\d+ CAM_TrackLight light=49 -> .*"));
}

TEST_F(StandInLibraryTest, DumpFrameLeavesTheBuiltInPictureFromIndexOne) {
    camera::CameraLibrary library(loader, test_files::buildFolder() + "\\KIV.dll");
    FrameDumpBuffer buffer;
    EXPECT_EQ(library.dumpFrame(buffer.data()), 1);

    const std::vector<std::uint8_t> picture = test_picture::stream();
    EXPECT_EQ(buffer.at(0), 0);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), buffer.data() + 1));
    EXPECT_EQ(buffer.at(picture.size() + 1), 0);
}

TEST_F(StandInLibraryTest, DumpFrameCopiesAFileFromIndexZeroOrLeavesTheBufferAlone) {
    const std::string framePath = test_files::freshTempFile("kiv-frame");
    std::vector<unsigned char> bytes(FrameDumpBuffer::kSize + 100, 7);
    bytes[0] = 9;
    test_files::writeBytes(framePath, bytes);
    camera::CameraLibrary library(loader, test_files::buildFolder() + "\\KIV.dll");

    SetEnvironmentVariableA("KIV_FRAME", ("file:" + framePath).c_str());
    FrameDumpBuffer fromFile;
    library.dumpFrame(fromFile.data());
    EXPECT_EQ(fromFile.at(0), 9);
    EXPECT_EQ(fromFile.at(FrameDumpBuffer::kSize - 1), 7);

    SetEnvironmentVariableA("KIV_FRAME", "none");
    FrameDumpBuffer untouched;
    untouched.at(5) = 4;
    library.dumpFrame(untouched.data());
    EXPECT_EQ(untouched.at(1), 0);
    EXPECT_EQ(untouched.at(5), 4);
    EXPECT_THAT(withoutTimes(logLines()),
                ElementsAre("CAM_DumpFrame zero=1 -> 1", "CAM_DumpFrame zero=0 -> 1"));
    DeleteFileA(framePath.c_str());
}

// The recording library passes each call on as it came: a light command's whole argument word,
// the undefined upper bits included, reaches the camera's library.
TEST_F(StandInLibraryTest, TheRecorderPassesTheWholeArgumentWordOn) {
    const std::string folder = test_files::freshTempFile("kiv-recording");
    CreateDirectoryA(folder.c_str(), nullptr);
    SetEnvironmentVariableA("KIV_RECORD_LIBRARY",
                            (test_files::buildFolder() + "\\KIV.dll").c_str());
    SetEnvironmentVariableA("KIV_RECORD_DIR", folder.c_str());
    HMODULE recorder = LoadLibraryA((test_files::buildFolder() + "\\KIV_recorder.dll").c_str());
    ASSERT_NE(recorder, nullptr);
    const auto trackLight = reinterpret_cast<camera::TrackLightFunction>(
        reinterpret_cast<void*>(GetProcAddress(recorder, "CAM_TrackLight")));
    ASSERT_NE(trackLight, nullptr);
    EXPECT_EQ(trackLight(0xABCD0031U), 1);
    EXPECT_THAT(withoutTimes(logLines()),
                ElementsAre("CAM_TrackLight light=49 word=0xABCD0031 -> 1"));
    SetEnvironmentVariableA("KIV_RECORD_LIBRARY", nullptr);
    SetEnvironmentVariableA("KIV_RECORD_DIR", nullptr);
}

TEST_F(StandInLibraryTest, MissingLibraryAndMissingFunctionAreReportedByName) {
    camera::CameraLibrary absent(loader, "C:\\no-such-folder\\KIV.dll");
    EXPECT_THROW(
        {
            try {
                absent.ping();
            } catch (const camera::LibraryBindingError& error) {
                EXPECT_THAT(error.what(),
                            testing::StartsWith("C:\\no-such-folder\\KIV.dll was not found. "
                                                "Copy the camera's library there.\r\n"
                                                "System error 126"));
                throw;
            }
        },
        camera::LibraryBindingError);

    const std::string withoutClose = test_files::buildFolder() + "\\KIV_without_close.dll";
    camera::CameraLibrary partial(loader, withoutClose);
    EXPECT_EQ(partial.ping(), 1);
    try {
        partial.closePort();
        FAIL() << "expected a binding error";
    } catch (const camera::LibraryBindingError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The library " + withoutClose +
                      " has no function CAM_ClosePort. It is likely a library for another "
                      "camera, or for another version of this one: copy the library that came "
                      "with this camera there.");
    }
}

// Only a module the loader did not find (126) is a missing dependency: the same library, whose
// helper library is not installed, is told of no missing file when the loader gives another
// error, such as a side-by-side context it could not make (14001).
TEST(LibraryDiagnosisOnWindowsTest, OnlyAModuleNotFoundIsToldAsAMissingFile) {
    const std::string path = test_files::buildFolder() + "\\KIV_needs_helper.dll";
    EXPECT_THAT(camera::diagnosis::whyNotLoaded(path, ERROR_MOD_NOT_FOUND),
                testing::StartsWith(path + " needs KIVHELPER.dll, which is not installed"));
    const std::string sideBySide = camera::diagnosis::whyNotLoaded(path, ERROR_SXS_CANT_GEN_ACTCTX);
    EXPECT_THAT(sideBySide, testing::StartsWith(path + " could not be loaded: a Visual C++ "
                                                       "runtime that its manifest names"));
    EXPECT_THAT(sideBySide, testing::Not(testing::HasSubstr("KIVHELPER")));
}

// A system library named without a path ("kernel32", for Sleep) comes from the system folder,
// even with a planted copy of that name in the program's folder and in the current folder, and
// without the search flags that older Windows versions reject.
TEST(SystemLibraryBindingTest, ABareNameBindsTheSystemFolderCopyAndNeverAPlantedOne) {
    camera::Win32LibraryLoader loader;
    camera::DynamicLibrary kernel32(loader, "kernel32");
    std::optional<camera::FunctionAddress> sleep;
    EXPECT_EQ(reinterpret_cast<void*>(kernel32.bind(sleep, "Sleep")),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "Sleep")));

    // A library no test program has loaded yet, planted where a plain search would find it.
    const char* name = "msimg32";
    ASSERT_EQ(GetModuleHandleA(name), nullptr);
    const std::string planted = test_files::buildFolder() + "\\" + name + ".dll";
    ASSERT_TRUE(
        CopyFileA((test_files::buildFolder() + "\\KIV.dll").c_str(), planted.c_str(), FALSE));
    char currentFolder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, currentFolder);
    SetCurrentDirectoryA(test_files::buildFolder().c_str());

    auto* module = static_cast<HMODULE>(loader.load(name));
    SetCurrentDirectoryA(currentFolder);
    ASSERT_NE(module, nullptr);
    char loadedFrom[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, loadedFrom, MAX_PATH);
    char systemFolder[MAX_PATH];
    GetSystemDirectoryA(systemFolder, MAX_PATH);
    EXPECT_STRCASEEQ(std::string(loadedFrom, length).c_str(),
                     (std::string(systemFolder) + "\\" + name + ".dll").c_str());
    EXPECT_EQ(GetProcAddress(module, "CAM_Ping"), nullptr) << "the planted copy was loaded";
    FreeLibrary(module);
    DeleteFileA(planted.c_str());
}

// The kit's mark gives the tests C:\KIV.dll only while the runner that wrote it runs: a mark
// that names a live process made at another time names a process id used again since, and a
// suite started by hand then must not write over the camera's library.
TEST(KitsMark, HoldsOnlyForTheRunnerThatWroteIt) {
    FILETIME created = {};
    FILETIME ignored = {};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &ignored, &ignored, &ignored));
    const unsigned long long creation =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const std::string live = "run-tests process " + std::to_string(GetCurrentProcessId());
    struct Case {
        std::string mark;
        bool holds;
    };
    const Case cases[] = {
        {live + " created " + std::to_string(creation), true},
        {live + " created " + std::to_string(creation + 1), false},
        {live + " created " + std::to_string(creation - 10000000), false},
        {"run-tests process 0 created " + std::to_string(creation), false},
        {live, false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_files::theKitsRunnerRuns("The test kit set C:\\KIV.dll up.\r\n" + c.mark),
                  c.holds)
            << c.mark;
    }
}

// A test that leaves a program behind, still holding C:\KIV.dll, as a crashed test's child does.
// The test passes; what it checks is the harness: the test kit's runner ends the program with
// the suite, or on Windows, which will not delete a library that a program has loaded, the
// user's library could not be put back after the run (the kit's bats test runs this suite and
// compares the library; under Wine the file can be deleted, and the program may end with the
// console of the suite, so there it shows nothing).
TEST(LeftRunning, AProgramThatOutlivesItsTestHoldsTheLibrary) {
    const std::string why = test_files::whyTheCameraLibraryIsNotTheTests();
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_TRUE(CopyFileA((test_files::buildFolder() + "\\KIV.dll").c_str(), "C:\\KIV.dll", FALSE))
        << "the stand-in could not be put at C:\\KIV.dll: error " << GetLastError();
    std::string command = "\"" + test_files::buildFolder() + "\\holds_the_library.exe\"";
    // A loaded library cannot be opened for writing: the sign that the program holds it.
    const auto held = [] {
        HANDLE file = CreateFileA("C:\\KIV.dll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return GetLastError() == ERROR_SHARING_VIOLATION;
        }
        CloseHandle(file);
        return false;
    };
    // Started again when it ended without holding the library: on a loaded machine under Wine
    // its load failed now and then. Left running on purpose once it holds the library.
    std::string endings;
    for (int attempt = 0; attempt < 3 && !held(); ++attempt) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
            << GetLastError();
        const ULONGLONG end = GetTickCount64() + 10000;
        while (!held() && GetTickCount64() < end &&
               WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        }
        DWORD exitCode = STILL_ACTIVE;
        if (!held() && GetExitCodeProcess(process.hProcess, &exitCode) &&
            exitCode != STILL_ACTIVE) {
            endings += " " + std::to_string(exitCode);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    EXPECT_TRUE(held()) << "the program never held C:\\KIV.dll; it ended with" << endings;
}

}  // namespace
