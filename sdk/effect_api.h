// Our own stand-in of the compositing host's effect plug-in interface: the
// structures, selectors, flags and callbacks that the effect uses, spelled as the
// host spells them. Values that the effect never depends on are chosen here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PF_Err;
typedef int32_t PF_Cmd;
typedef int32_t PF_Fixed;   // 16.16 fixed point: 1.0 is 0x10000
typedef void** PF_Handle;   // pointer to the pointer of its block
typedef void* PF_ProgPtr;   // the host's opaque reference to one effect instance

enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512
};

enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  PF_Cmd_USER_CHANGED_PARAM = 13
};

enum { PF_Quality_LO = 0, PF_Quality_HI = 1 };

enum {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_WIDE_TIME_INPUT = 0x2,
  PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 0x10
};

enum { PF_ParamFlag_SUPERVISE = 0x40 };
enum { PF_LayerDefault_MYSELF = -1, PF_LayerDefault_NONE = 0 };

typedef int32_t PF_ParamType;
enum { PF_Param_LAYER = 0, PF_Param_FIX_SLIDER = 3 };

enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

// A host pixel: four bytes in the order alpha, red, green, blue.
typedef struct PF_Pixel {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
} PF_Pixel;

// A frame buffer (a layer's frame, or the output world).
typedef struct PF_LayerDef {
  PF_Pixel* data;    // first byte of the top row; null when the layer has no frame
  int32_t rowbytes;  // bytes from one row to the next
  int32_t width;
  int32_t height;
  int32_t dephault;  // for a layer parameter: PF_LayerDefault_MYSELF or NONE
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

typedef struct PF_FixedSliderDef {
  PF_Fixed value;
  char value_str[32];
  char value_desc[32];
  PF_Fixed valid_min;
  PF_Fixed valid_max;
  PF_Fixed slider_min;
  PF_Fixed slider_max;
  PF_Fixed dephault;
  int16_t precision;      // decimal places shown
  int16_t display_flags;  // 0: a plain number
} PF_FixedSliderDef;

typedef struct PF_ParamDef {
  PF_ParamType param_type;
  char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  int32_t flags;
  int32_t ui_flags;
  int16_t ui_width;
  int16_t ui_height;
  int32_t change_flags;
  union {
    PF_LayerDef ld;
    PF_FixedSliderDef fd;
  } u;
} PF_ParamDef;

typedef struct PF_InteractCallbacks {
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t what_time,
                           int32_t time_step, uint32_t time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def);
  PF_Err (*progress)(PF_ProgPtr effect_ref, int32_t current, int32_t total);
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
  int (*sprintf)(char* buffer, const char* format, ...);
  char* (*strcpy)(char* destination, const char* source);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  PF_Handle (*host_new_handle)(uint64_t size);
  void* (*host_lock_handle)(PF_Handle handle);
  void (*host_unlock_handle)(PF_Handle handle);
  void (*host_dispose_handle)(PF_Handle handle);
  PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

typedef struct PF_SpecVersion {
  int16_t major;
  int16_t minor;
} PF_SpecVersion;

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  int32_t quality;  // PF_Quality_HI or PF_Quality_LO
  PF_SpecVersion version;
  int32_t current_time;
  int32_t time_step;
  uint32_t time_scale;
  PF_Handle sequence_data;
} PF_InData;

typedef struct PF_OutData {
  uint32_t my_version;
  int32_t out_flags;
  int32_t num_params;
  PF_Handle sequence_data;
  char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
} PF_OutData;

// The one function a module exports, under the name `main`.
typedef PF_Err (*PF_EntryFunction)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#ifdef __cplusplus
}
#endif
