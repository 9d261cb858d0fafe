#pragma once

#include <string>

// The kit's folder, and the copy of it in C:\ that the suites run from when the folder's name has
// letters outside ASCII: the suites find their files by their own program's folder, which a
// program sees by its long name.
namespace test_kit {

// The folder run-tests.exe was started from: the kit's.
std::wstring folderOfThisProgram();

// The kit's files (its folder holds no others but its results folders) copied to a fresh folder.
bool copyKit(const std::wstring& kit, const std::wstring& copy);

}  // namespace test_kit
