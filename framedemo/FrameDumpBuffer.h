#pragma once

#include <cstddef>
#include <cstdint>

#include "CameraFunctions.h"

// The buffer one frame dump is written into: 40001 bytes, indexes 0 to 40000, all zero when made.
// The camera library fills it through data(); the decoder reads it through at().
//
// Its first byte is on a 16-byte boundary, as any heap block's is, so a library may use aligned
// stores on it. It is guarded against a library that writes outside it: the bytes between its
// end and the next 16-byte boundary, and a short run just before it, hold a known pattern that
// guardDamage() checks; on Windows an inaccessible page follows right after those bytes, so a
// library that goes further faults at its first byte there instead of corrupting other memory.
class FrameDumpBuffer {
  public:
    static constexpr std::size_t kSize = camera::kDumpBufferSize;
    static constexpr std::size_t kAlignment = 16;
    static constexpr std::size_t kGuardAfter = (kAlignment - kSize % kAlignment) % kAlignment;
    static constexpr std::size_t kGuardBefore = 64;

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

    // Where the guard bytes were changed, after the end before the start: a library wrote there.
    enum class GuardDamage { None, PastTheEnd, BeforeTheStart };
    GuardDamage guardDamage() const;

#ifdef _WIN32
    // Whether an address lies in the inaccessible page that follows a buffer's guard bytes.
    static bool isPastTheEnd(const void* address);
#endif

  private:
    std::uint8_t* bytes_;
};
