#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Driver.h"

// Runs one of the programs against the stand-in camera library installed as C:\KIV.dll, with a
// fresh call log, and ends it when the test ends.
class ProgramFixture : public testing::Test {
  protected:
    static constexpr DWORD kStartTimeoutMs = 30000;
    static constexpr DWORD kExitTimeoutMs = 15000;
    // How long a test watches for what must not happen once the program is idle: a click or a
    // key left in its queue is taken within milliseconds of a handler's end; this leaves room
    // for a machine loaded with other test entries.
    static constexpr DWORD kNothingHappensMs = 300;

    void SetUp() override;
    void TearDown() override;

    // Replaces C:\KIV.dll with a library from the build folder, or removes it for "".
    void installCameraLibrary(const std::string& fileName);
    // Starts the program with stand-in settings; the call log setting is added here.
    driver::RunningProgram& start(const std::string& program, driver::Environment settings = {});

    struct LoggedCall {
        long long milliseconds;
        std::string call;  // the line without its timestamp
    };
    std::vector<LoggedCall> loggedCalls() const;
    std::vector<std::string> loggedCallTexts() const;
    // The first and the last call logged, or "(no call logged)": a short log fails the test's
    // expectation instead of reading past the end.
    std::string firstLoggedCall() const;
    std::string lastLoggedCall() const;

    // Closes the window and expects a clean exit, with the port closed exactly once and as the
    // last library call.
    void closeCleanly();

    // A close request for the program as taskkill makes it, without /f: the system's own tool,
    // which asks every top-level window of the process to close.
    void askToCloseWithTaskkill() const;

    // The program's hidden window that a close request for the whole program reaches while a
    // call runs long; null when it has none.
    HWND closeWatchWindow() const;

    // A file holding the bytes, for the stand-in's "file:" frame setting.
    std::string frameFile(const std::vector<unsigned char>& bytes);

    std::unique_ptr<driver::RunningProgram> program;
    std::string logPath;
    std::vector<std::string> filesToRemove;
};
