// The simulated worlds of --sim: which devices there are and how they behave over time.
#pragma once

#include <string>
#include <vector>

namespace harrowlens {

// The scenario names, "closed:" last, as the completion offers them.
std::vector<std::string> ScenarioNames();
// "default, button, ... or closed:NODE", as help and error messages list them.
std::string ScenarioList();

// Whether name is a scenario.
bool IsScenario(const std::string& name);
// Installs the simulated platform with the named world; false for a name that is not a scenario.
bool InstallScenario(const std::string& name);
// Before every request: the button scenario presses the snapshot button once a second; the
// replug scenario plays its timer.
void ScenarioBeforeRequest();
// Also before each poll of watch, which makes no request while its camera is away: the replug
// scenario's camera leaves and comes back, and its button is pressed, on its timer.
void ScenarioTick();
// Once the chosen camera is attached: the failing scenario's camera stops answering.
void ScenarioAfterAttach();
// Frees the simulated world and restores the native backend.
void UninstallScenario();

}  // namespace harrowlens
