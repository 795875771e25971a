// af: the sensor's autofocus mode, or one focus.
#include "harrowlensio.h"
#include "handlers.h"
#include "session.h"

namespace harrowlens {

int SetAutofocus(Run& run) {
  int mode = run.options.afMode;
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

}  // namespace harrowlens
