// watch: polls the latches and prints each event as it comes, until N events or an interrupt.
// A failed request says the camera is lost (unless --exit-on-loss ends the command there); it is
// then looked for by enumerations, at most two a second, and read again once it is back.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "calls.h"
#include "handlers.h"
#include "harrowlensio.h"
#include "interrupt.h"
#include "scenarios.h"
#include "session.h"

namespace harrowlens {
namespace {

struct Now {
  std::string local;  // "20:45:01.123", for the text line
  std::string iso;    // "2026-12-25T20:45:01.123+01:00", for JSON
};

Now Clock() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local = *std::localtime(&seconds);
  std::tm utc = *std::gmtime(&seconds);
  // The zone's offset from the two readings of the same instant; a year's turn between them is
  // one day either way.
  int days = local.tm_yday - utc.tm_yday;
  if (days > 1) days = -1;
  if (days < -1) days = 1;
  int offset = ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min);
  char clock[48];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, ms);
  char iso[96];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%s%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, clock,
                offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return {clock, iso};
}

// The chosen camera's identity in a new list: its decorated name, and its place among the
// listed cameras of that name.
struct Identity {
  std::string decorated;
  unsigned place = 0;
};

Identity IdentityOf(const Camera& camera) {
  Identity id{FriendlyName(camera.position, true), 0};
  for (std::uint32_t i = 0; i < camera.position; ++i)
    if (FriendlyName(i, true) == id.decorated) ++id.place;
  return id;
}

// Enumerations while the camera is lost, at most two a second.
constexpr std::chrono::milliseconds kRelistEvery{500};

struct Watch {
  std::uint32_t intervalMs = 100;
  std::uint32_t count = 0;  // 0 runs until interrupted
  bool exitOnLoss = false;  // a failed request ends it (exit 1) instead of waiting for the camera
};

int WatchLatches(Run& run, const Watch& o) {
  run.report.jsonLines = true;
  SayOfCamera(run.report, "watching every " + std::to_string(o.intervalMs) + " ms; Ctrl+C stops");
  run.report.document["intervalMs"] = o.intervalMs;
  // The camera as listed now: after a loss it may come back at another position.
  Camera camera = run.camera;
  run.report.camera = &camera;
  std::optional<Identity> lost;  // while the camera is not listed
  auto nextRelist = std::chrono::steady_clock::now();
  std::uint32_t events = 0;
  while (!Interrupted() && (o.count == 0 || events < o.count)) {
    ScenarioTick();
    std::uint32_t wait = o.intervalMs;
    if (lost) {
      auto now = std::chrono::steady_clock::now();
      if (now >= nextRelist) {
        nextRelist = now + kRelistEvery;
        if (std::optional<Camera> back = FindAgain(lost->decorated, lost->place)) {
          camera = *back;
          run.report.document["camera"] = CameraObject(camera);
          lost.reset();
          Now at = Clock();
          Emit(run.report, at.local + " " + Label(camera) + ": camera back: listed again",
               {{"time", at.iso}, {"event", "camera back"}, {"reason", "listed again"}});
          continue;  // read it at once
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextRelist - std::chrono::steady_clock::now()).count();
      wait = static_cast<std::uint32_t>(std::clamp<long long>(left, 0, o.intervalMs));
    } else {
      int status = Traced("GetGPIOStatus()", [] { return GetGPIOStatus(); });
      if (Interrupted()) break;
      Now now = Clock();
      if (RequestFailed()) {
        if (o.exitOnLoss) break;
        // Said once; then enumerations find it again, and the read goes on there.
        const std::string reason = LatestFailure();
        lost = IdentityOf(camera);
        nextRelist = std::chrono::steady_clock::now();
        Emit(run.report, now.local + " " + Label(camera) + ": camera lost: " + reason,
             {{"time", now.iso}, {"event", "camera lost"}, {"reason", reason}});
        continue;
      }
      for (auto [bit, event] : {std::pair{0x01, "snapshot button pressed"}, std::pair{0x04, "GPIO latch set"}}) {
        if (!(status & bit) || (o.count != 0 && events >= o.count)) continue;
        ++events;
        Emit(run.report, now.local + " " + Label(camera) + ": " + event, {{"time", now.iso}, {"event", event}});
      }
    }
    if (OutputError() != 0) break;
    if (o.count == 0 || events < o.count) WaitUnlessInterrupted(wait);
  }
  run.report.camera = &run.camera;
  run.report.document["events"] = events;
  run.report.document["interrupted"] = Interrupted();
  if (Interrupted()) Say(run.report, "stopped after " + std::to_string(events) + (events == 1 ? " event" : " events"));
  return RequestFailed() ? kRefused : kDone;
}

}  // namespace

Action PrepareWatch(const Words& words) {
  Watch o{.intervalMs = Number("--interval", words["--interval"], 1, 60000)};
  if (!words["--count"].empty()) o.count = Number("--count", words["--count"], 1, 1000000);
  o.exitOnLoss = !words["--exit-on-loss"].empty();
  return {[o](Run& run) { return WatchLatches(run, o); }};
}

}  // namespace harrowlens
