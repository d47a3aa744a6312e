#include "cli/output/atomic_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/base/cli_error.h"
#include "cli/output/file_identity.h"
#include "cli/output/folder_files.h"
#include "cli/output/record_lock.h"
#include "hostkit/shown_name.h"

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
// counter + "-" + random part + kTemporaryEnding; earlier versions wrote no random
// part, and before that no host (and no dash before the pid).
constexpr char kTemporaryMark[] = ".tavrin-";
constexpr char kTemporaryEnding[] = ".part";
// The random part: lower-case hexadecimal digits, so that another user of the
// folder cannot tell a temporary's name in advance.
constexpr size_t kRandomPartDigits = 16;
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

// 64 bits from the kernel's random source (/dev/urandom where getrandom is
// missing; the clock as a last resort: the name is then guessable, but the file
// is still made only where nothing is, never through a link).
uint64_t RandomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  const int source = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (source >= 0) {
    const bool read_all = read(source, &bits, sizeof bits) == static_cast<ssize_t>(sizeof bits);
    close(source);
    if (read_all) return bits;
  }
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15ULL ^
         static_cast<uint64_t>(now.tv_sec);
}

std::string RandomPart() {
  static const char kDigits[] = "0123456789abcdef";
  uint64_t bits = RandomBits();
  std::string part(kRandomPartDigits, '0');
  for (char& digit : part) {
    digit = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return part;
}

std::string TemporaryNameFor(const std::string& final_path) {
  const size_t slash = final_path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  if (name.size() > kTemporaryNameKeep) name.resize(kTemporaryNameKeep);
  const std::string& host = ThisHostName();
  return directory + "." + name + kTemporaryMark + (host.empty() ? "" : host + "-") +
         std::to_string(getpid()) + "-" + std::to_string(g_temp_counter.fetch_add(1)) + "-" +
         RandomPart() + kTemporaryEnding;
}

// Digits only, not empty, at most `most` of them.
bool AllDigits(const std::string& text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsRandomPart(const std::string& text) {
  if (text.size() != kRandomPartDigits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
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
  // host-pid-counter-random, or host-pid-counter and pid-counter in the names
  // of earlier versions.
  std::string maker = body.substr(mark + std::strlen(kTemporaryMark));
  const size_t random_dash = maker.rfind('-');
  if (random_dash != std::string::npos && IsRandomPart(maker.substr(random_dash + 1))) {
    maker.resize(random_dash);
  }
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

int AtomicOutputFile::Create() {
  if (created_ || done_) throw CliError("internal error: a temporary made twice");
  folder_ = FolderHandle(SplitFolderAndName(final_path_).folder, ShownName(final_path_));
  const int descriptor =
      OpenRegularFileOrThrow(folder_.descriptor(), TempName(), O_RDWR | O_CREAT | O_EXCL,
                             ShownName(final_path_), ShownName(temp_path_));
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    throw CliError("cannot write " + ShownName(final_path_) + ": " + std::strerror(error));
  }
  made_ = IdentityOf(status);
  created_ = true;
  return descriptor;
}

std::string AtomicOutputFile::TempName() const { return SplitFolderAndName(temp_path_).name; }

bool AtomicOutputFile::TemporaryIsOurs() const {
  struct stat status;
  return fstatat(folder_.descriptor(), TempName().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && IdentityOf(status) == made_;
}

void AtomicOutputFile::Commit() {
  if (done_) return;
  if (!created_) throw CliError("internal error: a temporary committed before it was made");
  // Only the file made here goes under the final name; whatever took the
  // temporary's name meanwhile stays where it is.
  if (!TemporaryIsOurs()) {
    Discard();
    throw CliError("cannot write " + ShownName(final_path_) + ": its temporary " + ShownName(temp_path_) +
                   " was replaced by another file");
  }
  const std::string final_name = SplitFolderAndName(final_path_).name;
  if (renameat(folder_.descriptor(), TempName().c_str(), folder_.descriptor(),
               final_name.c_str()) != 0) {
    const int error = errno;
    Discard();
    throw CliError("cannot write " + ShownName(final_path_) + ": " + std::strerror(error));
  }
  done_ = true;
  UnregisterTemporary(slot_);
}

void AtomicOutputFile::Discard() {
  if (done_) return;
  done_ = true;
  if (created_ && TemporaryIsOurs()) unlinkat(folder_.descriptor(), TempName().c_str(), 0);
  UnregisterTemporary(slot_);
}

void WriteFileAtomically(const std::string& path, const void* bytes, size_t size) {
  AtomicOutputFile file(path);
  const int descriptor = file.Create();
  const char* next = static_cast<const char*>(bytes);
  size_t left = size;
  while (left > 0) {
    const ssize_t written = write(descriptor, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      close(descriptor);
      throw CliError("cannot write " + ShownName(path) + ": " + std::strerror(error));
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  if (close(descriptor) != 0) throw CliError("cannot write " + ShownName(path) + ": " + std::strerror(errno));
  file.Commit();
}
