// The sizes of the host interface's structures as this build lays them out, one
// "name size" line each, with `void*` and `long` first: what differs between
// the Windows and the Linux builds, and why the interface uses no `long`.
#pragma once

#include <string>

std::string InterfaceLayout();
