// A test program or a program under test that crashes must end at once with a failure code, so
// that its test fails within seconds instead of holding the run until its timeout.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestFiles.h"

namespace {

TEST(CrashTest, ACrashingProgramEndsAtOnceWithAFailureCode) {
    const std::string path = test_files::buildFolder() + "\\crashes_at_once.exe";
    std::string commandLine = "\"" + path + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process));
    const ULONGLONG started = GetTickCount64();
    const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 255);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the crashed program was still there after 30 s";
    EXPECT_NE(exitCode, 0u);
    std::printf("the crashed program ended after %llu ms with 0x%lx\n", GetTickCount64() - started,
                static_cast<unsigned long>(exitCode));
}

}  // namespace
