// Numbers and suggestions for the command line.
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace harrowlens {

// Turns command-line words into checked values and builds the wording its errors need. The lookup
// here gives the word of an argument, Number parses one word against a range, and Bytes runs
// Number over an argument that takes many. Number, Bytes and WithinAddresses throw UsageError for
// input they refuse, which ParseCommandLine catches around a command's prepare step. An absent
// name yields a reference to one static empty string, so the result outlives the call.
const std::string& Words::operator[](const std::string& name) const {
  static const std::string kNone;
  auto found = one.find(name);
  return found == one.end() ? kNone : found->second;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only text is lowered, so an entry of values with a capital could never match. Callers may use
// the index to look up a parallel array, as PrepareAutofocus does, so the order of values matters.
int OneOf(const std::string& text, const std::vector<const char*>& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (Lower(text) == values[i]) return static_cast<int>(i);
  return -1;
}

std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

std::uint32_t Number(const std::string& what, const std::string& text, std::uint32_t min, std::uint32_t max,
                     bool hexRange) {
  char range[64];
  std::snprintf(range, sizeof range, hexRange ? "%u to 0x%X" : "%u to %u", min, max);
  std::string accepted = std::string("give ") + range + ", in decimal or as 0x hex";
  // A bare "0x" is too short to count as hex; it is then read as decimal and refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (!text.empty() && text[0] == '-') throw UsageError{what + " '" + text + "' is negative: " + accepted, {}};
  bool valid = !digits.empty();
  for (char c : digits)
    valid = valid && (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)));
  if (!valid) throw UsageError{what + " '" + text + "' is not a number: " + accepted, {}};
  unsigned long long value = 0;
  for (char c : digits) {
    value = value * (hex ? 16 : 10) +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    // Checking after each digit keeps value at or below a 32-bit max, so the next multiplication
    // by 16 cannot overflow 64 bits however long the text is. "0x1F" goes 1, then 1 * 16 + 15 =
    // 31.
    if (value > max) throw UsageError{what + " '" + text + "' is out of range: " + accepted, {}};
  }
  if (value < min) throw UsageError{what + " '" + text + "' is out of range: " + accepted, {}};
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint8_t> Bytes(const Words& words, const char* name, std::size_t most) {
  auto found = words.many.find(name);
  std::vector<std::uint8_t> bytes;
  if (found == words.many.end()) return bytes;
  if (found->second.size() > most) throw UsageError{"give at most " + std::to_string(most) + " bytes", {}};
  for (const std::string& word : found->second) bytes.push_back(static_cast<std::uint8_t>(Number(name, word, 0, 0xFF, true)));
  return bytes;
}

void WithinAddresses(std::uint32_t address, std::size_t count) {
  // The sum is one past the last byte, so 16 bytes from 0xFFF0 give 0x10000 and pass, while 17 are
  // refused.
  if (address + count > 0x10000) {
    char first[8];
    std::snprintf(first, sizeof first, "0x%04X", address);
    throw UsageError{std::to_string(count) + " bytes from " + first + " pass the last address 0xFFFF: give fewer or start lower", {}};
  }
}

namespace {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // Without this case "raed" for "read" would cost two replacements, more than Closest allows
      // a four-letter word; as a swap it costs 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Closest(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    std::size_t distance = Distance(word, candidate);
    // The strict comparison keeps the earlier candidate on a tie.
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // One slip in a short word, two in a longer one; beyond that it is another word.
  std::size_t allowed = word.size() <= 4 ? 1 : 2;
  return !best.empty() && bestDistance <= allowed ? best : std::string();
}

}  // namespace harrowlens
