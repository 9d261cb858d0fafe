#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the stand-in does to the memory around the program's frame buffer, as faulty libraries
// do: writes past its end or before its start, a read of a length of its own, an aligned store,
// a probe that handles its own fault.
namespace standin {

// A library knows the caller's buffer only as an address: the bytes past its end are reached
// through that address alone, as a faulty library would reach them.
void writePastTheEnd(std::uint8_t* buffer, std::int32_t count);
// The same from the farthest back to the end, as a memset writes its tail first.
void writePastTheEndTailFirst(std::uint8_t* buffer, std::int32_t count);
void writeJustBefore(std::uint8_t* buffer, std::int32_t count);
// A library that checks for itself whether it may write further, and handles its own fault.
void probePastTheEnd(std::uint8_t* buffer);
// A real ReadFile of a length of the library's own straight into the buffer, as a library
// written against a heap buffer reads its port. Windows checks that the whole length can be
// written before it reads, and fails the read (ERROR_NOACCESS) with the buffer untouched if not.
bool readFileInto(const std::wstring& path, std::uint8_t* buffer, std::int32_t length);
// What Windows' I/O manager does before a read: every page of the length asked for must be
// writable, however few bytes then arrive. (Wine's read touches only the bytes it gets.)
bool wholeLengthWritable(const std::uint8_t* buffer, std::size_t length);
// Clears the buffer's first 16 bytes with an aligned SSE store, which faults on a buffer not on a
// 16-byte boundary.
void clearWithAlignedStore(std::uint8_t* buffer);

}  // namespace standin
