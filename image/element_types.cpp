// The nine element types: sizes, readers, writers, the four integer copies and
// the lookup of a converter by (destination, source) type pair.
#include "image/element_types.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include "image/unaligned_access.h"

namespace {

constexpr float kFixedScale = 1.52587890625e-05f;  // 1 / 65536, exact
constexpr float kFixedFactor = 65536.0f;

// --- Readers: element to float.

void ReadUInt8(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<uint8_t>(source)));
}
void ReadUInt16(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<uint16_t>(source)));
}
// Float to float, both directions: a plain 4-byte copy.
void CopyFloat(void* destination, const void* source) { std::memcpy(destination, source, 4); }
void ReadInt8(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<int8_t>(source)));
}
void ReadInt16(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<int16_t>(source)));
}
void ReadFixed16(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<int16_t>(source)) * kFixedScale);
}
void ReadUFixed16(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<uint16_t>(source)) * kFixedScale);
}

// Rounds a double to the nearest float; magnitudes that round beyond the largest
// float become infinities explicitly, so the conversion never overflows.
float RoundDoubleToFloat(double value) {
  // Half a unit in the last place above FLT_MAX rounds (to even) up to infinity.
  const double overflow_limit = static_cast<double>(FLT_MAX) + 0x1p103;
  if (value >= overflow_limit) return std::numeric_limits<float>::infinity();
  if (value <= -overflow_limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}
void ReadDouble(void* destination, const void* source) {
  StoreUnaligned<float>(destination, RoundDoubleToFloat(LoadUnaligned<double>(source)));
}
void ReadInt32(void* destination, const void* source) {
  StoreUnaligned<float>(destination, static_cast<float>(LoadUnaligned<int32_t>(source)));
}

// --- Writers: float to element, truncated toward zero, low bits kept. Signed and
// unsigned types of one width share a writer.

void Write8Bit(void* destination, const void* source) {
  StoreUnaligned<uint8_t>(destination, static_cast<uint8_t>(TruncateToInt64(LoadUnaligned<float>(source))));
}
void Write16Bit(void* destination, const void* source) {
  StoreUnaligned<uint16_t>(destination, static_cast<uint16_t>(TruncateToInt64(LoadUnaligned<float>(source))));
}
// Signed and unsigned fixed point store the same low 16 bits of value x 65536.
void WriteFixed16(void* destination, const void* source) {
  const float scaled = LoadUnaligned<float>(source) * kFixedFactor;
  StoreUnaligned<uint16_t>(destination, static_cast<uint16_t>(TruncateToInt64(scaled)));
}
void WriteDouble(void* destination, const void* source) {
  StoreUnaligned<double>(destination, static_cast<double>(LoadUnaligned<float>(source)));
}
void WriteInt32(void* destination, const void* source) {
  StoreUnaligned<uint32_t>(destination, static_cast<uint32_t>(TruncateToInt64(LoadUnaligned<float>(source))));
}

// --- Integer copies that bypass the float stage.

void Copy8From8(void* destination, const void* source) { std::memcpy(destination, source, 1); }
void Copy8From16(void* destination, const void* source) {
  StoreUnaligned<uint8_t>(destination, static_cast<uint8_t>(LoadUnaligned<uint16_t>(source)));
}
void Copy16From8(void* destination, const void* source) {
  StoreUnaligned<uint16_t>(destination, LoadUnaligned<uint8_t>(source));
}
void Copy16From16(void* destination, const void* source) { std::memcpy(destination, source, 2); }

bool IsKnownType(ZoDataType type) { return type >= 0 && type < kZoDataTypeCount; }

constexpr int kElementSizes[kZoDataTypeCount] = {1, 2, 4, 1, 2, 2, 2, 8, 4};

constexpr ElementConverter kReaders[kZoDataTypeCount] = {
    ReadUInt8, ReadUInt16, CopyFloat,    ReadInt8, ReadInt16,
    ReadFixed16, ReadUFixed16, ReadDouble, ReadInt32};

constexpr ElementConverter kWriters[kZoDataTypeCount] = {
    Write8Bit,    Write16Bit,   CopyFloat,   Write8Bit, Write16Bit,
    WriteFixed16, WriteFixed16, WriteDouble, WriteInt32};

}  // namespace

int64_t TruncateToInt64(double value) {
  // -2^63 and 2^63 are exact doubles; the comparison is false for NaN.
  constexpr double kLimit = 9223372036854775808.0;
  if (value > -kLimit && value < kLimit) return static_cast<int64_t>(value);
  return 0;
}

int64_t TruncateToInt64(float value) {
  constexpr float kLimit = 9223372036854775808.0f;
  if (value > -kLimit && value < kLimit) return static_cast<int64_t>(value);
  return 0;
}

int ElementSize(ZoDataType type) { return IsKnownType(type) ? kElementSizes[type] : 0; }

ElementConverter ElementReader(ZoDataType type) {
  return IsKnownType(type) ? kReaders[type] : nullptr;
}

ElementConverter ElementWriter(ZoDataType type) {
  return IsKnownType(type) ? kWriters[type] : nullptr;
}

ElementConverter LookupConverter(ZoDataType destination, ZoDataType source) {
  if (!IsKnownType(destination) || !IsKnownType(source)) return nullptr;
  if (destination == ZoFloat) return kReaders[source];
  if (source == ZoFloat) return kWriters[destination];
  if (destination == ZoUInt8 && source == ZoUInt8) return Copy8From8;
  if (destination == ZoUInt8 && source == ZoUInt16) return Copy8From16;
  if (destination == ZoUInt16 && source == ZoUInt8) return Copy16From8;
  if (destination == ZoUInt16 && source == ZoUInt16) return Copy16From16;
  return nullptr;
}
