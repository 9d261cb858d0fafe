#pragma once

#include <cstddef>
#include <cstdint>

// The buffer one frame dump is written into: 40001 bytes, indexes 0 to 40000, all zero when made.
// The camera library fills it through data(); the decoder reads it through at().
//
// On Windows the last byte ends exactly at a page that cannot be accessed, so that a library
// which writes past the end faults at its first bad byte instead of corrupting other memory.
class FrameDumpBuffer {
  public:
    static constexpr std::size_t kSize = 40001;

    FrameDumpBuffer();
    ~FrameDumpBuffer();
    FrameDumpBuffer(FrameDumpBuffer&& other) noexcept;
    FrameDumpBuffer(const FrameDumpBuffer&) = delete;
    FrameDumpBuffer& operator=(const FrameDumpBuffer&) = delete;
    FrameDumpBuffer& operator=(FrameDumpBuffer&&) = delete;

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return kSize; }

    // Bounds-checked: an index past the end throws std::out_of_range.
    std::uint8_t at(std::size_t index) const;
    std::uint8_t& at(std::size_t index);

#ifdef _WIN32
    // Whether an address lies in the inaccessible page right after the last byte of a buffer.
    static bool isPastTheEnd(const void* address);
#endif

  private:
    std::uint8_t* bytes_;
};
