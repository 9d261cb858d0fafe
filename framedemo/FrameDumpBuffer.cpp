#include "FrameDumpBuffer.h"

#include <new>
#include <stdexcept>
#include <string>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

void checkIndex(std::size_t index) {
    if (index >= FrameDumpBuffer::kSize) {
        throw std::out_of_range("frame dump buffer index " + std::to_string(index));
    }
}

// The guard bytes' pattern: a library's stray write seldom leaves every byte as it was.
std::uint8_t guardByte(std::size_t index) {
    return static_cast<std::uint8_t>(0xA5 + 0x3B * index);
}

// The guarded bytes around a buffer: the run before it, and the bytes after its end.
std::uint8_t* before(std::uint8_t* bytes) {
    return bytes - FrameDumpBuffer::kGuardBefore;
}
std::uint8_t* after(std::uint8_t* bytes) {
    return bytes + FrameDumpBuffer::kSize;
}
const std::uint8_t* before(const std::uint8_t* bytes) {
    return bytes - FrameDumpBuffer::kGuardBefore;
}
const std::uint8_t* after(const std::uint8_t* bytes) {
    return bytes + FrameDumpBuffer::kSize;
}

void fillGuards(std::uint8_t* bytes) {
    for (std::size_t i = 0; i < FrameDumpBuffer::kGuardBefore; ++i) {
        before(bytes)[i] = guardByte(i);
    }
    for (std::size_t i = 0; i < FrameDumpBuffer::kGuardAfter; ++i) {
        after(bytes)[i] = guardByte(i);
    }
}

constexpr std::size_t kGuardedSize =
    FrameDumpBuffer::kGuardBefore + FrameDumpBuffer::kSize + FrameDumpBuffer::kGuardAfter;
static_assert((FrameDumpBuffer::kSize + FrameDumpBuffer::kGuardAfter) %
                  FrameDumpBuffer::kAlignment ==
              0);

#ifdef _WIN32
// The buffer's pages, then one page that cannot be accessed. The buffer and its guard bytes sit
// at the end of its pages; the first bytes of the allocation carry a mark that tells the
// inaccessible page of a buffer from any other.
constexpr char kMark[] = "FrameDumpBuffer guard page";

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

std::size_t bufferPagesSize(std::size_t page) {
    return (kGuardedSize + sizeof kMark + page - 1) / page * page;
}

std::uint8_t* allocateGuarded() {
    const std::size_t page = pageSize();
    const std::size_t usable = bufferPagesSize(page);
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
    // Fresh pages are zero-filled. The page boundary is 16-byte aligned, and so is the start.
    std::uint8_t* bytes = base + usable - FrameDumpBuffer::kGuardAfter - FrameDumpBuffer::kSize;
    fillGuards(bytes);
    return bytes;
}

void release(std::uint8_t* bytes) {
    VirtualFree(after(bytes) + FrameDumpBuffer::kGuardAfter - bufferPagesSize(pageSize()), 0,
                MEM_RELEASE);
}
#else
std::uint8_t* allocateGuarded() {
    auto* block = static_cast<std::uint8_t*>(
        ::operator new (kGuardedSize, std::align_val_t{FrameDumpBuffer::kAlignment}));
    std::uint8_t* bytes = block + FrameDumpBuffer::kGuardBefore;
    std::memset(bytes, 0, FrameDumpBuffer::kSize);
    fillGuards(bytes);
    return bytes;
}

void release(std::uint8_t* bytes) {
    ::operator delete (before(bytes), std::align_val_t{FrameDumpBuffer::kAlignment});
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

namespace {

// How far past the end the farthest changed byte after the buffer lies; 0 for none.
std::size_t reachPastTheEnd(const std::uint8_t* bytes) {
    for (std::size_t i = FrameDumpBuffer::kGuardAfter; i > 0; --i) {
        if (after(bytes)[i - 1] != guardByte(i - 1)) {
            return i;
        }
    }
    return 0;
}

// How far before the start the farthest changed byte before the buffer lies; 0 for none.
std::size_t reachBeforeTheStart(const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < FrameDumpBuffer::kGuardBefore; ++i) {
        if (before(bytes)[i] != guardByte(i)) {
            return FrameDumpBuffer::kGuardBefore - i;
        }
    }
    return 0;
}

}  // namespace

FrameDumpBuffer::GuardDamage FrameDumpBuffer::guardDamage() const {
    if (reachPastTheEnd(bytes_) != 0) {
        return GuardDamage::PastTheEnd;
    }
    if (reachBeforeTheStart(bytes_) != 0) {
        return GuardDamage::BeforeTheStart;
    }
    return GuardDamage::None;
}

std::size_t FrameDumpBuffer::damagedBytes() const {
    const std::size_t past = reachPastTheEnd(bytes_);
    return past != 0 ? past : reachBeforeTheStart(bytes_);
}

#ifdef _WIN32
std::size_t FrameDumpBuffer::bytesPastTheEnd(const void* address) {
    MEMORY_BASIC_INFORMATION guard;
    if (VirtualQuery(address, &guard, sizeof guard) == 0 || guard.State != MEM_COMMIT ||
        guard.Protect != PAGE_NOACCESS || guard.AllocationBase == nullptr) {
        return 0;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(guard.AllocationBase);
    const std::size_t page = pageSize();
    const std::uintptr_t guardStart = base + bufferPagesSize(page);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (reinterpret_cast<std::uintptr_t>(guard.BaseAddress) != guardStart || at < guardStart ||
        at - guardStart >= page) {
        return 0;
    }
    MEMORY_BASIC_INFORMATION start;
    const bool ours = VirtualQuery(guard.AllocationBase, &start, sizeof start) != 0 &&
                      start.Protect == PAGE_READWRITE &&
                      std::memcmp(guard.AllocationBase, kMark, sizeof kMark) == 0;
    // The buffer's end lies kGuardAfter bytes before the page.
    return ours ? at - guardStart + kGuardAfter + 1 : 0;
}
#endif
