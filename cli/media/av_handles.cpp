/*
 * Wraps FFmpeg's allocators so that a null result becomes a CliError and callers get a filled
 * handle.
 */
#include "cli/media/av_handles.h"

#include "cli/base/cli_error.h"

AvFramePtr NewAvFrame() {
  AvFramePtr frame(av_frame_alloc());
  if (!frame) throw CliError("out of memory");
  return frame;
}

AvPacketPtr NewAvPacket() {
  AvPacketPtr packet(av_packet_alloc());
  if (!packet) throw CliError("out of memory");
  return packet;
}
