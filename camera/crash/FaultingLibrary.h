#pragma once

#include <windows.h>

#include <string>

// Which library's code a fault came from, for the crash watch: the program and the system's own
// modules are no library's.
namespace camera {

// The file of the library whose code faulted, when that is not the program, not a module of the
// system's own (a fault raised by the system for the library), and not the library that was
// called; "" otherwise. A library standing in front of the camera's own (the recording library)
// passes the call on: the fault is then the camera library's.
std::string faultingLibraryOfFile(const char* path, const std::string& calledLibrary);

// Whether the file is a module of the system's own: anything under the Windows folder.
bool isTheSystemsFile(const char* path);

// The file of the module that holds the code at the address; false when there is none.
bool moduleFileOf(const void* code, char (&path)[MAX_PATH]);

// faultingLibraryOfFile of the module that holds the code at the address.
std::string otherFaultingLibrary(const void* faultingCode, const std::string& calledLibrary);

// Whether the code at the address is a library's: neither the program's nor the system's.
bool inALibrarysCode(const void* code);

}  // namespace camera
