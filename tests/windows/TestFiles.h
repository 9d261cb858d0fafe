#pragma once

#include <string>
#include <vector>

// Small file helpers for the Windows tests.
namespace test_files {

// The folder of the running test executable, where the build puts every program and library.
std::string buildFolder();
// A fresh, empty file path in the temporary folder.
std::string freshTempFile(const std::string& stem);
// Paths (and the driver's settings) are UTF-8 here, so that a folder in any characters can be
// read: this is their wide form.
std::wstring widePath(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace test_files
