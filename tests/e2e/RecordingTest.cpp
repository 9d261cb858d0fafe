// A session recorded through the recording library in front of a camera library (the stand-in
// plays the camera's), then replayed on the stand-in: the same calls, the same results, the same
// screen.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"
#include "TestFiles.h"
#include "TestPicture.h"
#include "Win32Text.h"

namespace {

using testing::ElementsAre;

constexpr DWORD kStepTimeoutMs = 10000;

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The user's Documents folder, as the recording library finds it, in UTF-8: the test prefix
// names it in characters outside any one ANSI code page.
std::string documentsFolder() {
    wchar_t* known = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known))) {
        folder = win32::narrowText(known, CP_UTF8);
    }
    CoTaskMemFree(known);
    return folder;
}

std::set<std::string> subfolders(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(test_files::widePath(folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = win32::narrowText(found.cFileName, CP_UTF8);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." &&
                name != "..") {
                names.insert(name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return names;
}

// Removes a folder and everything in it.
void removeFolder(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(test_files::widePath(folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = win32::narrowText(found.cFileName, CP_UTF8);
            if (name == "." || name == "..") {
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeFolder(folder + "\\" + name);
            } else {
                DeleteFileW(test_files::widePath(folder + "\\" + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(test_files::widePath(folder).c_str());
}

class RecordingTest : public ProgramFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
        // The camera's library keeps its own name, in a folder of its own: in this run's
        // temporary folder, since another entry of this suite, running beside it, copies its own
        // while this one's is loaded.
        char temporary[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temporary);
        const std::string folder = std::string(temporary) + "camera-library";
        CreateDirectoryA(folder.c_str(), nullptr);
        cameraLibrary = folder + "\\KIV.dll";
        ASSERT_TRUE(CopyFileA((test_files::buildFolder() + "\\KIV.dll").c_str(),
                              cameraLibrary.c_str(), FALSE));
    }

    // A fresh folder for the recording, kept after the test for the tools that read it: with
    // the run's results where the run keeps them (TEST_RESULTS_DIR), beside the tests otherwise.
    std::string freshRecordingFolder(const std::string& name) {
        const char* results = std::getenv("TEST_RESULTS_DIR");
        const std::string recordings =
            (results != nullptr && *results != '\0' ? std::string(results)
                                                    : test_files::buildFolder()) +
            "\\recordings";
        CreateDirectoryA(recordings.c_str(), nullptr);
        const std::string folder = recordings + "\\" + name;
        removeFolder(folder);
        CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }

    driver::RunningProgram& record(const std::string& programName, const std::string& folder,
                                   driver::Environment cameraSettings) {
        installCameraLibrary("KIV_recorder.dll");
        cameraSettings.emplace_back("KIV_RECORD_LIBRARY", cameraLibrary);
        cameraSettings.emplace_back("KIV_RECORD_DIR", folder);
        return openProgram(programName, cameraSettings);
    }

    driver::RunningProgram& replay(const std::string& programName, const std::string& folder) {
        installCameraLibrary("KIV.dll");
        DeleteFileA(logPath.c_str());
        return openProgram(programName, {{"KIV_REPLAY", folder}});
    }

    driver::RunningProgram& openProgram(const std::string& programName,
                                        driver::Environment settings) {
        driver::RunningProgram& running = start(programName, std::move(settings));
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    // The recording's lines without their timestamps.
    static std::vector<std::string> recordedLines(const std::string& folder) {
        std::vector<std::string> lines;
        for (const std::string& line : test_files::readLines(folder + "\\calls.log")) {
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }

    // The recording's calls as they returned, without their timings.
    static std::vector<std::string> recordedCalls(const std::string& folder) {
        std::vector<std::string> calls;
        for (std::string line : recordedLines(folder)) {
            if (line.size() >= 6 && line.compare(line.size() - 6, 6, " begin") == 0) {
                continue;
            }
            const std::size_t took = line.find(" took=");
            EXPECT_NE(took, std::string::npos) << line;
            const std::size_t after = line.find(' ', took + 1);
            std::string rest = after == std::string::npos ? "" : line.substr(after);
            const std::size_t saved = rest.find(" saved-in=");
            calls.push_back(line.substr(0, took) + rest.substr(0, saved));
        }
        return calls;
    }

    // Dumps a frame and returns the picture area once the pixel painted last shows: by default
    // that of the built-in picture, whose right end is painted last.
    driver::Picture dumpAndReadThePicture(POINT last = {160, 142},
                                          COLORREF lastColour = RGB(0, 0, 96)) {
        EXPECT_TRUE(program->clickAndWait(program->control(IDC_DF), 30000));
        driver::Picture shown;
        driver::waitUntil(kStepTimeoutMs, [&] {
            shown = driver::captureScreen(driver::clientRectOnScreen(program->control(IDC_PIC)));
            return shown.at(last.x, last.y) == lastColour;
        });
        EXPECT_EQ(shown.at(last.x, last.y), lastColour);
        return shown;
    }

    // How long CAM_DumpFrame took in the stand-in's log, from the CAM_Ping line before it.
    long long lastDumpMilliseconds() const {
        long long ping = 0;
        long long dump = 0;
        for (const LoggedCall& call : loggedCalls()) {
            if (call.call.rfind("CAM_Ping", 0) == 0) {
                ping = call.milliseconds;
            } else if (call.call.rfind("CAM_DumpFrame", 0) == 0) {
                dump = call.milliseconds;
            }
        }
        return dump - ping;
    }

    std::string cameraLibrary;
};

TEST_F(RecordingTest, AFramedemoSessionIsRecordedAndReplaysTheSame) {
    const std::string folder = freshRecordingFolder("framedemo");
    record("framedemo.exe", folder, {{"KIV_PING_RESULT", "65537"}});
    const driver::Picture recordedPicture = dumpAndReadThePicture();
    const std::string recordedLog = program->text(program->control(IDC_TEXT1));
    EXPECT_EQ(recordedLog, "Ping....FAILED\r\nDumping Frame....OK\r\nImage Dump Complete");
    ASSERT_TRUE(driver::savePng(folder + "\\picture-area.png", recordedPicture));
    closeCleanly();

    // Every call reached the camera's library with its arguments, and came back unchanged.
    EXPECT_THAT(loggedCallTexts(),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 window=hidden -> 1", "CAM_Ping -> 65537",
                            "CAM_DumpFrame zero=1 -> 1", "CAM_ClosePort -> 1"));
    EXPECT_THAT(recordedCalls(folder),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 -> 1", "CAM_Ping -> 65537",
                            "CAM_DumpFrame zero=1 -> 1 dump=dump-0001.bin", "CAM_ClosePort -> 1"));
    // Each call is written down before it is passed on, and again when it returns.
    std::vector<std::string> functions;
    for (const std::string& line : recordedLines(folder)) {
        functions.push_back(line.substr(0, line.find(' ')) +
                            (line.find(" begin") != std::string::npos ? " begin" : " returned"));
    }
    EXPECT_THAT(functions,
                ElementsAre("CAM_Init begin", "CAM_Init returned", "CAM_Ping begin",
                            "CAM_Ping returned", "CAM_DumpFrame begin", "CAM_DumpFrame returned",
                            "CAM_ClosePort begin", "CAM_ClosePort returned"));
    std::vector<unsigned char> expectedDump(40001, 0);
    const std::vector<std::uint8_t> stream = test_picture::stream();
    std::copy(stream.begin(), stream.end(), expectedDump.begin() + 1);
    EXPECT_EQ(fileBytes(folder + "\\dump-0001.bin"), expectedDump);

    replay("framedemo.exe", folder);
    ASSERT_TRUE(program->clickAndWait(program->control(IDC_DF), 30000));
    EXPECT_EQ(program->text(program->control(IDC_TEXT1)), recordedLog);
    driver::Picture replayed;
    driver::waitUntil(kStepTimeoutMs, [&] {
        replayed = driver::captureScreen(driver::clientRectOnScreen(program->control(IDC_PIC)));
        return replayed.pixels == recordedPicture.pixels;
    });
    EXPECT_TRUE(replayed.pixels == recordedPicture.pixels) << "the replayed picture differs";
    closeCleanly();
    EXPECT_THAT(loggedCallTexts(),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 window=hidden -> 1", "CAM_Ping -> 65537",
                            "CAM_DumpFrame zero=1 -> 1", "CAM_ClosePort -> 1"));
}

// Recording as the package's record-on.cmd sets it up on Windows: the recording library at
// C:\KIV.dll, the camera's library beside it as C:\KIV-camera.dll, and no settings at all. Each
// program start records into a new folder under Documents\Camera sessions.
TEST_F(RecordingTest, WithoutSettingsASessionGoesIntoANewFolderInDocuments) {
    const std::string documents = documentsFolder();
    ASSERT_FALSE(documents.empty());
    const std::string sessions = documents + "\\Camera sessions";
    const std::set<std::string> before = subfolders(sessions);
    installCameraLibrary("KIV_recorder.dll");
    ASSERT_TRUE(CopyFileA(cameraLibrary.c_str(), "C:\\KIV-camera.dll", FALSE));

    openProgram("framedemo.exe", {});
    const driver::Picture recordedPicture = dumpAndReadThePicture();
    closeCleanly();
    DeleteFileA("C:\\KIV-camera.dll");

    std::vector<std::string> made;
    for (const std::string& name : subfolders(sessions)) {
        if (before.count(name) == 0) {
            made.push_back(name);
        }
    }
    ASSERT_EQ(made.size(), 1u) << "one new session folder";
    EXPECT_THAT(made.front(), testing::MatchesRegex(R"(\d\d\d\d-\d\d-\d\d \d\d-\d\d-\d\d)"));
    const std::string folder = sessions + "\\" + made.front();
    EXPECT_THAT(recordedCalls(folder),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 -> 1", "CAM_Ping -> 1",
                            "CAM_DumpFrame zero=1 -> 1 dump=dump-0001.bin", "CAM_ClosePort -> 1"));

    replay("framedemo.exe", folder);
    const driver::Picture replayedPicture = dumpAndReadThePicture();
    EXPECT_TRUE(replayedPicture.pixels == recordedPicture.pixels) << "the replayed picture differs";
    closeCleanly();

    removeFolder(folder);
    // Only when no other session is in it.
    RemoveDirectoryW(test_files::widePath(sessions).c_str());
}

TEST_F(RecordingTest, ALampdemoSessionIsRecordedAndReplaysTheSame) {
    const std::string folder = freshRecordingFolder("lampdemo");
    const auto work = [&](std::vector<COLORREF>& indicator) {
        const POINT centre = {156, 68};
        for (int button : {IDC_LIGHTON, IDC_LIGHTOFF}) {
            ASSERT_TRUE(program->clickAndWait(program->control(button), kStepTimeoutMs));
            const COLORREF expected = button == IDC_LIGHTON ? RGB(0, 255, 0) : RGB(0, 75, 0);
            COLORREF shown = 0;
            driver::waitUntil(kStepTimeoutMs, [&] {
                const RECT client = driver::clientRectOnScreen(program->form());
                const RECT one = {client.left + centre.x, client.top + centre.y,
                                  client.left + centre.x + 1, client.top + centre.y + 1};
                return (shown = driver::captureScreen(one).at(0, 0)) == expected;
            });
            indicator.push_back(shown);
        }
    };

    record("lampdemo.exe", folder, {{"KIV_TRACKLIGHT_RESULT", "-40000"}});
    std::vector<COLORREF> recordedIndicator;
    work(recordedIndicator);
    closeCleanly();
    const auto expectedCalls = ElementsAre(
        "CAM_Init port=43 4F 4D 31 00 window=hidden -> 1", "CAM_TrackLight light=49 -> -40000",
        "CAM_TrackLight light=48 -> -40000", "CAM_ClosePort -> 1");
    EXPECT_THAT(loggedCallTexts(), expectedCalls);
    EXPECT_THAT(
        recordedCalls(folder),
        ElementsAre("CAM_Init port=43 4F 4D 31 00 -> 1", "CAM_TrackLight light=49 -> -40000",
                    "CAM_TrackLight light=48 -> -40000", "CAM_ClosePort -> 1"));

    replay("lampdemo.exe", folder);
    std::vector<COLORREF> replayedIndicator;
    work(replayedIndicator);
    closeCleanly();
    EXPECT_EQ(replayedIndicator, recordedIndicator);
    EXPECT_THAT(loggedCallTexts(), expectedCalls);
}

struct RecorderFailureCase {
    const char* name;
    const char* cameraLibrary;  // in the build folder
    bool failsAtStart;
    const char* report;  // after the path
};

void PrintTo(const RecorderFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class RecorderFailureTest : public RecordingTest,
                            public testing::WithParamInterface<RecorderFailureCase> {};

// The recording library reports a camera library it cannot use in the programs' own words, and
// ends the process with exit code 1.
TEST_P(RecorderFailureTest, ACameraLibraryThatCannotBeUsedIsReported) {
    const RecorderFailureCase& c = GetParam();
    const std::string path = test_files::buildFolder() + "\\" + c.cameraLibrary;
    installCameraLibrary("KIV_recorder.dll");
    start("framedemo.exe",
          {{"KIV_RECORD_LIBRARY", path}, {"KIV_RECORD_DIR", freshRecordingFolder("failure")}});
    if (!c.failsAtStart) {
        ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr);
        PostMessageA(program->form(), WM_CLOSE, 0, 0);
    }
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_EQ(box->caption, "Camera library recorder");
    EXPECT_THAT(box->text, testing::HasSubstr(std::string(c.report).replace(
                               std::string(c.report).find("PATH"), 4, path)));
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// A session of two dumps of different frames through a slow library: the recording has each
// call's real duration, and its replay gives each dump its own frame, at the recorded pace or,
// with KIV_REPLAY_TIMING=0, at once.
TEST_F(RecordingTest, EachDumpAndEachDurationReplayAsRecorded) {
    const std::string folder = freshRecordingFolder("two-dumps");
    const std::string small = frameFile({0, 1, 10, 20, 30, 3});  // one pixel
    const POINT onePixel = {1, 0};
    const COLORREF onePixelColour = RGB(10, 20, 30);
    record("framedemo.exe", folder,
           {{"KIV_DUMP_DELAY_MS", "600"}, {"KIV_FRAME", "builtin|file:" + small}});
    const driver::Picture first = dumpAndReadThePicture();
    const driver::Picture second = dumpAndReadThePicture(onePixel, onePixelColour);
    closeCleanly();
    EXPECT_NE(first.pixels, second.pixels);

    int dumps = 0;
    for (const std::string& line : recordedLines(folder)) {
        const std::size_t took = line.find(" took=");
        if (line.rfind("CAM_DumpFrame zero=", 0) == 0 && took != std::string::npos) {
            ++dumps;
            const long milliseconds = std::stol(line.substr(took + 6));
            EXPECT_GE(milliseconds, 600) << line;
            EXPECT_LT(milliseconds, 1500) << line << ": took= is in milliseconds";
        }
    }
    EXPECT_EQ(dumps, 2);

    for (const char* timing : {"1", "0"}) {
        SCOPED_TRACE(std::string("KIV_REPLAY_TIMING=") + timing);
        installCameraLibrary("KIV.dll");
        DeleteFileA(logPath.c_str());
        openProgram("framedemo.exe", {{"KIV_REPLAY", folder}, {"KIV_REPLAY_TIMING", timing}});
        EXPECT_TRUE(dumpAndReadThePicture().pixels == first.pixels);
        if (std::string(timing) == "1") {
            EXPECT_GE(lastDumpMilliseconds(), 550) << "the recorded pace was not kept";
        } else {
            EXPECT_LT(lastDumpMilliseconds(), 400) << "the replay waited";
        }
        EXPECT_TRUE(dumpAndReadThePicture(onePixel, onePixelColour).pixels == second.pixels)
            << "the second dump did not replay the second frame";
        closeCleanly();
    }
}

// Recording into a folder that holds a recording keeps that one byte for byte: the new session
// goes into a numbered folder in it.
TEST_F(RecordingTest, ARecordingIntoAUsedFolderKeepsTheOldSession) {
    const std::string folder = freshRecordingFolder("used");
    record("framedemo.exe", folder, {});
    dumpAndReadThePicture();
    closeCleanly();
    const std::vector<unsigned char> oldLog = fileBytes(folder + "\\calls.log");
    const std::vector<unsigned char> oldDump = fileBytes(folder + "\\dump-0001.bin");
    ASSERT_FALSE(oldDump.empty());

    DeleteFileA(logPath.c_str());
    record("framedemo.exe", folder, {{"KIV_FRAME", "none"}});
    ASSERT_TRUE(program->clickAndWait(program->control(IDC_DF), kStepTimeoutMs));
    closeCleanly();
    EXPECT_EQ(fileBytes(folder + "\\calls.log"), oldLog) << "the old session's log changed";
    EXPECT_EQ(fileBytes(folder + "\\dump-0001.bin"), oldDump) << "the old dump was overwritten";
    EXPECT_THAT(recordedCalls(folder + "\\session-2"),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 -> 1", "CAM_Ping -> 1",
                            "CAM_DumpFrame zero=1 -> 1 dump=dump-0001.bin", "CAM_ClosePort -> 1"));
    removeFolder(folder + "\\session-2");
}

// A library that crashes inside a call, or goes past the end of the dump buffer, leaves that
// call in the recording as its last line; the report names the recorded library, not the
// recording library in front of it.
TEST_F(RecordingTest, AFaultInsideACallIsRecordedAndBlamedOnTheRecordedLibrary) {
    struct Case {
        const char* setting;
        const char* value;
        const char* report;  // after the recorded library's path
        // Whether the report names the library behind the recorder: abort() comes with no code
        // of the library's to tell it by, and names the library called, the recorder.
        bool namesTheLibraryBehind;
        // The recording's last line; its code address varies from build to build.
        const char* lastLine;
        // What the replay of the session reports: the recorded exception, in the same words.
        const char* replayed;
    };
    const Case cases[] = {
        {"KIV_CRASH", "access-violation",
         " crashed in CAM_DumpFrame, called through C:\\KIV.dll: access violation writing address "
         "0x00000010",
         true,
         "CAM_DumpFrame exception code=C0000005 at=0x[0-9A-F]{8} address=0x00000010 access=write "
         "buffer=0x[0-9A-F]{8}",
         "crashed in CAM_DumpFrame: access violation writing address 0x00000010 (exception "
         "C0000005)"},
        {"KIV_CRASH", "divide-by-zero", " crashed in CAM_DumpFrame, called through C:\\KIV.dll",
         true, "CAM_DumpFrame exception code=C0000094 at=0x[0-9A-F]{8} buffer=0x[0-9A-F]{8}",
         "crashed in CAM_DumpFrame: integer division by zero (exception C0000094)"},
        {"KIV_CRASH", "stack-overflow", " crashed in CAM_DumpFrame, called through C:\\KIV.dll",
         true, "CAM_DumpFrame exception code=C00000FD at=0x[0-9A-F]{8} buffer=0x[0-9A-F]{8}",
         "crashed in CAM_DumpFrame: stack overflow (exception C00000FD)"},
        // Raised through the system's RaiseException, which the library behind called.
        {"KIV_CRASH", "raise",
         " crashed in CAM_DumpFrame, called through C:\\KIV.dll: exception "
         "E0001234",
         true, "CAM_DumpFrame exception code=E0001234 at=0x[0-9A-F]{8} buffer=0x[0-9A-F]{8}",
         "crashed in CAM_DumpFrame: exception E0001234"},
        // A GCC-built library's C++ exception ends in abort(), which raises nothing: the
        // recording says only where the session ended, and the replay says that it does not
        // know how.
        {"KIV_CRASH", "throw", "C:\\KIV.dll gave up in CAM_DumpFrame", false, "CAM_DumpFrame begin",
         "the recording does not say how"},
        // Past the guard bytes, so that the library faults inside the call.
        {"KIV_DUMP_OVERRUN", "70000",
         " wrote at least 65552 bytes past the end of the 40001-byte frame buffer.", true,
         "CAM_DumpFrame exception code=C0000005 at=0x[0-9A-F]{8} address=0x[0-9A-F]{8} "
         "access=write buffer=0x[0-9A-F]{8}",
         " bytes past the end of the 40001-byte frame buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "=" + c.value);
        const std::string folder = freshRecordingFolder(std::string("fault-") + c.value);
        record("framedemo.exe", folder, {{c.setting, c.value}});
        program->click(program->control(IDC_DF));
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value()) << "no report";
        EXPECT_THAT(box->text,
                    testing::HasSubstr((c.namesTheLibraryBehind ? cameraLibrary : "") + c.report));
        program->pressOk(*box);
        EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
        const std::vector<std::string> lines = recordedLines(folder);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(c.lastLine))) << lines.back();

        replay("framedemo.exe", folder);
        program->click(program->control(IDC_DF));
        std::string reports;
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            if (const std::optional<driver::MessageBoxInfo> shown = program->findMessageBox()) {
                reports += shown->text + "\n";
                program->pressOk(*shown);
                // The next box, if one comes, is another window: wait for this one to go.
                driver::waitUntil(kStepTimeoutMs, [&] {
                    const auto next = program->findMessageBox();
                    return !next || next->window != shown->window;
                });
            }
            return !program->running();
        })) << "the replay did not end";
        EXPECT_THAT(reports, testing::HasSubstr(c.replayed));
        EXPECT_EQ(program->waitForExit(0), std::optional<DWORD>(1));
    }
}

// A fault on a thread of the recorded library's own, outside any call: the recording says so as
// its last line, and the replay raises the same exception on a thread of its own after the same
// call, which the program reports as the library's.
TEST_F(RecordingTest, AFaultOnALibrarysOwnThreadIsRecordedAndReplayedWhereItCame) {
    const std::string folder = freshRecordingFolder("thread-fault");
    record("framedemo.exe", folder, {{"KIV_THREAD_FAULT_MS", "500"}});
    std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    // The camera's library behind the recorder, whose thread it was.
    EXPECT_THAT(box->text,
                testing::HasSubstr(cameraLibrary + " crashed in a thread of its own: access "
                                                   "violation writing address 0x00000020"));
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
    const std::vector<std::string> lines = recordedLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        std::regex_match(lines.back(), std::regex("thread exception code=C0000005 at=0x[0-9A-F]{8} "
                                                  "address=0x00000020 access=write")))
        << lines.back();

    replay("framedemo.exe", folder);
    box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "the replay raised nothing";
    EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll crashed in a thread of its own: access "
                                              "violation writing address 0x00000020"));
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// A fault inside the C runtime's memcpy on a thread of the recorded library's own, which the
// system's code alone is on top of: the thread is the camera library's, behind the recorder.
TEST_F(RecordingTest, AFaultInTheRuntimeOnTheRecordedLibrarysThreadNamesThatLibrary) {
    const std::string folder = freshRecordingFolder("thread-memcpy-fault");
    record("framedemo.exe", folder, {{"KIV_THREAD_MEMCPY_FAULT_MS", "300"}});
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_THAT(box->text, testing::HasSubstr(cameraLibrary + " crashed in a thread of its own: "
                                                              "access violation writing address"));
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
}

// A library that ends the process inside a call (ExitProcess): no box can come after it, and the
// program ends with the library's exit code; the recording's last line says where it ended, and
// with which code.
TEST_F(RecordingTest, ALibraryThatEndsTheProcessInsideACallIsRecorded) {
    const std::string folder = freshRecordingFolder("exit-process");
    record("framedemo.exe", folder, {{"KIV_CRASH", "exit-process"}});
    program->click(program->control(IDC_DF));
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(7));
    const std::vector<std::string> lines = recordedLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "recorder: the library ended the program with exit code 7 inside "
              "CAM_DumpFrame");
}

// A library the recorder cannot use has the reason in the recording too, not only in the box.
TEST_F(RecordingTest, ALibraryThatCannotBeUsedHasItsReasonRecorded) {
    const std::string folder = freshRecordingFolder("unusable");
    installCameraLibrary("KIV_recorder.dll");
    const std::string missing = test_files::buildFolder() + "\\no-such-library.dll";
    start("framedemo.exe", {{"KIV_RECORD_LIBRARY", missing}, {"KIV_RECORD_DIR", folder}});
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
    EXPECT_THAT(recordedLines(folder),
                ElementsAre(testing::StartsWith(
                    "recorder: " + missing +
                    " was not found. Copy the camera's library there. System error 126")))
        << "the reason, on one line";
}

// A session folder that cannot be made stops the program before the camera is opened. The
// report says it a sentence a line, for a user: the folder, the system's reason, and what to
// do; the variable only when it was set.
TEST_F(RecordingTest, AFolderThatCannotBeMadeIsReportedForAUser) {
    installCameraLibrary("KIV_recorder.dll");
    const std::string folder = "C:\\no-such-folder\\session";
    start("framedemo.exe", {{"KIV_RECORD_LIBRARY", cameraLibrary}, {"KIV_RECORD_DIR", folder}});
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no report";
    EXPECT_EQ(box->caption, "Camera library recorder");
    EXPECT_THAT(box->text, testing::StartsWith("The folder " + folder +
                                               " cannot be made, so this session cannot be "
                                               "recorded.\r\nSystem error 3: "));
    EXPECT_THAT(box->text,
                testing::EndsWith("\r\nRun record-off.cmd to use the camera without recording, "
                                  "or free the folder.\r\nOr set KIV_RECORD_DIR to a folder you "
                                  "may write in."));
    // Four lines: no sentence broken in the middle, the system's reason on a line of its own.
    std::size_t lineBreaks = 0;
    for (std::size_t at = box->text.find("\r\n"); at != std::string::npos;
         at = box->text.find("\r\n", at + 2)) {
        ++lineBreaks;
    }
    EXPECT_EQ(lineBreaks, 3u) << box->text;
    program->pressOk(*box);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(1));
    EXPECT_THAT(loggedCallTexts(), testing::IsEmpty()) << "the camera was opened";
}

// A dump that cannot be written (here its name taken by a folder; a full disk does the same):
// the recorder says so at once in a box of its own, the box a call log that cannot be written
// gets, records nothing more, and the camera session goes on. The recording ends with the line
// that says where it stopped.
TEST_F(RecordingTest, ADumpThatCannotBeWrittenStopsTheRecordingAndSaysWhere) {
    const std::string folder = freshRecordingFolder("dump-refused");
    ASSERT_TRUE(CreateDirectoryA((folder + "\\dump-0001.bin").c_str(), nullptr));
    record("framedemo.exe", folder, {});
    program->click(program->control(IDC_DF));
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "the recording stopped without a word";
    EXPECT_EQ(box->caption, "Camera library recorder");
    EXPECT_THAT(box->text,
                testing::HasSubstr("The recording stopped: " + folder +
                                   "\\dump-0001.bin cannot be written.\r\nSystem error "));
    EXPECT_THAT(box->text, testing::HasSubstr("The camera goes on working"));
    program->pressOk(*box);
    EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return program->text(program->control(IDC_TEXT1)) ==
               "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";
    })) << "the session did not go on";
    EXPECT_FALSE(program->findMessageBox().has_value()) << "a box for every line";
    closeCleanly();
    const std::vector<std::string> lines = recordedLines(folder);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(),
                                 std::regex("recorder: recording stopped here; dump-0001.bin could "
                                            "not be written \\(system error [0-9]+\\)")))
        << lines.back();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CAM_ClosePort begin"), 0)
        << "recorded after the stop";
}

// calls.log locked for a moment by another program (a virus scanner, a backup) while a line is
// written: the write is tried again a while, and the session is recorded whole, with no box.
TEST_F(RecordingTest, ACallLogLockedForAMomentByAnotherProgramIsWaitedFor) {
    if (!test_files::wineVersion().empty()) {
        GTEST_SKIP() << "Wine " << test_files::wineVersion()
                     << " lets a write through another handle into a locked byte range (seen "
                        "under Wine 8 and 10, with the retry taken out too), so the wait cannot "
                        "be seen here; Windows refuses such a write with ERROR_LOCK_VIOLATION";
    }
    const std::string folder = freshRecordingFolder("log-locked");
    record("framedemo.exe", folder, {});
    HANDLE other = CreateFileA((folder + "\\calls.log").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Every byte the log has and will have, up to a gigabyte.
    OVERLAPPED from = {};
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           1024 * 1024 * 1024, 0, &from));
    program->click(program->control(IDC_DF));
    // Once the dump's handler runs, its first line waits behind the lock for a fifth of a second
    // more, well within the second that the recording library keeps trying.
    const bool dumping =
        driver::waitUntil(kStepTimeoutMs, [&] { return program->handlerRunning(); });
    Sleep(200);
    UnlockFileEx(other, 0, 1024 * 1024 * 1024, 0, &from);
    CloseHandle(other);
    ASSERT_TRUE(dumping) << "the dump never began";
    EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return program->text(program->control(IDC_TEXT1)) ==
               "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";
    })) << "the dump did not end";
    EXPECT_FALSE(program->findMessageBox().has_value()) << "the recording stopped";
    closeCleanly();
    EXPECT_THAT(recordedCalls(folder),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 -> 1", "CAM_Ping -> 1",
                            "CAM_DumpFrame zero=1 -> 1 dump=dump-0001.bin", "CAM_ClosePort -> 1"));
}

// A replay never makes an answer up: a recording that cannot be read, and a call past the
// recorded ones, are said in a box of the stand-in's own, and the call returns 0.
TEST_F(RecordingTest, AReplayThatCannotAnswerSaysSoAndAnswersZero) {
    const std::string folder = freshRecordingFolder("no-dumps");
    test_files::writeBytes(folder + "\\calls.log", [] {
        const std::string text =
            "1 CAM_Init port=43 4F 4D 31 00 -> 1 took=0ms\r\n"
            "2 CAM_ClosePort -> 1 took=0ms\r\n";
        return std::vector<unsigned char>(text.begin(), text.end());
    }());
    replay("framedemo.exe", folder);
    program->click(program->control(IDC_DF));
    for (const char* function : {"CAM_Ping", "CAM_DumpFrame"}) {
        const std::optional<driver::MessageBoxInfo> box =
            program->waitForMessageBox(kStepTimeoutMs);
        ASSERT_TRUE(box.has_value()) << "no word of the missing " << function;
        EXPECT_EQ(box->caption, "Camera library replay");
        EXPECT_THAT(box->text, testing::HasSubstr(std::string("The recording holds 0 ") + function +
                                                  " calls, and this is call 1."));
        program->pressOk(*box);
        ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
            const std::optional<driver::MessageBoxInfo> next = program->findMessageBox();
            return !next || next->window != box->window;
        }));
    }
    EXPECT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return program->text(program->control(IDC_TEXT1)) ==
               "Ping....FAILED\r\nDumping Frame....FAILED\r\n";
    })) << program->text(program->control(IDC_TEXT1));
    closeCleanly();
    EXPECT_THAT(loggedCallTexts(), testing::Contains("CAM_Ping not in the recording -> 0"));

    // A folder with no recording in it: the very first call says so.
    DeleteFileA(logPath.c_str());
    installCameraLibrary("KIV.dll");
    start("framedemo.exe", {{"KIV_REPLAY", folder + "\\no-such-session"}});
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no word of the missing recording";
    EXPECT_EQ(box->caption, "Camera library replay");
    EXPECT_THAT(box->text, testing::HasSubstr("no-such-session\\calls.log cannot be read."));
    EXPECT_THAT(box->text, testing::HasSubstr("CAM_Init returns 0"));
    program->pressOk(*box);
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr);
    PostMessageA(program->form(), WM_CLOSE, 0, 0);
    const std::optional<driver::MessageBoxInfo> atClose =
        program->waitForMessageBox(kStepTimeoutMs);
    ASSERT_TRUE(atClose.has_value());
    program->pressOk(*atClose);
    EXPECT_EQ(program->waitForExit(kExitTimeoutMs), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, RecorderFailureTest,
    testing::Values(RecorderFailureCase{"NoneAtThePath", "no-such-library.dll", true,
                                        "PATH was not found."},
                    RecorderFailureCase{"WithoutClosePort", "KIV_without_close.dll", false,
                                        "The library PATH has no function CAM_ClosePort."},
                    // An easy slip: the recording library named as the camera's.
                    RecorderFailureCase{"TheRecorderItself", "KIV_recorder.dll", true,
                                        "PATH is the recording library itself; name the "
                                        "camera's library."}),
    [](const testing::TestParamInfo<RecorderFailureCase>& info) { return info.param.name; });

}  // namespace
