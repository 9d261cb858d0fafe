/*
 * Parses a Windows library's bytes without loading it, and words load failures for the user.
 * readLibraryFile walks from the DOS header through the PE header and section table to the export
 * and import tables. It takes its values through ByteReader, so a damaged file ends the walk or
 * loses a name, and what was gathered by then is returned. describe and decoratedExportNote do not
 * call it: they turn a failure report and a list of exported names into text.
 */
#include "LibraryDiagnosis.h"

#include <algorithm>

namespace camera::diagnosis {
namespace {

// Little-endian reads that answer nothing, rather than read, past the end.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint16_t> u16(std::size_t offset) const {
        if (!fits(offset, 2)) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const {
        if (!fits(offset, 4)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        // Goes from the highest byte down: 50 45 00 00 in the file becomes 0x00004550.
        for (std::size_t i = 4; i-- > 0;) {
            value = (value << 8) | bytes_[offset + i];
        }
        return value;
    }
    // A NUL-terminated name of at most kLongestName characters.
    std::optional<std::string> name(std::size_t offset) const {
        constexpr std::size_t kLongestName = 512;
        std::string text;
        // A text of 512 characters still gets one more round, so that the NUL behind it is seen; a
        // 513th character or the end of the file gives nothing.
        for (std::size_t i = offset; i < bytes_.size() && text.size() <= kLongestName; ++i) {
            if (bytes_[i] == 0) {
                return text;
            }
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return std::nullopt;
    }
    bool fits(std::size_t offset, std::size_t length) const {
        // Subtracting after the first test avoids the wrap that offset + length could have. With
        // 10 bytes, offset 8 and length 4 fail because only 2 are left.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// Where in the file the byte at a relative virtual address lies.
std::optional<std::size_t> fileOffset(const std::vector<Section>& sections,
                                      std::uint32_t headersSize, std::uint32_t address) {
    // The headers are mapped as they lie in the file, so the address is the offset. It may still
    // be past the file's end, which the reader catches.
    if (address < headersSize) {
        return address;
    }
    for (const Section& section : sections) {
        // The first test keeps the unsigned subtraction from wrapping. For a section at 0x2000
        // with 0x200 raw bytes at 0x600, address 0x2010 gives 0x610; 0x2200 has no byte in this
        // section.
        if (address >= section.virtualAddress &&
            address - section.virtualAddress < section.rawSize) {
            return static_cast<std::size_t>(section.rawOffset) + (address - section.virtualAddress);
        }
    }
    return std::nullopt;
}

// Caps the walks over exports and imports: a file may claim 4,294,967,295 names, or lack the
// all-zero descriptor that ends its imports.
constexpr std::size_t kMostEntries = 65536;

}  // namespace

LibraryFile readLibraryFile(std::span<const std::uint8_t> bytes) {
    LibraryFile file;
    const ByteReader read(bytes);
    // An empty optional is unequal to any number, so a file of fewer than two bytes also ends
    // here.
    if (read.u16(0) != 0x5A4D) {  // "MZ"
        return file;
    }
    const std::optional<std::uint32_t> header = read.u32(0x3C);
    if (!header || read.u32(*header) != 0x00004550) {  // "PE\0\0"
        return file;
    }
    // The 20-byte COFF header follows the 4-byte signature, which puts the optional header 24
    // bytes after *header.
    const std::size_t coff = static_cast<std::size_t>(*header) + 4;
    const auto machine = read.u16(coff);
    const auto sectionCount = read.u16(coff + 2);
    const auto optionalSize = read.u16(coff + 16);
    if (!machine || !sectionCount || !optionalSize) {
        return file;
    }
    // Stored before the later checks, so the processor is known even if one of them fails.
    file.machine = *machine;

    const std::size_t optional = coff + 20;
    const auto magic = read.u16(optional);
    std::size_t directories = 0;
    std::size_t directoryCountAt = 0;
    // Wider fields in the 64-bit layout move the directory count and the directories back by 16
    // bytes; the headers' size stays at offset 60 in both.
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
    // The optional header's own size field decides where the section table starts, since the
    // number of directories can vary.
    const std::size_t sectionTable = optional + *optionalSize;
    for (std::size_t i = 0; i < *sectionCount; ++i) {
        const std::size_t at = sectionTable + i * 40;
        const auto virtualAddress = read.u32(at + 12);
        const auto rawSize = read.u32(at + 16);
        const auto rawOffset = read.u32(at + 20);
        // A section whose bytes are not all in the file: the file was cut short.
        if (!virtualAddress || !rawSize || !rawOffset || !read.fits(*rawOffset, *rawSize)) {
            return file;
        }
        sections.push_back({*virtualAddress, *rawSize, *rawOffset});
    }
    // Reached only when every section's raw bytes lie in the file; absent or unreadable exports
    // and imports do not undo it.
    file.isWindowsLibrary = true;

    // Each directory entry is 8 bytes with its address first; index 0 is the exports, index 1 the
    // imports. An address of zero means that the library has no such table.
    const auto directoryAt = [&](std::uint32_t index) -> std::optional<std::size_t> {
        if (index >= *directoryCount) {
            return std::nullopt;
        }
        const auto address = read.u32(directories + 8 * index);
        if (!address || *address == 0) {
            return std::nullopt;
        }
        return fileOffset(sections, *headersSize, *address);
    };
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
        // The table holds 4-byte addresses of names. One that cannot be read is skipped and the
        // walk goes on.
        for (std::size_t i = 0; count && namesAt && i < std::min<std::size_t>(*count, kMostEntries);
             ++i) {
            if (const auto name = nameAt(read.u32(*namesAt + 4 * i))) {
                file.exportedNames.push_back(*name);
            }
        }
    }
    if (const auto imports = directoryAt(1)) {
        for (std::size_t i = 0; i < kMostEntries; ++i) {
            const std::size_t descriptor = *imports + 20 * i;
            const auto lookup = read.u32(descriptor);
            const auto nameAddress = read.u32(descriptor + 12);
            const auto thunks = read.u32(descriptor + 16);
            // A zero lookup alone does not end the list, because some linkers leave that field
            // empty and fill only the thunks.
            if (!lookup || !nameAddress || !thunks ||
                (*lookup == 0 && *nameAddress == 0 && *thunks == 0)) {
                break;
            }
            if (const auto name = nameAt(nameAddress)) {
                file.importedLibraries.push_back(*name);
            }
        }
    }
    return file;
}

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
            text = path + " needs " + report.missingLibrary +
                   ", which is not installed on this computer. Install what the camera's "
                   "library needs, as its maker describes.";
            break;
        case LoadFailure::StartUpFailed:
            text = path +
                   " was found, but its start-up code failed. Install the camera's library "
                   "again, or ask its maker.";
            break;
        case LoadFailure::Unknown:
            text = "The library " + path + " could not be loaded.";
            break;
    }
    std::string message = report.systemMessage;
    // System messages tend to bring their own full stop and line break. With error 5, "Access is
    // denied.\r\n" ends up as "System error 5: Access is denied."; a message with nothing left
    // gives only the number.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    text += "\r\nSystem error " + std::to_string(report.systemError) +
            (message.empty() ? "." : ": " + message + ".");
    return text;
}

std::string decoratedExportNote(const std::vector<std::string>& exportedNames, const char* name) {
    const std::string plain(name);
    for (const std::string& exported : exportedNames) {
        // Covers stdcall decoration with and without the underscore: for CAM_Ping, both
        // _CAM_Ping@0 and CAM_Ping@0 match, while CAM_Ping@4x does not. The first match is
        // reported.
        for (const std::string& stem : {"_" + plain + "@", plain + "@"}) {
            const bool decorated =
                exported.size() > stem.size() && exported.compare(0, stem.size(), stem) == 0 &&
                std::all_of(exported.begin() + static_cast<std::ptrdiff_t>(stem.size()),
                            exported.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (decorated) {
                return "It exports it only under the decorated name " + exported +
                       "; the library must export the plain name " + plain + ".";
            }
        }
    }
    return {};
}

}  // namespace camera::diagnosis
