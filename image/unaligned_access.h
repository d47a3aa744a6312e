// Elements read and written through memcpy, so that borrowed memory of any
// alignment is accessed without undefined behaviour; compilers turn these into
// plain loads and stores (and vectorise loops of them).
#pragma once

#include <cstring>

template <typename T>
inline T LoadUnaligned(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof(T));
  return value;
}

template <typename T>
inline void StoreUnaligned(void* address, T value) {
  std::memcpy(address, &value, sizeof(T));
}

inline float LoadFloat(const void* address) { return LoadUnaligned<float>(address); }
inline void StoreFloat(void* address, float value) { StoreUnaligned<float>(address, value); }
