#pragma once

#include <string>
#include <string_view>

namespace camera {

// The text with its ASCII letters in lower case and every other byte as it is: for comparing
// file and folder names without regard to case, whatever the user's locale.
inline std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower;
}

}  // namespace camera
