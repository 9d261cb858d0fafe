#include "CallSite.h"

namespace camera::call_site {
namespace {

// The length of an FF /2 call's operand bytes after the opcode (ModRM, SIB, displacement) for
// a ModRM byte and, where one follows, its SIB byte; 0 when the ModRM byte is not call's.
std::size_t operandLength(std::uint8_t modrm, std::uint8_t sib) {
    if (((modrm >> 3) & 7) != 2) {
        return 0;
    }
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7;
    if (mod == 3) {
        return 1;  // call reg
    }
    const bool hasSib = rm == 4;
    std::size_t displacement = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    if (mod == 0 && rm == 5) {
        displacement = 4;  // call [disp32]
    }
    if (mod == 0 && hasSib && (sib & 7) == 5) {
        displacement = 4;  // call [index*scale + disp32]
    }
    return 1 + (hasSib ? 1 : 0) + displacement;
}

}  // namespace

bool endsWithACall(const std::uint8_t* before, std::size_t count) {
    if (count >= 5 && before[count - 5] == 0xE8) {
        return true;
    }
    // An indirect call is FF, then operandLength bytes that end at the return address.
    for (std::size_t length = 2; length <= kLongestCall && length <= count; ++length) {
        const std::uint8_t* call = before + count - length;
        if (call[0] != 0xFF) {
            continue;
        }
        const std::uint8_t sib = length >= 3 ? call[2] : 0;
        if (operandLength(call[1], sib) == length - 1) {
            return true;
        }
    }
    return false;
}

}  // namespace camera::call_site
