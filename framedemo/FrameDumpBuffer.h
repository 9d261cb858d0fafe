#pragma once

#include <cstddef>
#include <cstdint>

#include "CameraFunctions.h"

// The buffer one frame dump is written into: 40001 bytes, indexes 0 to 40000, all zero when made.
// The camera library fills it through data(); the decoder reads it through at().
//
// Its first byte is on a 16-byte boundary, as any heap block's is, so a library may use aligned
// stores on it. It is guarded against a library that writes outside it: the bytes after its
// end (up to the next 16-byte boundary, then 64 KiB more) and a run just before it (at least 64
// bytes) hold a known pattern that guardDamage() checks. On Windows a megabyte of inaccessible
// memory lies on either side of those bytes, so a library that goes further, forwards or
// backwards (a memset writes its tail first), faults there instead of corrupting other memory,
// and faultReach() tells how far out the fault was.
//
// The 64 KiB are there for libraries written against a heap buffer that read the port with a
// length of their own ("whatever comes", up to 64 KiB): Windows checks that the whole length
// asked for can be written before it reads, so a page that cannot be written any nearer would
// fail every such read, even one that brings fewer bytes than the buffer holds.
class FrameDumpBuffer {
  public:
    static constexpr std::size_t kSize = camera::kDumpBufferSize;
    static constexpr std::size_t kAlignment = 16;
    // The longest read a library may ask for into the buffer without reaching the inaccessible
    // page; past the buffer's end, any byte of it that changes is a write past the end.
    static constexpr std::size_t kLongestRead = 64 * 1024;
    static constexpr std::size_t kGuardAfter =
        (kAlignment - kSize % kAlignment) % kAlignment + kLongestRead;
    // The run before the start holds at least this many guard bytes (guardBefore() says how many).
    static constexpr std::size_t kGuardBefore = 64;
    static std::size_t guardBefore();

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
    // How far outside the buffer the farthest changed guard byte lies on the damaged side: 1 for
    // the byte right after the end (or right before the start); 0 when nothing changed.
    std::size_t damagedBytes() const;

#ifdef _WIN32
    // Where an address in the inaccessible memory around a buffer's guard bytes lies: on which
    // side, and how far out (1 for the byte right after the end, or right before the start);
    // None and 0 for an address around no buffer.
    struct Reach {
        GuardDamage side;
        std::size_t bytes;
    };
    static Reach faultReach(const void* address);
#endif

  private:
    std::uint8_t* bytes_;
};
