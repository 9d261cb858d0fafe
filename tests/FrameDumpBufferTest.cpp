#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "FrameDumpBuffer.h"

namespace {

bool allZero(const FrameDumpBuffer& buffer) {
    return std::all_of(buffer.data(), buffer.data() + 40001, [](std::uint8_t b) { return b == 0; });
}

// 40001 bytes, indexes 0 to 40000, zero in every fresh buffer, and no index beyond.
TEST(FrameDumpBufferTest, HoldsExactly40001BytesAllZeroWhenMade) {
    {
        FrameDumpBuffer used;
        ASSERT_EQ(used.size(), 40001u);
        ASSERT_TRUE(allZero(used));
        std::fill(used.data(), used.data() + 40001, std::uint8_t{0xA5});
        EXPECT_EQ(used.at(40000), 0xA5);
    }
    FrameDumpBuffer fresh;
    EXPECT_TRUE(allZero(fresh));
    EXPECT_THROW(fresh.at(40001), std::out_of_range);
}

// The first byte is on a 16-byte boundary, and writes into the bytes outside the buffer show,
// with how far out they went: past its end up to the next boundary and 64 KiB beyond, and just
// before its start.
TEST(FrameDumpBufferTest, StartsAlignedAndShowsWritesOutsideItAndHowFar) {
    struct Case {
        const char* name;
        std::vector<std::ptrdiff_t> indexes;  // of the bytes written, from the buffer's start
        FrameDumpBuffer::GuardDamage damage;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"inside, at the last index", {40000}, FrameDumpBuffer::GuardDamage::None, 0},
        {"one past the end", {40001}, FrameDumpBuffer::GuardDamage::PastTheEnd, 1},
        {"the last byte before the next boundary",
         {40015},
         FrameDumpBuffer::GuardDamage::PastTheEnd,
         15},
        {"a run of 4096 past the end",
         {40001, 42000, 44096},
         FrameDumpBuffer::GuardDamage::PastTheEnd,
         4096},
        {"the last guard byte, 64 KiB past the boundary",
         {40015 + 65536},
         FrameDumpBuffer::GuardDamage::PastTheEnd,
         65551},
        {"one before the start", {-1}, FrameDumpBuffer::GuardDamage::BeforeTheStart, 1},
        {"64 before the start", {-64, -2}, FrameDumpBuffer::GuardDamage::BeforeTheStart, 64},
        {"both sides: past the end is said",
         {-3, 40002},
         FrameDumpBuffer::GuardDamage::PastTheEnd,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDumpBuffer buffer;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u);
        EXPECT_EQ(buffer.guardDamage(), FrameDumpBuffer::GuardDamage::None);
        for (const std::ptrdiff_t index : c.indexes) {
            // A library knows the buffer by its address alone, and reaches the bytes around it so.
            auto* byte = reinterpret_cast<volatile std::uint8_t*>(
                reinterpret_cast<std::uintptr_t>(buffer.data()) +
                static_cast<std::uintptr_t>(index));
            *byte = static_cast<std::uint8_t>(*byte ^ 0xFF);
        }
        EXPECT_EQ(buffer.guardDamage(), c.damage);
        EXPECT_EQ(buffer.damagedBytes(), c.bytes);
    }
}

#ifdef _WIN32
// After the guard bytes that follow index 40000 (up to the next 16-byte boundary, then 64 KiB)
// comes a page that cannot be accessed. A read of 64 KiB into the buffer, which Windows checks
// for writing over its whole length first, fits before it.
TEST(FrameDumpBufferTest, IsFollowedByAnInaccessiblePageBeyondA64KiBRead) {
    FrameDumpBuffer buffer;
    const auto address = [&](std::size_t index) {
        return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(buffer.data()) +
                                             index);
    };
    constexpr std::size_t kFirstInaccessible = 40016 + 65536;
    MEMORY_BASIC_INFORMATION last;
    ASSERT_NE(VirtualQuery(address(kFirstInaccessible - 1), &last, sizeof last), 0u);
    EXPECT_EQ(last.Protect, static_cast<DWORD>(PAGE_READWRITE));
    MEMORY_BASIC_INFORMATION past;
    ASSERT_NE(VirtualQuery(address(kFirstInaccessible), &past, sizeof past), 0u);
    EXPECT_EQ(past.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_EQ(past.BaseAddress, address(kFirstInaccessible))
        << "the page starts right after the guard bytes";
    EXPECT_FALSE(IsBadWritePtr(buffer.data(), 65536)) << "a 64 KiB read would fail";

    EXPECT_EQ(FrameDumpBuffer::bytesPastTheEnd(address(kFirstInaccessible)), 65552u);
    EXPECT_EQ(FrameDumpBuffer::bytesPastTheEnd(address(kFirstInaccessible + 100)), 65652u);
    EXPECT_EQ(FrameDumpBuffer::bytesPastTheEnd(address(kFirstInaccessible - 1)), 0u);
    EXPECT_EQ(FrameDumpBuffer::bytesPastTheEnd(address(0)), 0u);
    // Another inaccessible page is not a buffer's guard.
    void* other = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(FrameDumpBuffer::bytesPastTheEnd(other), 0u);
    VirtualFree(other, 0, MEM_RELEASE);
}
#endif

}  // namespace
