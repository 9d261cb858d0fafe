#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the report of a camera library that crashed inside one of its calls says, kept apart
// from the system calls that gather the facts, so that every text can be checked anywhere.
namespace camera {

struct LibraryCrash {
    // The library function that was called; null for a crash on a thread of the library's own,
    // outside any call.
    const char* function;
    // The exception that nothing inside the library handled; with aborted, none.
    unsigned long code;
    // The address an access violation concerns; else the address of the code that faulted.
    std::uintptr_t address;
    // An access violation's kind: 0 read, 1 write, 8 running code (DEP).
    unsigned long access;
    // The library ended the program through the C runtime it shares with the program: abort(),
    // which is also where an uncaught C++ exception of a GCC-built library ends.
    bool aborted;
};

// The exceptions a library is likely to die of, in words ("access violation"); null for others.
const char* exceptionName(unsigned long code);

// An access violation's kind as done ("wrote") and as doing ("writing").
const char* accessDone(unsigned long access);
const char* accessDoing(unsigned long access);

// The report's text. faultingLibrary is the library whose code faulted when that is not the
// called one (a library behind the one called, which passed the call on); "" otherwise.
std::string crashReportText(const std::string& calledLibrary, const std::string& faultingLibrary,
                            const LibraryCrash& crash);

// The report of a library that ended the program's thread inside one of its calls: the call never
// returns, and the window, its handlers and the port's close all need that thread.
std::string threadEndedReportText(const std::string& library, const char* function);

// The question put to the user when the window was asked to close while a library call has not
// returned for a while: the call may never return, and ending the program leaves the port open.
// The answer Yes ends the program, No keeps waiting.
std::string hungCallQuestionText(const std::string& library, const char* function,
                                 unsigned long secondsRunning, const char* programName);

// Whether a module belongs to the system: anything under the Windows folder. A 32-bit program
// on 64-bit Windows meets its system modules under SysWOW64, not under the system32 that
// GetSystemDirectory names, and the older C runtimes under WinSxS. Compared without regard to
// case, whole folder names only.
bool isSystemModule(std::string_view modulePath, std::string_view windowsFolder);

}  // namespace camera
