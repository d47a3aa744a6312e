// Small helpers shared by the FFmpeg-based reader and writers.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/pixfmt.h>
}

// FFmpeg's text for an error code.
std::string AvErrorText(int error);

// For every AVFormatContext, input and output: FFmpeg's I/O gives up
// (AVERROR_EXIT) once a stop signal has arrived, also a read or write that a
// signal interrupted and that FFmpeg would otherwise start again.
AVIOInterruptCB StopInterruptCallback();

// Keeps FFmpeg's own log quiet: the program reports problems in its own words.
void SilenceFfmpegLog();

// Whether a pixel format carries an alpha channel.
bool PixelFormatHasAlpha(AVPixelFormat format);

// Whether a pixel format holds more than 8 bits a sample, or floats.
bool PixelFormatIsDeep(AVPixelFormat format);

// Whether a pixel format is YUV (three or more components, neither RGB nor
// palette), the formats whose colour matrix and range swscale must be told.
bool IsYuvFormat(AVPixelFormat format);

// Scaler flags for every conversion: exact rounding and the same bytes on every
// machine, whatever instruction set the CPU offers.
int ExactScalerFlags();
