// Reads the built programs back as files: their version, icon and manifest resources, and the
// DLLs they import.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

using testing::HasSubstr;
using testing::Not;

std::string programPath(const std::string& name) {
    return test_files::buildFolder() + "\\" + name + ".exe";
}

class ProgramResourceTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        module = LoadLibraryExA(programPath(GetParam()).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    std::vector<unsigned char> resource(LPCSTR type, LPCSTR name) const {
        HRSRC found = FindResourceA(module, name, type);
        if (found == nullptr) {
            return {};
        }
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
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    const auto field = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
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
        EXPECT_EQ(header.biHeight, 2 * entry.height) << "colour bits and mask";
        images.push_back(std::to_string(entry.width) + "x" + std::to_string(entry.height) + " " +
                         std::to_string(1 << header.biBitCount) + " colours");
    }
    EXPECT_THAT(images, testing::UnorderedElementsAre("32x32 2 colours", "32x32 16 colours",
                                                      "16x16 16 colours"));
}

TEST_P(ProgramResourceTest, ManifestAsksForNoElevationAndCommonControlsSix) {
    const std::vector<unsigned char> bytes = resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
    const std::string manifest(bytes.begin(), bytes.end());
    EXPECT_THAT(manifest, HasSubstr("name=\"CameraDemos." + GetParam() + "\" version=\"1.0.0.0\""));
    EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
    EXPECT_THAT(manifest,
                HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
    EXPECT_THAT(manifest,
                HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_THAT(manifest, HasSubstr(">false</dpiAware>"));
    EXPECT_THAT(manifest, Not(HasSubstr("PerMonitor")));
}

// The names of the DLLs a PE file imports at load time, read from its import directory.
std::vector<std::string> importedDlls(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    const auto at = [&](std::size_t offset, auto& value) {
        std::memcpy(&value, image.data() + offset, sizeof value);
    };
    IMAGE_DOS_HEADER dos;
    at(0, dos);
    IMAGE_NT_HEADERS32 nt;
    at(dos.e_lfanew, nt);
    const DWORD importRva =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    const std::size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    const auto fileOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            at(sections + i * sizeof section, section);
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress + section.SizeOfRawData) {
                return rva - section.VirtualAddress + section.PointerToRawData;
            }
        }
        throw std::runtime_error("address outside every section");
    };
    std::vector<std::string> names;
    for (std::size_t entry = fileOffset(importRva);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        at(entry, descriptor);
        if (descriptor.Name == 0) {
            break;
        }
        names.emplace_back(image.data() + fileOffset(descriptor.Name));
    }
    return names;
}

TEST_P(ProgramResourceTest, ImportsOnlySystemDllsAndNeverTheCameraLibrary) {
    std::vector<std::string> dlls;
    for (std::string name : importedDlls(programPath(GetParam()))) {
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        dlls.push_back(name);
    }
    EXPECT_THAT(dlls, testing::Contains("USER32.DLL"));
    EXPECT_THAT(dlls, testing::Each(
                          testing::AnyOf("KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL")));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourceTest, testing::Values("framedemo", "lampdemo"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
