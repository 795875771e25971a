// What the sweeps and the soak run: a world of several cameras, and per export the state it
// starts from and the swept call, whose results are checked against what the export documents.
#pragma once

#include <string>
#include <vector>

namespace rel {

// A plain webcam, then two bridge cameras answering one property set each.
void BuildWorld();

struct Scenario {
  const char* name;      // the export swept, or the several-camera sequence
  void (*before)();      // not swept: brings the library to where the call starts
  // The swept calls; appends to findings each result the export does not document and each
  // byte written past a host buffer.
  void (*run)(std::vector<std::string>& findings);
};
const std::vector<Scenario>& Scenarios();
// The scenario's name as an identifier (a test's or a file's name).
std::string Identifier(const Scenario& scenario);

}  // namespace rel
