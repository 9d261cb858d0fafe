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

#ifdef _WIN32
// The byte after index 40000 is the first of a page that cannot be accessed.
TEST(FrameDumpBufferTest, EndsExactlyAtAnInaccessiblePage) {
    FrameDumpBuffer buffer;
    const auto address = [&](std::size_t index) {
        return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(buffer.data()) +
                                             index);
    };
    MEMORY_BASIC_INFORMATION last;
    ASSERT_NE(VirtualQuery(address(40000), &last, sizeof last), 0u);
    EXPECT_EQ(last.Protect, static_cast<DWORD>(PAGE_READWRITE));
    MEMORY_BASIC_INFORMATION past;
    ASSERT_NE(VirtualQuery(address(40001), &past, sizeof past), 0u);
    EXPECT_EQ(past.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_EQ(past.BaseAddress, address(40001)) << "the guard page starts right after the buffer";

    EXPECT_TRUE(FrameDumpBuffer::isPastTheEnd(address(40001)));
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(address(40000)));
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(address(0)));
    // Another inaccessible page is not a buffer's guard.
    void* other = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(FrameDumpBuffer::isPastTheEnd(other));
    VirtualFree(other, 0, MEM_RELEASE);
}
#endif

}  // namespace
