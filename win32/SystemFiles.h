#pragma once

#include <windows.h>

#include <string>

#include "Files.h"

namespace win32 {

// The files as the system has them, through its wide calls (utf8_files): a path in any letters.
class SystemFiles final : public files::Files {
  public:
    // A removal that the system refuses is tried again for up to this long: a program that has
    // just ended may still have the file mapped for a moment.
    explicit SystemFiles(DWORD keepRemovingForMs = 0) : keepRemovingForMs_(keepRemovingForMs) {}

    bool exists(const std::string& path) override;
    bool isFolder(const std::string& path) override;
    bool inUse(const std::string& path) override;
    // The text is looked for in the file's bytes. A file of over 64 MB holds nothing: every file
    // that this is asked of (a library) is far smaller.
    bool holds(const std::string& path, const std::string& text) override;
    bool move(const std::string& from, const std::string& to) override;
    bool copy(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    bool removeFolder(const std::string& path) override;
    bool makeFolder(const std::string& path) override;
    bool read(const std::string& path, std::string& text) override;
    bool write(const std::string& path, const std::string& text) override;

  private:
    DWORD keepRemovingForMs_;
};

// Removes the folder with everything in it; a link to a folder elsewhere is removed, never
// followed. Whatever cannot be removed stays.
void removeFolderTree(const std::wstring& folder);

}  // namespace win32
