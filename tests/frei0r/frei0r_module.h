// The built frei0r module, loaded as FFmpeg and MLT load it (dlopen, f0r_* symbols),
// and frames moved between the effect's host order and frei0r's RGBA order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// frei0r.h declares the interface without C linkage of its own.
extern "C" {
#include "frei0r.h"
}
#include "hostkit/host_frame.h"

class Frei0rModule {
 public:
  explicit Frei0rModule(const std::string& path);  // throws std::runtime_error
  ~Frei0rModule();
  Frei0rModule(const Frei0rModule&) = delete;
  Frei0rModule& operator=(const Frei0rModule&) = delete;

  void* Symbol(const char* name) const;  // null when the module does not define it

  decltype(&f0r_init) init;
  decltype(&f0r_deinit) deinit;
  decltype(&f0r_get_plugin_info) get_plugin_info;
  decltype(&f0r_get_param_info) get_param_info;
  decltype(&f0r_construct) construct;
  decltype(&f0r_destruct) destruct;
  decltype(&f0r_set_param_value) set_param_value;
  decltype(&f0r_get_param_value) get_param_value;
  decltype(&f0r_update) update;

 private:
  void* handle_;
};

// frei0r RGBA8888 pixels of a host frame, and back.
std::vector<uint32_t> ToRgba(const HostFrame& frame);
HostFrame FromRgba(const std::vector<uint32_t>& pixels, int32_t width, int32_t height);
