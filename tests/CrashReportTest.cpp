// What the report of a library that crashed inside a call says, and which modules count as the
// system's when the report looks for the library whose code faulted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CrashReport.h"

namespace {

using camera::LibraryCrash;

TEST(CrashReportTest, NamesTheLibraryTheFunctionAndTheException) {
    struct Case {
        const char* name;
        const char* faultingLibrary;
        LibraryCrash crash;
        const char* report;
    };
    const Case cases[] = {
        {"a write",
         "",
         {"CAM_DumpFrame", 0xC0000005UL, 0x022EFFFF, 1, false},
         "C:\\KIV.dll crashed in CAM_DumpFrame: access violation writing address 0x022EFFFF "
         "(exception C0000005). The fault is in the camera's library, not in this program"},
        {"a read",
         "",
         {"CAM_Ping", 0xC0000005UL, 0x10, 0, false},
         "C:\\KIV.dll crashed in CAM_Ping: access violation reading address 0x00000010 "
         "(exception C0000005)."},
        {"code run where there is none",
         "",
         {"CAM_Init", 0xC0000005UL, 0x1000, 8, false},
         "C:\\KIV.dll crashed in CAM_Init: access violation running code at address 0x00001000"},
        {"a division",
         "",
         {"CAM_Ping", 0xC0000094UL, 0x401000, 0, false},
         "C:\\KIV.dll crashed in CAM_Ping: integer division by zero (exception C0000094)."},
        {"the stack",
         "",
         {"CAM_DumpFrame", 0xC00000FDUL, 0x401000, 0, false},
         "C:\\KIV.dll crashed in CAM_DumpFrame: stack overflow (exception C00000FD)."},
        {"a C++ exception of Microsoft's compiler",
         "",
         {"CAM_TrackLight", 0xE06D7363UL, 0x401000, 0, false},
         "C:\\KIV.dll crashed in CAM_TrackLight: C++ exception that the library did not catch "
         "(exception E06D7363)."},
        {"a function the system lacks",
         "",
         {"CAM_Init", 0x80000100UL, 0x7BC51234, 0, false},
         "C:\\KIV.dll crashed in CAM_Init: call of a function that this system's Windows lacks "
         "(exception 80000100)."},
        {"an exception of the library's own",
         "",
         {"CAM_ClosePort", 0xE0001234UL, 0, 0, false},
         "C:\\KIV.dll crashed in CAM_ClosePort: exception E0001234."},
        {"abort",
         "",
         {"CAM_DumpFrame", 0, 0, 0, true},
         "C:\\KIV.dll gave up in CAM_DumpFrame: it ended the program through the C runtime's "
         "abort"},
        {"a library behind the one called",
         "C:\\KIV-camera.dll",
         {"CAM_DumpFrame", 0xC0000005UL, 0x10, 1, false},
         "C:\\KIV-camera.dll crashed in CAM_DumpFrame, called through C:\\KIV.dll: access "
         "violation writing address 0x00000010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(camera::crashReportText("C:\\KIV.dll", c.faultingLibrary, c.crash),
                    testing::StartsWith(c.report));
    }
}

// A 32-bit program on 64-bit Windows names its system modules under SysWOW64, and the older C
// runtimes live under WinSxS; GetSystemDirectory names system32 all the same.
TEST(CrashReportTest, EverythingUnderTheWindowsFolderIsTheSystems) {
    struct Case {
        const char* module;
        // Matched without regard to case, and with or without a closing backslash. An empty folder
        // must make no module the system's, although every path starts with an empty text.
        const char* windowsFolder;
        bool system;
    };
    const Case cases[] = {
        {"C:\\Windows\\system32\\msvcrt.dll", "C:\\Windows", true},
        {"C:\\Windows\\SysWOW64\\msvcrt.dll", "C:\\Windows", true},
        {"C:\\Windows\\WinSxS\\x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.9625_none_"
         "508ef7e4bcbbe589\\MSVCR90.dll",
         "C:\\Windows", true},
        {"c:\\windows\\syswow64\\KERNELBASE.dll", "C:\\WINDOWS", true},
        {"C:\\Windows\\SysWOW64\\ntdll.dll", "C:\\Windows\\", true},
        {"D:\\WINNT\\system32\\user32.dll", "D:\\WINNT", true},
        {"C:\\KIV.dll", "C:\\Windows", false},
        {"C:\\KIV-camera.dll", "C:\\Windows", false},
        {"C:\\WindowsApps\\helper.dll", "C:\\Windows", false},
        {"C:\\Program Files (x86)\\Camera\\Windows\\serial.dll", "C:\\Windows", false},
        {"C:\\Windows", "C:\\Windows", false},
        {"C:\\Windows\\SysWOW64\\msvcrt.dll", "", false},
    };
    // A module counts only when the whole folder name stands at the start of its path with
    // something below it. C:\WindowsApps shares the letters but not the name, and Camera\Windows
    // lies deeper in its path, so both are false, as is C:\Windows itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(camera::isSystemModule(c.module, c.windowsFolder), c.system);
    }
}

}  // namespace
