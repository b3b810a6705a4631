#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

// Longest time one program run may take on the simulated controller, so that runs stay short.
constexpr int64_t kMaxRunMs = 5000;

// Run time of a stored program in milliseconds: a small cost per line, the travel time of its
// move lines ("G00" to "G03", X/Y/Z in mm, speed field in mm/s, else the stage's maximum speed
// parameter) and its waits (milliseconds), each bounded, the total bounded by kMaxRunMs.
// "END", "M02" and "M30" end the program.
int64_t ProgramRunMs(const std::string& text, const std::vector<std::string>& parameters);

}  // namespace qxsim
