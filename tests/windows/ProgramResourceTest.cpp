// Reads the built programs back as files: their version, icon and manifest resources, and the
// DLLs they import.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <map>
#include <sstream>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

using testing::HasSubstr;
using testing::Not;

std::string programPath(const std::string& name) {
    return test_files::buildFolder() + "\\" + name + ".exe";
}

// Runs each test once per program, named without ".exe". The program is mapped for the length of
// one test, and resource() reads from that mapping.
class ProgramResourceTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // Mapped as data, the program runs no code and has none of its imports resolved, so its
        // resources can be read without starting anything.
        module = LoadLibraryExA(programPath(GetParam()).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when the assertion in SetUp failed, and then there is no
        // module to free.
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    // Returns a copy of the resource's bytes, or an empty vector when the program has no such
    // resource. Callers must check the size before they read a header from it.
    std::vector<unsigned char> resource(LPCSTR type, LPCSTR name) const {
        HRSRC found = FindResourceA(module, name, type);
        if (found == nullptr) {
            return {};
        }
        // The pointer leads into the mapped module and is good only until FreeLibrary, hence the
        // copy. A locked resource needs no release of its own.
        const auto* bytes =
            static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        return {bytes, bytes + SizeofResource(module, found)};
    }

    HMODULE module = nullptr;
};

TEST_P(ProgramResourceTest, VersionIsOneWithTheProgramsNames) {
    const std::string path = programPath(GetParam());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major version and the low word the minor one, so 0x00010000 is 1.0; the
    // LS half holds the last two numbers, both 0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    const auto field = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
        // The strings are looked up under this one language and code page key. A program that
        // stored them under another would give "(missing)" for each field and fail the comparisons
        // below.
        const std::string key = std::string("\\StringFileInfo\\040904b0\\") + name;
        if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
            return std::string("(missing)");
        }
        return std::string(value);
    };
    EXPECT_EQ(field("FileVersion"), "1.00");
    EXPECT_EQ(field("ProductVersion"), "1.00");
    EXPECT_EQ(field("ProductName"), GetParam());
    EXPECT_EQ(field("InternalName"), GetParam());
    EXPECT_EQ(field("OriginalFilename"), GetParam() + ".exe");
}

#pragma pack(push, 2)
// One entry of the icon group as it is stored: 14 bytes. Without the packing the DWORD member
// would round the size up to 16, and every entry after the first would be read from the wrong
// place.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_P(ProgramResourceTest, IconHasTwoColourAndSixteenColourImages) {
    const std::vector<unsigned char> group = resource(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
    // The group starts with three WORDs, the last of them, at offset 4, the number of images. With
    // three images the whole resource is 6 + 3 * 14 = 48 bytes.
    ASSERT_GE(group.size(), 6u);
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));

    std::vector<std::string> images;
    for (WORD i = 0; i < count; ++i) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        const std::vector<unsigned char> image = resource(RT_ICON, MAKEINTRESOURCEA(entry.id));
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, entry.width);
        // An icon image's header counts the rows of the colour bits and of the mask together, so a
        // 32 pixel icon says 64.
        EXPECT_EQ(header.biHeight, 2 * entry.height) << "colour bits and mask";
        images.push_back(std::to_string(entry.width) + "x" + std::to_string(entry.height) + " " +
                         std::to_string(1 << header.biBitCount) + " colours");
    }
    EXPECT_THAT(images, testing::UnorderedElementsAre("32x32 2 colours", "32x32 16 colours",
                                                      "16x16 16 colours"));
}

// The icon's pictures as drawn in their text files: '.' is transparent, 0-9 and a-f the
// standard 16 Windows colours.
std::vector<std::string> textPicture(const std::string& fileName) {
    std::vector<std::string> rows;
    for (const std::string& line :
         test_files::readLines(test_files::buildFolder() + "\\" + fileName)) {
        std::string row = line;
        // A line ended by CR LF may still carry its '\r'. Left in, it would count as a pixel and
        // give expectedPixel the index 13 - 48 = -35.
        if (!row.empty() && row.back() == '\r') {
            row.pop_back();
        }
        if (!row.empty() && row[0] != '#') {
            rows.push_back(row);
        }
    }
    return rows;
}

constexpr COLORREF kSixteenColours[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};
// RGB() leaves the top byte 0, white being 0x00FFFFFF, so this value can't be mistaken for a real
// colour.
constexpr COLORREF kTransparent = 0xFFFFFFFF;

// What a pixel of the text picture must look like in an image of that many colours: in two
// colours, the dark ones (black, maroon, green, olive, navy, purple, teal, blue) are black.
COLORREF expectedPixel(char c, int colours) {
    if (c == '.') {
        return kTransparent;
    }
    // The character must be 0-9 or a-f, as nothing here checks the index: '7' gives 7, and 'c'
    // gives 12, blue.
    const int index = c <= '9' ? c - '0' : c - 'a' + 10;
    if (colours == 2) {
        return index <= 6 || index == 12 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    }
    return kSixteenColours[index];
}

// Decodes one icon image: its palette colour where the mask lets it show, else transparent.
// Where the mask hides it, the colour bits must be black, or the background would not show
// through unchanged.
std::vector<std::string> decodeIconImage(const std::vector<unsigned char>& image, int& colours) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    const int size = header.biWidth;
    const int bits = header.biBitCount;
    colours = 1 << bits;
    // The header is followed by the palette, the colour rows and the mask rows, with each row
    // filled up to a multiple of 4 bytes. For 32x32 in 16 colours that is 64 bytes of palette, 32
    // rows of 16 bytes and 32 mask rows of 4. A 16 pixel mask row also takes 4 bytes, though it
    // needs 2.
    const unsigned char* palette = image.data() + header.biSize;
    const unsigned char* colourBits = palette + 4 * colours;
    const int colourRow = ((size * bits + 31) / 32) * 4;
    const unsigned char* maskBits = colourBits + colourRow * size;
    const int maskRow = ((size + 31) / 32) * 4;
    std::vector<std::string> problems;
    std::vector<std::vector<COLORREF>> pixels(size, std::vector<COLORREF>(size));
    for (int y = 0; y < size; ++y) {
        const int stored = size - 1 - y;  // rows are stored from the bottom
        for (int x = 0; x < size; ++x) {
            const int bit = x * bits;
            // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 5 starts at
            // bit 20, which is byte 2 with a shift of 8 - 4 - 4 = 0, the low half; x = 4 gets a
            // shift of 4, the high half. This holds for depths that divide 8.
            const int index =
                (colourBits[stored * colourRow + bit / 8] >> (8 - bits - bit % 8)) & (colours - 1);
            const unsigned char* entry = palette + 4 * index;
            // Palette entries are stored as blue, green, red and a spare byte, so the order is
            // turned round for RGB().
            const COLORREF colour = RGB(entry[2], entry[1], entry[0]);
            const bool hidden = (maskBits[stored * maskRow + x / 8] >> (7 - x % 8)) & 1;
            if (hidden && colour != RGB(0, 0, 0)) {
                problems.push_back("masked pixel not black");
            }
            pixels[y][x] = hidden ? kTransparent : colour;
        }
    }
    std::vector<std::string> rows;
    for (const auto& row : pixels) {
        // Each pixel becomes eight hex digits and a space, so a failed comparison prints rows in
        // which the differing pixel can be found. The test below must build its expected rows in
        // the same format.
        std::string text;
        for (COLORREF pixel : row) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08lx ", static_cast<unsigned long>(pixel));
            text += hex;
        }
        rows.push_back(text);
    }
    // Problems go in as extra rows. The expected picture has exactly one row per pixel line, so a
    // single problem makes the comparison fail and shows its text.
    rows.insert(rows.end(), problems.begin(), problems.end());
    return rows;
}

TEST_P(ProgramResourceTest, IconImagesShowTheirTextPicturesWithTheirTransparency) {
    const std::vector<unsigned char> group = resource(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
    ASSERT_GE(group.size(), 6u);
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, sizeof count);
    ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
    for (WORD i = 0; i < count; ++i) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        const std::vector<unsigned char> image = resource(RT_ICON, MAKEINTRESOURCEA(entry.id));
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        int colours = 0;
        const std::vector<std::string> shown = decodeIconImage(image, colours);
        SCOPED_TRACE(std::to_string(entry.width) + " pixels, " + std::to_string(colours) +
                     " colours");
        // Both 32 pixel images are checked against the same text picture; expectedPixel reduces it
        // to black and white for the one in two colours. A row of the wrong length fails as well,
        // since whole rows are compared.
        const std::vector<std::string> picture =
            textPicture(entry.width == 32 ? "icon32.txt" : "icon16.txt");
        ASSERT_EQ(picture.size(), entry.width);
        std::vector<std::string> expected;
        for (const std::string& row : picture) {
            std::string text;
            for (char c : row) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08lx ",
                              static_cast<unsigned long>(expectedPixel(c, colours)));
                text += hex;
            }
            expected.push_back(text);
        }
        EXPECT_EQ(shown, expected);
    }
}

TEST_P(ProgramResourceTest, ManifestAsksForNoElevationAndCommonControlsSix) {
    const std::vector<unsigned char> bytes = resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
    const std::string manifest(bytes.begin(), bytes.end());
    // These are comparisons of plain text, not of parsed XML, so a manifest that means the same
    // but orders or quotes its attributes differently fails too.
    EXPECT_THAT(manifest, HasSubstr("name=\"CameraDemos." + GetParam() + "\" version=\"1.0.0.0\""));
    EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
    EXPECT_THAT(manifest,
                HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
    EXPECT_THAT(manifest,
                HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_THAT(manifest, HasSubstr(">false</dpiAware>"));
    EXPECT_THAT(manifest, Not(HasSubstr("PerMonitor")));
}

// A PE file as bytes, read by its headers.
class PeFile {
  public:
    // A file that can't be opened leaves image_ empty, so the first read throws and the test fails
    // there. The DOS header must be read first, because its e_lfanew says where the NT headers
    // begin.
    explicit PeFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        at(0, dos_);
        at(static_cast<std::size_t>(dos_.e_lfanew), nt_);
    }

    const IMAGE_NT_HEADERS32& headers() const { return nt_; }

    // Copies a structure out of the file after checking that all of it lies inside. The copy also
    // spares the caller any concern for alignment, as an offset in a file may be odd.
    template <typename Value>
    void at(std::size_t offset, Value& value) const {
        if (offset + sizeof value > image_.size()) {
            throw std::runtime_error("read past the end of the file");
        }
        std::memcpy(&value, image_.data() + offset, sizeof value);
    }

    const char* text(std::size_t offset) const { return image_.data() + offset; }

    // Turns an address in the loaded image into a place in the file, by way of the section that
    // holds it. With a section at address 0x2000 whose data starts at 0x1400 in the file, 0x2010
    // becomes 0x1410. Only SizeOfRawData bytes count, as whatever a section has beyond them exists
    // in memory alone.
    std::size_t fileOffset(DWORD rva) const {
        // The section table follows the optional header, whose length is taken from the file
        // header and not from the structure's size.
        const std::size_t sections = static_cast<std::size_t>(dos_.e_lfanew) +
                                     offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                     nt_.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            at(sections + i * sizeof section, section);
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress + section.SizeOfRawData) {
                return rva - section.VirtualAddress + section.PointerToRawData;
            }
        }
        throw std::runtime_error("address outside every section");
    }

  private:
    std::vector<char> image_;
    IMAGE_DOS_HEADER dos_ = {};
    IMAGE_NT_HEADERS32 nt_ = {};
};

// The functions a PE file imports at load time by name, as "DLL FUNCTION" with the DLL's name in
// capitals.
std::vector<std::string> importedFunctions(const std::string& path) {
    const PeFile file(path);
    const DWORD importRva =
        file.headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    std::vector<std::string> functions;
    // The import table carries no count that is used here; a descriptor without a name ends it.
    for (std::size_t entry = file.fileOffset(importRva);;
         entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        file.at(entry, descriptor);
        if (descriptor.Name == 0) {
            break;
        }
        std::string dll = file.text(file.fileOffset(descriptor.Name));
        for (char& c : dll) {
            // std::toupper is undefined for negative values, which a plain char can hold. Capitals
            // make the names comparable, since a linker may write kernel32.dll or KERNEL32.dll.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Both tables list the same imports in a file that isn't bound, but the loader overwrites
        // FirstThunk with addresses. The other is preferred, and FirstThunk serves where a linker
        // left that one out.
        const DWORD thunks = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk
                                                                : descriptor.FirstThunk;
        for (std::size_t thunk = file.fileOffset(thunks);; thunk += sizeof(DWORD)) {
            DWORD value = 0;
            file.at(thunk, value);
            if (value == 0) {
                break;
            }
            std::string import = dll;
            import += ' ';
            // With the top bit set, the low 16 bits are an ordinal: 0x80000011 gives "#17".
            // Otherwise the value is the address of a 2 byte hint followed by the name, hence the
            // + 2.
            if (value & IMAGE_ORDINAL_FLAG32) {
                import += '#';
                import += std::to_string(value & 0xFFFF);
            } else {
                import += file.text(file.fileOffset(value) + 2);
            }
            functions.push_back(import);
        }
    }
    return functions;
}

// The names of the DLLs a PE file imports at load time, in capitals.
std::vector<std::string> importedDlls(const std::string& path) {
    // Keeps each DLL once, in the order first met. The name is what stands before the first space
    // in importedFunctions' entries, so a DLL from which no function is imported doesn't appear.
    std::vector<std::string> dlls;
    for (const std::string& function : importedFunctions(path)) {
        const std::string dll = function.substr(0, function.find(' '));
        if (std::find(dlls.begin(), dlls.end(), dll) == dlls.end()) {
            dlls.push_back(dll);
        }
    }
    return dlls;
}

// The Windows versions as the manifest's compatibility section names them, oldest first.
struct WindowsVersion {
    const char* name;  // as the table of allowed imports writes it
    // Null for XP, which has no id in a manifest. The search for the oldest version therefore
    // starts at index 1; looking for a null string would be undefined.
    const char* supportedOsId;
};
// The position in this table is the rank that versions are compared by, so a new entry must go in
// by age.
constexpr WindowsVersion kWindowsVersions[] = {
    {"xp", nullptr},
    {"vista", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"},
    {"7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
    {"8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
    {"8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
    {"10", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
};

// Gives the place in the table, or -1 for an unknown name. Comparing the names themselves would
// put "10" before "7"; their ranks are 5 and 2.
int versionRank(const std::string& name) {
    for (std::size_t i = 0; i < std::size(kWindowsVersions); ++i) {
        if (name == kWindowsVersions[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Every function each binary of the package imports is in the committed table of allowed
// imports, and was there in the oldest Windows that the programs' manifest names: a new import
// that would keep the programs from starting there (Windows says only that "the procedure entry
// point could not be located") fails here first.
TEST(ImportTest, EveryImportIsKnownAndInTheOldestWindowsTheManifestNames) {
    HMODULE program = LoadLibraryExA(programPath("framedemo").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(program, found))),
                               SizeofResource(program, found));
    FreeLibrary(program);
    int oldest = -1;
    for (std::size_t i = 1; i < std::size(kWindowsVersions) && oldest < 0; ++i) {
        if (manifest.find(kWindowsVersions[i].supportedOsId) != std::string::npos) {
            oldest = static_cast<int>(i);
        }
    }
    ASSERT_GE(oldest, 0) << "the manifest names no Windows";
    EXPECT_STREQ(kWindowsVersions[oldest].name, "7") << "the README names Windows 7 as the oldest";

    std::map<std::string, std::string> allowed;
    std::ifstream table(test_files::buildFolder() + "\\allowed-imports.txt");
    ASSERT_TRUE(table.good());
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string dll;
        std::string function;
        std::string since;
        fields >> dll >> function >> since;
        ASSERT_GE(versionRank(since), 0) << line;
        allowed[dll + " " + function] = since;
    }
    for (const char* binary : {"framedemo.exe", "lampdemo.exe", "KIV_recorder.dll", "framedump.exe",
                               "recording.exe", "run-tests.exe"}) {
        SCOPED_TRACE(binary);
        const std::vector<std::string> imports =
            importedFunctions(test_files::buildFolder() + "\\" + binary);
        EXPECT_FALSE(imports.empty());
        for (const std::string& import : imports) {
            const auto entry = allowed.find(import);
            if (entry == allowed.end()) {
                ADD_FAILURE() << import << " is not in the table of allowed imports";
                continue;
            }
            EXPECT_LE(versionRank(entry->second), oldest)
                << import << " came with Windows " << entry->second << ", after the oldest named";
        }
    }
}

// The crash report rests on an exception handler that each library call links into the thread's
// chain. Windows runs no handler of an image marked as having none (NO_SEH), and none missing
// from an image's table of safe handlers, if it has such a table; a toolchain change that made
// either would drop the report without a word. The system's protections are on as the README
// says: a relocatable image (ASLR) and data pages that cannot run (DEP).
TEST_P(ProgramResourceTest, ImageFlagsKeepTheCrashHandlerAndTheSystemsProtections) {
    const PeFile file(programPath(GetParam()));
    const IMAGE_OPTIONAL_HEADER32& optional = file.headers().OptionalHeader;
    EXPECT_EQ(optional.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH, 0);
    EXPECT_NE(optional.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
    EXPECT_NE(optional.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
    const IMAGE_DATA_DIRECTORY& loadConfig =
        optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (loadConfig.VirtualAddress != 0 && loadConfig.Size != 0) {
        IMAGE_LOAD_CONFIG_DIRECTORY32 config = {};
        file.at(file.fileOffset(loadConfig.VirtualAddress), config);
        // The directory states its own size, and older, shorter forms end before these fields.
        // Bytes past the stated end belong to something else and must not be taken for a handler
        // table.
        const bool hasHandlerTable =
            config.Size >= offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount) +
                               sizeof config.SEHandlerCount &&
            config.SEHandlerTable != 0;
        EXPECT_FALSE(hasHandlerTable) << "a table of safe handlers, without the crash handler";
    }
}

// Covers what Windows resolves at load time; a DLL loaded later by a call isn't in this table.
// Were the camera's library in it, the programs could not even start on a machine without that
// DLL.
TEST_P(ProgramResourceTest, ImportsOnlySystemDllsAndNeverTheCameraLibrary) {
    const std::vector<std::string> dlls = importedDlls(programPath(GetParam()));
    EXPECT_THAT(dlls, testing::Contains("USER32.DLL"));
    EXPECT_THAT(dlls, testing::Each(
                          testing::AnyOf("KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL")));
}

// The names go without ".exe" because they also serve as test names, where GoogleTest allows no
// dot; programPath adds the ending.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourceTest, testing::Values("framedemo", "lampdemo"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
