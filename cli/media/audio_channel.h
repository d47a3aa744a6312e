// Audio packets on their way from the reading thread to the writing thread, to be
// copied into the output unchanged. Compressed audio is small next to the frames,
// and the reader runs only a few frames ahead, so the channel stays short.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "cli/media/av_handles.h"

class AudioChannel {
 public:
  AudioChannel() = default;

  AudioChannel(const AudioChannel&) = delete;
  AudioChannel& operator=(const AudioChannel&) = delete;

  // Keeps a reference to the packet's data. Throws CliError when memory is out.
  void Put(const AVPacket& packet);
  // Hands every waiting packet to `write`, oldest first, and frees them.
  void Drain(const std::function<void(const AVPacket&)>& write);

 private:
  std::mutex mutex_;
  std::vector<AvPacketPtr> waiting_;
  std::vector<AvPacketPtr> draining_;
};
