#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The buffer one frame dump is written into: 40001 bytes, indexes 0 to 40000, all zero when made.
// The camera library fills it through data(); the decoder reads it through at().
class FrameDumpBuffer {
  public:
    static constexpr std::size_t kSize = 40001;

    FrameDumpBuffer() : bytes_(kSize, 0) {}

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

    // Bounds-checked: an index past the end throws std::out_of_range.
    std::uint8_t at(std::size_t index) const { return bytes_.at(index); }
    std::uint8_t& at(std::size_t index) { return bytes_.at(index); }

  private:
    std::vector<std::uint8_t> bytes_;
};
