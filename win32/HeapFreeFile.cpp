#include "HeapFreeFile.h"

#include <winternl.h>

namespace win32 {
namespace {

template <typename Call>
Call ntdllCall(const char* name) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr
               ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
               : nullptr;
}

// Appends the text at `at` within the name's room; false when it does not fit.
bool append(wchar_t* name, std::size_t& at, std::size_t room, const wchar_t* text) {
    for (; *text != L'\0'; ++text) {
        if (at + 1 >= room) {
            return false;
        }
        name[at++] = *text;
    }
    name[at] = L'\0';
    return true;
}

}  // namespace

HeapFreeFile::HeapFreeFile(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') {
        return;
    }
    constexpr std::size_t kRoom = sizeof name_ / sizeof name_[0];
    std::size_t at = 0;
    const bool unc = path[0] == L'\\' && path[1] == L'\\';
    if (!append(name_, at, kRoom, unc ? L"\\??\\UNC\\" : L"\\??\\") ||
        !append(name_, at, kRoom, unc ? path + 2 : path)) {
        return;
    }
    length_ = static_cast<unsigned short>(at * sizeof(wchar_t));
    create_ = ntdllCall<CreateFileCall>("NtCreateFile");
    writeFile_ = ntdllCall<WriteFileCall>("NtWriteFile");
    close_ = ntdllCall<CloseCall>("NtClose");
    if (writeFile_ == nullptr || close_ == nullptr) {
        create_ = nullptr;
    }
}

bool HeapFreeFile::write(const void* bytes, unsigned long size) const {
    if (!usable()) {
        return false;
    }
    // All on the stack: the name's counted string, its attributes, the status blocks.
    UNICODE_STRING name = {length_, static_cast<USHORT>(sizeof name_), const_cast<wchar_t*>(name_)};
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK status = {};
    HANDLE file = nullptr;
    if (create_(&file, FILE_GENERIC_WRITE | SYNCHRONIZE, &attributes, &status, nullptr,
                FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OVERWRITE_IF,
                FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0) < 0) {
        return false;
    }
    IO_STATUS_BLOCK written = {};
    const bool wrote =
        writeFile_(file, nullptr, nullptr, nullptr, &written, bytes, size, nullptr, nullptr) >= 0 &&
        written.Information == size;
    close_(file);
    return wrote;
}

}  // namespace win32
