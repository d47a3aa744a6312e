// Element types of image records and the one-element converters between them.
#pragma once

#include <cstdint>

typedef int32_t ZoDataType;
enum : ZoDataType {
  ZoUInt8 = 0,
  ZoUInt16 = 1,
  ZoFloat = 2,
  ZoInt8 = 3,
  ZoInt16 = 4,
  ZoFixed16 = 5,
  ZoUFixed16 = 6,
  ZoDouble = 7,
  ZoInt32 = 8
};
constexpr int kZoDataTypeCount = 9;

// Converts one element: destination address first, source address second.
typedef void (*ElementConverter)(void* destination, const void* source);

// Bytes per element of a type; 0 for a code that is not one of the nine.
int ElementSize(ZoDataType type);

// Reader of a type: writes the element at `source` as a float to `destination`.
// Null for a code outside the nine.
ElementConverter ElementReader(ZoDataType type);

// Writer of a type: stores the float at `source` into the element at
// `destination` (truncated toward zero, low bits kept). Null outside the nine.
ElementConverter ElementWriter(ZoDataType type);

// The converter for a (destination, source) type pair, or null when the pair is
// not supported.
ElementConverter LookupConverter(ZoDataType destination, ZoDataType source);

// The float-to-integer rule of every writer: truncation toward zero to a signed
// 64-bit integer; a value with no such integer (NaN, |v| >= 2^63) gives 0.
int64_t TruncateToInt64(float value);
int64_t TruncateToInt64(double value);
