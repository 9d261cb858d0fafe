#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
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
// Around the guard bytes (after index 40000: up to the next 16-byte boundary, then 64 KiB;
// before index 0: at least 64) lies a megabyte of memory that cannot be accessed on either side.
// A read of 64 KiB into the buffer, which Windows checks for writing over its whole length
// first, fits; a fault in that memory tells how far out it was, and no other address does.
TEST(FrameDumpBufferTest, IsSurroundedByInaccessibleMemoryBeyondItsGuardBytes) {
    FrameDumpBuffer buffer;
    const auto address = [&](std::ptrdiff_t index) {
        return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(buffer.data()) +
                                             static_cast<std::uintptr_t>(index));
    };
    const auto reach = [](const void* at) {
        const FrameDumpBuffer::Reach r = FrameDumpBuffer::faultReach(at);
        return std::make_pair(r.side, r.bytes);
    };
    using Damage = FrameDumpBuffer::GuardDamage;
    constexpr std::ptrdiff_t kFirstPast = 40016 + 65536;
    const std::ptrdiff_t firstBefore =
        -static_cast<std::ptrdiff_t>(FrameDumpBuffer::guardBefore()) - 1;
    ASSERT_GE(FrameDumpBuffer::guardBefore(), 64u);
    for (const std::ptrdiff_t accessible : {kFirstPast - 1, firstBefore + 1}) {
        MEMORY_BASIC_INFORMATION page;
        ASSERT_NE(VirtualQuery(address(accessible), &page, sizeof page), 0u);
        EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_READWRITE)) << accessible;
        EXPECT_EQ(reach(address(accessible)), std::make_pair(Damage::None, std::size_t{0}));
    }
    EXPECT_TRUE(IsBadWritePtr(const_cast<void*>(address(kFirstPast)), 1));
    EXPECT_TRUE(IsBadWritePtr(const_cast<void*>(address(firstBefore)), 1));
    EXPECT_FALSE(IsBadWritePtr(buffer.data(), 65536)) << "a 64 KiB read would fail";

    constexpr std::ptrdiff_t kMegabyte = 1024 * 1024;
    EXPECT_EQ(reach(address(kFirstPast)), std::make_pair(Damage::PastTheEnd, std::size_t{65552}));
    EXPECT_EQ(reach(address(kFirstPast + 100)),
              std::make_pair(Damage::PastTheEnd, std::size_t{65652}));
    EXPECT_EQ(reach(address(kFirstPast + kMegabyte - 1)).first, Damage::PastTheEnd);
    EXPECT_EQ(reach(address(firstBefore)),
              std::make_pair(Damage::BeforeTheStart, FrameDumpBuffer::guardBefore() + 1));
    EXPECT_EQ(reach(address(-4096)), std::make_pair(Damage::BeforeTheStart, std::size_t{4096}));
    EXPECT_EQ(reach(address(firstBefore + 1 - kMegabyte)).first, Damage::BeforeTheStart);
    EXPECT_EQ(reach(nullptr).first, Damage::None);
    // Other inaccessible memory is not a buffer's.
    void* other = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(reach(other).first, Damage::None);
    VirtualFree(other, 0, MEM_RELEASE);

    // All the guard bytes before the start are seen, however many the pages leave.
    auto* farthest = reinterpret_cast<volatile std::uint8_t*>(
        reinterpret_cast<std::uintptr_t>(buffer.data()) - FrameDumpBuffer::guardBefore());
    *farthest = static_cast<std::uint8_t>(*farthest ^ 0xFF);
    EXPECT_EQ(buffer.guardDamage(), Damage::BeforeTheStart);
    EXPECT_EQ(buffer.damagedBytes(), FrameDumpBuffer::guardBefore());
}
#endif

}  // namespace
