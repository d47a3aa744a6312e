# Cross-builds the 64-bit Windows module and host program with Debian's
# mingw-w64 (g++-mingw-w64-x86-64-posix: the posix thread model, so std::thread
# runs on winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TAVRIN_MINGW_TRIPLE x86_64-w64-mingw32)
# The 64-bit Windows stack is 16-byte aligned, but GCC may spill a 32-byte AVX
# register there with an aligned move, which would fault. The assembler makes
# every vector move an unaligned one (as fast on aligned data), so none can.
set(TAVRIN_MINGW_FLAGS "-Wa,-muse-unaligned-vector-move")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
