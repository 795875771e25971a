// What may follow a partly typed command line, from the command table, for the bash completion:
// `harrowlens --complete WORD... CURRENT` prints the candidates for CURRENT one a line, or
// "@files PREFIX" when file names after PREFIX are wanted (which bash completes itself).
#pragma once

#include <string>
#include <vector>

namespace harrowlens {

// words: those before the one being completed, after the tool's name.
int Complete(const std::vector<std::string>& words, const std::string& current);

}  // namespace harrowlens
