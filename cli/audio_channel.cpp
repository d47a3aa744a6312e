/*
 * Clones audio packets into a queue under a lock, then passes them in arrival order to a writer
 * that runs with the lock released.
 */
#include "cli/audio_channel.h"

#include "cli/cli_error.h"

extern "C" {
#include <libavcodec/packet.h>
}

AudioChannel::~AudioChannel() {
  for (AVPacket* packet : waiting_) av_packet_free(&packet);
  for (AVPacket* packet : draining_) av_packet_free(&packet);
}

void AudioChannel::Put(const AVPacket& packet) {
  AVPacket* copy = av_packet_clone(&packet);
  if (copy == nullptr) throw CliError("out of memory");
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(copy);
}

void AudioChannel::Drain(const std::function<void(const AVPacket&)>& write) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every way out of Drain clears draining_, so this swap leaves waiting_ empty. The lock does
    // not cover draining_ afterwards, so only one thread may drain.
    draining_.swap(waiting_);
  }
  size_t next = 0;
  try {
    for (; next < draining_.size(); ++next) write(*draining_[next]);
  } catch (...) {
    for (AVPacket*& packet : draining_) av_packet_free(&packet);
    draining_.clear();
    throw;
  }
  for (AVPacket*& packet : draining_) av_packet_free(&packet);
  draining_.clear();
}
