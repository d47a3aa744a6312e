// The looks and the peer programs against the true blur of shots with known
// motion (tests/support/known_motion_scene.h), printed as tables:
//
//   - PSNR (dB) of frame 3 of translate, rotate-and-zoom and layers at each
//   size
//     and amount: classic, the refined look as it measures now (the dense
//     inverse search with its consistency check and boundary pass), the refined
//     look's blur on the Lucas-Kanade pair (the refined look before it had a
//     flow of its own), and each peer program given on the command line;
//     (ref-in: the refined look's PSNR inside a margin of 1/20 of the width;
//     true-mv: the refined blur along the scene's true motion at the frame);
//   - where the refined look's error lies: per region of each frame (inside,
//     the band along the frame's sides, the band about a motion edge) its share
//     of the pixels and of the squared error, and the PSNR there of the refined
//     look and of the blur along the true motion;
//   - a fast pan sweep at one size: the refined look's mean end-point error
//     against the true motion (and the classic flow's), and its PSNR, over the
//     frame and inside a margin as wide as the pan, and the PSNR of the refined
//     blur along the true motion (true-mv), the figure a perfect flow reaches;
//   - the whole program's time in each look on one 1080p sequence, in the same
//   run.
//
// The peers are run as programs on PNG sequences of the sharp frames this tool
// writes into a temporary folder: FLOWBLUR (flowblur --flow dis --sampling
// midpoint) and RECIPE (ffmpeg-recipe.sh).
//
//   tavrin_ground_truth [--sizes 640,1080] [--amounts 0.5,1,2] [--pans 16,...]
//                       [--pan-height 1080] [--flowblur PATH] [--recipe PATH]
//                       [--program PATH] [--subframes 64] [--quick]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blur/midpoint_blur.h"
#include "cli/media/sequence_writer.h"
#include "cli/media/video_reader.h"
#include "effect/frame_plan.h"
#include "effect/motion_sequence.h"
#include "effect/motion_stream.h"
#include "tests/support/host_frame_image.h"
#include "tests/support/known_motion_scene.h"

namespace {

using known_motion::Motion;
using known_motion::Scene;

constexpr int kFrames = 7;  // frames 0 .. 6 of each shot
constexpr int kScored = 3;  // the frame scored

struct Options {
  std::vector<int> heights = {480, 1080};
  std::vector<double> amounts = {0.5, 1.0, 2.0};
  std::vector<double> pans = {16, 32, 48, 64, 96, 128, 160, 200, 240};
  int pan_height = 1080;
  int subframes = 64;
  std::string flowblur, recipe, program;
};

std::vector<double> Numbers(const std::string &text) {
  std::vector<double> numbers;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) numbers.push_back(std::stod(item));
  return numbers;
}

int WidthFor(int height) { return height == 480 ? 640 : height * 16 / 9; }

// A grey image of the scene at `time`, computed on several threads by rows.
HostFrame ColouredMean(const Scene &scene, const std::vector<double> &times) {
  std::vector<double> mean(static_cast<size_t>(scene.width) * scene.height, 0.0);
  const int threads = 8;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int y = t; y < scene.height; y += threads)
        for (int x = 0; x < scene.width; ++x) {
          double total = 0.0;
          for (double time : times) total += known_motion::GreyAt(scene, x, y, time);
          mean[static_cast<size_t>(y) * scene.width + x] = total / times.size();
        }
    });
  }
  for (std::thread &worker : workers) worker.join();
  return known_motion::ColouredFrame(scene, mean);
}

HostFrame Sharp(const Scene &scene, double time) { return ColouredMean(scene, {time}); }

HostFrame Truth(const Scene &scene, double shutter, int subframes) {
  std::vector<double> times;
  for (int k = 0; k < subframes; ++k)
    times.push_back(kScored + ((k + 0.5) / subframes - 0.5) * shutter);
  return ColouredMean(scene, times);
}

struct Shot {
  Scene scene;
  std::vector<HostFrame> frames;
};

Shot MakeShot(const Scene &scene) {
  Shot shot{scene, {}};
  for (int t = 0; t < kFrames; ++t) shot.frames.push_back(Sharp(scene, t));
  return shot;
}

// Frame kScored through a motion stream in `look`, as every client renders;
// `field` receives the motion it was blurred along (flow pixels).
HostFrame RenderThroughStream(Shot &shot, BlurLook look, double amount,
                              std::vector<float> *field = nullptr) {
  StreamSettings settings;
  settings.look = look;
  settings.amount = static_cast<float>(amount);
  MotionStream stream(settings);
  const FramePlan plan = PlanFrame(shot.scene.width, shot.scene.height, true, false);
  stream.Replan(plan);
  HostFrame output(shot.scene.width, shot.scene.height);
  for (int t = 0; t < kFrames; ++t) {
    stream.Take(t, ImageOf(shot.frames[t]));
    for (std::optional<int64_t> ready = stream.Ready(); ready; ready = stream.Ready()) {
      HostFrame out = shot.frames[*ready];
      ZoImage out_image = ImageOf(out);
      stream.Render(ImageOf(shot.frames[*ready]), out_image);
      if (*ready != kScored) continue;
      output = out;
      if (field != nullptr) {
        const ZoImage &m = stream.MeasuredField();
        field->assign(static_cast<size_t>(m.width) * m.height * 2, 0.0f);
        for (int y = 0; y < m.height; ++y)
          std::memcpy(&(*field)[static_cast<size_t>(y) * m.width * 2], m.PixelAddress(0, y),
                      sizeof(float) * 2 * m.width);
      }
      return output;
    }
  }
  return output;
}

// The refined look's blur along (b - f) / 2 of the Lucas-Kanade pair.
HostFrame RenderRefinedOnLucasKanade(Shot &shot, double amount) {
  MotionSequence motion;
  motion.Replan(PlanFrame(shot.scene.width, shot.scene.height, true, false));
  motion.MakeGrey(GreyRole::kPrevious, ImageOf(shot.frames[kScored - 1]));
  motion.MakeGrey(GreyRole::kCurrent, ImageOf(shot.frames[kScored]));
  motion.MakeGrey(GreyRole::kNext, ImageOf(shot.frames[kScored + 1]));
  motion.MeasureMotionAtFrame(nullptr, LookFlow::kLucasKanade);
  HostFrame output = shot.frames[kScored];
  ZoImage out = ImageOf(output);
  motion.Blur(ImageOf(shot.frames[kScored]), static_cast<float>(amount), out,
              FieldRole::kMotionAtFrame, BlurLook::kRefined);
  return output;
}

// The refined look's blur of frame kScored along the scene's true motion at the
// frame (the velocity seen at each flow pixel's centre, at the look's flow size),
// what falls off the frame taken from the frames before and after as the look
// does: what the blur reaches with a perfect flow.
HostFrame BlurAlongTheTrueMotion(Shot &shot, double amount) {
  const Scene &scene = shot.scene;
  const FramePlan plan = PlanFrame(scene.width, scene.height, true, false);
  ZoImage field(plan.flow_width, plan.flow_height, 2, ZoFloat, 0);
  const double reduction = static_cast<double>(scene.width) / plan.flow_width;
  for (int y = 0; y < field.height; ++y)
    for (int x = 0; x < field.width; ++x) {
      const known_motion::Velocity v = known_motion::VelocityAt(
          scene, (x + 0.5) * reduction - 0.5, (y + 0.5) * reduction - 0.5, kScored);
      const float uv[2] = {static_cast<float>(-v.x / reduction), static_cast<float>(-v.y / reduction)};
      std::memcpy(field.PixelAddress(x, y), uv, sizeof uv);
    }
  HostFrame output = shot.frames[kScored];
  ZoImage out = ImageOf(output);
  // The shots are opaque: their premultiplied form is the frames themselves.
  const ZoImage before = ImageOf(shot.frames[kScored - 1]);
  const ZoImage after = ImageOf(shot.frames[kScored + 1]);
  ZoMidpointMotionBlur(out, ImageOf(shot.frames[kScored]), field, static_cast<float>(amount), 1,
                       NeighbourFrames{&before, &after});
  return output;
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

void WriteShot(const Shot &shot, const std::string &folder) {
  ImageSequenceWriter writer(folder + "/in_%03d.png", shot.scene.width, shot.scene.height, 0, 4);
  for (int t = 0; t < kFrames; ++t) {
    writer.Take(shot.frames[t], t);
    writer.EncodeTaken();
  }
  writer.Finish();
}

std::string AmountText(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", amount);
  return text;
}

// The parts of a frame whose error the region table tells apart: the band along
// the frame's sides (1/20 of the width), where the true blur brings in what lies
// outside the frame; the band about a motion edge (the disc's rim in the layers)
// as wide as the two sides' relative motion over half the shutter, and 2 pixels
// more; and the rest.
enum Region { kInside, kFrameEdge, kMotionEdge, kRegions };

Region RegionOf(const Scene &scene, int x, int y, double amount) {
  const int margin = scene.width / 20;
  if (x < margin || y < margin || x >= scene.width - margin || y >= scene.height - margin)
    return kFrameEdge;
  const double scale = scene.width / 320.0;
  const double relative =
      std::hypot(known_motion::kDiscX - known_motion::kPanX,
                 known_motion::kDiscY - known_motion::kPanY) * scale;
  const double band = relative * amount * 0.5 + 2.0;
  return known_motion::MotionEdgeDistance(scene, x, y, kScored) < band ? kMotionEdge : kInside;
}

// Squared errors over red, green and blue and the pixel count of each region.
struct RegionErrors {
  double squares[kRegions] = {};
  int64_t pixels[kRegions] = {};
  double Total() const { return squares[kInside] + squares[kFrameEdge] + squares[kMotionEdge]; }
  double Psnr(int region) const {
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * pixels[region] / squares[region]);
  }
};

RegionErrors ErrorsByRegion(const Scene &scene, const HostFrame &truth, const HostFrame &image,
                            double amount) {
  RegionErrors errors;
  for (int y = 0; y < scene.height; ++y)
    for (int x = 0; x < scene.width; ++x) {
      const PF_Pixel &a = truth.at(x, y);
      const PF_Pixel &b = image.at(x, y);
      const double dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
      const Region region = RegionOf(scene, x, y, amount);
      errors.squares[region] += dr * dr + dg * dg + db * db;
      ++errors.pixels[region];
    }
  return errors;
}

// One row of the region table: per region, its share of the pixels and of the
// refined look's squared error, the refined PSNR there and that of the blur
// along the true motion.
std::string RegionRow(const Scene &scene, double amount, const HostFrame &truth,
                      const HostFrame &refined, const HostFrame &along_truth) {
  const RegionErrors ours = ErrorsByRegion(scene, truth, refined, amount);
  const RegionErrors perfect = ErrorsByRegion(scene, truth, along_truth, amount);
  const double pixels = static_cast<double>(scene.width) * scene.height;
  char text[256];
  int length = std::snprintf(text, sizeof text, "%4dx%-5d %-16s %6s", scene.width, scene.height,
                             known_motion::NameOf(scene.motion), AmountText(amount).c_str());
  for (int r = kInside; r < kRegions; ++r) {
    if (ours.pixels[r] == 0) {
      length += std::snprintf(text + length, sizeof text - length, " | %5s %5s %6s %7s", "-", "-",
                              "-", "-");
      continue;
    }
    length += std::snprintf(text + length, sizeof text - length, " | %5.1f %5.1f %6.2f %7.2f",
                            100.0 * ours.pixels[r] / pixels,
                            100.0 * ours.squares[r] / ours.Total(), ours.Psnr(r),
                            perfect.Psnr(r));
  }
  return text;
}

void PrintSceneTable(const Options &options, const std::string &folder) {
  std::printf("PSNR (dB) against the true blur of frame %d (%d sub-frames)\n", kScored,
              options.subframes);
  std::printf("%-10s %-16s %6s %8s %8s %8s %8s %8s %8s %8s %8s\n", "size", "scene", "amount",
              "classic", "refined", "ref-LK", "flowblur", "recipe", "margin", "ref-in", "true-mv");
  std::vector<std::string> region_rows;
  for (int height : options.heights) {
    for (Motion motion : {Motion::kTranslate, Motion::kRotateZoom, Motion::kLayers}) {
      const Scene scene{motion, WidthFor(height), height};
      Shot shot = MakeShot(scene);
      WriteShot(shot, folder);
      for (double amount : options.amounts) {
        const HostFrame truth = Truth(scene, amount, options.subframes);
        const double classic =
            known_motion::Psnr(truth, RenderThroughStream(shot, BlurLook::kClassic, amount));
        const HostFrame refined_frame = RenderThroughStream(shot, BlurLook::kRefined, amount);
        const double refined = known_motion::Psnr(truth, refined_frame);
        const double refined_inside = known_motion::Psnr(truth, refined_frame, scene.width / 20);
        const double refined_lk =
            known_motion::Psnr(truth, RenderRefinedOnLucasKanade(shot, amount));
        const HostFrame along_truth = BlurAlongTheTrueMotion(shot, amount);
        region_rows.push_back(RegionRow(scene, amount, truth, refined_frame, along_truth));
        double peers[2] = {NAN, NAN};
        const std::string a = " --amount " + AmountText(amount) + " --quiet";
        const std::string commands[2] = {
            options.flowblur.empty()
                ? ""
                : Quoted(options.flowblur) + a + " --flow dis --sampling midpoint",
            options.recipe.empty() ? "" : "bash " + Quoted(options.recipe) + a};
        for (int p = 0; p < 2; ++p) {
          if (commands[p].empty()) continue;
          const std::string program = commands[p].substr(0, commands[p].find(" --amount"));
          const std::string rest = commands[p].substr(commands[p].find(" --amount"));
          const std::string out = folder + "/peer_%03d.png";
          const std::string run =
              program + " " + Quoted(folder + "/in_%03d.png") + " " + Quoted(out) + rest;
          if (std::system(run.c_str()) != 0) continue;
          VideoReader reader(out, ReaderOptions{});
          for (int t = 0;; ++t) {
            HostFrame frame(reader.info().width, reader.info().height);
            if (!reader.ReadFrame(&frame)) break;
            if (t == kScored) peers[p] = known_motion::Psnr(truth, frame);
          }
        }
        const double best_peer = std::isnan(peers[0])   ? peers[1]
                                 : std::isnan(peers[1]) ? peers[0]
                                                        : std::max(peers[0], peers[1]);
        std::printf("%4dx%-5d %-16s %6s %8.2f %8.2f %8.2f %8.2f %8.2f %+8.2f %8.2f %8.2f\n",
                    scene.width, scene.height, known_motion::NameOf(motion),
                    AmountText(amount).c_str(), classic, refined, refined_lk, peers[0], peers[1],
                    refined - best_peer, refined_inside, known_motion::Psnr(truth, along_truth));
        std::fflush(stdout);
      }
    }
  }
  std::printf(
      "\nWhere the refined look's error lies: per region, its share of the pixels and of "
      "the\nsquared error (%%), the refined PSNR there and that of the blur along the true "
      "motion (dB)\n");
  std::printf("%-10s %-16s %6s | %-26s | %-26s | %-26s\n", "size", "scene", "amount", "inside",
              "frame edge (1/20 width)", "motion edge");
  std::printf("%-10s %-16s %6s |%s|%s|%s\n", "", "", "", "  pix%  err%     dB true-mv ",
              "  pix%  err%     dB true-mv ", "  pix%  err%     dB true-mv");
  for (const std::string &row : region_rows) std::printf("%s\n", row.c_str());
}

// Mean end-point error (frame pixels) of a field in flow pixels against a pan,
// inside a margin of the largest of an eighth of the width and the pan.
double PanError(const std::vector<float> &field, const Scene &scene, int reduction) {
  const int fw = scene.width / reduction, fh = scene.height / reduction;
  const int margin =
      static_cast<int>(std::max(scene.width / 8.0, std::fabs(scene.pan_x))) / reduction;
  double total = 0.0;
  int64_t count = 0;
  for (int y = margin; y < fh - margin; ++y)
    for (int x = margin; x < fw - margin; ++x) {
      const float *uv = &field[(static_cast<size_t>(y) * fw + x) * 2];
      total += std::hypot(uv[0] * reduction + scene.pan_x, uv[1] * reduction + scene.pan_y);
      ++count;
    }
  return count > 0 ? total / count : 0.0;
}

void PrintPanTable(const Options &options) {
  const int height = options.pan_height, width = WidthFor(height);
  std::printf(
      "\nPans at %dx%d, amount 1: the motion's mean end-point error "
      "(px) and PSNR (dB)\n",
      width, height);
  std::printf("%8s %10s %10s %9s %9s %9s %9s %9s %9s\n", "px/frame", "EPE ref", "EPE class",
              "refined", "classic", "ref-in", "class-in", "true-mv", "true-in");
  for (double speed : options.pans) {
    const Scene scene{Motion::kPan, width, height, -speed, -speed * 0.15};
    Shot shot = MakeShot(scene);
    const HostFrame truth = Truth(scene, 1.0, options.subframes);
    std::vector<float> refined_field, classic_field;
    const HostFrame refined = RenderThroughStream(shot, BlurLook::kRefined, 1.0, &refined_field);
    const HostFrame classic = RenderThroughStream(shot, BlurLook::kClassic, 1.0, &classic_field);
    // Inside a margin as wide as the pan (at least 1/20 of the width): no pixel
    // there sees what the true blur brings in from outside the frame.
    const int margin = static_cast<int>(std::max(width / 20.0, std::ceil(speed)));
    const HostFrame along_truth = BlurAlongTheTrueMotion(shot, 1.0);
    std::printf("%8g %10.3f %10.3f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", speed,
                PanError(refined_field, scene, 2), PanError(classic_field, scene, 2),
                known_motion::Psnr(truth, refined), known_motion::Psnr(truth, classic),
                known_motion::Psnr(truth, refined, margin),
                known_motion::Psnr(truth, classic, margin), known_motion::Psnr(truth, along_truth),
                known_motion::Psnr(truth, along_truth, margin));
    std::fflush(stdout);
  }
}

double SecondsOf(const std::string &command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return NAN;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintProgramTimes(const Options &options, const std::string &folder) {
  if (options.program.empty()) return;
  const Scene scene{Motion::kLayers, 1920, 1080};
  const int frames = 24;
  {
    ImageSequenceWriter writer(folder + "/run_%03d.png", scene.width, scene.height, 0, 4);
    for (int t = 0; t < frames; ++t) {
      writer.Take(Sharp(scene, t), t);
      writer.EncodeTaken();
    }
    writer.Finish();
  }
  std::printf(
      "\nWhole runs of the program, %d frames of 1920x1080 PNG to PNG "
      "(paired, medians of 3)\n",
      frames);
  for (const char *threads : {"8", "1"}) {
    std::vector<double> ratios;
    double classic_total = 0.0, refined_total = 0.0;
    for (int round = 0; round < 3; ++round) {
      double seconds[2];
      int i = 0;
      for (const char *look : {"classic", "refined"}) {
        // A new folder each run: the program does not write over an output.
        const std::string out_folder =
            folder + "/out_" + look + "_" + threads + "_" + std::to_string(round);
        std::filesystem::create_directories(out_folder);
        const std::string out = out_folder + "/%03d.png";
        seconds[i++] = SecondsOf(Quoted(options.program) + " " + Quoted(folder + "/run_%03d.png") +
                                 " " + Quoted(out) + " --look " + look + " --threads " + threads +
                                 " > /dev/null 2>&1");
      }
      classic_total += seconds[0];
      refined_total += seconds[1];
      ratios.push_back(seconds[1] / seconds[0]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "--threads %s: classic %.2f s, refined %.2f s (means), refined "
        "/ classic %.2f\n",
        threads, classic_total / 3, refined_total / 3, ratios[1]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--sizes") {
      options.heights.clear();
      for (double h : Numbers(value())) options.heights.push_back(static_cast<int>(h));
    } else if (arg == "--amounts") {
      options.amounts = Numbers(value());
    } else if (arg == "--pans") {
      options.pans = Numbers(value());
    } else if (arg == "--pan-height") {
      options.pan_height = std::stoi(value());
    } else if (arg == "--subframes") {
      options.subframes = std::stoi(value());
    } else if (arg == "--flowblur") {
      options.flowblur = value();
    } else if (arg == "--recipe") {
      options.recipe = value();
    } else if (arg == "--program") {
      options.program = value();
    } else if (arg == "--quick") {
      quick = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (quick) {
    options.heights = {480};
    options.amounts = {1.0};
    options.pans = {32, 120};
    options.pan_height = 540;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("tavrin_ground_truth_" + std::to_string(static_cast<long long>(::getpid())));
  std::filesystem::create_directories(folder);
  PrintSceneTable(options, folder.string());
  if (!options.pans.empty()) PrintPanTable(options);
  PrintProgramTimes(options, folder.string());
  std::filesystem::remove_all(folder);
  return 0;
}
