// How the words of a command line become values, and what the tool says when they do not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace harrowlens {

// A command line that does not parse: the message, and the command whose help it points to
// (empty: the tool's own).
struct UsageError {
  std::string message;
  std::string helpOf;
};

// One command's argument words, by the names its table row gives them: a word for each
// argument that takes one (an option's fallback when it was not given), the words of one that
// takes many.
struct Words {
  std::map<std::string, std::string> one;
  std::map<std::string, std::vector<std::string>> many;

  // "" for an argument that got no word.
  const std::string& operator[](const std::string& name) const;
};

// A whole number from min to max, in decimal or as 0x hex; anything else is a usage error naming
// what and the accepted range. hexRange: the range is shown in hex.
std::uint32_t Number(const std::string& what, const std::string& text, std::uint32_t min, std::uint32_t max,
                     bool hexRange = false);

// The words of an argument that takes many, at most most of them, each a byte 0 to 0xFF.
std::vector<std::uint8_t> Bytes(const Words& words, const char* name, std::size_t most);
// count bytes from address on must end at 0xFFFF at the latest: a 16-bit address would wrap to
// the start.
void WithinAddresses(std::uint32_t address, std::size_t count);

// The position of text among values (in lower case), case ignored as it is for camera names;
// -1 for none.
int OneOf(const std::string& text, const std::vector<const char*>& values);

// "a, b or c".
std::string Listed(const std::vector<std::string>& words);

// The candidate closest to a misspelt word, when it is close enough to be what was meant; else
// empty.
std::string Closest(const std::string& word, const std::vector<std::string>& candidates);

// text in lower case (ASCII): names and values are compared so.
std::string Lower(std::string text);

}  // namespace harrowlens
