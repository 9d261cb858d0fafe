/*
 * Finds out from a library file's bytes, and from the cause of a failed load, what to tell the
 * user. readLibraryFile walks the headers of a PE file through ByteReader, whose reads come back
 * empty past the end, and turns the addresses it meets into file offsets with fileOffset. The
 * import list it builds is what findMissingImport and missingDependencyToName search for the name
 * to blame, asking their caller through a callback about each installed library. describe then
 * writes the message, with dependencyKindOf choosing the advice. Nothing here keeps state between
 * calls or touches the disk.
 */
#include "LibraryDiagnosis.h"

#include <algorithm>
#include <set>
#include <utility>

#include "AsciiText.h"

namespace camera::diagnosis {
namespace {

// Offsets are 64-bit on every build: a sum of a 32-bit file offset and a 32-bit field cannot
// wrap, as it could in the 32-bit size_t of the programs' own build.
using Offset = std::uint64_t;

// Little-endian reads that answer nothing, rather than read, past the end.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint16_t> u16(Offset offset) const {
        if (!fits(offset, 2)) {
            return std::nullopt;
        }
        // Narrowing comes only after the bounds check: an offset that fits is no larger than the
        // span's size, so size_t holds it even where it is 32 bits wide.
        const std::size_t at = static_cast<std::size_t>(offset);
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    std::optional<std::uint32_t> u32(Offset offset) const {
        if (!fits(offset, 4)) {
            return std::nullopt;
        }
        const std::size_t at = static_cast<std::size_t>(offset);
        std::uint32_t value = 0;
        // Goes from the highest byte down, so that the first byte ends up lowest: 50 45 00 00
        // gives 0x00004550.
        for (std::size_t i = 4; i-- > 0;) {
            value = (value << 8) | bytes_[at + i];
        }
        return value;
    }
    // A NUL-terminated name of at most kLongestName characters.
    std::optional<std::string> name(Offset offset) const {
        constexpr std::size_t kLongestName = 512;
        if (offset >= bytes_.size()) {
            return std::nullopt;
        }
        std::string text;
        // The limit lets the loop look at one byte after 512 characters, so a name of exactly 512
        // is returned when its NUL follows. A longer name, or one that runs to the end of the file
        // without a NUL, gives nothing rather than a shortened name.
        for (std::size_t i = static_cast<std::size_t>(offset);
             i < bytes_.size() && text.size() <= kLongestName; ++i) {
            if (bytes_[i] == 0) {
                return text;
            }
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return std::nullopt;
    }
    // Subtracts instead of adding, so no huge length can wrap the sum; the first test keeps the
    // subtraction from going below zero. With 100 bytes, offset 98 and length 4 fail because only
    // 2 are left, while offset 100 with length 0 fits.
    bool fits(Offset offset, Offset length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// The size kept is the one in the file, not the one in memory: an address past it has no byte in
// the file to read.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// Where in the file the byte at a relative virtual address lies: one pass over the sections.
std::optional<Offset> fileOffset(const std::vector<Section>& sections, std::uint32_t headersSize,
                                 std::uint32_t address) {
    // The headers are mapped at the library's start just as they lie in the file, so here address
    // and offset are the same. The result is not checked against the file's size; the reads that
    // use it do that.
    if (address < headersSize) {
        return address;
    }
    for (const Section& section : sections) {
        // The first comparison must come first, since the unsigned difference would wrap for an
        // address below the section. For a section at 0x1000 with 0x200 bytes at file offset
        // 0x400, address 0x1010 gives 0x410, and 0x1200 is already outside.
        if (address >= section.virtualAddress &&
            address - section.virtualAddress < section.rawSize) {
            return Offset{section.rawOffset} + (address - section.virtualAddress);
        }
    }
    return std::nullopt;
}

}  // namespace

// Fills the result as it goes and returns it as it stands at the first thing that does not fit. A
// caller must therefore look at isWindowsLibrary before it takes the empty lists to mean that
// nothing is imported or exported.
LibraryFile readLibraryFile(std::span<const std::uint8_t> bytes) {
    LibraryFile file;
    const ByteReader read(bytes);
    // An empty optional equals no value, so a file too short for the read leaves here as well, as
    // it does at the signature below.
    if (read.u16(0) != 0x5A4D) {  // "MZ"
        return file;
    }
    const std::optional<std::uint32_t> header = read.u32(0x3C);
    if (!header || read.u32(*header) != 0x00004550) {  // "PE\0\0"
        return file;
    }
    // The file header follows the four signature bytes and is 20 bytes long; the optional header
    // starts right behind it.
    const Offset coff = Offset{*header} + 4;
    const auto machine = read.u16(coff);
    const auto sectionCount = read.u16(coff + 2);
    const auto optionalSize = read.u16(coff + 16);
    // The system's loader refuses more sections than that.
    if (!machine || !sectionCount || !optionalSize || *sectionCount > kMostSections) {
        return file;
    }
    // Set before the remaining checks, so a file that fails one of them still tells its processor
    // although isWindowsLibrary stays false.
    file.machine = *machine;

    const Offset optional = coff + 20;
    const auto magic = read.u16(optional);
    // The 64-bit layout widens four stack and heap sizes from 4 to 8 bytes, which moves the
    // directory count and the directories 16 bytes further on. The headers' size, read below at
    // 60, lies before those fields and has one place in both.
    Offset directories = 0;
    Offset directoryCountAt = 0;
    if (magic == 0x10B) {  // 32-bit layout
        directories = optional + 96;
        directoryCountAt = optional + 92;
    } else if (magic == 0x20B) {  // 64-bit layout
        directories = optional + 112;
        directoryCountAt = optional + 108;
    } else {
        return file;
    }
    const auto headersSize = read.u32(optional + 60);
    const auto directoryCount = read.u32(directoryCountAt);
    if (!headersSize || !directoryCount) {
        return file;
    }

    std::vector<Section> sections;
    // The section table starts where the optional header ends by its own stated size, which need
    // not be that of the fields read here.
    const Offset sectionTable = optional + *optionalSize;
    for (Offset i = 0; i < *sectionCount; ++i) {
        const Offset at = sectionTable + i * 40;
        const auto virtualAddress = read.u32(at + 12);
        const auto rawSize = read.u32(at + 16);
        const auto rawOffset = read.u32(at + 20);
        // A section whose bytes are not all in the file: the file was cut short.
        if (!virtualAddress || !rawSize || !rawOffset || !read.fits(*rawOffset, *rawSize)) {
            return file;
        }
        sections.push_back({*virtualAddress, *rawSize, *rawOffset});
    }
    // From here on the file counts as a library. A damaged export or import directory only
    // shortens the lists; it does not take this back.
    file.isWindowsLibrary = true;

    // Each directory entry is 8 bytes, an address and a size, and only the address is used. An
    // index beyond the stated count, or an address of zero, means that the library has no such
    // directory.
    const auto directoryAt = [&](std::uint32_t index) -> std::optional<Offset> {
        if (index >= *directoryCount) {
            return std::nullopt;
        }
        const auto address = read.u32(directories + 8 * index);
        if (!address || *address == 0) {
            return std::nullopt;
        }
        return fileOffset(sections, *headersSize, *address);
    };
    // Takes an optional so that a failed read can be passed straight in and comes out as no name.
    const auto nameAt = [&](std::optional<std::uint32_t> address) -> std::optional<std::string> {
        if (!address) {
            return std::nullopt;
        }
        const auto offset = fileOffset(sections, *headersSize, *address);
        return offset ? read.name(*offset) : std::nullopt;
    };

    if (const auto exports = directoryAt(0)) {
        const auto count = read.u32(*exports + 24);
        const auto names = read.u32(*exports + 32);
        const auto namesAt = names ? fileOffset(sections, *headersSize, *names) : std::nullopt;
        // The two tests before the limit guard the dereferences after them. A name that cannot be
        // read is left out and the loop goes on, so positions in exportedNames need not match
        // those in the table.
        for (Offset i = 0; count && namesAt && i < std::min<Offset>(*count, kMostNames); ++i) {
            if (const auto name = nameAt(read.u32(*namesAt + 4 * i))) {
                file.exportedNames.push_back(*name);
            }
        }
    }
    if (const auto imports = directoryAt(1)) {
        // One count for all imported libraries together, so that many descriptors pointing at long
        // tables cannot multiply the work. Once it is used up, further libraries are still listed,
        // but without functions.
        Offset functionNames = 0;
        for (Offset i = 0; i < kMostNames; ++i) {
            const Offset descriptor = *imports + 20 * i;
            const auto lookup = read.u32(descriptor);
            const auto nameAddress = read.u32(descriptor + 12);
            const auto thunks = read.u32(descriptor + 16);
            // An entry of zeros ends the table; running off the end of the file ends it too, and
            // what was found until then is kept.
            if (!lookup || !nameAddress || !thunks ||
                (*lookup == 0 && *nameAddress == 0 && *thunks == 0)) {
                break;
            }
            const auto name = nameAt(nameAddress);
            if (!name) {
                continue;
            }
            Import imported{*name, {}};
            // The functions it takes by name; those taken by number are no use for a report.
            const std::uint32_t table = *lookup != 0 ? *lookup : *thunks;
            // The lookup table is preferred, but some linkers leave its address zero; the thunk
            // table then holds the same entries in the file, before the loader overwrites them in
            // memory.
            const auto tableAt = fileOffset(sections, *headersSize, table);
            for (Offset j = 0; tableAt && functionNames < kMostNames; ++j, ++functionNames) {
                const auto entry = read.u32(*tableAt + 4 * j);
                if (!entry || *entry == 0) {
                    break;
                }
                // A set top bit marks an import by number. Otherwise the entry is the address of a
                // two-byte hint with the name behind it: entry 0x2010 has its name at 0x2012. With
                // the top bit clear, adding 2 cannot overflow.
                if ((*entry & 0x80000000U) == 0) {
                    if (const auto function = nameAt(*entry + 2)) {  // after its hint
                        imported.functions.push_back(*function);
                    }
                }
            }
            file.imports.push_back(std::move(imported));
        }
    }
    return file;
}

// A dependency that is not found or cannot be read as a library is passed over, because nothing
// can be said of its exports. An empty result therefore means that no lack was seen, not that
// every dependency is there.
std::optional<MissingImport> findMissingImport(
    const LibraryFile& library,
    const std::function<std::optional<LibraryFile>(const std::string&)>& dependency) {
    for (const Import& imported : library.imports) {
        const std::optional<LibraryFile> found = dependency(imported.library);
        if (!found || !found->isWindowsLibrary) {
            continue;
        }
        // Built once for each dependency, so that each imported function costs a lookup rather
        // than a pass over all the exports.
        const std::set<std::string> exported(found->exportedNames.begin(),
                                             found->exportedNames.end());
        for (const std::string& function : imported.functions) {
            if (exported.count(function) == 0) {
                return MissingImport{imported.library, function};
            }
        }
    }
    return std::nullopt;
}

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
