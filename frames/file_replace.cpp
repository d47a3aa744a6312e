/*
 * Puts a complete byte buffer on disk under a given name in one step. ReplaceFile creates a
 * randomly named file in the target's own folder, writes and closes it, and only then renames it
 * over the target. OpenNew, WriteSome and CloseFile hide the differences between Windows and POSIX
 * calls from the shared code.
 */
#include "frames/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "frames/frames_error.h"
#include "hostkit/shown_name.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int OpenNew(const fs::path& path) {
  // _O_EXCL makes an existing name an error, and _O_BINARY keeps newline bytes from being
  // translated.
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int WriteSome(int descriptor, const unsigned char* bytes, size_t size) {
  // _write returns an int, so a call gets at most 2^30 bytes; WriteAll comes back for the rest.
  return _write(descriptor, bytes, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}
int CloseFile(int descriptor) { return _close(descriptor); }
#else
int OpenNew(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
int WriteSome(int descriptor, const unsigned char* bytes, size_t size) {
  const ssize_t written = write(descriptor, bytes, size);
  return written < 0 ? -1 : static_cast<int>(written > (1 << 30) ? (1 << 30) : written);
}
int CloseFile(int descriptor) { return close(descriptor); }
#endif

// ".NAME.tavrin-frames-RANDOM.part" beside the file: hidden, and a name no other
// run guesses.
fs::path TemporaryBeside(const fs::path& path) {
  std::random_device random;
  char part[32];
  std::snprintf(part, sizeof part, "%08x%08x", random(), random());
  return path.parent_path() /
         fs::u8path("." + path.filename().u8string() + ".tavrin-frames-" + part + ".part");
}

// Repeats after partial writes and interrupted calls. A write of zero bytes counts as failure, or
// the loop might never end; an empty buffer succeeds at once.
bool WriteAll(int descriptor, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int written = WriteSome(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

void ReplaceFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  const fs::path final_path = fs::u8path(path);
  const fs::path temporary = TemporaryBeside(final_path);
  const int descriptor = OpenNew(temporary);
  if (descriptor < 0) throw FramesError("cannot write " + ShownName(path));
  const bool written = WriteAll(descriptor, bytes);
  // Closed even when writing failed, and before the rename; closing can itself report a failed
  // write.
  const bool closed = CloseFile(descriptor) == 0;
  std::error_code error;
  // The error_code form does not throw, so the clean-up below still runs.
  if (written && closed) fs::rename(temporary, final_path, error);
  if (!written || !closed || error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw FramesError("cannot write " + ShownName(path));
  }
}
