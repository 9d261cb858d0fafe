#pragma once

#include <cstdint>

// Text put together in a buffer of the caller's own, with no allocation: for what is written
// where the heap may be locked or the stack nearly gone (after a crash, inside the system's
// exception dispatch). Each returns the end of what it put; the caller makes the buffer large
// enough.
namespace win32::fixed_text {

inline char* put(char* at, const char* text) {
    while (*text != '\0') {
        *at++ = *text++;
    }
    return at;
}

// Eight upper-case hexadecimal digits.
inline char* putHex(char* at, std::uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) {
        *at++ = kDigits[(value >> shift) & 0xF];
    }
    return at;
}

inline char* putDecimal(char* at, unsigned long long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

}  // namespace win32::fixed_text
