// An example host in C++17 over harrowlensio.hpp: lists the bridge cameras with their plain and
// decorated names, reads each camera's latches, drives the first one's GPIO9 and autofocus, and
// shows what a camera that is no longer listed throws; without a camera it says so and exits with
// status 1. Usage: harrowlensio_cpp_example [log-file]
#include <cstdio>
#include <memory>
#include <vector>

#include "harrowlensio.hpp"

int main(int argc, char** argv) {
  try {
    std::unique_ptr<harrowlensio::Log> log;
    if (argc > 1) log = std::make_unique<harrowlensio::Log>(argv[1]);

    std::vector<harrowlensio::CameraInfo> list = harrowlensio::cameras();
    if (list.empty()) {
      std::fprintf(stderr, "no bridge camera found\n");
      return 1;
    }
    std::printf("found %u bridge camera(s)\n", static_cast<unsigned>(list.size()));
    std::vector<harrowlensio::Camera> cameras;
    for (const harrowlensio::CameraInfo& info : list) {
      std::printf("camera %u: \"%s\" (decorated \"%s\")\n", info.index, info.name.c_str(), info.decorated_name.c_str());
      cameras.emplace_back(info);
    }
    // Each camera attaches itself again when another one was attached since.
    for (harrowlensio::Camera& camera : cameras) {
      bool pressed = camera.snapshot_pressed();
      harrowlensio::Latches latches = camera.read_latches();
      std::printf("camera %u: snapshot pressed %s, GPIO latch %s\n", camera.info().index, pressed ? "yes" : "no",
                  latches.gpio ? "set" : "clear");
    }
    harrowlensio::Camera& first = cameras.front();
    first.set_gpio9(true);
    first.set_autofocus_mode(harrowlensio::AutofocusMode::continuous);
    first.trigger_autofocus();
    std::printf("camera %u: GPIO9 high, continuous autofocus, one focus run started\n", first.info().index);

    harrowlensio::detach_all();
    std::printf("released every camera\n");
    try {
      first.read_latches();
    } catch (const harrowlensio::Error& e) {  // the list is empty now
      std::printf("after the release: %s\n", e.what());
    }
  } catch (const harrowlensio::Error& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}
