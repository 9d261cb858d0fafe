#include "LibraryDiagnosis.h"

#include <algorithm>
#include <utility>

#include "AsciiText.h"

namespace camera::diagnosis {

// Puts the advice for the cause first and the system's own error on a second line, whatever the
// cause. The missing library's and function's names are read only for the causes that carry them.
std::string describe(const std::string& path, const LoadFailureReport& report) {
    std::string text;
    switch (report.cause) {
        case LoadFailure::NotFound:
            text = path + " was not found. Copy the camera's library there.";
            break;
        case LoadFailure::IsAFolder:
            text = path +
                   " is a folder, not the camera's library. Remove the folder and copy the "
                   "camera's library there.";
            break;
        case LoadFailure::CannotBeOpened:
            text = path +
                   " cannot be opened. Check that your account may read it and that no other "
                   "program keeps it locked.";
            break;
        case LoadFailure::NotAWindowsLibrary:
            text = path +
                   " is not a Windows library: it is empty, cut short or another kind of file. "
                   "Copy the camera's library there again.";
            break;
        case LoadFailure::SixtyFourBit:
            text = path + " is a 64-bit library; these programs need the camera's 32-bit library.";
            break;
        case LoadFailure::OtherProcessor:
            text = path +
                   " is built for another kind of processor; these programs need the camera's "
                   "32-bit library for x86 processors.";
            break;
        case LoadFailure::MissingDependency:
            switch (dependencyKindOf(report.missingLibrary)) {
                case DependencyKind::SideBySide:
                    text = path + " needs " + report.missingLibrary +
                           ", a Visual C++ runtime that Windows keeps side by side, and it "
                           "was not found there. Install the Visual C++ Redistributable (x86) "
                           "that the camera's library was built with, as its maker describes.";
                    break;
                case DependencyKind::UniversalCRuntime:
                    text = path + " needs " + report.missingLibrary +
                           ", part of the Universal C Runtime, which is not installed on this "
                           "computer. Install Windows' update for the Universal C Runtime (on "
                           "Windows 7 and 8.1), or the Visual C++ Redistributable (x86).";
                    break;
                case DependencyKind::File:
                case DependencyKind::ApiSet:
                    text = path + " needs " + report.missingLibrary +
                           ", which is not installed on this computer. Install what the "
                           "camera's library needs, as its maker describes.";
                    break;
            }
            break;
        case LoadFailure::MissingImport:
            text = path + " needs the function " + report.missingFunction + " from " +
                   report.missingLibrary + ", which this Windows's " + report.missingLibrary +
                   " does not have. The library was likely built for a newer Windows: update "
                   "Windows, or get a build of the camera's library for this version.";
            break;
        case LoadFailure::StartUpFailed:
            text = path +
                   " was found, but its start-up code failed. Install the camera's library "
                   "again, or ask its maker.";
            break;
        case LoadFailure::StartUpCrashed:
            text = path +
                   " was found, but its start-up code crashed as the library was loaded. The "
                   "fault is in the camera's library, not in this program: install it again, "
                   "and if that does not help, send this text to the library's maker.";
            break;
        case LoadFailure::SideBySideConfiguration:
            text = path +
                   " could not be loaded: a Visual C++ runtime that its manifest names is not "
                   "installed on this computer in the version it asks for. Install the Visual "
                   "C++ Redistributable (x86) that the camera's library was built with, as its "
                   "maker describes.";
            break;
        case LoadFailure::Unknown:
            text = "The library " + path + " could not be loaded.";
            break;
    }
    // Works on a copy without its trailing line breaks and spaces, which would otherwise separate
    // the text from the full stop added below.
    std::string message = report.systemMessage;
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    const bool ended = !message.empty() &&
                       (report.systemMessageEndsSentence ||
                        std::string_view(".!?").find(message.back()) != std::string_view::npos);
    // Error 5 with "Access is denied." and a line break gives "System error 5: Access is denied.",
    // with no second full stop; with no message it gives "System error 5."
    text += "\r\nSystem error " + std::to_string(report.systemError) +
            (message.empty() ? "." : ": " + message + (ended ? "" : "."));
    return text;
}

// Compares in lower case, as Windows does not tell file names apart by case. The order of the
// tests matters: the Universal C Runtime's prefix also begins with "api-ms-" and would be taken
// for an API set if that were tested first.
DependencyKind dependencyKindOf(const std::string& name) {
    const std::string lower = lowerAscii(name);
    const auto startsWith = [&](const char* prefix) { return lower.rfind(prefix, 0) == 0; };
    if (startsWith("api-ms-win-crt-")) {
        return DependencyKind::UniversalCRuntime;
    }
    if (startsWith("api-ms-") || startsWith("ext-ms-")) {
        return DependencyKind::ApiSet;
    }
    // Visual C++ 2005 (8.0) and 2008 (9.0): the C and C++ runtimes, MFC and ATL.
    for (const char* stem : {"msvcr", "msvcp", "msvcm", "mfc", "mfcm", "atl"}) {
        // The whole name is compared, with the endings for debug (d), Unicode (u) or both, as in
        // mfc90ud.dll. So msvcr100.dll does not match and is an ordinary file.
        for (const char* version : {"80", "90"}) {
            const std::string file = std::string(stem) + version;
            if (lower == file + ".dll" || lower == file + "d.dll" || lower == file + "u.dll" ||
                lower == file + "ud.dll") {
                return DependencyKind::SideBySide;
            }
        }
    }
    return DependencyKind::File;
}

std::string missingDependencyToName(const std::vector<Import>& imports, bool hasManifest,
                                    const std::function<bool(const std::string&)>& isFound) {
    std::string sideBySide;
    for (const Import& imported : imports) {
        if (isFound(imported.library)) {
            continue;
        }
        // Any other missing library is returned at once, even if a side-by-side runtime was
        // missing before it: with msvcr90.dll and then lens.dll not found, the answer is lens.dll.
        if (dependencyKindOf(imported.library) != DependencyKind::SideBySide) {
            return imported.library;
        }
        if (sideBySide.empty()) {
            sideBySide = imported.library;
        }
    }
    // With a manifest, not finding the runtime in the folders proves nothing, so no library is
    // named.
    return hasManifest ? std::string() : sideBySide;
}

// Goes over the message once and never looks again at what it put in, so a percent sign within the
// path stays as it is. "%1!s! is 100%% full" becomes the path followed by " is 100% full".
std::string fillInserts(const std::string& message, const std::string& path) {
    std::string filled;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '%' || i + 1 == message.size()) {
            filled.push_back(message[i]);
            continue;
        }
        const char next = message[i + 1];
        if (next == '%') {
            filled.push_back('%');
            ++i;
        } else if (next >= '1' && next <= '9') {
            filled += path;
            ++i;
            // A format of its own, "%1!s!", goes with the insert.
            if (i + 1 < message.size() && message[i + 1] == '!') {
                // The search starts behind the opening mark, and i ends on the closing one, which
                // the loop then steps over. Without a closing mark, the opening one stays in the
                // text as an ordinary character.
                const std::size_t close = message.find('!', i + 2);
                if (close != std::string::npos) {
                    i = close;
                }
            }
        } else {
            // Only the percent sign is copied here; the character after it is handled on the next
            // round, so "%n" comes out unchanged.
            filled.push_back('%');
        }
    }
    return filled;
}

// The view is taken by value, so trimming it leaves the caller's text alone. Text of nothing but
// spaces and line breaks has no end mark.
bool endsWithEndMark(std::u16string_view text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\r' || text.back() == u'\n')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    // Each of these marks is a single UTF-16 unit, so comparing the last unit alone is enough.
    constexpr std::u16string_view kEndMarks = u".!?\u3002\uFF01\uFF1F\uFF0E";
    return kEndMarks.find(text.back()) != std::u16string_view::npos;
}

// Looks for the name with a stack size behind it, as 32-bit compilers decorate stdcall functions.
// For Open, the export "_Open@8" starts with the stem "_Open@" and goes on with digits only, so it
// is reported; "Open@@YA" does not, since its rest is not a number. The first match in the order
// of the exports is the one named.
std::string decoratedExportNote(const std::vector<std::string>& exportedNames, const char* name) {
    const std::string plain(name);
    for (const std::string& exported : exportedNames) {
        for (const std::string& stem : {"_" + plain + "@", plain + "@"}) {
            // The length must exceed the stem's because all_of is true for an empty range:
            // "_Open@" with no number would otherwise count as decorated.
            const bool decorated =
                exported.size() > stem.size() && exported.compare(0, stem.size(), stem) == 0 &&
                std::all_of(exported.begin() + static_cast<std::ptrdiff_t>(stem.size()),
                            exported.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (decorated) {
                return "It exports it only under the decorated name " + exported +
                       "; the library must export the plain name " + plain +
                       ". Ask the library's maker for a build that does.";
            }
        }
    }
    return {};
}

}  // namespace camera::diagnosis
