/*
 * Turns the facts of a crash, a lost thread or a hung call into the text the user reads, and tells
 * system modules from others by their path. Nothing here calls the window system or keeps state:
 * the texts depend on the arguments alone. crashReportText draws its wording from exceptionName
 * and accessDoing, and both of the reports end with the same advice, kWhatToDo.
 */
#include "CrashReport.h"

#include <cstdio>

#include "AsciiText.h"

namespace camera {

// The codes are the system's.
const char* exceptionName(unsigned long code) {
    switch (code) {
        case 0xC0000005UL:
            return "access violation";
        case 0xC0000094UL:
            return "integer division by zero";
        case 0xC0000095UL:
            return "integer overflow";
        case 0xC00000FDUL:
            return "stack overflow";
        case 0xC000001DUL:
            return "illegal instruction";
        case 0xC0000096UL:
            return "privileged instruction";
        case 0x80000003UL:
            return "breakpoint";
        case 0x80000002UL:
            return "misaligned data";
        case 0xC0000006UL:
            return "page that could not be read in";
        case 0xC000008EUL:
        case 0xC0000090UL:
        case 0xC0000091UL:
            return "floating-point fault";
        case 0x80000100UL:
            // Wine's, raised when a program calls a function that Wine has not made yet: the
            // library needs a function that this system's Windows lacks.
            return "call of a function that this system's Windows lacks";
        case 0xE06D7363UL:
            // What a C++ exception of a library built with Microsoft's compiler is to the system.
            return "C++ exception that the library did not catch";
    }
    // Null makes crashReportText print the bare code, so an exception not listed here is still
    // reported.
    return nullptr;
}

namespace {

constexpr const char* kWhatToDo =
    "The fault is in the camera's library, not in this program: send this text to the "
    "library's maker, or record a session for the developers (see the README).";

}  // namespace

// The past form, which CrashWatch hands to its explainer; accessDoing serves the report's own
// sentence. Both have a neutral word for other kinds, so neither returns null.
const char* accessDone(unsigned long access) {
    switch (access) {
        case 0:
            return "read";
        case 1:
            return "wrote";
        case 8:
            return "ran code at";
    }
    return "touched";
}

const char* accessDoing(unsigned long access) {
    switch (access) {
        case 0:
            return "reading";
        case 1:
            return "writing";
        case 8:
            return "running code at";
    }
    return "at";
}

std::string crashReportText(const std::string& calledLibrary, const std::string& faultingLibrary,
                            const LibraryCrash& crash) {
    // An empty faultingLibrary means that the called library is itself to blame, so the report
    // names a culprit either way.
    const std::string culprit = faultingLibrary.empty() ? calledLibrary : faultingLibrary;
    // On a thread of its own the library was called by nobody, through nothing.
    const std::string where =
        crash.function != nullptr ? std::string("in ") + crash.function : "in a thread of its own";
    // With a.dll called in f and b.dll at fault, the text begins "b.dll crashed in f, called
    // through a.dll". With no function there was no call to have gone through a.dll, and this part
    // stays empty.
    const std::string through = faultingLibrary.empty() || crash.function == nullptr
                                    ? std::string()
                                    : ", called through " + calledLibrary;
    // Tested before the code is looked at: an abort carries no exception, and its zeros would read
    // as "exception 00000000".
    if (crash.aborted) {
        return culprit + " gave up " + where + through +
               ": it ended the program through the C runtime's abort, as a library does after an "
               "error it does not handle (an uncaught C++ exception, a failed check). " +
               kWhatToDo;
    }
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%08lX", crash.code);
    char addressText[16];
    std::snprintf(addressText, sizeof addressText, "0x%08lX",
                  static_cast<unsigned long>(crash.address));
    std::string what;
    // Taken before the general names, though exceptionName knows this code too, because only here
    // are the kind and the address told. A write (1) to address 16 gives "access violation writing
    // address 0x00000010 (exception C0000005)".
    if (crash.code == 0xC0000005UL) {
        what = std::string("access violation ") + accessDoing(crash.access) + " address " +
               addressText + " (exception " + codeText + ")";
    } else if (const char* name = exceptionName(crash.code)) {
        what = std::string(name) + " (exception " + codeText + ")";
    } else {
        what = std::string("exception ") + codeText;
    }
    return culprit + " crashed " + where + through + ": " + what + ". " + kWhatToDo;
}

// The function must not be null, as it is joined to the text unchecked; CrashWatch ends the
// process by another way when no call was running.
std::string threadEndedReportText(const std::string& library, const char* function) {
    return library + " ended the program's thread inside " + function +
           ": the call never returned, and the window cannot go on without that thread. " +
           kWhatToDo;
}

std::string hungCallQuestionText(const std::string& library, const char* function,
                                 unsigned long secondsRunning, const char* programName) {
    return std::string(function) + " of the camera's library " + library +
           " has not returned for " + std::to_string(secondsRunning) +
           (secondsRunning == 1 ? " second" : " seconds") + ": the library may be hung, and " +
           programName + " cannot close before the call returns.\r\n\r\nEnd " + programName +
           " now? The camera's port will not be closed, and the camera may need to be switched "
           "off and on again.\r\n\r\nChoose No to keep waiting for the camera.";
}

bool isSystemModule(std::string_view modulePath, std::string_view windowsFolder) {
    // Trailing backslashes go first, so that the separator is expected at the same place for
    // "C:\Windows\" and "C:\Windows". A folder of backslashes alone becomes empty and matches
    // nothing.
    while (!windowsFolder.empty() && windowsFolder.back() == '\\') {
        windowsFolder.remove_suffix(1);
    }
    // The length is tested first, which keeps the index in range and asks for at least one
    // character after the separator. For "C:\Windows" the character at 10 must be a backslash:
    // "C:\WindowsApps\x.dll" has an "A" there and is not the system's.
    return !windowsFolder.empty() && modulePath.size() > windowsFolder.size() + 1 &&
           modulePath[windowsFolder.size()] == '\\' &&
           lowerAscii(modulePath.substr(0, windowsFolder.size())) == lowerAscii(windowsFolder);
}

}  // namespace camera
