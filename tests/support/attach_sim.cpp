// AttachSim: a simulated device made current without an enumeration.
#include "support/attach_sim.h"

#include "platform/sim/sim.h"
#include "support/library_state.h"
#include "xu/attach_state.h"

namespace hltest {

// The moniker and both enumerators are released before returning, but the filter reference passes
// to the caller, who must release it.
platform::Object* FilterOf(int index) {
  const platform::Table& t = sim::SimTable();
  platform::Object *devEnum = nullptr, *monikers = nullptr, *moniker = nullptr, *filter = nullptr;
  t.createSystemDeviceEnum(&devEnum);
  t.createVideoInputEnum(devEnum, &monikers);
  // Runs index + 1 times: for index 1 it calls next twice and gives back the first moniker before
  // the second replaces it.
  for (int i = 0; i <= index; ++i) {
    t.release(moniker);
    t.next(monikers, &moniker);
  }
  t.bindToObject(moniker, &filter);
  for (platform::Object* o : {moniker, monikers, devEnum}) t.release(o);
  return filter;
}

platform::Object* AttachSim(int index, std::optional<std::int32_t> xuVariant) {
  const platform::Table& t = sim::SimTable();
  // at() throws for an index outside the world, before any platform object is obtained.
  const sim::Device& device = sim::TheWorld().devices.at(static_cast<std::size_t>(index));
  platform::Object* filter = FilterOf(index);
  platform::Object* control = nullptr;
  t.queryControl(filter, &control);
  t.release(filter);

  std::uint32_t node = hl::NODE_ID_NONE;
  // The first matching node wins; without one, node stays NODE_ID_NONE.
  for (std::uint32_t n = 0; n < device.nodes.size() && node == hl::NODE_ID_NONE; ++n)
    if (device.nodes[n] == platform::KSNODETYPE_DEV_SPECIFIC) node = n;
  std::int32_t learned = device.answers == sim::Answers::Primary     ? hl::XU_VARIANT_PRIMARY
                         : device.answers == sim::Answers::Alternate ? hl::XU_VARIANT_ALTERNATE
                                                                     : hl::XU_VARIANT_UNLEARNED;
  state::Current(control, node, xuVariant.value_or(learned));
  // Must come last, since the lookups above go through the simulated table too.
  sim::TheWorld().calls.clear();
  return control;
}

}  // namespace hltest
