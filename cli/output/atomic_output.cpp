#include "cli/output/atomic_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/output/file_identity.h"
#include "cli/output/record_lock.h"

namespace {

// Temporaries known to the signal handler. A slot's path is written before its
// state turns "ready", so the handler only ever reads complete strings.
constexpr int kSlotCount = 64;
constexpr size_t kSlotPathBytes = 4096;
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

char g_slot_paths[kSlotCount][kSlotPathBytes];
std::atomic<int> g_slot_locks[kSlotCount];  // a descriptor holding a lock on the file, or -1
std::atomic<int> g_slot_states[kSlotCount];
std::atomic<unsigned> g_temp_counter{0};
// A temporary is named "." + final name + kTemporaryMark + host + "-" + pid + "-" +
// counter + kTemporaryEnding; earlier versions wrote no host (and no dash before
// the pid).
constexpr char kTemporaryMark[] = ".tavrin-";
constexpr char kTemporaryEnding[] = ".part";
// Written by the signal handler, read by every thread: a lock-free atomic.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

int RegisterTemporary(const std::string& path, int held_lock = -1) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    int expected = kFree;
    if (g_slot_states[slot].compare_exchange_strong(expected, kFilling)) {
      std::memcpy(g_slot_paths[slot], path.c_str(), path.size() + 1);
      g_slot_locks[slot].store(held_lock, std::memory_order_relaxed);
      g_slot_states[slot].store(kReady, std::memory_order_release);
      return slot;
    }
  }
  return -1;  // still removed on every normal path; only a second signal misses it
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) g_slot_states[slot].store(kFree, std::memory_order_release);
}

// Whether no other process holds a lock on any part of the file that `path` names
// and `descriptor` has open: a write lock over the whole of it is had at once
// (and then kept until the process exits). Async-signal-safe.
bool HeldByNoOther(int descriptor, const char* path) {
  return SetRecordLock(descriptor, F_WRLCK, 0, 0, false) && PathNamesOpenFile(descriptor, path);
}

// Async-signal-safe: only atomic loads, fcntl, fstat, stat and unlink.
void RemoveRegisteredTemporaries() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (g_slot_states[slot].load(std::memory_order_acquire) != kReady) continue;
    const int held_lock = g_slot_locks[slot].load(std::memory_order_relaxed);
    if (held_lock < 0 || HeldByNoOther(held_lock, g_slot_paths[slot])) unlink(g_slot_paths[slot]);
  }
}

void OnStopSignal(int signal_number) {
  const int saved_errno = errno;  // the interrupted code may be about to read it
  if (g_stop_signal.load() != 0) {
    RemoveRegisteredTemporaries();
    _exit(128 + signal_number);
  }
  g_stop_signal.store(signal_number);
  errno = saved_errno;
}

std::string TemporaryNameFor(const std::string& final_path) {
  const size_t slash = final_path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  if (name.size() > kTemporaryNameKeep) name.resize(kTemporaryNameKeep);
  const std::string& host = ThisHostName();
  return directory + "." + name + kTemporaryMark + (host.empty() ? "" : host + "-") +
         std::to_string(getpid()) + "-" + std::to_string(g_temp_counter.fetch_add(1)) +
         kTemporaryEnding;
}

// Digits only, not empty, at most `most` of them.
bool AllDigits(const std::string& text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked open or read returns EINTR on a stop
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

std::optional<TemporaryName> ParseTemporaryName(const std::string& file_name) {
  const std::string ending = kTemporaryEnding;
  if (file_name.size() < 2 + ending.size() || file_name[0] != '.' ||
      file_name.compare(file_name.size() - ending.size(), ending.size(), ending) != 0) {
    return std::nullopt;
  }
  const std::string body = file_name.substr(1, file_name.size() - 1 - ending.size());
  const size_t mark = body.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  // host-pid-counter, or pid-counter in the names of earlier versions.
  const std::string maker = body.substr(mark + std::strlen(kTemporaryMark));
  const size_t counter_dash = maker.rfind('-');
  if (counter_dash == std::string::npos || counter_dash == 0) return std::nullopt;
  const size_t pid_dash = maker.rfind('-', counter_dash - 1);
  const size_t pid_at = pid_dash == std::string::npos ? 0 : pid_dash + 1;
  const std::string pid = maker.substr(pid_at, counter_dash - pid_at);
  if (!AllDigits(pid, 9) || !AllDigits(maker.substr(counter_dash + 1), 10)) return std::nullopt;
  if (pid_dash == 0) return std::nullopt;  // a dash but no host before it
  TemporaryName name;
  name.final_name = body.substr(0, mark);
  if (pid_dash != std::string::npos) name.host = maker.substr(0, pid_dash);
  name.name_cut = name.final_name.size() >= kTemporaryNameKeep;
  name.pid = static_cast<pid_t>(std::stol(pid));
  if (name.pid <= 0) return std::nullopt;
  return name;
}

const std::string& ThisHostName() {
  static const std::string host = [] {
    char text[256] = {};
    if (gethostname(text, sizeof text - 1) != 0) return std::string();
    std::string name;
    for (const char* c = text; *c != '\0' && *c != '.' && name.size() < 32; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
      name += plain ? *c : '_';
    }
    return name;
  }();
  return host;
}

int RegisterRemovalOnSignal(const std::string& path, int held_lock) {
  return RegisterTemporary(path, held_lock);
}

void UnregisterRemovalOnSignal(int slot) { UnregisterTemporary(slot); }

int StopSignal() { return g_stop_signal.load(); }

namespace {

CliError InterruptedBy(int signal_number) { return CliError("interrupted", 128 + signal_number); }

}  // namespace

void ThrowIfStopRequested() {
  const int signal_number = StopSignal();
  if (signal_number != 0) throw InterruptedBy(signal_number);
}

CliError ErrorAfterStop(const CliError& error) {
  const int signal_number = StopSignal();
  if (signal_number == 0 || error.exit_status() == 128 + signal_number) return error;
  return InterruptedBy(signal_number);
}

AtomicOutputFile::AtomicOutputFile(const std::string& final_path)
    : final_path_(final_path), temp_path_(TemporaryNameFor(final_path)) {
  slot_ = RegisterTemporary(temp_path_);
}

AtomicOutputFile::~AtomicOutputFile() { Discard(); }

void AtomicOutputFile::Commit() {
  if (done_) return;
  if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    const int error = errno;
    Discard();
    throw CliError("cannot write " + final_path_ + ": " + std::strerror(error));
  }
  done_ = true;
  UnregisterTemporary(slot_);
}

void AtomicOutputFile::Discard() {
  if (done_) return;
  done_ = true;
  unlink(temp_path_.c_str());
  UnregisterTemporary(slot_);
}

void WriteFileAtomically(const std::string& path, const void* bytes, size_t size) {
  AtomicOutputFile file(path);
  const int descriptor = open(file.temp_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                              0644);
  if (descriptor < 0) throw CliError("cannot write " + path + ": " + std::strerror(errno));
  const char* next = static_cast<const char*>(bytes);
  size_t left = size;
  while (left > 0) {
    const ssize_t written = write(descriptor, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      close(descriptor);
      throw CliError("cannot write " + path + ": " + std::strerror(error));
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  if (close(descriptor) != 0) throw CliError("cannot write " + path + ": " + std::strerror(errno));
  file.Commit();
}
