#pragma once

namespace winform {

inline constexpr int kTwipsPerInch = 1440;

// Converts a stored length in twips to device pixels at the given dots per inch, rounding to the
// nearest pixel. At 96 DPI a pixel is exactly 15 twips.
constexpr int twipsToPixels(int twips, int dotsPerInch) {
    const long long scaled = static_cast<long long>(twips) * dotsPerInch;
    const long long half = kTwipsPerInch / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / kTwipsPerInch
                                        : -((-scaled + half) / kTwipsPerInch));
}

}  // namespace winform
