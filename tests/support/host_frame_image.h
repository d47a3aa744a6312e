// A host frame seen as the effect's image: its own bytes, rows and row bytes, four
// 8-bit channels, top-down.
#pragma once

#include "hostkit/host_frame.h"
#include "image/zo_image.h"

inline ZoImage ImageOf(HostFrame& frame) {
  return ZoImage(frame.bytes(), frame.width(), frame.height(), frame.rowbytes(), 4, ZoUInt8, 0);
}
