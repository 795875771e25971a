// Choosing the camera.
#include "choice.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "reasons.h"
#include "session.h"

namespace harrowlens {
namespace {

// Finds the one camera that the user's --camera text means, or explains why there is none. Choose
// lists the cameras, then matches by position if the text is all digits, otherwise by name or
// path, and succeeds only on a single match. The devices recorded by TheWire supply the paths, and
// the reasons why a device was not listed. WarnPassedOver walks the same records to tell the user
// which devices shifted the positions.
bool IsPosition(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::vector<Camera> ListedCameras() {
  std::vector<Camera> cameras;
  for (int i = 0; i < EnumeratedCount(); ++i) {
    Camera c{static_cast<std::uint32_t>(i), FriendlyName(static_cast<unsigned>(i), false), {}};
    if (const SeenDevice* seen = SeenOfPosition(c.position)) c.path = seen->path;
    cameras.push_back(c);
  }
  return cameras;
}

std::string Candidates(const std::vector<Camera>& cameras) {
  std::string text;
  for (const Camera& c : cameras) text += (text.empty() ? "" : ", ") + Label(c);
  return text;
}

}  // namespace

Choice Choose(const Globals& g) {
  std::vector<Camera> cameras = ListedCameras();
  const std::string& want = g.camera.empty() ? std::string("0") : g.camera;
  if (cameras.empty()) return {kNoCamera, NoCamera(g), {}};
  std::vector<Camera> matches;
  std::string what;
  // Digits always mean a position, so a camera whose name is all digits cannot be picked by that
  // name. Positions are compared as text: "00" does not match 0, and a very long number simply
  // matches nothing.
  if (IsPosition(want)) {
    what = "at position " + want;
    for (const Camera& c : cameras)
      if (std::to_string(c.position) == want) matches.push_back(c);
  } else {
    what = "named '" + want + "'";
    for (const Camera& c : cameras)
      if (Lower(c.name) == Lower(want) || (!c.path.empty() && c.path == want)) matches.push_back(c);
    // Parts of names count only when no whole name or path matched. With cameras "Cam" and "Cam
    // 2", "cam" picks the first; matching parts straight away would find both and fail.
    if (matches.empty())
      for (const Camera& c : cameras)
        if (Lower(c.name).find(Lower(want)) != std::string::npos) matches.push_back(c);
  }
  if (matches.size() == 1) return {kDone, {}, matches.front()};
  std::string passed;
  for (std::size_t i = 0; i < TheWire().devices.size(); ++i) {
    const SeenDevice& d = TheWire().devices[i];
    // A position is left out because it says nothing about which device was meant. If several
    // devices fit, the last one is named.
    if (!d.answered && !IsPosition(want) &&
        (d.name == want || d.path == want || Lower(d.name).find(Lower(want)) != std::string::npos))
      passed = "; device " + std::to_string(i) + " \"" + d.name + "\" was not listed: " + SkipReason(d);
  }
  if (matches.empty())
    return {kNoCamera, "no camera " + what + passed + "; the cameras: " + Candidates(cameras), {}};
  return {kNoCamera, "several cameras " + what + ": " + Candidates(matches) + "; give its position or more of its name", {}};
}

void WarnPassedOver(const SeenDevice* chosen) {
  for (std::size_t i = 0; i < TheWire().devices.size(); ++i) {
    const SeenDevice& d = TheWire().devices[i];
    // The comparison is by address, so chosen must point into TheWire().devices; a pointer to a
    // copy would never end the loop early.
    if (&d == chosen) break;
    if (d.answered || PermanentlyPassedOver(d)) continue;
    Warn("device " + std::to_string(i) + " \"" + d.name + "\"" + (d.path.empty() ? "" : " (" + d.path + ")") +
         " was passed over, so positions count without it: " + SkipReason(d));
  }
}

}  // namespace harrowlens
