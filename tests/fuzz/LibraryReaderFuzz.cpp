// Feeds arbitrary bytes to the reader of camera library files, which reads a file only to say
// why it cannot be used. Each input is copied to a heap block of its exact size, so that
// AddressSanitizer stops at the first read outside it; the reader's limits are checked too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "LibraryDiagnosis.h"

namespace {

using namespace camera::diagnosis;

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const LibraryFile file = readLibraryFile(bytes);
    if (file.exportedNames.size() > kMostNames || file.imports.size() > kMostNames) {
        violated("more names than the reader's limit");
    }
    if (!file.isWindowsLibrary && (!file.exportedNames.empty() || !file.imports.empty())) {
        violated("names read from a file that is no library");
    }
    return 0;
}
