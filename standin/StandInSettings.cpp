/*
 * Turns a setting's text into a 32-bit decimal number, or the caller's fallback.
 */
#include "StandInSettings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace standin {

std::int32_t numberSetting(const char* name, std::int32_t fallback) {
    const std::string text = setting(name);
    if (text.empty()) {
        return fallback;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Overflow shows only in errno, and trailing text only at end: "12x" stops at the x and gives
    // the fallback.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return fallback;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace standin
