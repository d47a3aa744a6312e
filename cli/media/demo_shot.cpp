/*
 * Computes the demo shot pixel by pixel from the frame number: SceneAt turns the number into
 * object placements and a camera pan, DrawFrame samples Background at the panned position, and
 * DrawObjects paints the shapes over it in screen coordinates. Colours stay floats on a 0 to 255
 * scale until ToByte. The reader's changing state is just the index of the next frame. The last
 * two functions build the before-and-after still and its path.
 */
#include "cli/media/demo_shot.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "cli/output/sequence_pattern.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct Colour {
  float r, g, b;
};

Colour Mix(Colour a, Colour b, float t) {
  return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float Clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

float SmoothStep(float t) {
  t = Clamp01(t);
  return t * t * (3.0f - 2.0f * t);
}

// Integer hash of a lattice point, as a value in [0, 1).
float Hash(int32_t x, int32_t y) {
  // Unsigned arithmetic makes negative coordinates and overflow wrap with a defined result; the 24
  // bits kept at the end fit a float exactly, so the quotient stays below 1.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFFu) / 16777216.0f;
}

// Smooth value noise: the lattice hashes blended with a smooth step.
float ValueNoise(float x, float y) {
  // Rounds down rather than towards zero, so the fraction stays in 0 to 1 left of the origin too:
  // x = -0.25 gives cell -1 and fraction 0.75.
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx);
  const int32_t iy = static_cast<int32_t>(fy);
  const float tx = SmoothStep(x - fx);
  const float ty = SmoothStep(y - fy);
  const float top = Hash(ix, iy) + (Hash(ix + 1, iy) - Hash(ix, iy)) * tx;
  const float bottom = Hash(ix, iy + 1) + (Hash(ix + 1, iy + 1) - Hash(ix, iy + 1)) * tx;
  return top + (bottom - top) * ty;
}

float Fractal(float x, float y) {
  float sum = 0.0f;
  float weight = 0.5f;
  for (int octave = 0; octave < 4; ++octave) {
    sum += weight * ValueNoise(x, y);
    x *= 2.03f;
    y *= 2.03f;
    weight *= 0.5f;
  }
  // The four weights add up to 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375; dividing by that restores the
  // range of a single octave.
  return sum / 0.9375f;
}

// The world behind the objects: staggered bricks with mortar, weathered and
// overgrown with moss. wx, wy are world coordinates (the camera pans over x).
Colour Background(float wx, float wy) {
  const float brick_w = 80.0f;
  const float brick_h = 36.0f;
  const float row = std::floor(wy / brick_h);
  // Odd rows shift by half a brick; comparing with 0 also catches the -1 that fmod gives for
  // negative odd rows. At wx = 50, wy = 50 the row is 1 and sx is 90, so the point lies 10 into
  // column 1 and 14 into the row: brick, not mortar.
  const float sx = wx + (std::fmod(row, 2.0f) != 0.0f ? brick_w * 0.5f : 0.0f);
  const float column = std::floor(sx / brick_w);
  const float in_x = sx - column * brick_w;
  const float in_y = wy - row * brick_h;
  const float grain = Fractal(wx / 9.0f, wy / 9.0f);
  const float moss = SmoothStep((Fractal(wx / 140.0f + 7.0f, wy / 140.0f) - 0.45f) * 4.0f);
  Colour colour;
  if (in_x < 5.0f || in_y < 5.0f) {
    colour = Colour{70, 64, 58};
  } else {
    const float tone = Hash(static_cast<int32_t>(column), static_cast<int32_t>(row));
    colour = Mix(Colour{165, 82, 58}, Colour{205, 150, 110}, tone);
  }
  colour = Mix(colour, Colour{colour.r * 0.6f, colour.g * 0.6f, colour.b * 0.6f}, grain);
  return Mix(colour, Colour{60.0f + 60.0f * grain, 120.0f + 50.0f * grain, 40}, moss * 0.8f);
}

// Where an object is and how far it has turned (cosine and sine kept, so that
// each pixel needs no trigonometry).
struct Placement {
  float x, y;
  float cos_angle, sin_angle;
};

Placement PlaceAt(float x, float y, float angle) {
  return Placement{x, y, std::cos(angle), std::sin(angle)};
}

// Position of point (px, py) in an object's own turned frame.
void ToLocal(const Placement& at, float px, float py, float& lx, float& ly) {
  const float dx = px - at.x;
  const float dy = py - at.y;
  lx = at.cos_angle * dx + at.sin_angle * dy;
  ly = -at.sin_angle * dx + at.cos_angle * dy;
}

// Coverage of a pixel by a shape from its signed distance (one-pixel soft edge).
float Coverage(float distance) { return Clamp01(0.5f - distance); }

struct Scene {
  Placement square, wheel, capsule;
  float pan;
};

Scene SceneAt(int64_t index) {
  const float n = static_cast<float>(index);
  const float t = n / static_cast<float>(DemoShot::kFrameCount - 1);
  Scene scene;
  scene.square = PlaceAt(120.0f + 720.0f * t, 200.0f + 40.0f * std::sin(2.0f * kPi * t), 0.12f * n);
  const float wheel_travel = 760.0f * t;
  // Dividing the distance by the wheel's radius of 95 makes it roll without slipping: 760 pixels
  // turn it by 8 radians.
  scene.wheel = PlaceAt(860.0f - wheel_travel, 340.0f, -wheel_travel / 95.0f);
  scene.capsule = PlaceAt(300.0f + 320.0f * t, 40.0f + 460.0f * t, 0.6f - 0.02f * n);
  // A slow drift, then a whip pan that peaks around frame 32.
  scene.pan = 6.0f * n + 900.0f * SmoothStep((n - 20.0f) / 24.0f);
  return scene;
}

// Paints back to front (capsule, wheel, square), so later shapes cover earlier ones. The tests
// against 1 skip pixels beyond the soft edge, where Coverage is 0 anyway.
Colour DrawObjects(const Scene& scene, float px, float py, Colour colour) {
  float lx, ly;
  ToLocal(scene.capsule, px, py, lx, ly);
  const float a = 110.0f, b = 45.0f;
  // Scaled by the short half-axis, so this is a true distance along that axis alone; at the long
  // ends the soft edge comes out about 2.4 times as wide.
  const float ellipse = (std::sqrt((lx / a) * (lx / a) + (ly / b) * (ly / b)) - 1.0f) * b;
  if (ellipse < 1.0f) {
    const bool band = std::fmod(std::fabs(lx) + 500.0f, 28.0f) < 14.0f;
    colour = Mix(colour, band ? Colour{40, 170, 90} : Colour{20, 40, 30}, Coverage(ellipse));
  }
  ToLocal(scene.wheel, px, py, lx, ly);
  const float radius = std::sqrt(lx * lx + ly * ly);
  const float disc = radius - 95.0f;
  if (disc < 1.0f) {
    const float sector = std::floor((std::atan2(ly, lx) + kPi) / (2.0f * kPi) * 12.0f);
    Colour paint = std::fmod(sector, 2.0f) == 0.0f ? Colour{40, 90, 220} : Colour{235, 235, 245};
    if (radius > 80.0f) paint = Colour{30, 30, 40};
    if (radius < 14.0f) paint = Colour{200, 60, 40};
    colour = Mix(colour, paint, Coverage(disc));
  }
  ToLocal(scene.square, px, py, lx, ly);
  const float box = std::fmax(std::fabs(lx), std::fabs(ly)) - 85.0f;
  if (box < 1.0f) {
    // Tiles of 21.25 split the 170-pixel side into 8; floor puts the soft rim just outside the
    // left edge in column -1, so the chequer carries on there.
    const int cx = static_cast<int>(std::floor((lx + 85.0f) / 21.25f));
    const int cy = static_cast<int>(std::floor((ly + 85.0f) / 21.25f));
    const bool tile = ((cx + cy) & 1) == 0;
    colour = Mix(colour, tile ? Colour{230, 200, 40} : Colour{190, 30, 50}, Coverage(box));
  }
  return colour;
}

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

}  // namespace

DemoShot::DemoShot() {
  info_.width = kWidth;
  info_.height = kHeight;
  info_.has_alpha = false;
  info_.rate = FrameRate{25, 1};
  info_.frame_count = kFrameCount;
}

bool DemoShot::ReadFrame(HostFrame* frame) {
  if (next_index_ >= kFrameCount) return false;
  // A null frame still uses up its index; the drawing can be left out because no later frame
  // depends on it.
  if (frame != nullptr) DrawFrame(next_index_, *frame);
  ++next_index_;
  return true;
}

void DemoShot::DrawFrame(int64_t index, HostFrame& frame) {
  const Scene scene = SceneAt(index);
  for (int32_t y = 0; y < frame.height(); ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    for (int32_t x = 0; x < frame.width(); ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const Colour colour = DrawObjects(scene, px, py, Background(px + scene.pan, py));
      frame.at(x, y) = PF_Pixel{255, ToByte(colour.r), ToByte(colour.g), ToByte(colour.b)};
    }
  }
}

// Relies on all three frames having the same size, since offsets and lengths come from `still`.
// With an odd width the right side gets the extra column: 5 splits into 2 and 3.
void ComposeBeforeAfter(const HostFrame& before, const HostFrame& after, HostFrame& still) {
  const int32_t middle = still.width() / 2;
  for (int32_t y = 0; y < still.height(); ++y) {
    const size_t left = static_cast<size_t>(middle) * kHostPixelBytes;
    const size_t row = static_cast<size_t>(y) * still.rowbytes();
    std::memcpy(still.bytes() + row, before.bytes() + static_cast<size_t>(y) * before.rowbytes(),
                left);
    std::memcpy(still.bytes() + row + left,
                after.bytes() + static_cast<size_t>(y) * after.rowbytes() + left,
                static_cast<size_t>(still.width() - middle) * kHostPixelBytes);
    for (int32_t x = middle - 1; x <= middle; ++x) {
      // The line takes two columns, 479 and 480 at a width of 960; at a width of 1 the bounds test
      // drops column -1.
      if (x >= 0 && x < still.width()) still.at(x, y) = PF_Pixel{255, 255, 255, 255};
    }
  }
}

std::string BeforeAfterPath(const std::string& output) {
  if (const std::optional<SequencePattern> pattern = ParseSequencePattern(output)) {
    return SequenceSidecarPath(*pattern, "-before-after.png");
  }
  // Drops the last extension alone: "clip.v2.mp4" gives "clip.v2-before-after.png".
  return std::filesystem::path(output).replace_extension().string() + "-before-after.png";
}
