#pragma once

#include <cstddef>
#include <cstdint>

// Whether a value found on a thread's stack is a return address: the code just before it is a
// call. The crash watch walks a faulted thread's stack this way to find whose code called the
// system's (a library's reading thread that faulted inside the C runtime's memcpy): the frames of
// optimised code are not chained, so the stack is scanned, and a stale value that points into
// code but follows no call is passed over.
namespace camera::call_site {

// The longest x86 call that a return address can follow: FF /2 with a SIB byte and a 32-bit
// displacement.
constexpr std::size_t kLongestCall = 7;

// Whether the bytes that end at a return address end with an x86 call instruction: a direct call
// (E8 rel32) or an indirect one (FF /2) through a register or memory, in any addressing form.
// before holds the `count` bytes just before the address, the last one at before[count - 1];
// fewer than kLongestCall when the code starts nearer.
bool endsWithACall(const std::uint8_t* before, std::size_t count);

}  // namespace camera::call_site
