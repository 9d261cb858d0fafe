// framedump: shows what framedemo would paint of a frame dump (a recorded dump-0001.bin, or any
// file of at most 40001 bytes, from buffer index 0), without the camera: on Linux, and as a
// console program on Windows, with the same messages and the same picture.
//
//   framedump DUMP.bin PICTURE.png
//
// Writes the picture area as a PNG (each stream pixel two pixels wide, the area's size, its
// background where nothing is painted) and prints what the decode met. It reads only a regular
// file, and at most one byte more than a dump holds. It writes only a new file or over a PNG
// (what it writes itself), never over the dump or any other file of a recording, and never into
// something that is no regular file (a FIFO would hold it up, a device would take the bytes).
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "FrameDumpImage.h"

namespace {

constexpr const char* kUsage = "usage: framedump DUMP.bin PICTURE.png";

int fail(const std::string& message) {
    std::fprintf(stderr, "framedump: %s\n", message.c_str());
    return 1;
}

std::string reason() {
    return std::strerror(errno);
}

// What framedump needs to know of a path before it reads or writes there.
struct PathFacts {
    bool exists = false;
    // A plain file on a disk: no folder, FIFO, terminal or other device.
    bool regular = false;
    // Which file it is, whatever the path's spelling or links: device and inode, or volume
    // and file index.
    unsigned long long volume = 0;
    unsigned long long file = 0;
    int error = 0;  // errno, when it does not exist
};

#ifdef _WIN32
PathFacts factsOf(const std::string& path) {
    PathFacts facts;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Device names (NUL, CON, COM1) have no attributes of a file on disk.
    HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
        facts.error =
            error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return facts;
    }
    facts.exists = true;
    BY_HANDLE_FILE_INFORMATION information = {};
    facts.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                    GetFileInformationByHandle(handle, &information) &&
                    !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.volume = information.dwVolumeSerialNumber;
    facts.file = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                 information.nFileIndexLow;
    CloseHandle(handle);
    return facts;
}
#else
PathFacts factsOf(const std::string& path) {
    PathFacts facts;
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.exists = true;
    facts.regular = S_ISREG(status.st_mode);
    facts.volume = static_cast<unsigned long long>(status.st_dev);
    facts.file = static_cast<unsigned long long>(status.st_ino);
    return facts;
}
#endif

// Judged by the file's first bytes, the PNG signature, not by its name.
bool isPng(const std::string& path) {
    constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char start[sizeof kSignature] = {};
    const std::size_t read = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return read == sizeof kSignature && std::memcmp(start, kSignature, sizeof kSignature) == 0;
}

int run(const std::string& dumpPath, const std::string& picturePath) {
    const PathFacts input = factsOf(dumpPath);
    if (!input.exists) {
        errno = input.error;
        return fail("cannot read '" + dumpPath + "': " + reason());
    }
    if (!input.regular) {
        return fail("'" + dumpPath + "' is not a regular file; a frame dump is one");
    }
    // A dump has no header of its own, and a short file decodes as the rest of a zero-filled
    // buffer; so a picture given in its place (framedump's own output, say) is told by its
    // signature, not decoded.
    if (isPng(dumpPath)) {
        return fail("'" + dumpPath +
                    "' is a PNG picture, not a frame dump; name a recording's dump-NNNN.bin");
    }
    const PathFacts output = factsOf(picturePath);
    if (output.exists) {
        if (output.volume == input.volume && output.file == input.file) {
            return fail("'" + picturePath +
                        "' is the dump itself; name another file for the picture");
        }
        if (!output.regular) {
            return fail("'" + picturePath +
                        "' is no regular file; name a new file for the picture");
        }
        if (!isPng(picturePath)) {
            return fail("'" + picturePath +
                        "' exists and is no PNG picture; it is left as it is. Name a new file "
                        "for the picture");
        }
    }

    std::FILE* file = std::fopen(dumpPath.c_str(), "rb");
    if (file == nullptr) {
        return fail("cannot read '" + dumpPath + "': " + reason());
    }
    // One byte more than a dump holds is enough to tell that a file is too long.
    std::vector<std::uint8_t> dump(FrameDumpBuffer::kSize + 1);
    dump.resize(std::fread(dump.data(), 1, dump.size(), file));
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed) {
        return fail("cannot read '" + dumpPath + "'");
    }
    if (dump.size() > FrameDumpBuffer::kSize) {
        return fail("'" + dumpPath + "' holds more than 40001 bytes; a frame dump holds 40001");
    }

    const frame_dump::Report report = frame_dump::render(dump);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(report.image.pixels.size() * 3);
    for (std::uint32_t pixel : report.image.pixels) {
        rgb.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
    }
    errno = 0;
    if (!stbi_write_png(picturePath.c_str(), report.image.width, report.image.height, 3, rgb.data(),
                        report.image.width * 3)) {
        return fail("cannot write '" + picturePath + "'" + (errno != 0 ? ": " + reason() : ""));
    }
    if (dump.size() < FrameDumpBuffer::kSize) {
        std::printf("short: %zu bytes, fewer than a dump's 40001; the rest is taken as zero\n",
                    dump.size());
    }
    for (const std::string& line : frame_dump::describe(report)) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("picture: %s (%d x %d)\n", picturePath.c_str(), report.image.width,
                report.image.height);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s\n", kUsage);
        std::printf(
            "Writes the picture framedemo paints of a frame dump (a recording's dump-NNNN.bin)\n"
            "as a PNG, and prints what the decode met.\n");
        return 0;
    }
    if (argc != 3) {
        return fail(kUsage);
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("an unexpected error");
    }
}
