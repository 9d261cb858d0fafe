#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A 32-bit Windows library file made to order for the tests of the file reader: the headers, a
// section table, and an export table of the names asked for in the last section (so that each
// name is looked for across every section). The fields a crafted file lies in can be set
// freely.
struct CraftedLibrary {
    std::uint16_t sectionCount = 1;
    std::vector<std::string> exportNames;
    // The number of names the export table claims; by default the number given.
    std::optional<std::uint32_t> claimedNameCount;
    // Where the headers say the export table is, and how large they say the headers are; by
    // default where the file has them.
    std::optional<std::uint32_t> exportTableAddress;
    std::optional<std::uint32_t> headersSize;
    // The libraries it imports from, each with the functions it takes from it by name.
    std::vector<std::pair<std::string, std::vector<std::string>>> imports;
    // Bytes written over the file's start after the DOS signature and before its header pointer
    // (offsets 2 to 0x3B), which the reader does not look at.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> dosHeaderBytes;

    static constexpr std::uint32_t kHeaderAt = 0x40;
    static constexpr std::uint32_t kOptionalAt = kHeaderAt + 24;
    static constexpr std::uint32_t kOptionalSize = 224;
    static constexpr std::uint32_t kSectionTableAt = kOptionalAt + kOptionalSize;
    static constexpr std::uint32_t kAlignment = 0x200;
    static constexpr std::uint32_t kSectionSpacing = 0x10000;  // between virtual addresses

    static std::uint32_t aligned(std::uint32_t size) {
        return (size + kAlignment - 1) / kAlignment * kAlignment;
    }
    std::uint32_t actualHeadersSize() const { return aligned(kSectionTableAt + 40 * sectionCount); }
    std::uint32_t virtualAddressOf(std::uint32_t section) const {
        return kSectionSpacing * (section + 1);
    }

    std::vector<std::uint8_t> bytes() const {
        // The last section: the export directory (40 bytes), the name addresses, the names.
        const std::uint32_t last = sectionCount - 1u;
        const std::uint32_t exportsAt = virtualAddressOf(last);
        std::vector<std::uint8_t> exports(40 + 4 * exportNames.size());
        put(exports, 24, claimedNameCount.value_or(static_cast<std::uint32_t>(exportNames.size())));
        put(exports, 32, exportsAt + 40);
        for (std::size_t i = 0; i < exportNames.size(); ++i) {
            // Each name starts where the table ends so far.
            put(exports, 40 + 4 * i, exportsAt + static_cast<std::uint32_t>(exports.size()));
            exports.insert(exports.end(), exportNames[i].begin(), exportNames[i].end());
            exports.push_back(0);
        }

        // Then the import descriptors, each library's lookup table, the names.
        while (exports.size() % 4 != 0) {
            exports.push_back(0);
        }
        const std::uint32_t importsAt = static_cast<std::uint32_t>(exports.size());
        const auto here = [&] { return exportsAt + static_cast<std::uint32_t>(exports.size()); };
        exports.resize(exports.size() + 20 * (imports.size() + 1), 0);
        for (std::size_t i = 0; i < imports.size(); ++i) {
            const auto& [library, functions] = imports[i];
            const std::size_t descriptor = importsAt + 20 * i;
            const std::uint32_t lookup = here();
            exports.resize(exports.size() + 4 * (functions.size() + 1), 0);
            for (std::size_t j = 0; j < functions.size(); ++j) {
                put(exports, lookup - exportsAt + 4 * j, here());
                exports.push_back(0);  // the hint
                exports.push_back(0);
                exports.insert(exports.end(), functions[j].begin(), functions[j].end());
                exports.push_back(0);
            }
            put(exports, descriptor, lookup);
            put(exports, descriptor + 12, here());
            exports.insert(exports.end(), library.begin(), library.end());
            exports.push_back(0);
            put(exports, descriptor + 16, lookup);
        }

        const std::uint32_t headers = actualHeadersSize();
        std::vector<std::uint32_t> rawSizes(sectionCount, kAlignment);
        rawSizes[last] = aligned(static_cast<std::uint32_t>(exports.size()));
        std::uint32_t fileSize = headers;
        for (std::uint32_t size : rawSizes) {
            fileSize += size;
        }
        std::vector<std::uint8_t> file(fileSize, 0);
        file[0] = 'M';
        file[1] = 'Z';
        for (const auto& [offset, bytes] : dosHeaderBytes) {
            std::memcpy(file.data() + offset, bytes.data(), bytes.size());
        }
        put(file, 0x3C, kHeaderAt);
        std::memcpy(file.data() + kHeaderAt, "PE\0\0", 4);
        put16(file, kHeaderAt + 4, 0x014C);  // x86
        put16(file, kHeaderAt + 6, sectionCount);
        put16(file, kHeaderAt + 20, kOptionalSize);
        put16(file, kOptionalAt, 0x10B);  // the 32-bit layout
        put(file, kOptionalAt + 60, headersSize.value_or(headers));
        put(file, kOptionalAt + 92, 16);  // data directories
        if (!exportNames.empty() || claimedNameCount || exportTableAddress) {
            put(file, kOptionalAt + 96, exportTableAddress.value_or(exportsAt));
            put(file, kOptionalAt + 100, static_cast<std::uint32_t>(exports.size()));
        }
        if (!imports.empty()) {
            put(file, kOptionalAt + 104, exportsAt + importsAt);
            put(file, kOptionalAt + 108, 20 * static_cast<std::uint32_t>(imports.size() + 1));
        }
        std::uint32_t rawOffset = headers;
        for (std::uint32_t i = 0; i < sectionCount; ++i) {
            const std::uint32_t entry = kSectionTableAt + 40 * i;
            put(file, entry + 8, rawSizes[i]);  // virtual size
            put(file, entry + 12, virtualAddressOf(i));
            put(file, entry + 16, rawSizes[i]);
            put(file, entry + 20, rawOffset);
            rawOffset += rawSizes[i];
        }
        std::memcpy(file.data() + (fileSize - rawSizes[last]), exports.data(), exports.size());
        return file;
    }

    static void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    static void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
};
