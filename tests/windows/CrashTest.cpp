// A test program or a program under test that crashes must end at once with a failure code, so
// that its test fails within seconds instead of holding the run until its timeout.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestFiles.h"

namespace {

struct CrashCase {
    const char* program;
    // The exit code expected, or 0 for any failure code.
    DWORD exitCode;
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.program;
}

class CrashTest : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, ACrashingProgramEndsAtOnceWithAFailureCode) {
    const ULONGLONG started = GetTickCount64();
    const test_files::ProgramEnd end = test_files::runToItsEnd(GetParam().program, 30000);
    ASSERT_TRUE(end.started) << GetParam().program << " could not be started";
    ASSERT_TRUE(end.endedInTime) << "the crashed program was still there after 30 s";
    EXPECT_NE(end.exitCode, 0u);
    if (GetParam().exitCode != 0) {
        EXPECT_EQ(end.exitCode, GetParam().exitCode);
    }
    std::printf("the crashed program ended after %llu ms with 0x%lx\n", GetTickCount64() - started,
                end.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CrashTest,
    testing::Values(CrashCase{"crashes_at_once.exe", 0},
                    // Its own fault after a library call returned: a crash, not a report of the
                    // library's (which would show a box and end with exit code 1).
                    CrashCase{"fault_after_library_call.exe", EXCEPTION_ACCESS_VIOLATION}),
    [](const testing::TestParamInfo<CrashCase>& info) {
        // crashes_at_once.exe becomes CrashesAtOnce.
        const std::string program = info.param.program;
        std::string name;
        bool capital = true;
        for (char c : program.substr(0, program.find('.'))) {
            if (c == '_') {
                capital = true;
            } else {
                name.push_back(capital ? static_cast<char>(c - 'a' + 'A') : c);
                capital = false;
            }
        }
        return name;
    });

}  // namespace
