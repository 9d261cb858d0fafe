#pragma once

#include <string>

// What a program may do with a file or a folder, found out without changing anything of it.
namespace win32 {

// Whether a running program holds the file, as it holds a library it has loaded: such a file
// cannot be opened for writing, though it can be moved. Nothing is written to it. A read-only
// file cannot be opened for writing by anyone, so that tells nothing, and is taken as not held.
bool heldByARunningProgram(const std::wstring& path);

// Whether this process may create files in a folder: a file is created (and deleted again)
// under a new name starting with the probe's path (for example "C:\\KIV-record-rights-"), since
// a user without the rights may still change a file that is there already, such as one that an
// interrupted run left.
bool mayCreateFilesWith(const std::wstring& probeStart);

// Files named by UTF-8 paths, through the system's wide calls: a path in any letters. Each
// false when the system refused (GetLastError says why).
namespace utf8_files {

// Larger than any file of a program's own here (a list, a log, a report, a record): a file
// this large is refused rather than read into memory.
inline constexpr unsigned long long kLargestOwnFile = 1ULL << 30;

bool exists(const std::string& path);
bool isFolder(const std::string& path);
// Moved, and on the disk before it returns; never over a file that is there.
bool move(const std::string& from, const std::string& to);
// Never over a file that is there.
bool copy(const std::string& from, const std::string& to);
bool remove(const std::string& path);
// Made, or there already as a folder.
bool makeFolder(const std::string& path);
// The whole file, however its writer shares it; at most `largest` bytes (false past that).
bool read(const std::string& path, std::string& bytes, unsigned long long largest);
bool read(const std::wstring& path, std::string& bytes, unsigned long long largest);
// The file made anew with these bytes, on the disk before it returns.
bool write(const std::string& path, const std::string& bytes);

}  // namespace utf8_files

}  // namespace win32
