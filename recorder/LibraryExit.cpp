#include "LibraryExit.h"

namespace recorder {
namespace {

// Whether the name begins with the prefix, in any case of its ASCII letters; never read past the
// name's end.
bool startsWithIgnoringCase(const char* name, const char* prefix) {
    const auto lower = [](char letter) {
        return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
    };
    for (; *prefix != '\0'; ++name, ++prefix) {
        if (*name == '\0' || lower(*name) != lower(*prefix)) {
            return false;
        }
    }
    return true;
}

// The modules a library may import ExitProcess from: kernel32 itself, or the API set of a newer
// compiler's import library.
bool mayHoldExitProcess(const char* module) {
    return lstrcmpiA(module, "kernel32.dll") == 0 ||
           startsWithIgnoringCase(module, "api-ms-win-core-processthreads-");
}

bool point(ULONG_PTR& slot, ExitFunction replacement) {
    DWORD protection = 0;
    if (!VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &protection)) {
        return false;
    }
    slot = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(&slot, sizeof slot, protection, &protection);
    return true;
}

}  // namespace

bool redirectTheLibrarysExit(HMODULE library, ExitFunction replacement) {
    auto* base = reinterpret_cast<BYTE*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (library == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return false;
    }
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (headers->Signature != IMAGE_NT_SIGNATURE || imports.VirtualAddress == 0) {
        return false;
    }
    // A slot with no name to read (imports bound without their name table) is known by the
    // address the loader put there.
    const auto exitProcess = reinterpret_cast<ULONG_PTR>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess")));
    bool redirected = false;
    for (auto* module =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        if (!mayHoldExitProcess(reinterpret_cast<const char*>(base + module->Name))) {
            continue;
        }
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        const auto* names =
            module->OriginalFirstThunk != 0
                ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk)
                : nullptr;
        for (std::size_t index = 0; slots[index].u1.Function != 0; ++index) {
            bool isExit = false;
            if (names != nullptr) {
                const IMAGE_THUNK_DATA& name = names[index];
                isExit =
                    !IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal) &&
                    lstrcmpA(
                        reinterpret_cast<const char*>(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                                                          base + name.u1.AddressOfData)
                                                          ->Name),
                        "ExitProcess") == 0;
            } else {
                isExit = slots[index].u1.Function == exitProcess;
            }
            if (isExit && point(slots[index].u1.Function, replacement)) {
                redirected = true;
            }
        }
    }
    return redirected;
}

}  // namespace recorder
