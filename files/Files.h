#pragma once

#include <string>

// The files that the recording switch and the test kit's runner work on, as the system has them
// (win32/SystemFiles) or as a test sets them: paths in UTF-8. The logic that uses them checks each
// step's result itself, so every call may fail.
namespace files {

class Files {
  public:
    virtual ~Files() = default;
    virtual bool exists(const std::string& path) = 0;
    virtual bool isFolder(const std::string& path) = 0;
    // Whether a running program holds the file (a library it has loaded).
    virtual bool inUse(const std::string& path) = 0;
    // Whether the file's bytes hold the text anywhere: a marker that tells a file apart.
    virtual bool holds(const std::string& path, const std::string& text) = 0;
    // Each false when the system refused.
    virtual bool move(const std::string& from, const std::string& to) = 0;
    virtual bool copy(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Removes a folder with the files in it; false when it is still there after.
    virtual bool removeFolder(const std::string& path) = 0;
    // Makes the folder, or finds it there; false when there is none after.
    virtual bool makeFolder(const std::string& path) = 0;
    // The text of a small file; false when it cannot be read.
    virtual bool read(const std::string& path, std::string& text) = 0;
    // Writes the whole file anew, and makes sure it is on the disk; false when it could not.
    virtual bool write(const std::string& path, const std::string& text) = 0;
};

}  // namespace files
