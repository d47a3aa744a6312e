// Lane helpers (the blur's, the flow's, the OBS filter's conversions) are always
// inlined, so no vector crosses a call between code compiled for different vector
// units; the compilers' warning about passing vectors across such a call
// (-Wpsabi) is silenced for every file that includes this one.
#pragma once

#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
