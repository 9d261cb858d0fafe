#pragma once

#include <windows.h>

// A file that can be written when the process heap cannot be had: its system name is made in
// advance, and the write goes through ntdll's own file calls, which allocate nothing. CreateFile
// makes the system name on the heap at every call, and a crash report that must do without the
// heap (its lock held by the crashed thread, or the heap broken) would wait there for good.
namespace win32 {

class HeapFreeFile {
  public:
    HeapFreeFile() = default;
    // For the file at this path (a drive or UNC path); one that is too long leaves it unusable.
    // Uses the heap: made while the program is well.
    explicit HeapFreeFile(const wchar_t* path);

    bool usable() const { return create_ != nullptr && length_ > 0; }
    // Makes the file anew with these bytes, allocating nothing; false when it could not.
    bool write(const void* bytes, unsigned long size) const;

  private:
    using NtStatus = LONG;
    using CreateFileCall = NtStatus(WINAPI*)(HANDLE*, ACCESS_MASK, void*, void*, LARGE_INTEGER*,
                                             ULONG, ULONG, ULONG, ULONG, void*, ULONG);
    using WriteFileCall = NtStatus(WINAPI*)(HANDLE, HANDLE, void*, void*, void*, const void*, ULONG,
                                            LARGE_INTEGER*, ULONG*);
    using CloseCall = NtStatus(WINAPI*)(HANDLE);

    // "\??\C:\..." or "\??\UNC\server\share\...".
    wchar_t name_[MAX_PATH + 8] = {};
    unsigned short length_ = 0;  // in bytes
    CreateFileCall create_ = nullptr;
    WriteFileCall writeFile_ = nullptr;
    CloseCall close_ = nullptr;
};

}  // namespace win32
