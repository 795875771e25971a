// How the words of a command line become values, and what the tool says when they do not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harrowlens {

// A command line that does not parse: the message, and the command whose help it points to
// (empty: the tool's own).
struct UsageError {
  std::string message;
  std::string helpOf;
};

// A whole number from min to max, in decimal or as 0x hex; anything else is a usage error naming
// what and the accepted range. hexRange: the range is shown in hex.
std::uint32_t Number(const std::string& what, const std::string& text, std::uint32_t min, std::uint32_t max,
                     bool hexRange = false);

// The candidate closest to a misspelt word, when it is close enough to be what was meant; else
// empty.
std::string Closest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace harrowlens
