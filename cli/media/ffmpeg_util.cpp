/*
 * Asks FFmpeg's pixel format descriptors for the traits that conversions depend on, and fits
 * FFmpeg's error texts, log level and interrupt callback to this program. A format without a
 * descriptor answers false to each of these questions.
 */
#include "cli/media/ffmpeg_util.h"

#include "cli/output/atomic_output.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  if (av_strerror(error, text, sizeof text) < 0) return "error " + std::to_string(error);
  return text;
}

namespace {

int StopInterrupts(void* /*unused*/) { return StopRequested() ? 1 : 0; }

}  // namespace

AVIOInterruptCB StopInterruptCallback() { return AVIOInterruptCB{StopInterrupts, nullptr}; }

void SilenceFfmpegLog() { av_log_set_level(AV_LOG_QUIET); }

bool PixelFormatHasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool PixelFormatIsDeep(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr) return false;
  if ((descriptor->flags & AV_PIX_FMT_FLAG_FLOAT) != 0) return true;
  // Depth counts per component, not per pixel: RGB565 takes 16 bits a pixel but at most 6 a
  // component, so it is not deep.
  for (int component = 0; component < descriptor->nb_components; ++component) {
    if (descriptor->comp[component].depth > 8) return true;
  }
  return false;
}

bool IsYuvFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  // Asking for three components rules out grey and grey with alpha, which carry no RGB flag
  // either.
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
         (descriptor->flags & AV_PIX_FMT_FLAG_PAL) == 0 && descriptor->nb_components >= 3;
}

int ExactScalerFlags() {
  return SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;
}
