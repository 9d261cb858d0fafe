#include "FaultedThread.h"

#include <cstdint>

#include "CallSite.h"
#include "FaultingLibrary.h"
#include "Win32Modules.h"

namespace camera {
namespace {

// How far up the stack the search for a caller goes: a reading thread's frames above the
// system's take a few hundred bytes; a bound keeps a deep recursion's stack from being read whole.
constexpr std::uintptr_t kStackSearchBytes = 64 * 1024;

// Whether a module is one of the system's own, by its file's place.
bool isTheSystems(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length > 0 && length < MAX_PATH && isTheSystemsFile(path);
}

// Whether the address lies in an executable section of the module's image, just after a call
// instruction: a return address into that code, not data that happens to point there. The
// section's bytes are read only within the section, which the loader has mapped whole.
bool isAReturnAddressInto(HMODULE module, std::uintptr_t address) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return false;
    }
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) {
        return false;
    }
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    const std::uintptr_t offset = address - base;
    for (WORD index = 0; index < headers->FileHeader.NumberOfSections; ++index, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 &&
            offset > section->VirtualAddress &&
            offset - section->VirtualAddress < section->Misc.VirtualSize) {
            const std::uintptr_t before = offset - section->VirtualAddress;
            const std::size_t count = before < call_site::kLongestCall
                                          ? static_cast<std::size_t>(before)
                                          : call_site::kLongestCall;
            return call_site::endsWithACall(reinterpret_cast<const std::uint8_t*>(address - count),
                                            count);
        }
    }
    return false;
}

// The innermost return address on this thread's stack, from the faulting frame up, into code
// that is not the system's; null for none.
const void* innermostCallerNotTheSystems(std::uintptr_t stackPointer) {
    // The stack's used part, from the stack pointer up to its base, is one region of committed
    // memory that may be read and written; only that is read.
    MEMORY_BASIC_INFORMATION region = {};
    if (VirtualQuery(reinterpret_cast<const void*>(stackPointer), &region, sizeof region) == 0 ||
        region.State != MEM_COMMIT || (region.Protect & PAGE_READWRITE) == 0 ||
        (region.Protect & PAGE_GUARD) != 0) {
        return nullptr;
    }
    const std::uintptr_t stackBase =
        reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    const std::uintptr_t end =
        stackBase - stackPointer > kStackSearchBytes ? stackPointer + kStackSearchBytes : stackBase;
    HMODULE systemsModule = nullptr;  // the last module found to be the system's
    for (std::uintptr_t at = (stackPointer + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
         at + sizeof(void*) <= end; at += sizeof(void*)) {
        const auto value = *reinterpret_cast<const std::uintptr_t*>(at);
        const HMODULE module = win32::moduleOfAddress(reinterpret_cast<const void*>(value));
        if (module == nullptr || module == systemsModule) {
            continue;
        }
        if (isTheSystems(module)) {
            systemsModule = module;
            continue;
        }
        if (isAReturnAddressInto(module, value)) {
            return reinterpret_cast<const void*>(value);
        }
    }
    return nullptr;
}

// The address the calling thread was started at, as CreateThread was given it; documented in
// NtQueryInformationThread's class ThreadQuerySetWin32StartAddress (9) since Windows NT.
const void* startOfThisThread() {
    using QueryThread = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kThreadQuerySetWin32StartAddress = 9;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto query = ntdll != nullptr ? reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
                                              GetProcAddress(ntdll, "NtQueryInformationThread")))
                                        : nullptr;
    void* start = nullptr;
    if (query == nullptr || query(GetCurrentThread(), kThreadQuerySetWin32StartAddress, &start,
                                  sizeof start, nullptr) < 0) {
        return nullptr;
    }
    return start;
}

std::uintptr_t stackPointerOf(const CONTEXT& context) {
#if defined(__i386__) || defined(_M_IX86)
    return context.Esp;
#else
    return context.Rsp;
#endif
}

}  // namespace

const void* codeTheThreadFaultedFor(const EXCEPTION_RECORD& record, const CONTEXT& context) {
    const HMODULE faulting = win32::moduleOfAddress(record.ExceptionAddress);
    if (faulting != nullptr && !isTheSystems(faulting)) {
        return record.ExceptionAddress;
    }
    // After a stack overflow there is no stack to search with.
    if (record.ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        if (const void* caller = innermostCallerNotTheSystems(stackPointerOf(context))) {
            return caller;
        }
    }
    const void* start = startOfThisThread();
    const HMODULE starter = win32::moduleOfAddress(start);
    return starter != nullptr && !isTheSystems(starter) ? start : nullptr;
}

}  // namespace camera
