#include "LineFields.h"

#include <cstdio>

namespace call_log {

std::string hexBytesThroughNul(const char* text, std::size_t longest) {
    std::string hex;
    for (std::size_t i = 0; i < longest; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(text[i]));
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += byte;
        if (text[i] == '\0') {
            break;
        }
    }
    return hex;
}

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace call_log
