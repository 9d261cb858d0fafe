#include "LibraryCrashReport.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "Form.h"

namespace winform {
namespace {

// An exception handler frame of the system's own kind, linked into the thread's chain of
// handlers for the length of one library call. The system asks the handlers in the chain from
// the innermost out, so every handler the library installed inside the call goes first.
struct HandlerFrame {
    HandlerFrame* next;
    PEXCEPTION_ROUTINE handler;
    const LibraryCrashReport* report;
    const char* function;
};
static_assert(sizeof(HandlerFrame) <= camera::CallWatch::kFrameBytes);

// The thread's information block, where its chain of handlers starts; its own address is at
// fs:0x18 on 32-bit x86. Read directly: the system header's reader trips GCC's bounds warning.
NT_TIB* threadInformation() {
    NT_TIB* thread = nullptr;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(thread));
    return thread;
}

// What the report needs of an exception, kept apart from the stack it happened on.
struct Crash {
    const LibraryCrashReport* report;
    const char* function;
    unsigned long code;
    const void* address;
    unsigned long access;
    const void* faultingCode;
};

[[noreturn]] void __cdecl reportCrashOf(const Crash* crash) {
    crash->report->report(crash->report->describe(crash->function, crash->code, crash->address,
                                                  crash->access, crash->faultingCode));
}

// A library that ran out of stack leaves too little of it for the report, so the report runs
// on a stack of its own, made ready beforehand. Nothing returns to the old stack: the process
// ends with the report.
constexpr std::size_t kSpareStackBytes = 256 * 1024;

[[noreturn]] void reportOnSpareStack(const Crash* crash, void* spareStack) {
    void* top = static_cast<char*>(spareStack) + kSpareStackBytes - 16;
    __asm__ volatile(
        "movl %0, %%esp\n\t"
        "pushl %1\n\t"
        "call *%2\n\t"
        :
        : "r"(top), "r"(crash), "r"(&reportCrashOf)
        : "memory");
    __builtin_unreachable();
}

EXCEPTION_DISPOSITION NTAPI reportCrash(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                        void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    const auto* frame = static_cast<const HandlerFrame*>(establisherFrame);
    const bool accessViolation =
        record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2;
    // Kept off the stack, which may be all but used up.
    static Crash crash;
    crash = {frame->report,
             frame->function,
             record->ExceptionCode,
             accessViolation ? reinterpret_cast<const void*>(record->ExceptionInformation[1])
                             : record->ExceptionAddress,
             accessViolation ? record->ExceptionInformation[0] : 0UL,
             record->ExceptionAddress};
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW &&
        frame->report->spareStack() != nullptr) {
        reportOnSpareStack(&crash, frame->report->spareStack());
    }
    reportCrashOf(&crash);
}

// The exceptions a library is likely to die of, in words.
const char* exceptionName(unsigned long code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW:
            return "integer overflow";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_BREAKPOINT:
            return "breakpoint";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "misaligned data";
        case EXCEPTION_IN_PAGE_ERROR:
            return "page that could not be read in";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
            return "floating-point fault";
    }
    return nullptr;
}

// ExceptionInformation[0] of an access violation: what the code tried to do at the address,
// as done ("wrote") and as doing ("writing"). A DEP fault (8) is running code, not a read.
struct Access {
    const char* done;
    const char* doing;
};

Access accessOf(unsigned long access) {
    switch (access) {
        case 0:
            return {"read", "reading"};
        case 1:
            return {"wrote", "writing"};
        case 8:
            return {"ran code at", "running code at"};
    }
    return {"touched", "at"};
}

}  // namespace

LibraryCrashReport::LibraryCrashReport(const char* programName, std::string libraryPath,
                                       FaultExplainer explainer)
    : programName_(programName),
      libraryPath_(std::move(libraryPath)),
      explainer_(explainer),
      spareStack_(
          VirtualAlloc(nullptr, kSpareStackBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {}

LibraryCrashReport::~LibraryCrashReport() {
    if (spareStack_ != nullptr) {
        VirtualFree(spareStack_, 0, MEM_RELEASE);
    }
}

void LibraryCrashReport::enter(void* frame, const char* function) {
    auto* handlerFrame = static_cast<HandlerFrame*>(frame);
    NT_TIB* thread = threadInformation();
    handlerFrame->next = reinterpret_cast<HandlerFrame*>(thread->ExceptionList);
    handlerFrame->handler = reportCrash;
    handlerFrame->report = this;
    handlerFrame->function = function;
    thread->ExceptionList = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(handlerFrame);
}

void LibraryCrashReport::leave(void* frame) {
    threadInformation()->ExceptionList =
        reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(static_cast<HandlerFrame*>(frame)->next);
}

// The file of the library whose code faulted, when that is not the program, not a library of
// the system's own (a fault raised by the system for the library), and not the library that was
// called; "" otherwise. A library standing in front of the camera's own (the recording library)
// passes the call on: the fault is then the camera library's.
std::string otherFaultingLibrary(const void* faultingCode, const std::string& calledLibrary) {
    HMODULE module = nullptr;
    if (faultingCode == nullptr ||
        !GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(faultingCode), &module) ||
        module == GetModuleHandleA(nullptr)) {
        return {};
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    char system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        (systemLength > 0 &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(systemLength),
                        system, static_cast<int>(systemLength)) == CSTR_EQUAL) ||
        lstrcmpiA(path, calledLibrary.c_str()) == 0) {
        return {};
    }
    return std::string(path, length);
}

std::string LibraryCrashReport::describe(const char* function, unsigned long code,
                                         const void* address, unsigned long access,
                                         const void* faultingCode) const {
    const std::string behind = otherFaultingLibrary(faultingCode, libraryPath_);
    const std::string culprit = behind.empty() ? libraryPath_ : behind;
    if (code == EXCEPTION_ACCESS_VIOLATION && explainer_ != nullptr) {
        const std::string special = explainer_(culprit, address, accessOf(access).done);
        if (!special.empty()) {
            return special;
        }
    }
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%08lX", code);
    char addressText[16];
    std::snprintf(addressText, sizeof addressText, "0x%08lX",
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(address)));
    std::string what;
    if (code == EXCEPTION_ACCESS_VIOLATION) {
        what = std::string("access violation ") + accessOf(access).doing + " address " +
               addressText + " (exception " + codeText + ")";
    } else if (const char* name = exceptionName(code)) {
        what = std::string(name) + " (exception " + codeText + ")";
    } else {
        what = std::string("exception ") + codeText;
    }
    return culprit + " crashed in " + function +
           (behind.empty() ? "" : ", called through " + libraryPath_) + ": " + what +
           ". The fault is in the camera's library, not in this program: send this text to the "
           "library's maker, or record a session for the developers (see the README).";
}

void LibraryCrashReport::report(const std::string& text) const {
    reportUncaughtError(nullptr, programName_, text.c_str());
}

}  // namespace winform
