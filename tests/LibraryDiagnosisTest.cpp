#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {LoadFailure::Unknown, "", "The library C:\\KIV.dll could not be loaded."},
    };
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

TEST(LibraryDiagnosisTest, OnlyADecoratedFormOfTheSameNameIsPointedOut) {
    struct Case {
        std::vector<std::string> exported;
        const char* note;
    };
    const Case cases[] = {
        {{"CAM_Ping@0", "CAM_Init@4"},
         "It exports it only under the decorated name CAM_Init@4; the library must export the "
         "plain name CAM_Init."},
        {{"_CAM_Init@4"},
         "It exports it only under the decorated name _CAM_Init@4; the library must export the "
         "plain name CAM_Init."},
        {{"CAM_InitEx@4", "CAM_Init@", "CAM_Init@4x", "XCAM_Init@4"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoratedExportNote(c.exported, "CAM_Init"), c.note);
    }
}

}  // namespace
