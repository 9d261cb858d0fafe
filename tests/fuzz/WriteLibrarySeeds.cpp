// Writes the library reader's fuzzing seeds: crafted library files like those of its unit tests.
//
//   write_library_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CraftedLibrary.h"
#include "LibraryDiagnosis.h"

namespace {

bool writeSeed(const std::string& folder, const std::string& name, const CraftedLibrary& crafted) {
    const std::vector<std::uint8_t> bytes = crafted.bytes();
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_library_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    CraftedLibrary camera;
    camera.exportNames = {"CAM_Init", "CAM_ClosePort", "CAM_TrackLight", "CAM_Ping",
                          "CAM_DumpFrame"};
    // Each variant starts as a copy of camera, so it differs from the plain seed in just the
    // fields set after the copy.
    CraftedLibrary sections = camera;
    sections.sectionCount = camera::diagnosis::kMostSections;
    CraftedLibrary claimsTooMuch = camera;
    // Five names are there, but the file claims 4294967295, so a reader that went by the count
    // alone would run far past them.
    claimsTooMuch.claimedNameCount = 0xFFFFFFFF;
    CraftedLibrary nearFourGiB = camera;
    // The claimed size of the headers reaches past the export table's address, 0xFFFFFFF0. From
    // that address, adding 16 or more in 32 bits wraps round to 0 and up.
    nearFourGiB.headersSize = 0xFFFFFFFF;
    nearFourGiB.exportTableAddress = 0xFFFFFFF0;
    bool written = writeSeed(folder, "CameraLibrary", camera);
    written &= writeSeed(folder, "MostSections", sections);
    written &= writeSeed(folder, "ClaimsTooManyNames", claimsTooMuch);
    written &= writeSeed(folder, "HeadersNearFourGiB", nearFourGiB);
    return written ? 0 : 1;
}
