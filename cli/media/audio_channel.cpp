/*
 * Put appends under the mutex; Drain swaps the waiting list out under it and writes after letting
 * it go, so slow writing does not hold up Put.
 */
#include "cli/media/audio_channel.h"

#include "cli/base/cli_error.h"

void AudioChannel::Put(const AVPacket& packet) {
  AvPacketPtr copy(av_packet_clone(&packet));
  if (copy == nullptr) throw CliError("out of memory");
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(std::move(copy));
}

void AudioChannel::Drain(const std::function<void(const AVPacket&)>& write) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_.swap(waiting_);
  }
  // Clears the list even when `write` throws, so the next swap gives Put an empty one.
  struct ClearAfterwards {
    std::vector<AvPacketPtr>& packets;
    ~ClearAfterwards() { packets.clear(); }
  } clear{draining_};
  for (const AvPacketPtr& packet : draining_) write(*packet);
}
