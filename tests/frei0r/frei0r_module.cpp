/*
 * Opens a frei0r library and looks up its entry points, and repacks frames between the host's
 * pixel struct and RGBA bytes. The constructor either fills all the function pointers or throws.
 * They are usable only while the object lives, since its destructor closes the library. The two
 * frame conversions need no loaded module and undo each other.
 */
#include "tests/frei0r/frei0r_module.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace {

template <typename Function>
void Load(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr) throw std::runtime_error(std::string("module lacks ") + name);
}

}  // namespace

Frei0rModule::Frei0rModule(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  try {
    Load(handle_, "f0r_init", init);
    Load(handle_, "f0r_deinit", deinit);
    Load(handle_, "f0r_get_plugin_info", get_plugin_info);
    Load(handle_, "f0r_get_param_info", get_param_info);
    Load(handle_, "f0r_construct", construct);
    Load(handle_, "f0r_destruct", destruct);
    Load(handle_, "f0r_set_param_value", set_param_value);
    Load(handle_, "f0r_get_param_value", get_param_value);
    Load(handle_, "f0r_update", update);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is closed here before the
    // error goes on.
    dlclose(handle_);
    throw;
  }
}

Frei0rModule::~Frei0rModule() { dlclose(handle_); }

void* Frei0rModule::Symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<uint32_t> ToRgba(const HostFrame& frame) {
  std::vector<uint32_t> pixels(static_cast<size_t>(frame.width()) * frame.height());
  uint8_t* out = reinterpret_cast<uint8_t*>(pixels.data());
  for (int32_t y = 0; y < frame.height(); ++y) {
    for (int32_t x = 0; x < frame.width(); ++x, out += 4) {
      const PF_Pixel& p = frame.at(x, y);
      out[0] = p.red;
      out[1] = p.green;
      out[2] = p.blue;
      out[3] = p.alpha;
    }
  }
  return pixels;
}

HostFrame FromRgba(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  HostFrame frame(width, height);
  const uint8_t* in = reinterpret_cast<const uint8_t*>(pixels.data());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, in += 4) {
      // PF_Pixel starts with alpha, hence the byte order 3, 0, 1, 2. `pixels` must hold at least
      // width * height entries.
      frame.at(x, y) = PF_Pixel{in[3], in[0], in[1], in[2]};
    }
  }
  return frame;
}
