#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CraftedLibrary.h"
#include "LibraryDiagnosis.h"

namespace {

using namespace camera::diagnosis;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Whatever the file holds, reading it stays inside its bytes and says it is no library.
TEST(LibraryDiagnosisTest, FilesThatAreNoLibraryAreToldApart) {
    std::vector<std::uint8_t> headerOnly = bytesOf("MZ");
    headerOnly.resize(0x40, 0);
    headerOnly[0x3C] = 0xF0;  // points past the end
    std::vector<std::uint8_t> signatureOnly = headerOnly;
    signatureOnly[0x3C] = 0x40;
    for (const char* pe : {"P", "E", "\0", "\0"}) {
        signatureOnly.push_back(static_cast<std::uint8_t>(*pe));
    }
    const std::vector<std::vector<std::uint8_t>> files = {
        {}, bytesOf("MZ"), bytesOf("This is a text file.\r\n"), headerOnly, signatureOnly};
    for (const auto& file : files) {
        EXPECT_FALSE(readLibraryFile(file).isWindowsLibrary) << file.size() << " bytes";
    }
}

// Files crafted to hold the reader up or to lead it astray: the loader's own limit on sections,
// a cap on names, and header fields that point near 4 GiB, where a 32-bit sum of offsets would
// wrap round to the start of the file (this table also runs in the 32-bit Windows build).
TEST(LibraryDiagnosisTest, CraftedFilesAreReadWithinTheirBoundsAndLimits) {
    CraftedLibrary plain;
    plain.exportNames = {"CAM_Init", "CAM_Ping"};
    const LibraryFile read = readLibraryFile(plain.bytes());
    EXPECT_TRUE(read.isWindowsLibrary);
    EXPECT_EQ(read.machine, kMachine32Bit);
    EXPECT_EQ(read.exportedNames, (std::vector<std::string>{"CAM_Init", "CAM_Ping"}));

    CraftedLibrary mostSections = plain;
    mostSections.sectionCount = kMostSections;
    EXPECT_EQ(readLibraryFile(mostSections.bytes()).exportedNames, read.exportedNames);
    CraftedLibrary tooManySections = plain;
    tooManySections.sectionCount = kMostSections + 1;
    EXPECT_FALSE(readLibraryFile(tooManySections.bytes()).isWindowsLibrary);

    CraftedLibrary manyNames;
    for (std::uint32_t i = 0; i < kMostNames + 10; ++i) {
        manyNames.exportNames.push_back(std::to_string(i));
    }
    manyNames.claimedNameCount = 0xFFFFFFFF;
    EXPECT_EQ(readLibraryFile(manyNames.bytes()).exportedNames.size(), kMostNames);

    // The headers claim to be 4 GiB long and the export table to lie 16 bytes before their end.
    // Read with offsets that wrap, the table's name count (+24) and name list (+32) would be
    // found at offsets 8 and 16 of the file, where these bytes make it one name, "CAM_Wrapped".
    const auto word = [](std::uint32_t value) {
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    CraftedLibrary nearFourGiB = plain;
    nearFourGiB.headersSize = 0xFFFFFFFF;
    nearFourGiB.exportTableAddress = 0xFFFFFFF0;
    std::vector<std::uint8_t> wrappedName = bytesOf("CAM_Wrapped");
    wrappedName.push_back(0);
    nearFourGiB.dosHeaderBytes = {
        {0x08, word(1)}, {0x10, word(0x20)}, {0x20, word(0x28)}, {0x28, wrappedName}};
    const LibraryFile astray = readLibraryFile(nearFourGiB.bytes());
    EXPECT_TRUE(astray.exportedNames.empty())
        << "read " << astray.exportedNames.size() << " names from a wrapped offset";
}

// A library built for a newer Windows imports a function its dependency, as installed, lacks:
// the loader says only "error 127". The library's import table, read against each dependency's
// export table, names the function.
TEST(LibraryDiagnosisTest, AFunctionTheInstalledDependencyLacksIsNamed) {
    CraftedLibrary camera;
    camera.exportNames = {"CAM_Init"};
    camera.imports = {{"KERNEL32.dll", {"GetTickCount", "GetTickCount64"}},
                      {"USER32.dll", {"MessageBoxA"}}};
    const LibraryFile library = readLibraryFile(camera.bytes());
    ASSERT_EQ(library.imports,
              (std::vector<Import>{{"KERNEL32.dll", {"GetTickCount", "GetTickCount64"}},
                                   {"USER32.dll", {"MessageBoxA"}}}));

    const auto exporting = [](std::vector<std::string> names) {
        CraftedLibrary dependency;
        dependency.exportNames = std::move(names);
        return readLibraryFile(dependency.bytes());
    };
    struct Case {
        const char* name;
        std::map<std::string, LibraryFile> installed;
        std::optional<MissingImport> missing;
    };
    const Case cases[] = {
        {"an older kernel32",
         {{"KERNEL32.dll", exporting({"GetTickCount", "Sleep"})},
          {"USER32.dll", exporting({"MessageBoxA"})}},
         MissingImport{"KERNEL32.dll", "GetTickCount64"}},
        {"an older user32",
         {{"KERNEL32.dll", exporting({"GetTickCount", "GetTickCount64"})},
          {"USER32.dll", exporting({"MessageBoxW"})}},
         MissingImport{"USER32.dll", "MessageBoxA"}},
        {"everything there",
         {{"KERNEL32.dll", exporting({"GetTickCount", "GetTickCount64"})},
          {"USER32.dll", exporting({"MessageBoxA"})}},
         std::nullopt},
        {"a dependency that cannot be read is no proof", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = findMissingImport(library, [&](const std::string& name) {
            const auto at = c.installed.find(name);
            return at == c.installed.end() ? std::nullopt : std::optional(at->second);
        });
        EXPECT_EQ(found, c.missing);
    }

    LoadFailureReport report = {LoadFailure::MissingImport, "KERNEL32.dll", 127,
                                "The specified procedure could not be found.\r\n"};
    report.missingFunction = "GetTickCount64";
    EXPECT_EQ(describe("C:\\KIV.dll", report),
              "C:\\KIV.dll needs the function GetTickCount64 from KERNEL32.dll, which this "
              "Windows's KERNEL32.dll does not have. The library was likely built for a newer "
              "Windows: update Windows, or get a build of the camera's library for this "
              "version.\r\nSystem error 127: The specified procedure could not be found.");
}

TEST(LibraryDiagnosisTest, ReportsNameThePathTheCauseAndTheSystemsOwnWords) {
    struct Case {
        LoadFailure cause;
        const char* missing;
        const char* expected;
    };
    const Case cases[] = {
        {LoadFailure::NotFound, "", "C:\\KIV.dll was not found. Copy the camera's library there."},
        {LoadFailure::SixtyFourBit, "",
         "C:\\KIV.dll is a 64-bit library; these programs need the camera's 32-bit library."},
        {LoadFailure::MissingDependency, "MSVCR71.dll",
         "C:\\KIV.dll needs MSVCR71.dll, which is not installed on this computer. Install what "
         "the camera's library needs, as its maker describes."},
        // Windows keeps these side by side and finds them through the library's manifest.
        {LoadFailure::MissingDependency, "MSVCR90.dll",
         "C:\\KIV.dll needs MSVCR90.dll, a Visual C++ runtime that Windows keeps side by side, "
         "and it was not found there. Install the Visual C++ Redistributable (x86) that the "
         "camera's library was built with, as its maker describes."},
        // Real files on Windows 7 and 8.1, from an update.
        {LoadFailure::MissingDependency, "api-ms-win-crt-runtime-l1-1-0.dll",
         "C:\\KIV.dll needs api-ms-win-crt-runtime-l1-1-0.dll, part of the Universal C Runtime, "
         "which is not installed on this computer. Install Windows' update for the Universal C "
         "Runtime (on Windows 7 and 8.1), or the Visual C++ Redistributable (x86)."},
        {LoadFailure::Unknown, "", "The library C:\\KIV.dll could not be loaded."},
    };
    // The side-by-side context that could not be made: no missing file is named.
    EXPECT_EQ(
        describe("C:\\KIV.dll", {LoadFailure::SideBySideConfiguration, "", 14001,
                                 "The application has failed to start because its side-by-side "
                                 "configuration is incorrect.\r\n"}),
        "C:\\KIV.dll could not be loaded: a Visual C++ runtime that its manifest names is "
        "not installed on this computer in the version it asks for. Install the Visual C++ "
        "Redistributable (x86) that the camera's library was built with, as its maker "
        "describes.\r\nSystem error 14001: The application has failed to start because "
        "its side-by-side configuration is incorrect.");
    for (const Case& c : cases) {
        const LoadFailureReport report = {c.cause, c.missing, 126,
                                          "The specified module could not be found.\r\n"};
        EXPECT_EQ(describe("C:\\KIV.dll", report),
                  std::string(c.expected) +
                      "\r\nSystem error 126: The specified module could not be found.");
    }
    EXPECT_EQ(describe("C:\\KIV.dll", {LoadFailure::StartUpFailed, "", 1114, ""}),
              "C:\\KIV.dll was found, but its start-up code failed. Install the camera's "
              "library again, or ask its maker.\r\nSystem error 1114.");
}

// The dependency named for "the module was not found": a plain missing file before a
// side-by-side runtime, which Windows finds in WinSxS through the library's manifest and so is
// named only when nothing else is missing and the library carries none.
TEST(LibraryDiagnosisTest, APlainMissingFileIsNamedBeforeASideBySideRuntime) {
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        bool hasManifest;
        const char* named;
    };
    const std::vector<Import> imports = {
        {"KERNEL32.dll", {}}, {"MSVCR90.dll", {}}, {"SERIALX.dll", {}}, {"MSVCP90.dll", {}}};
    const Case cases[] = {
        {"a file and the runtime missing", {"MSVCR90.dll", "SERIALX.dll"}, false, "SERIALX.dll"},
        {"a file missing, a manifest", {"MSVCR90.dll", "SERIALX.dll"}, true, "SERIALX.dll"},
        {"only the runtime, no manifest", {"MSVCR90.dll", "MSVCP90.dll"}, false, "MSVCR90.dll"},
        {"only the runtime, found through the manifest", {"MSVCR90.dll"}, true, ""},
        {"nothing missing", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingDependencyToName(imports, c.hasManifest,
                                          [&](const std::string& name) {
                                              return std::find(c.missing.begin(), c.missing.end(),
                                                               name) == c.missing.end();
                                          }),
                  c.named);
    }
}

// How the loader finds each kind of dependency, told by its name.
TEST(LibraryDiagnosisTest, DependenciesAreToldApartByName) {
    struct Case {
        const char* name;
        DependencyKind kind;
    };
    const Case cases[] = {
        {"KIVHELPER.dll", DependencyKind::File},
        {"MSVCR71.dll", DependencyKind::File},
        {"msvcr120.dll", DependencyKind::File},
        {"api-ms-win-core-synch-l1-2-0.dll", DependencyKind::ApiSet},
        {"EXT-MS-WIN-NTUSER-UICONTEXT-EXT-L1-1-0.dll", DependencyKind::ApiSet},
        {"api-ms-win-crt-runtime-l1-1-0.dll", DependencyKind::UniversalCRuntime},
        {"API-MS-WIN-CRT-HEAP-L1-1-0.DLL", DependencyKind::UniversalCRuntime},
        {"MSVCR80.dll", DependencyKind::SideBySide},
        {"msvcp90.dll", DependencyKind::SideBySide},
        {"MFC90U.DLL", DependencyKind::SideBySide},
        {"atl80.dll", DependencyKind::SideBySide},
        {"msvcr800.dll", DependencyKind::File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dependencyKindOf(c.name), c.kind);
    }
}

// The system's texts carry inserts ("%1 is not a valid Win32 application."); the report shows
// them filled with the library's path, and never adds a full stop after a message that ends
// in its own end mark.
TEST(LibraryDiagnosisTest, SystemMessagesReadWithTheirInsertsFilledAndOneEndMark) {
    struct InsertCase {
        const char* message;
        const char* filled;
    };
    const InsertCase inserts[] = {
        {"%1 is not a valid Win32 application.", "C:\\KIV.dll is not a valid Win32 application."},
        {"Bad EXE format for %1.", "Bad EXE format for C:\\KIV.dll."},
        {"%1!s! needs %2, 100%% sure.", "C:\\KIV.dll needs C:\\KIV.dll, 100% sure."},
        {"The %9 and %0 and a last %", "The C:\\KIV.dll and %0 and a last %"},
        {"No insert at all.", "No insert at all."},
    };
    for (const InsertCase& c : inserts) {
        EXPECT_EQ(fillInserts(c.message, "C:\\KIV.dll"), c.filled) << c.message;
    }

    struct EndCase {
        std::u16string text;
        bool ended;
    };
    const EndCase ends[] = {
        {u"The specified module could not be found.\r\n", true},
        {u"Is it there?  ", true},
        {u"\u30E2\u30B8\u30E5\u30FC\u30EB\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093\u3002\r"
         u"\n",
         true},
        {u"\u627E\u4E0D\u5230\u6307\u5B9A\u7684\u6A21\u5757\uFF01", true},
        {u"Access denied", false},
        {u"\r\n", false},
        {u"", false},
    };
    for (const EndCase& c : ends) {
        EXPECT_EQ(endsWithEndMark(c.text), c.ended) << c.text.size() << " characters";
    }

    // "モジュールが見つかりません。" in the system's code page: no "." after it.
    const std::string japanese = "\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x81\x42";
    EXPECT_EQ(describe("C:\\KIV.dll", {LoadFailure::NotFound, "", 126, japanese + "\r\n", true}),
              "C:\\KIV.dll was not found. Copy the camera's library there.\r\nSystem error 126: " +
                  japanese);
    EXPECT_EQ(describe("C:\\KIV.dll", {LoadFailure::NotFound, "", 5, "Access denied", false}),
              "C:\\KIV.dll was not found. Copy the camera's library there.\r\nSystem error 5: "
              "Access denied.");
}

TEST(LibraryDiagnosisTest, OnlyADecoratedFormOfTheSameNameIsPointedOut) {
    struct Case {
        std::vector<std::string> exported;
        const char* note;
    };
    const Case cases[] = {
        {{"CAM_Ping@0", "CAM_Init@4"},
         "It exports it only under the decorated name CAM_Init@4; the library must export the "
         "plain name CAM_Init. Ask the library's maker for a build that does."},
        {{"_CAM_Init@4"},
         "It exports it only under the decorated name _CAM_Init@4; the library must export the "
         "plain name CAM_Init. Ask the library's maker for a build that does."},
        {{"CAM_InitEx@4", "CAM_Init@", "CAM_Init@4x", "XCAM_Init@4"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoratedExportNote(c.exported, "CAM_Init"), c.note);
    }
}

}  // namespace
