#include "cli/media/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "cli/base/cli_error.h"

// A reader's or the writer's place in the file: each reads and writes at its own
// position (pread, pwrite), so a reader never moves the writer.
struct DescriptorCursor {
  int descriptor = -1;
  int64_t position = 0;
  bool seekable = true;  // false: a stream, written with write() in order
};

namespace {

// The buffer FFmpeg gives a file it opens itself.
constexpr int kBufferBytes = 32768;

using Cursor = DescriptorCursor;

int WriteAll(void* opaque, uint8_t* bytes, int size) {
  Cursor& cursor = *static_cast<Cursor*>(opaque);
  int done = 0;
  while (done < size) {
    const size_t left = static_cast<size_t>(size - done);
    const ssize_t written =
        cursor.seekable
            ? pwrite(cursor.descriptor, bytes + done, left, static_cast<off_t>(cursor.position))
            : write(cursor.descriptor, bytes + done, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return AVERROR(written < 0 ? errno : EIO);
    done += static_cast<int>(written);
    cursor.position += written;
  }
  return size;
}

int ReadSome(void* opaque, uint8_t* bytes, int size) {
  Cursor& cursor = *static_cast<Cursor*>(opaque);
  for (;;) {
    const ssize_t got = pread(cursor.descriptor, bytes, static_cast<size_t>(size),
                              static_cast<off_t>(cursor.position));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    cursor.position += got;
    return static_cast<int>(got);
  }
}

// As FFmpeg's own file I/O seeks: to a place from the start, the current place or
// the end, or (AVSEEK_SIZE) only the file's size.
int64_t SeekTo(void* opaque, int64_t offset, int whence) {
  Cursor& cursor = *static_cast<Cursor*>(opaque);
  if (!cursor.seekable) return AVERROR(ESPIPE);
  whence &= ~AVSEEK_FORCE;
  int64_t base = 0;
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    struct stat status;
    if (fstat(cursor.descriptor, &status) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return status.st_size;
    base = status.st_size;
  } else if (whence == SEEK_CUR) {
    base = cursor.position;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (offset > std::numeric_limits<int64_t>::max() - base || base + offset < 0) {
    return AVERROR(EINVAL);
  }
  cursor.position = base + offset;
  return cursor.position;
}

// An AVIOContext on `cursor`, for writing or for reading; nullptr when out of memory.
AVIOContext* NewContext(Cursor* cursor, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, cursor,
                                            write ? nullptr : ReadSome,
                                            write ? WriteAll : nullptr, SeekTo);
  if (context == nullptr) av_free(buffer);
  return context;
}

// Frees the context and its buffer (which FFmpeg may have replaced).
void FreeContext(AVIOContext*& context) {
  if (context == nullptr) return;
  av_freep(&context->buffer);
  avio_context_free(&context);
}

}  // namespace

DescriptorOutput::DescriptorOutput(int descriptor, bool seekable)
    : cursor_(new Cursor{descriptor, 0, seekable}), descriptor_(descriptor) {
  context_ = NewContext(cursor_, true);
  if (context_ == nullptr) {
    close(descriptor_);
    delete cursor_;
    throw CliError("out of memory");
  }
  if (!seekable) context_->seekable = 0;
}

DescriptorOutput::~DescriptorOutput() {
  FreeContext(context_);
  delete cursor_;
  if (descriptor_ >= 0) close(descriptor_);
}

void DescriptorOutput::AttachTo(AVFormatContext& container) {
  container.pb = context_;
  container.flags |= AVFMT_FLAG_CUSTOM_IO;
  container.opaque = this;
  container.io_open = OpenForMuxer;
  container.io_close2 = CloseForMuxer;
  url_ = container.url == nullptr ? std::string() : container.url;
}

int DescriptorOutput::Close(AVFormatContext& container) {
  if (context_ == nullptr) return 0;
  avio_flush(context_);
  int result = context_->error;
  FreeContext(context_);
  container.pb = nullptr;
  if (close(descriptor_) != 0 && result == 0) result = AVERROR(errno);
  descriptor_ = -1;
  return result;
}

int DescriptorOutput::OpenForMuxer(AVFormatContext* container, AVIOContext** io, const char* url,
                                   int flags, AVDictionary** /*options*/) {
  const DescriptorOutput& output = *static_cast<const DescriptorOutput*>(container->opaque);
  // Only the muxer's own file, and only to read it: no other name is opened.
  if ((flags & AVIO_FLAG_WRITE) != 0 || url == nullptr || output.url_ != url ||
      output.descriptor_ < 0) {
    return AVERROR(EPERM);
  }
  auto* cursor = new (std::nothrow) Cursor{output.descriptor_, 0};
  if (cursor == nullptr) return AVERROR(ENOMEM);
  *io = NewContext(cursor, false);
  if (*io == nullptr) {
    delete cursor;
    return AVERROR(ENOMEM);
  }
  return 0;
}

int DescriptorOutput::CloseForMuxer(AVFormatContext* /*container*/, AVIOContext* io) {
  if (io == nullptr) return 0;
  delete static_cast<Cursor*>(io->opaque);
  FreeContext(io);
  return 0;
}
