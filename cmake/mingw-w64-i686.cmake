# Cross-builds the 32-bit Windows module and host program with Debian's
# mingw-w64 (g++-mingw-w64-i686-posix: the posix thread model, so std::thread
# runs on winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TAVRIN_MINGW_TRIPLE i686-w64-mingw32)
# Float arithmetic in SSE registers, as on x86-64: x87's wider intermediates
# would give other bits. A 32-bit Windows caller keeps the stack only 4-byte
# aligned, so functions that need more realign it on entry.
set(TAVRIN_MINGW_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
