// Shots of known motion and their true motion blur, for measuring how close a
// look comes to the blur a camera would record. A scene is a textured picture
// defined at real positions and real times, so a frame at any sub-frame time is
// exact; the true blur of frame t is the mean of sub-frame renders spread evenly
// over a 360-degree shutter centred on t: times t - 1/2 .. t + 1/2.
//
// Deterministic and small: the frames are evaluated pixel by pixel, with no
// randomness, for the tests and the benchmarks alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "hostkit/host_frame.h"

namespace known_motion {

enum class Motion {
  kTranslate,   // the whole picture slides at a constant speed
  kRotateZoom,  // the picture turns about the frame's centre and grows
  kLayers,      // a textured disc crosses a panning background
  kPan,         // the whole picture slides at the scene's own pan speed (fast pans)
};

struct Scene {
  Motion motion;
  int width;
  int height;
  // kPan: pixels per frame at the scene's own size (not scaled with the width).
  double pan_x = 0.0;
  double pan_y = 0.0;
};

inline const char* NameOf(Motion motion) {
  switch (motion) {
    case Motion::kTranslate: return "translate";
    case Motion::kRotateZoom: return "rotate and zoom";
    case Motion::kLayers: return "layers";
    case Motion::kPan: return "pan";
  }
  return "";
}

// Speeds for a 320-pixel-wide frame; a wider frame moves proportionally more.
constexpr double kTranslateX = 5.5, kTranslateY = -2.25;   // pixels per frame
constexpr double kTurnPerFrame = 0.025;                   // radians
constexpr double kZoomPerFrame = 0.012;                   // relative size change (log)
constexpr double kPanX = -3.5, kPanY = 0.75;              // background of the layers
constexpr double kDiscX = 6.0, kDiscY = 2.5;              // the disc of the layers

// A value in [0, 1) for lattice point (i, j) of layer `seed`: an integer hash, so
// the texture is the same on every machine.
inline double LatticeValue(int64_t i, int64_t j, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(i) * 0x8da6b343u ^ static_cast<uint32_t>(j) * 0xd8163841u ^
               seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return (h & 0xFFFFFFu) / 16777216.0;
}

// Smooth value noise of cells `cell` pixels across: the lattice values blended
// with a quintic fade, so the picture and its first two derivatives are
// continuous and it has no period for the flow to lock onto wrongly.
inline double ValueNoise(double u, double v, double cell, uint32_t seed) {
  const double x = u / cell, y = v / cell;
  const double fx = std::floor(x), fy = std::floor(y);
  const int64_t i = static_cast<int64_t>(fx), j = static_cast<int64_t>(fy);
  const auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
  const double wx = fade(x - fx), wy = fade(y - fy);
  const double top = LatticeValue(i, j, seed) + wx * (LatticeValue(i + 1, j, seed) - LatticeValue(i, j, seed));
  const double bottom =
      LatticeValue(i, j + 1, seed) + wx * (LatticeValue(i + 1, j + 1, seed) - LatticeValue(i, j + 1, seed));
  return top + wy * (bottom - top);
}

// A detailed texture, features from about 4 to 24 pixels across; 20 .. 235.
inline double Texture(double u, double v) {
  return 20.0 + 215.0 * (0.5 * ValueNoise(u, v, 24.0, 1) + 0.3 * ValueNoise(u, v, 9.0, 2) +
                         0.2 * ValueNoise(u, v, 4.0, 3));
}

// The disc's own texture, coarser and brighter so its edge stands out.
inline double DiscTexture(double u, double v) {
  return 150.0 + 100.0 * ValueNoise(u, v, 14.0, 4);
}

// The disc of the layers at `time`: its centre and radius (frame pixels).
struct Disc {
  double x, y, radius;
  // Positive outside the disc, negative inside.
  double DistanceToEdge(double px, double py) const {
    return std::sqrt((px - x) * (px - x) + (py - y) * (py - y)) - radius;
  }
};

inline Disc DiscAt(const Scene& scene, double time) {
  const double scale = scene.width / 320.0;
  return Disc{scene.width * 0.5 * 0.6 + kDiscX * scale * time,
              scene.height * 0.5 + kDiscY * scale * time, 0.22 * scene.height};
}

// The grey of pixel (x, y) at time `time` (frames).
inline double GreyAt(const Scene& scene, double x, double y, double time) {
  const double scale = scene.width / 320.0;
  const double cx = scene.width * 0.5, cy = scene.height * 0.5;
  switch (scene.motion) {
    case Motion::kTranslate:
      return Texture((x - kTranslateX * scale * time) / scale,
                     (y - kTranslateY * scale * time) / scale);
    case Motion::kPan:
      return Texture((x - scene.pan_x * time) / scale, (y - scene.pan_y * time) / scale);
    case Motion::kRotateZoom: {
      const double angle = kTurnPerFrame * time;
      const double size = std::exp(kZoomPerFrame * time);
      const double px = (x - cx) / size, py = (y - cy) / size;
      const double c = std::cos(angle), s = std::sin(angle);
      // The picture point now at (x, y): the frame point turned back by the angle.
      return Texture((c * px + s * py) / scale, (-s * px + c * py) / scale);
    }
    case Motion::kLayers: {
      const double background =
          Texture((x - kPanX * scale * time) / scale, (y - kPanY * scale * time) / scale);
      const Disc disc = DiscAt(scene, time);
      const double dx = x - disc.x;
      const double dy = y - disc.y;
      // A one-pixel soft edge, so that the sharp frames do not alias.
      double cover = disc.radius - std::sqrt(dx * dx + dy * dy) + 0.5;
      cover = cover < 0.0 ? 0.0 : cover > 1.0 ? 1.0 : cover;
      return background + cover * (DiscTexture(dx / scale, dy / scale) - background);
    }
  }
  return 0.0;
}

// The velocity (frame pixels per frame) of the picture seen at (x, y) at `time`:
// in the layers, the disc's where it covers more than half the pixel.
struct Velocity {
  double x, y;
};

inline Velocity VelocityAt(const Scene& scene, double x, double y, double time) {
  const double scale = scene.width / 320.0;
  switch (scene.motion) {
    case Motion::kTranslate: return Velocity{kTranslateX * scale, kTranslateY * scale};
    case Motion::kPan: return Velocity{scene.pan_x, scene.pan_y};
    case Motion::kRotateZoom: {
      // d/dt of centre + size(t) R(angle(t)) q: the zoom's rate along the
      // offset, the turn's across it.
      const double dx = x - scene.width * 0.5, dy = y - scene.height * 0.5;
      return Velocity{kZoomPerFrame * dx - kTurnPerFrame * dy,
                      kZoomPerFrame * dy + kTurnPerFrame * dx};
    }
    case Motion::kLayers: {
      const Disc disc = DiscAt(scene, time);
      if (disc.DistanceToEdge(x, y) < 0.0)
        return Velocity{kDiscX * scale, kDiscY * scale};
      return Velocity{kPanX * scale, kPanY * scale};
    }
  }
  return Velocity{0.0, 0.0};
}

// How far (x, y) lies from the nearest motion edge at `time`: the disc's rim in
// the layers; the other scenes have none (infinity).
inline double MotionEdgeDistance(const Scene& scene, double x, double y, double time) {
  if (scene.motion != Motion::kLayers) return INFINITY;
  return std::fabs(DiscAt(scene, time).DistanceToEdge(x, y));
}

// Grey values of the whole frame at `time`, row by row.
inline std::vector<double> GreyFrame(const Scene& scene, double time) {
  std::vector<double> grey(static_cast<size_t>(scene.width) * scene.height);
  for (int y = 0; y < scene.height; ++y)
    for (int x = 0; x < scene.width; ++x)
      grey[static_cast<size_t>(y) * scene.width + x] = GreyAt(scene, x, y, time);
  return grey;
}

inline uint8_t ToByte(double value) {
  const double rounded = std::floor(value + 0.5);
  return static_cast<uint8_t>(rounded < 0.0 ? 0.0 : rounded > 255.0 ? 255.0 : rounded);
}

// An opaque frame of the greys: red the grey, green its inverse, blue half of it
// raised, so the three channels differ. Linear in the grey, so the colour of a
// mean grey is the mean colour.
inline HostFrame ColouredFrame(const Scene& scene, const std::vector<double>& grey) {
  HostFrame frame(scene.width, scene.height);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      const double g = grey[static_cast<size_t>(y) * scene.width + x];
      frame.at(x, y) = PF_Pixel{255, ToByte(g), ToByte(255.0 - g), ToByte(g * 0.5 + 64.0)};
    }
  }
  return frame;
}

// The sharp frame at time `time`, as a camera with a very short shutter sees it.
inline HostFrame SharpFrame(const Scene& scene, double time) {
  return ColouredFrame(scene, GreyFrame(scene, time));
}

// The true blur of frame `frame`: the mean of `subframes` renders at times
// frame + ((k + 1/2) / subframes - 1/2) * shutter, a shutter of `shutter` frames
// centred on it (1: 360 degrees, the blur of amount 1; 2 the blur of amount 2).
inline HostFrame TrueBlur(const Scene& scene, int64_t frame, int subframes = 64,
                          double shutter = 1.0) {
  std::vector<double> mean(static_cast<size_t>(scene.width) * scene.height, 0.0);
  for (int k = 0; k < subframes; ++k) {
    const double time =
        static_cast<double>(frame) + ((k + 0.5) / subframes - 0.5) * shutter;
    const std::vector<double> grey = GreyFrame(scene, time);
    for (size_t i = 0; i < mean.size(); ++i) mean[i] += grey[i];
  }
  for (double& value : mean) value /= subframes;
  return ColouredFrame(scene, mean);
}

// Peak signal-to-noise ratio of `image` against `truth` over red, green and blue,
// in dB (infinity for identical frames); with a `margin`, of the pixels at least
// that far inside the frame, whose true blur holds nothing from outside it.
inline double Psnr(const HostFrame& truth, const HostFrame& image, int margin = 0) {
  double squares = 0.0;
  for (int y = margin; y < truth.height() - margin; ++y) {
    for (int x = margin; x < truth.width() - margin; ++x) {
      const PF_Pixel& a = truth.at(x, y);
      const PF_Pixel& b = image.at(x, y);
      const double dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
      squares += dr * dr + dg * dg + db * db;
    }
  }
  const double pixels =
      static_cast<double>(truth.width() - 2 * margin) * (truth.height() - 2 * margin);
  const double mean_square = squares / (3.0 * pixels);
  return 10.0 * std::log10(255.0 * 255.0 / mean_square);
}

}  // namespace known_motion
