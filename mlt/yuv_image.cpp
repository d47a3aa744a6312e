#include "mlt/yuv_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "image/parallel_split.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// tavrin-blur's reader's scaler flags (cli/media/ffmpeg_util.cpp): its bytes
// are the ones every client of the effect is compared with.
constexpr int kToHostFlags =
    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;
// MLT's own RGB to YUV flags (chroma from every pixel), made bit-exact so that
// the bytes do not hang on the processor or the split.
constexpr int kToYuvFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_BITEXACT;

// A row costs the scaler about this much per pixel, against the one element a
// pixel of the splits' other work.
constexpr int kRowCostPerPixel = 16;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct ScalerDeleter {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

AVPixelFormat FormatOf(MltYuv layout) {
  return layout == MltYuv::k420Planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUYV422;
}

// swscale's matrix for MLT's colorspace property.
int ScalerMatrixOf(int colorspace) {
  switch (colorspace) {
    case 709:
      return SWS_CS_ITU709;
    case 240:
      return SWS_CS_SMPTE240M;
    case 2020:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

// An image's planes one after another without padding, as MLT lays out its
// images and the host image its pixels; planes after the first have
// 1 / 2^chroma_down of the rows.
struct PackedPicture {
  uint8_t* planes[3] = {};
  int row_bytes[3] = {};
  int count = 0;
  int chroma_down = 0;
};

PackedPicture PackedYuv(MltYuv layout, const uint8_t* image, int width, int height) {
  uint8_t* bytes = const_cast<uint8_t*>(image);
  PackedPicture picture;
  if (layout == MltYuv::k422Packed) {
    picture.planes[0] = bytes;
    picture.row_bytes[0] = width * 2;
    picture.count = 1;
    return picture;
  }
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  picture.planes[0] = bytes;
  picture.planes[1] = bytes + luma;
  picture.planes[2] = bytes + luma + luma / 4;
  picture.row_bytes[0] = width;
  picture.row_bytes[1] = picture.row_bytes[2] = width / 2;
  picture.count = 3;
  picture.chroma_down = 1;
  return picture;
}

PackedPicture PackedHost(const HostImage& host) {
  PackedPicture picture;
  picture.planes[0] = const_cast<uint8_t*>(host.bytes());  // written only as a target
  picture.row_bytes[0] = host.width() * 4;
  picture.count = 1;
  return picture;
}

enum class Copy { kIntoFrame, kOutOfFrame };

// Rows [first, last) of the picture (first and last multiples of its chroma's
// rows) into the frame or out of it.
void CopyRows(const PackedPicture& picture, AVFrame& frame, int first, int last, Copy way) {
  for (int p = 0; p < picture.count; ++p) {
    const int shift = p == 0 ? 0 : picture.chroma_down;
    const std::size_t row_bytes = static_cast<std::size_t>(picture.row_bytes[p]);
    for (int y = first >> shift; y < last >> shift; ++y) {
      uint8_t* packed = picture.planes[p] + static_cast<std::size_t>(y) * row_bytes;
      uint8_t* padded = frame.data[p] + static_cast<std::ptrdiff_t>(y) * frame.linesize[p];
      if (way == Copy::kIntoFrame) {
        std::memcpy(padded, packed, row_bytes);
      } else {
        std::memcpy(packed, padded, row_bytes);
      }
    }
  }
}

// A frame of FFmpeg's own, aligned and padded as swscale reads and writes:
// its vector loads and stores may run past a row's end, which neither MLT's
// image nor the host image leaves room for.
FramePtr NewFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
  return frame;
}

// One conversion: between which formats, at which size, with which matrix.
struct ScalerKey {
  AVPixelFormat from = AV_PIX_FMT_NONE, to = AV_PIX_FMT_NONE;
  int width = 0, height = 0, matrix = 0;
  bool full_range = false;

  bool ToHost() const { return to == AV_PIX_FMT_ARGB; }
  bool operator==(const ScalerKey& other) const {
    return from == other.from && to == other.to && width == other.width &&
           height == other.height && matrix == other.matrix && full_range == other.full_range;
  }
};

ScalerKey ToHostKey(MltYuv layout, int width, int height, const YuvMeaning& meaning) {
  return {FormatOf(layout), AV_PIX_FMT_ARGB, width, height, ScalerMatrixOf(meaning.colorspace),
          meaning.full_range};
}

ScalerKey ToYuvKey(MltYuv layout, int width, int height, const YuvMeaning& meaning) {
  return {AV_PIX_FMT_ARGB, FormatOf(layout), width, height, ScalerMatrixOf(meaning.colorspace),
          meaning.full_range};
}

ScalerPtr MakeScaler(const ScalerKey& key) {
  ScalerPtr scaler(sws_alloc_context());
  if (!scaler) throw std::bad_alloc();
  SwsContext* s = scaler.get();
  const bool set = av_opt_set_int(s, "srcw", key.width, 0) >= 0 &&
                   av_opt_set_int(s, "srch", key.height, 0) >= 0 &&
                   av_opt_set_int(s, "src_format", key.from, 0) >= 0 &&
                   av_opt_set_int(s, "dstw", key.width, 0) >= 0 &&
                   av_opt_set_int(s, "dsth", key.height, 0) >= 0 &&
                   av_opt_set_int(s, "dst_format", key.to, 0) >= 0 &&
                   av_opt_set_int(s, "sws_flags", key.ToHost() ? kToHostFlags : kToYuvFlags, 0) >= 0 &&
                   av_opt_set_int(s, "threads", 1, 0) >= 0;
  const int* yuv = sws_getCoefficients(key.matrix);
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  const int range = key.full_range ? 1 : 0;
  const bool detailed =
      set && sws_init_context(s, nullptr, nullptr) >= 0 &&
      (key.ToHost() ? sws_setColorspaceDetails(s, yuv, range, rgb, 1, 0, 1 << 16, 1 << 16)
                    : sws_setColorspaceDetails(s, rgb, 1, yuv, range, 0, 1 << 16, 1 << 16)) >= 0;
  if (!detailed) throw std::runtime_error("swscale cannot convert between YUV and RGB");
  return scaler;
}

// The calling thread's scaler for `key`, made on its first use and kept, one
// for each way (a rendering thread converts both ways every frame).
SwsContext* ThreadScaler(const ScalerKey& key) {
  struct Kept {
    ScalerKey key;
    ScalerPtr scaler;
  };
  thread_local Kept kept[2];
  Kept& mine = kept[key.ToHost() ? 0 : 1];
  if (!mine.scaler || !(mine.key == key)) {
    mine.scaler.reset();
    mine.scaler = MakeScaler(key);
    mine.key = key;
  }
  return mine.scaler.get();
}

// Rows [first, last) of the scaler's output, each computed from the whole source.
void ScaleRows(SwsContext* scaler, AVFrame* target, const AVFrame* source, int first, int last) {
  const bool scaled = sws_frame_start(scaler, target, source) >= 0 &&
                      sws_send_slice(scaler, 0, static_cast<unsigned>(source->height)) >= 0 &&
                      sws_receive_slice(scaler, static_cast<unsigned>(first),
                                        static_cast<unsigned>(last - first)) >= 0;
  sws_frame_end(scaler);
  if (!scaled) throw std::runtime_error("swscale failed to convert rows between YUV and RGB");
}

// `from` converted into `to` by the key's conversion, its rows split over the
// core's worker threads.
void ConvertSplit(const ScalerKey& key, const PackedPicture& from, const PackedPicture& to) {
  const FramePtr source = NewFrame(key.from, key.width, key.height);
  CopyRows(from, *source, 0, key.height, Copy::kIntoFrame);
  const FramePtr target = NewFrame(key.to, key.width, key.height);
  const int alignment = std::max(1, static_cast<int>(sws_receive_slice_alignment(ThreadScaler(key))));
  const int groups = (key.height + alignment - 1) / alignment;
  ForEachRange(groups, static_cast<int64_t>(key.width) * alignment * kRowCostPerPixel,
               [&](int begin, int end, int) {
                 const int first = begin * alignment;
                 const int last = std::min(end * alignment, key.height);
                 ScaleRows(ThreadScaler(key), target.get(), source.get(), first, last);
                 CopyRows(to, *target, first, last, Copy::kOutOfFrame);
               });
}

// The same with one scaler over the whole image on the calling thread.
void ConvertWhole(const ScalerKey& key, const PackedPicture& from, const PackedPicture& to) {
  const FramePtr source = NewFrame(key.from, key.width, key.height);
  CopyRows(from, *source, 0, key.height, Copy::kIntoFrame);
  const FramePtr target = NewFrame(key.to, key.width, key.height);
  const ScalerPtr scaler = MakeScaler(key);
  if (sws_scale_frame(scaler.get(), target.get(), source.get()) < 0)
    throw std::runtime_error("swscale failed to convert an image between YUV and RGB");
  CopyRows(to, *target, 0, key.height, Copy::kOutOfFrame);
}

}  // namespace

bool ConvertsYuv(int width, int height) {
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 &&
         static_cast<int64_t>(width) * height <= INT_MAX / 4;
}

int YuvByteCount(MltYuv layout, int width, int height) {
  return layout == MltYuv::k420Planar ? width * height * 3 / 2 : width * height * 2;
}

HostImage ConvertYuvToHost(MltYuv layout, const uint8_t* image, int width, int height,
                           const YuvMeaning& meaning) {
  HostImage host = HostImage::Unset(width, height);
  ConvertSplit(ToHostKey(layout, width, height, meaning), PackedYuv(layout, image, width, height),
               PackedHost(host));
  return host;
}

HostImage PlainConvertYuvToHost(MltYuv layout, const uint8_t* image, int width, int height,
                                const YuvMeaning& meaning) {
  HostImage host = HostImage::Unset(width, height);
  ConvertWhole(ToHostKey(layout, width, height, meaning), PackedYuv(layout, image, width, height),
               PackedHost(host));
  return host;
}

void ConvertHostToYuv(const HostImage& host, MltYuv layout, const YuvMeaning& meaning,
                      uint8_t* image) {
  // swscale's RGB to 4:2:0 conversion at the same size gives other rows when
  // asked for part of the image (the rows at each part's start differ from the
  // whole image's), so that way it converts the whole image on one thread.
  if (layout == MltYuv::k420Planar) return PlainConvertHostToYuv(host, layout, meaning, image);
  ConvertSplit(ToYuvKey(layout, host.width(), host.height(), meaning), PackedHost(host),
               PackedYuv(layout, image, host.width(), host.height()));
}

void PlainConvertHostToYuv(const HostImage& host, MltYuv layout, const YuvMeaning& meaning,
                           uint8_t* image) {
  ConvertWhole(ToYuvKey(layout, host.width(), host.height(), meaning), PackedHost(host),
               PackedYuv(layout, image, host.width(), host.height()));
}
