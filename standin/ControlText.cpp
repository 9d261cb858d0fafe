/*
 * Lists the direct children of the program's form and turns each into one line of text
 * measurements. For each control, its text is read and its font selected into the control's device
 * context, because extents and glyph lookups answer for whatever font is selected there. The text
 * is then split at line breaks, so that width and missing glyphs are taken line by line. Nothing
 * is kept between calls.
 */
#include "ControlText.h"

#include <windows.h>

#include <algorithm>

#include "Win32Text.h"
#include "WindowAndSystem.h"

namespace control_text {
namespace {

std::wstring textOf(HWND window) {
    // The extra character is room for the null that GetWindowTextW writes; the resize then cuts
    // the string to the count really copied, zero for an empty text.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string utf8(const std::wstring& text) {
    return win32::narrowText(text, CP_UTF8);
}

std::vector<std::wstring> linesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        // On the last line end is npos, and substr stops at the end of the text. "a\r\nb" gives
        // "a" and "b"; an empty text gives one empty line.
        lines.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) {
            return lines;
        }
        start = end + 2;
    }
}

bool isEdit(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return lstrcmpiA(name, "Edit") == 0;
}

// Characters the font has no glyph for.
int missingGlyphs(HDC dc, const std::wstring& text) {
    // The spare element keeps the array non-empty for an empty line; the count below leaves it
    // out.
    std::vector<WORD> glyphs(text.size() + 1);
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    return static_cast<int>(
        std::count(glyphs.begin(), glyphs.begin() + static_cast<long>(text.size()), 0xFFFF));
}

// Japanese, Chinese and Korean words: whether the font could show what a user of those
// languages types into the log.
constexpr wchar_t kEastAsianSample[] = L"\u65E5\u672C\u8A9E \u4E2D\u6587 \uD55C\uAD6D\uC5B4";

std::string measureControl(HWND control) {
    const std::wstring text = textOf(control);
    HDC dc = GetDC(control);
    // A control that was never given a font answers null: the selection then fails and the
    // context's default font is measured.
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);

    RECT area = {};
    GetClientRect(control, &area);
    int lines = 1;
    if (isEdit(control)) {
        // Replaces the client area with the rectangle the edit lays its text out in. The line
        // count includes wrapped lines, whereas widest is measured on unwrapped ones and may
        // exceed the area's width.
        SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
        lines = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    }
    int widest = 0;
    int missing = 0;
    for (const std::wstring& line : linesOf(text)) {
        SIZE extent = {};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx));
        missing += missingGlyphs(dc, line);
    }
    const int missingEastAsian = missingGlyphs(dc, kEastAsianSample);
    // An edit control steps from line to line by the font's height.
    const int lineHeight = static_cast<int>(metrics.tmHeight);
    const int areaHeight = static_cast<int>(area.bottom - area.top);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    // The font must be out of the context before its release, so everything that needs the context
    // is measured above.
    SelectObject(dc, previous);
    ReleaseDC(control, dc);

    // Only whole lines count as shown: a height of 100 with 16 a line gives 6.
    return "control id=" + std::to_string(GetDlgCtrlID(control)) +
           " codepage=" + std::to_string(GetACP()) + " dpi=" + std::to_string(dpi) +
           " line-height=" + std::to_string(lineHeight) +
           " area=" + std::to_string(area.right - area.left) + "x" + std::to_string(areaHeight) +
           " widest=" + std::to_string(widest) + " lines=" + std::to_string(lines) +
           " shown-lines=" + std::to_string(lineHeight > 0 ? areaHeight / lineHeight : 0) +
           " missing=" + std::to_string(missing) +
           " missing-east-asian=" + std::to_string(missingEastAsian) + " face=" + utf8(face);
}

}  // namespace

std::vector<std::string> measure() {
    const HWND form = standin::programForm();
    std::vector<std::string> measurements;
    if (form == nullptr) {
        return measurements;
    }
    for (HWND control = GetWindow(form, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        measurements.push_back(measureControl(control));
    }
    return measurements;
}

}  // namespace control_text
