// Compile-time writer of the host's plug-in property list (PiPL) layout
// (sdk/property_list.h describes it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sdk/property_list.h"

namespace property_list {

// Appends bytes into a fixed array; with Capacity 0 it only counts them, which is
// how the builder learns the sizes before writing.
template <size_t Capacity>
class Writer {
 public:
  constexpr void Byte(uint8_t value) {
    if constexpr (Capacity != 0) bytes_[size_] = value;
    ++size_;
  }
  constexpr void U16(uint16_t value) {
    Byte(static_cast<uint8_t>(value & 0xFF));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  constexpr void U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
  constexpr void Code(const char (&code)[5]) { U32(FourCharCode(code)); }
  constexpr void Zeros(size_t count) {
    for (size_t i = 0; i < count; ++i) Byte(0);
  }
  // Length byte, the characters, then `counted_zeros` zero bytes that the length
  // byte counts as well.
  template <size_t N>
  constexpr void PascalString(const char (&text)[N], size_t counted_zeros = 0) {
    Byte(static_cast<uint8_t>(N - 1 + counted_zeros));
    Characters(text);
    Zeros(counted_zeros);
  }
  // The characters and the terminating zero, then zeros up to `total` bytes.
  template <size_t N>
  constexpr void CString(const char (&text)[N], size_t total) {
    Characters(text);
    Zeros(total - (N - 1));
  }

  // One property: header, data written by `write_data`, padding.
  template <typename WriteData>
  constexpr void Property(const char (&key)[5], WriteData write_data) {
    Property(FourCharCode(key), write_data);
  }
  template <typename WriteData>
  constexpr void Property(uint32_t key, WriteData write_data) {
    Writer<0> counter;
    write_data(counter);
    const size_t length = counter.size();
    U32(kPropertyVendorCode);
    U32(key);
    U32(0);  // property id
    U32(static_cast<uint32_t>(length));
    write_data(*this);
    Zeros((4 - length % 4) % 4);
  }

  constexpr size_t size() const { return size_; }
  constexpr const std::array<uint8_t, Capacity>& bytes() const { return bytes_; }

 private:
  template <size_t N>
  constexpr void Characters(const char (&text)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) Byte(static_cast<uint8_t>(text[i]));
  }

  std::array<uint8_t, Capacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace property_list
