// Our own stand-in of the compositing host's effect plug-in interface: the
// structures, selectors, flags and callbacks that the effect uses, spelled as the
// host spells them. Values that the effect never depends on are chosen here.
//
// One binary layout on every platform the module is built for (32- and 64-bit
// Windows, Linux), checked by the size assertions at the end:
// - Fields are fixed-width integers, pointers and structures of them. There is
//   no `long` (32 bits on Windows, 64 on 64-bit Linux), and selectors, flags
//   and qualities travel as int32_t, never as an enum type (whose size is the
//   compiler's choice).
// - No structure holds a field wider than a pointer: 32-bit Windows aligns a
//   64-bit field to 8 bytes where 32-bit Linux aligns it to 4. The 64-bit handle
//   size of host_new_handle is a parameter, not a field.
// - Natural alignment, no packing pragma: every field sits at a multiple of its
//   own size, so packing to 8 (or more) gives the same layout. Padding is where
//   the compiler puts it on both sides (on 64-bit targets, 4 bytes before the
//   union of PF_ParamDef and before `sequence_data` in PF_InData and
//   PF_OutData).
// - Structure sizes differ between 32- and 64-bit builds only through pointers.
// - Calling convention: the entry point and every callback use the C
//   convention. On 32-bit Windows that is __cdecl (the caller pops the
//   arguments), spelled PF_CDECL so that a build with another default (-mrtd,
//   /Gz) keeps it; 64-bit Windows and Linux each have a single convention.
//   ansi.sprintf is variadic and so cdecl everywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PF_CDECL __cdecl
#else
#define PF_CDECL
#endif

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
  PF_Err (PF_CDECL *checkout_param)(PF_ProgPtr effect_ref, int32_t index, int32_t what_time,
                           int32_t time_step, uint32_t time_scale, PF_ParamDef* param);
  PF_Err (PF_CDECL *checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (PF_CDECL *add_param)(PF_ProgPtr effect_ref, int32_t index, PF_ParamDef* def);
  PF_Err (PF_CDECL *progress)(PF_ProgPtr effect_ref, int32_t current, int32_t total);
} PF_InteractCallbacks;

typedef struct PF_ANSICallbacks {
  int (PF_CDECL *sprintf)(char* buffer, const char* format, ...);
  char* (PF_CDECL *strcpy)(char* destination, const char* source);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
  PF_Handle (PF_CDECL *host_new_handle)(uint64_t size);
  void* (PF_CDECL *host_lock_handle)(PF_Handle handle);
  void (PF_CDECL *host_unlock_handle)(PF_Handle handle);
  void (PF_CDECL *host_dispose_handle)(PF_Handle handle);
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
typedef PF_Err(PF_CDECL* PF_EntryFunction)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#ifdef __cplusplus
}

// The layout above in bytes, for 32-bit and for 64-bit pointers: the same on
// Windows and Linux.
#define PF_EXPECT_SIZE(type, size32, size64) \
  static_assert(sizeof(type) == (sizeof(void*) == 8 ? (size64) : (size32)), #type " layout")
PF_EXPECT_SIZE(PF_Pixel, 4, 4);
PF_EXPECT_SIZE(PF_LayerDef, 20, 24);
PF_EXPECT_SIZE(PF_FixedSliderDef, 92, 92);
PF_EXPECT_SIZE(PF_ParamDef, 144, 152);
PF_EXPECT_SIZE(PF_InteractCallbacks, 16, 32);
PF_EXPECT_SIZE(PF_ANSICallbacks, 8, 16);
PF_EXPECT_SIZE(PF_UtilCallbacks, 24, 48);
PF_EXPECT_SIZE(PF_SpecVersion, 4, 4);
PF_EXPECT_SIZE(PF_InData, 48, 80);
PF_EXPECT_SIZE(PF_OutData, 272, 280);
#undef PF_EXPECT_SIZE
#endif
