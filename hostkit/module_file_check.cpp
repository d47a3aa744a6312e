// The module's file read with bounds-checked reads (it is outside input): its
// kind (fstat), then, where modules are ELF, the ELF header and every table and
// segment it points at, each of which must lie inside the file.
#ifndef _WIN32
#include "hostkit/module_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Closes the descriptor when it goes.
class OpenFile {
 public:
  // Without blocking: a FIFO or a device at the name is refused, not waited on.
  explicit OpenFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

#ifdef __ELF__

// The bytes of a file of `size` bytes, read only where they lie inside it.
class FileBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t size() const { return size_; }

  // True when `count` bytes from `offset` lie inside the file.
  bool Holds(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  // Reads `count` bytes from `offset`; false when they do not lie inside the
  // file or cannot be read.
  bool ReadAt(uint64_t offset, size_t count, uint8_t* out) const {
    if (!Holds(offset, count)) return false;
    size_t done = 0;
    while (done < count) {
      const ssize_t got = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

constexpr uint8_t kMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr int kClassAt = 4;
constexpr int kDataAt = 5;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint8_t kBigEndian = 2;
constexpr uint64_t kSharedObjectType = 3;  // ET_DYN
constexpr int kTypeAt = 16;
constexpr int kMachineAt = 18;

// This build's word size, byte order and processor (0: a processor not named
// here, which is not checked).
constexpr uint8_t kOwnClass = sizeof(void*) == 8 ? kClass64 : kClass32;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr uint8_t kOwnData = kBigEndian;
#else
constexpr uint8_t kOwnData = kLittleEndian;
#endif
#if defined(__x86_64__)
constexpr uint64_t kOwnMachine = 62;  // EM_X86_64
#elif defined(__i386__)
constexpr uint64_t kOwnMachine = 3;  // EM_386
#elif defined(__aarch64__)
constexpr uint64_t kOwnMachine = 183;  // EM_AARCH64
#elif defined(__arm__)
constexpr uint64_t kOwnMachine = 40;  // EM_ARM
#elif defined(__riscv)
constexpr uint64_t kOwnMachine = 243;  // EM_RISCV
#else
constexpr uint64_t kOwnMachine = 0;
#endif

// Where the fields this check reads lie, for one word size.
struct ElfFields {
  size_t header_bytes;
  size_t word_bytes;
  int program_table_at;  // e_phoff
  int section_table_at;  // e_shoff
  int program_entry_bytes_at;  // e_phentsize, then e_phnum
  int section_entry_bytes_at;  // e_shentsize, then e_shnum
  uint64_t least_program_entry_bytes;
  uint64_t least_section_entry_bytes;
  int segment_offset_at;  // p_offset in a program header
  int segment_file_bytes_at;  // p_filesz
};

constexpr ElfFields kElf32{52, 4, 28, 32, 42, 46, 32, 40, 4, 16};
constexpr ElfFields kElf64{64, 8, 32, 40, 54, 58, 56, 64, 8, 32};

uint64_t NumberAt(const uint8_t* at, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const size_t from = kOwnData == kBigEndian ? i : bytes - 1 - i;
    value = value << 8 | at[from];
  }
  return value;
}

// A table of `count` entries of `entry_bytes` from `offset`, inside the file.
bool TableFits(const FileBytes& file, uint64_t offset, uint64_t count, uint64_t entry_bytes) {
  if (count == 0) return true;
  if (entry_bytes != 0 && count > file.size() / entry_bytes) return false;
  return file.Holds(offset, count * entry_bytes);
}

std::string CutShort(const std::string& what, uint64_t size) {
  return "it is cut short: " + what + " past its end (" + std::to_string(size) + " bytes)";
}

// Every segment the program headers name lies inside the file.
std::string SegmentsProblem(const FileBytes& file, const ElfFields& fields, uint64_t table,
                            uint64_t count, uint64_t entry_bytes) {
  uint8_t entry[64];
  for (uint64_t i = 0; i < count; ++i) {
    if (!file.ReadAt(table + i * entry_bytes, fields.least_program_entry_bytes, entry)) {
      return "its program headers cannot be read";
    }
    const uint64_t offset = NumberAt(entry + fields.segment_offset_at, fields.word_bytes);
    const uint64_t file_bytes = NumberAt(entry + fields.segment_file_bytes_at, fields.word_bytes);
    if (!file.Holds(offset, file_bytes)) return CutShort("a segment reaches", file.size());
  }
  return {};
}

std::string ElfProblem(const FileBytes& file) {
  uint8_t header[64] = {};
  const bool whole_ident = file.ReadAt(0, 16, header);
  if (!whole_ident || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return "it is not a shared object (not an ELF file)";
  }
  if (header[kClassAt] != kClass32 && header[kClassAt] != kClass64) {
    return "it is not a shared object (ELF class " + std::to_string(header[kClassAt]) + ")";
  }
  if (header[kClassAt] != kOwnClass) {
    return std::string("it is built for ") + (header[kClassAt] == kClass64 ? "64" : "32") +
           "-bit processors, this program for " + (kOwnClass == kClass64 ? "64" : "32") + "-bit ones";
  }
  if (header[kDataAt] != kOwnData) {
    return header[kDataAt] == kLittleEndian || header[kDataAt] == kBigEndian
               ? "it is built for processors of the other byte order"
               : "it is not a shared object (ELF data " + std::to_string(header[kDataAt]) + ")";
  }
  const ElfFields& fields = kOwnClass == kClass64 ? kElf64 : kElf32;
  if (!file.ReadAt(0, fields.header_bytes, header)) return CutShort("its header ends", file.size());
  const uint64_t type = NumberAt(header + kTypeAt, 2);
  if (type != kSharedObjectType) {
    return "it is not a shared object (ELF type " + std::to_string(type) + ")";
  }
  const uint64_t machine = NumberAt(header + kMachineAt, 2);
  if (kOwnMachine != 0 && machine != kOwnMachine) {
    return "it is built for another processor (ELF machine " + std::to_string(machine) + ")";
  }
  const uint64_t program_table = NumberAt(header + fields.program_table_at, fields.word_bytes);
  const uint64_t program_entry_bytes = NumberAt(header + fields.program_entry_bytes_at, 2);
  const uint64_t program_count = NumberAt(header + fields.program_entry_bytes_at + 2, 2);
  if (program_count == 0 || program_entry_bytes < fields.least_program_entry_bytes) {
    return "it is not a shared object (it has no program headers)";
  }
  if (!TableFits(file, program_table, program_count, program_entry_bytes)) {
    return CutShort("its program headers end", file.size());
  }
  const std::string segments =
      SegmentsProblem(file, fields, program_table, program_count, program_entry_bytes);
  if (!segments.empty()) return segments;
  // No section count with a table offset: the count is held in the first entry.
  const uint64_t section_table = NumberAt(header + fields.section_table_at, fields.word_bytes);
  const uint64_t section_entry_bytes = NumberAt(header + fields.section_entry_bytes_at, 2);
  uint64_t section_count = NumberAt(header + fields.section_entry_bytes_at + 2, 2);
  if (section_count == 0 && section_table != 0) section_count = 1;
  if (section_count != 0 && section_entry_bytes < fields.least_section_entry_bytes) {
    return "its section headers are damaged";
  }
  if (!TableFits(file, section_table, section_count, section_entry_bytes)) {
    return CutShort("its section headers end", file.size());
  }
  return {};
}

#endif  // __ELF__

}  // namespace

std::string ModuleFileProblem(const std::string& path) {
  const OpenFile file(path);
  if (file.fd() < 0) return std::strerror(errno);
  struct stat status {};
  if (fstat(file.fd(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
#ifdef __ELF__
  return ElfProblem(FileBytes(file.fd(), static_cast<uint64_t>(status.st_size)));
#else
  return {};
#endif
}
#endif  // _WIN32
