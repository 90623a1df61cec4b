// Where the running program lives.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

}  // namespace platform
