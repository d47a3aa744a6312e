// tavrin-frames MODULE INPUT OUTPUT [--amount A] [--quality high|low]: renders the
// numbered PNG files INPUT (a printf pattern, from 0) through the effect module
// MODULE into OUTPUT, as a host does. Arguments are UTF-8.
#pragma once

// The program's exit status: 0 when every frame was written.
int RunFramesProgram(int argc, const char* const* argv);
