#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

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

// The first byte is on a 16-byte boundary, and writes into the bytes just outside the buffer
// show: past its end up to the next boundary, and just before its start.
TEST(FrameDumpBufferTest, StartsAlignedAndShowsWritesJustOutsideIt) {
    struct Case {
        const char* name;
        std::ptrdiff_t index;  // of the one byte written, from the buffer's start
        FrameDumpBuffer::GuardDamage damage;
    };
    const Case cases[] = {
        {"inside, at the last index", 40000, FrameDumpBuffer::GuardDamage::None},
        {"one past the end", 40001, FrameDumpBuffer::GuardDamage::PastTheEnd},
        {"the last byte before the next boundary", 40015, FrameDumpBuffer::GuardDamage::PastTheEnd},
        {"one before the start", -1, FrameDumpBuffer::GuardDamage::BeforeTheStart},
        {"64 before the start", -64, FrameDumpBuffer::GuardDamage::BeforeTheStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDumpBuffer buffer;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u);
        EXPECT_EQ(buffer.guardDamage(), FrameDumpBuffer::GuardDamage::None);
        // A library knows the buffer by its address alone, and reaches the bytes around it so.
        auto* byte = reinterpret_cast<volatile std::uint8_t*>(
            reinterpret_cast<std::uintptr_t>(buffer.data()) + static_cast<std::uintptr_t>(c.index));
        *byte = static_cast<std::uint8_t>(*byte ^ 0xFF);
        EXPECT_EQ(buffer.guardDamage(), c.damage);
    }
}

#ifdef _WIN32
// After the guard bytes that follow index 40000 up to the next 16-byte boundary comes a page
// that cannot be accessed.
TEST(FrameDumpBufferTest, IsFollowedByAnInaccessiblePage) {
    FrameDumpBuffer buffer;
    const auto address = [&](std::size_t index) {
        return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(buffer.data()) +
                                             index);
    };
    MEMORY_BASIC_INFORMATION last;
    ASSERT_NE(VirtualQuery(address(40015), &last, sizeof last), 0u);
    EXPECT_EQ(last.Protect, static_cast<DWORD>(PAGE_READWRITE));
    MEMORY_BASIC_INFORMATION past;
    ASSERT_NE(VirtualQuery(address(40016), &past, sizeof past), 0u);
    EXPECT_EQ(past.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_EQ(past.BaseAddress, address(40016)) << "the page starts right after the guard bytes";

    EXPECT_TRUE(FrameDumpBuffer::isPastTheEnd(address(40016)));
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(address(40015)));
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(address(0)));
    // Another inaccessible page is not a buffer's guard.
    void* other = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(other));
    VirtualFree(other, 0, MEM_RELEASE);
}
#endif

}  // namespace
