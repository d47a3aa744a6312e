// The choices for writing PNG, on a 1920 x 1080 frame of the benchmarks' moving
// texture (grain over smooth layers, like footage) and on a frame of the demo shot
// (960 x 540 bricks and moss with sharp-edged objects): FFmpeg's encoder (zlib;
// before the program's own writer, files were written with its defaults: no row
// filter, level 6) against the own writer (libdeflate) at every row filter and a
// range of levels, and at the three --png-compression settings. Each reports the
// milliseconds a frame and the file's size, in bytes and against FFmpeg's default.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/png_shot.h"
#include "cli/media/av_handles.h"
#include "cli/media/demo_shot.h"
#include "cli/media/png_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

enum class Picture { kTexture1080p, kDemo };

const HostFrame& PictureFrame(Picture picture) {
  static const HostFrame texture = MovingTexture(3);
  static const HostFrame demo = [] {
    HostFrame frame(DemoShot::kWidth, DemoShot::kHeight);
    DemoShot::DrawFrame(DemoShot::kStillFrame, frame);
    return frame;
  }();
  return picture == Picture::kTexture1080p ? texture : demo;
}

// FFmpeg's PNG encoder on RGB24 rows: `pred` its row filter (0 none, 4 Paeth, 5
// mixed), `level` zlib's (-1: its default, 6).
class FfmpegPngEncoder {
 public:
  FfmpegPngEncoder(const HostFrame& source, int pred, int level) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    context_.reset(avcodec_alloc_context3(codec));
    context_->width = source.width();
    context_->height = source.height();
    context_->pix_fmt = AV_PIX_FMT_RGB24;
    context_->time_base = AVRational{1, 25};
    context_->compression_level = level;
    av_opt_set_int(context_->priv_data, "pred", pred, 0);
    avcodec_open2(context_.get(), codec, nullptr);
    frame_ = NewAvFrame();
    frame_->format = AV_PIX_FMT_RGB24;
    frame_->width = source.width();
    frame_->height = source.height();
    av_frame_get_buffer(frame_.get(), 0);
    for (int y = 0; y < source.height(); ++y) {
      uint8_t* row = frame_->data[0] + y * frame_->linesize[0];
      for (int x = 0; x < source.width(); ++x) {
        const PF_Pixel& pixel = source.at(x, y);
        row[3 * x] = pixel.red;
        row[3 * x + 1] = pixel.green;
        row[3 * x + 2] = pixel.blue;
      }
    }
    packet_ = NewAvPacket();
  }

  size_t Encode() {
    av_packet_unref(packet_.get());
    frame_->pts = pts_++;
    if (avcodec_send_frame(context_.get(), frame_.get()) < 0) return 0;
    if (avcodec_receive_packet(context_.get(), packet_.get()) < 0) return 0;
    return static_cast<size_t>(packet_->size);
  }

 private:
  AvCodecContextPtr context_;
  AvFramePtr frame_;
  AvPacketPtr packet_;
  int64_t pts_ = 0;
};

size_t FfmpegDefaultSize(Picture picture) {
  FfmpegPngEncoder encoder(PictureFrame(picture), 0, -1);
  return encoder.Encode();
}

void ReportSize(benchmark::State& state, Picture picture, size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["vs_ffmpeg_default_%"] =
      100.0 * (static_cast<double>(bytes) / static_cast<double>(FfmpegDefaultSize(picture)) - 1.0);
}

void BM_PngFfmpeg(benchmark::State& state, Picture picture, int pred, int level) {
  FfmpegPngEncoder encoder(PictureFrame(picture), pred, level);
  size_t bytes = 0;
  for (auto _ : state) bytes = encoder.Encode();
  ReportSize(state, picture, bytes);
}

// The own writer: the conversion and row filter, then deflate, as the sequence
// writer runs them.
void BM_PngOwn(benchmark::State& state, Picture picture, PngSettings settings) {
  const HostFrame& frame = PictureFrame(picture);
  PngEncoder encoder(frame.width(), frame.height(), false, settings);
  size_t bytes = 0;
  for (auto _ : state) {
    encoder.ConvertArgb(frame.bytes(), frame.rowbytes());
    bytes = encoder.Encode().size;
  }
  ReportSize(state, picture, bytes);
}

const bool kRegistered = [] {
  struct Named {
    const char* name;
    Picture picture;
  };
  const char* const filters[] = {"none", "sub", "up", "average", "paeth", "adaptive"};
  for (const Named& named : {Named{"texture1080p", Picture::kTexture1080p},
                             Named{"demo540p", Picture::kDemo}}) {
    const std::string prefix = std::string("/") + named.name;
    for (const int pred : {0, 4, 5}) {
      for (const int level : {1, 3, -1}) {
        const std::string name = "BM_PngFfmpeg" + prefix + "/pred:" + std::to_string(pred) +
                                 "/zlib:" + (level < 0 ? std::string("6") : std::to_string(level));
        benchmark::RegisterBenchmark(name.c_str(), BM_PngFfmpeg, named.picture, pred, level)
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (int filter = 0; filter < 6; ++filter) {
      for (const int level : {1, 2, 4, 6}) {
        const std::string name = "BM_PngOwn" + prefix + "/" + filters[filter] +
                                 "/libdeflate:" + std::to_string(level);
        benchmark::RegisterBenchmark(name.c_str(), BM_PngOwn, named.picture,
                                     PngSettings{static_cast<PngFilter>(filter), level})
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (const auto& setting : {std::make_pair("fast", PngCompression::kFast),
                                std::make_pair("default", PngCompression::kDefault),
                                std::make_pair("small", PngCompression::kSmall)}) {
      const std::string name = "BM_PngOwn" + prefix + "/setting:" + setting.first;
      benchmark::RegisterBenchmark(name.c_str(), BM_PngOwn, named.picture,
                                   SettingsFor(setting.second))
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
