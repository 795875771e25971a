// af: the sensor's autofocus mode, or one focus.
#include "calls.h"
#include "handlers.h"
#include "harrowlensio.h"

namespace harrowlens {
namespace {

struct Autofocus {
  int mode = 0;  // 1 single, 2 continuous, 0 a trigger
};

int SetAutofocus(Run& run, const Autofocus& o) {
  int mode = o.mode;
  int accepted = mode == 0 ? Traced("SetOV5640AFTrg()", [] { return SetOV5640AFTrg(); })
                           : Traced("SetOV5640AFMode(" + std::to_string(mode) + ")",
                                    [&] { return SetOV5640AFMode(static_cast<unsigned>(mode)); });
  if (RequestFailed()) return kRefused;
  // The trigger answers nothing that says whether it went out; a mode answers 0 when it did not.
  if (mode != 0 && !accepted) {
    run.error = "the camera is not attached";
    return kRefused;
  }
  const char* what = mode == 0 ? "triggered" : mode == 1 ? "set to single (mode 1)" : "set to continuous (mode 2)";
  SayOfCamera(run.report, std::string("autofocus ") + what);
  run.report.document["autofocus"] = mode == 0 ? "trigger" : mode == 1 ? "single" : "continuous";
  if (mode != 0) run.report.document["mode"] = mode;
  return kDone;
}

}  // namespace

const std::vector<const char*> kAutofocusModes = {"single", "continuous", "1", "2", "trigger"};

Action PrepareAutofocus(const Words& words) {
  static const int kModeOf[] = {1, 2, 1, 2, 0};
  int at = OneOf(words["MODE"], kAutofocusModes);
  if (at < 0) throw UsageError{"MODE '" + words["MODE"] + "' is not a mode: give single, continuous, 1, 2 or trigger", {}};
  Autofocus o{.mode = kModeOf[at]};
  return {[o](Run& run) { return SetAutofocus(run, o); }};
}

}  // namespace harrowlens
