#include "FrameDumpBuffer.h"

#include <new>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cstring>
#endif

namespace {

void checkIndex(std::size_t index) {
    if (index >= FrameDumpBuffer::kSize) {
        throw std::out_of_range("frame dump buffer index " + std::to_string(index));
    }
}

#ifdef _WIN32
// The buffer's pages, then one page that cannot be accessed. The buffer sits at the end of its
// pages; the few bytes before it, at the start of the allocation, carry a mark that tells the
// guard page of a buffer from any other.
constexpr char kMark[] = "FrameDumpBuffer guard page";

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

std::size_t bufferPagesSize(std::size_t page) {
    return (FrameDumpBuffer::kSize + page - 1) / page * page;
}

std::uint8_t* allocateGuarded() {
    const std::size_t page = pageSize();
    const std::size_t usable = bufferPagesSize(page);
    static_assert(sizeof kMark <= 4096 - FrameDumpBuffer::kSize % 4096);
    auto* base = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    DWORD previous = 0;
    if (!VirtualProtect(base + usable, page, PAGE_NOACCESS, &previous)) {
        VirtualFree(base, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    std::memcpy(base, kMark, sizeof kMark);
    // Fresh pages are zero-filled.
    return base + usable - FrameDumpBuffer::kSize;
}

void release(std::uint8_t* bytes) {
    VirtualFree(bytes + FrameDumpBuffer::kSize - bufferPagesSize(pageSize()), 0, MEM_RELEASE);
}
#else
std::uint8_t* allocateGuarded() {
    return new std::uint8_t[FrameDumpBuffer::kSize]();
}

void release(std::uint8_t* bytes) {
    delete[] bytes;
}
#endif

}  // namespace

FrameDumpBuffer::FrameDumpBuffer() : bytes_(allocateGuarded()) {}

FrameDumpBuffer::~FrameDumpBuffer() {
    if (bytes_ != nullptr) {
        release(bytes_);
    }
}

FrameDumpBuffer::FrameDumpBuffer(FrameDumpBuffer&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = nullptr;
}

std::uint8_t FrameDumpBuffer::at(std::size_t index) const {
    checkIndex(index);
    return bytes_[index];
}

std::uint8_t& FrameDumpBuffer::at(std::size_t index) {
    checkIndex(index);
    return bytes_[index];
}

#ifdef _WIN32
bool FrameDumpBuffer::isPastTheEnd(const void* address) {
    MEMORY_BASIC_INFORMATION guard;
    if (VirtualQuery(address, &guard, sizeof guard) == 0 || guard.State != MEM_COMMIT ||
        guard.Protect != PAGE_NOACCESS || guard.AllocationBase == nullptr) {
        return false;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(guard.AllocationBase);
    const std::size_t page = pageSize();
    const std::uintptr_t guardStart = base + bufferPagesSize(page);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (reinterpret_cast<std::uintptr_t>(guard.BaseAddress) != guardStart || at < guardStart ||
        at - guardStart >= page) {
        return false;
    }
    MEMORY_BASIC_INFORMATION start;
    return VirtualQuery(guard.AllocationBase, &start, sizeof start) != 0 &&
           start.Protect == PAGE_READWRITE &&
           std::memcmp(guard.AllocationBase, kMark, sizeof kMark) == 0;
}
#endif
