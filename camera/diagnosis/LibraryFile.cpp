#include "LibraryFile.h"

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
        const std::size_t at = static_cast<std::size_t>(offset);
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    std::optional<std::uint32_t> u32(Offset offset) const {
        if (!fits(offset, 4)) {
            return std::nullopt;
        }
        const std::size_t at = static_cast<std::size_t>(offset);
        std::uint32_t value = 0;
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
        for (std::size_t i = static_cast<std::size_t>(offset);
             i < bytes_.size() && text.size() <= kLongestName; ++i) {
            if (bytes_[i] == 0) {
                return text;
            }
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return std::nullopt;
    }
    bool fits(Offset offset, Offset length) const {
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

// Where in the file the byte at a relative virtual address lies: one pass over the sections.
std::optional<Offset> fileOffset(const std::vector<Section>& sections, std::uint32_t headersSize,
                                 std::uint32_t address) {
    if (address < headersSize) {
        return address;
    }
    for (const Section& section : sections) {
        if (address >= section.virtualAddress &&
            address - section.virtualAddress < section.rawSize) {
            return Offset{section.rawOffset} + (address - section.virtualAddress);
        }
    }
    return std::nullopt;
}

}  // namespace

LibraryFile readLibraryFile(std::span<const std::uint8_t> bytes) {
    LibraryFile file;
    const ByteReader read(bytes);
    if (read.u16(0) != 0x5A4D) {  // "MZ"
        return file;
    }
    const std::optional<std::uint32_t> header = read.u32(0x3C);
    if (!header || read.u32(*header) != 0x00004550) {  // "PE\0\0"
        return file;
    }
    const Offset coff = Offset{*header} + 4;
    const auto machine = read.u16(coff);
    const auto sectionCount = read.u16(coff + 2);
    const auto optionalSize = read.u16(coff + 16);
    // The system's loader refuses more sections than that.
    if (!machine || !sectionCount || !optionalSize || *sectionCount > kMostSections) {
        return file;
    }
    file.machine = *machine;

    const Offset optional = coff + 20;
    const auto magic = read.u16(optional);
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
    file.isWindowsLibrary = true;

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
        for (Offset i = 0; count && namesAt && i < std::min<Offset>(*count, kMostNames); ++i) {
            if (const auto name = nameAt(read.u32(*namesAt + 4 * i))) {
                file.exportedNames.push_back(*name);
            }
        }
    }
    if (const auto imports = directoryAt(1)) {
        Offset functionNames = 0;
        for (Offset i = 0; i < kMostNames; ++i) {
            const Offset descriptor = *imports + 20 * i;
            const auto lookup = read.u32(descriptor);
            const auto nameAddress = read.u32(descriptor + 12);
            const auto thunks = read.u32(descriptor + 16);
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
            const auto tableAt = fileOffset(sections, *headersSize, table);
            for (Offset j = 0; tableAt && functionNames < kMostNames; ++j, ++functionNames) {
                const auto entry = read.u32(*tableAt + 4 * j);
                if (!entry || *entry == 0) {
                    break;
                }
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

std::optional<MissingImport> findMissingImport(
    const LibraryFile& library,
    const std::function<std::optional<LibraryFile>(const std::string&)>& dependency) {
    for (const Import& imported : library.imports) {
        const std::optional<LibraryFile> found = dependency(imported.library);
        if (!found || !found->isWindowsLibrary) {
            continue;
        }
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

}  // namespace camera::diagnosis
