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
    return bytes - FrameDumpBuffer::guardBefore();
}
std::uint8_t* after(std::uint8_t* bytes) {
    return bytes + FrameDumpBuffer::kSize;
}
const std::uint8_t* before(const std::uint8_t* bytes) {
    return bytes - FrameDumpBuffer::guardBefore();
}
const std::uint8_t* after(const std::uint8_t* bytes) {
    return bytes + FrameDumpBuffer::kSize;
}

void fillGuards(std::uint8_t* bytes) {
    // The run's length asks the system for its page size: asked once, not for every byte.
    std::uint8_t* run = before(bytes);
    const std::size_t length = FrameDumpBuffer::guardBefore();
    for (std::size_t i = 0; i < length; ++i) {
        run[i] = guardByte(i);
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
// One page that carries a mark, which tells the memory around a buffer from any other; a
// megabyte that cannot be accessed (reserved, never committed); the buffer's pages, the buffer
// and its guard bytes at their end; another such megabyte.
constexpr char kMark[] = "FrameDumpBuffer guard zones";
constexpr std::size_t kFaultZone = 1024 * 1024;

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

std::size_t bufferPagesSize(std::size_t page) {
    return (kGuardedSize + page - 1) / page * page;
}

// The first byte of a buffer's pages, from the start of its whole allocation.
std::uint8_t* bufferPagesOf(std::uint8_t* allocation, std::size_t page) {
    return allocation + page + kFaultZone;
}

std::uint8_t* allocateGuarded() {
    const std::size_t page = pageSize();
    const std::size_t pages = bufferPagesSize(page);
    auto* base = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, page + kFaultZone + pages + kFaultZone, MEM_RESERVE, PAGE_NOACCESS));
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    if (VirtualAlloc(base, page, MEM_COMMIT, PAGE_READWRITE) == nullptr ||
        VirtualAlloc(bufferPagesOf(base, page), pages, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        VirtualFree(base, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    std::memcpy(base, kMark, sizeof kMark);
    // Fresh pages are zero-filled. The page boundary is 16-byte aligned, and so is the start.
    std::uint8_t* bytes =
        bufferPagesOf(base, page) + pages - FrameDumpBuffer::kGuardAfter - FrameDumpBuffer::kSize;
    fillGuards(bytes);
    return bytes;
}

void release(std::uint8_t* bytes) {
    VirtualFree(before(bytes) - kFaultZone - pageSize(), 0, MEM_RELEASE);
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
    const std::uint8_t* run = before(bytes);
    const std::size_t length = FrameDumpBuffer::guardBefore();
    for (std::size_t i = 0; i < length; ++i) {
        if (run[i] != guardByte(i)) {
            return length - i;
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
std::size_t FrameDumpBuffer::guardBefore() {
    // The rest of the buffer's pages before its start: at least kGuardBefore.
    return bufferPagesSize(pageSize()) - kGuardAfter - kSize;
}

FrameDumpBuffer::Reach FrameDumpBuffer::faultReach(const void* address) {
    MEMORY_BASIC_INFORMATION zone;
    if (VirtualQuery(address, &zone, sizeof zone) == 0 || zone.State != MEM_RESERVE ||
        zone.AllocationBase == nullptr) {
        return {GuardDamage::None, 0};
    }
    auto* allocation = static_cast<std::uint8_t*>(zone.AllocationBase);
    MEMORY_BASIC_INFORMATION start;
    if (VirtualQuery(allocation, &start, sizeof start) == 0 || start.State != MEM_COMMIT ||
        start.Protect != PAGE_READWRITE || std::memcmp(allocation, kMark, sizeof kMark) != 0) {
        return {GuardDamage::None, 0};
    }
    const std::size_t page = pageSize();
    const auto pages = reinterpret_cast<std::uintptr_t>(bufferPagesOf(allocation, page));
    const std::uintptr_t end = pages + bufferPagesSize(page);  // of the buffer's pages
    const std::uintptr_t bufferStart = pages + guardBefore();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (at < pages && pages - at <= kFaultZone) {
        return {GuardDamage::BeforeTheStart, bufferStart - at};
    }
    if (at >= end && at - end < kFaultZone) {
        return {GuardDamage::PastTheEnd, at - (bufferStart + kSize) + 1};
    }
    return {GuardDamage::None, 0};
}
#else
std::size_t FrameDumpBuffer::guardBefore() {
    return kGuardBefore;
}
#endif
