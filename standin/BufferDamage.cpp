#include "BufferDamage.h"

#include <windows.h>

#include <emmintrin.h>

#include "CameraFunctions.h"
#include "StandInLog.h"

namespace standin {

using camera::kDumpBufferSize;

void writePastTheEnd(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(buffer) + kDumpBufferSize;
    for (std::int32_t i = 0; i < count; ++i) {
        *reinterpret_cast<volatile std::uint8_t*>(end + static_cast<std::uintptr_t>(i)) = 0x5A;
    }
}

void writePastTheEndTailFirst(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(buffer) + kDumpBufferSize;
    for (std::int32_t i = count; i > 0; --i) {
        *reinterpret_cast<volatile std::uint8_t*>(end + static_cast<std::uintptr_t>(i - 1)) = 0x5A;
    }
}

void writeJustBefore(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    for (std::int32_t i = 1; i <= count; ++i) {
        *reinterpret_cast<volatile std::uint8_t*>(start - static_cast<std::uintptr_t>(i)) = 0x5A;
    }
}

void probePastTheEnd(std::uint8_t* buffer) {
    IsBadWritePtr(buffer + kDumpBufferSize, 4096);
}

bool readFileInto(const std::wstring& path, std::uint8_t* buffer, std::int32_t length) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        logLine("CAM_DumpFrame cannot open its file: error " + std::to_string(GetLastError()));
        return false;
    }
    DWORD read = 0;
    const bool whole = ReadFile(file, buffer, static_cast<DWORD>(length), &read, nullptr) != 0;
    const DWORD error = whole ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    logLine("CAM_DumpFrame read " + std::to_string(read) + " bytes: error " +
            std::to_string(error));
    return whole;
}

bool wholeLengthWritable(const std::uint8_t* buffer, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    std::uintptr_t at = start;
    while (at < start + length) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
            region.State != MEM_COMMIT ||
            (region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                               PAGE_EXECUTE_WRITECOPY)) == 0 ||
            (region.Protect & PAGE_GUARD) != 0) {
            return false;
        }
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

void clearWithAlignedStore(std::uint8_t* buffer) {
    _mm_store_si128(reinterpret_cast<__m128i*>(buffer), _mm_setzero_si128());
}

}  // namespace standin
