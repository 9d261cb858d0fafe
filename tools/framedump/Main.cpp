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
//
// On Windows it takes its arguments and opens its files wide, so that a path in any letters (a
// profile folder "C:\Users\Łukasz-日本") is read and written, and it says the system's own reason
// when a file cannot be opened. Paths are UTF-8 inside, as on Linux.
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
// The picture's path is UTF-8, opened wide on Windows.
#ifdef _WIN32
#define STBIW_WINDOWS_UTF8
#endif
#include <stb_image_write.h>

#include "FrameDumpImage.h"
#ifdef _WIN32
#include "Win32Text.h"
#endif

namespace {

constexpr const char* kUsage = "usage: framedump DUMP.bin PICTURE.png";

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
    return win32::wideText(utf8, CP_UTF8);
}

std::string utf8(const std::wstring& text) {
    return win32::narrowText(text, CP_UTF8);
}

// The system's words for an error, without the line end FormatMessage adds.
std::string systemReason(DWORD error) {
    wchar_t words[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   words, 512, nullptr);
    std::wstring reason = words;
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                               reason.back() == L' ' || reason.back() == L'.')) {
        reason.pop_back();
    }
    return reason.empty() ? "system error " + std::to_string(error) : utf8(reason);
}

std::string lastFailure() {
    return systemReason(GetLastError());
}

std::FILE* openToRead(const std::string& path) {
    return _wfopen(wide(path).c_str(), L"rb");
}

// A console shows the text in its own letters; a file or a pipe gets it as UTF-8.
void print(std::FILE* stream, const std::string& text) {
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring line = wide(text);
        DWORD written = 0;
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    std::fputs(text.c_str(), stream);
}
#else
std::string lastFailure() {
    return std::strerror(errno);
}

std::FILE* openToRead(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

void print(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
}
#endif

int fail(const std::string& message) {
    print(stderr, "framedump: " + message + "\n");
    return 1;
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
    std::string reason;  // why it could not be looked at, when it does not exist
};

#ifdef _WIN32
PathFacts factsOf(const std::string& path) {
    PathFacts facts;
    const std::wstring widePath = wide(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    // Device names (NUL, CON, COM1) have no attributes of a file on disk.
    HANDLE handle = CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        facts.reason = lastFailure();
        facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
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
        facts.reason = std::strerror(errno);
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
    std::FILE* file = openToRead(path);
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
        return fail("cannot read '" + dumpPath + "': " + input.reason);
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

    std::FILE* file = openToRead(dumpPath);
    if (file == nullptr) {
        return fail("cannot read '" + dumpPath + "': " + lastFailure());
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
        return fail("cannot write '" + picturePath + "'" +
                    (errno != 0 ? ": " + lastFailure() : ""));
    }
    if (dump.size() < FrameDumpBuffer::kSize) {
        print(stdout, "short: " + std::to_string(dump.size()) +
                          " bytes, fewer than a dump's 40001; the rest is taken as zero\n");
    }
    for (const std::string& line : frame_dump::describe(report)) {
        print(stdout, line + "\n");
    }
    print(stdout, "picture: " + picturePath + " (" + std::to_string(report.image.width) + " x " +
                      std::to_string(report.image.height) + ")\n");
    return 0;
}

int runWith(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        print(stdout, std::string(kUsage) +
                          "\nWrites the picture framedemo paints of a frame dump (a recording's "
                          "dump-NNNN.bin)\nas a PNG, and prints what the decode met.\n");
        return 0;
    }
    if (arguments.size() != 2) {
        return fail(kUsage);
    }
    try {
        return run(arguments[0], arguments[1]);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("an unexpected error");
    }
}

}  // namespace

#ifdef _WIN32
// The arguments as Windows has them, in any letters.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(utf8(argv[index]));
    }
    return runWith(arguments);
}
#else
int main(int argc, char** argv) {
    return runWith(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
