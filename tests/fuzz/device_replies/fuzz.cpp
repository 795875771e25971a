// Device replies: every request of every export answered with any status, any bytes and any
// reported length, the real answer of the simulated camera mixed in so that exports get past
// their first request. Results must stay those the exports document.
#include <cstring>

#include "harrowlensio.h"
#include "reliability/fuzz/fuzz_input.h"

namespace {

// HR_OK and HR_FALSE both count as success, so a made-up reply can claim success with any bytes
// and any length; the others are failures.
const platform::Hresult kStatuses[] = {platform::HR_OK, platform::HR_FALSE, platform::HR_FAIL, platform::HR_ERROR_MORE_DATA,
                                      platform::HR_ERROR_NOT_FOUND, platform::HR_ERROR_SET_NOT_FOUND,
                                      platform::HresultFromWin32(1167), platform::HR_NOTIMPL};

fuzz::Input* gIn = nullptr;
platform::Table gTable;

platform::Hresult FuzzedReply(platform::Object* control, std::uint8_t* header, std::uint32_t headerLength, void* data,
                              std::uint32_t dataLength, std::uint32_t* bytesReturned) {
  // A spent input answers 0, which picks the simulated camera's real reply, so a short input still
  // runs to its end.
  const std::uint8_t mode = gIn->Byte();
  if (mode % 4 == 0) return sim::SimTable().ksProperty(control, header, headerLength, data, dataLength, bytesReturned);
  const platform::Hresult status = kStatuses[gIn->Byte() % (sizeof kStatuses / sizeof kStatuses[0])];
  // Mode 1 takes a whole word as the reported length, modes 2 and 3 one byte.
  std::uint32_t reported = mode % 4 == 1 ? gIn->Word() : gIn->Byte();
  auto* bytes = static_cast<std::uint8_t*>(data);
  // Writing stops at the caller's block, but the reported length is passed on uncut: with
  // dataLength 4 and reported 200, four bytes are written and 200 is reported.
  for (std::uint32_t i = 0; bytes != nullptr && i < dataLength && i < reported; ++i) bytes[i] = gIn->Byte();
  if (bytesReturned != nullptr) *bytesReturned = reported;
  return status;
}

bool OneOf(int v, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (v == a) return true;
  return false;
}

// In the order of the cases in OneExport, which uses one pick for both; a new export needs its
// name here, its case there and a larger modulus.
const char* const kExports[] = {"GetQRXUVCDevCount", "AttachUVCDeviceByIndex", "GetSnapLevel", "SetGPIO9Level",
                               "SetOV5640AFMode", "SetOV5640AFTrg", "GetGPIOStatus", "GetDevFriendlyNameByIndex",
                               "DetachUVCDeviceALL"};

void OneExport(fuzz::Input& in) {
  const unsigned pick = in.Byte() % 9;
  fuzz::ExportCounts::Count(kExports[pick]);
  switch (pick) {
    case 0: fuzz::Require(OneOf(GetQRXUVCDevCount(), {0, 1, 2})); break;
    case 1: fuzz::Require(OneOf(AttachUVCDeviceByIndex(in.Byte() % 3), {0, 1})); break;
    case 2: fuzz::Require(OneOf(GetSnapLevel(), {0, 1})); break;
    case 3: fuzz::Require(OneOf(SetGPIO9Level(in.Byte() & 1), {0, 1})); break;
    case 4: fuzz::Require(OneOf(SetOV5640AFMode(in.Byte()), {0, 1})); break;
    case 5: fuzz::Require(SetOV5640AFTrg() == 1); break;
    case 6: fuzz::Require(OneOf(GetGPIOStatus(), {0, 1, 4, 5})); break;
    case 7: {
      char buf[64];
      int r = GetDevFriendlyNameByIndex(in.Byte() % 3, buf, sizeof buf);
      // A copied name answers its length minus one, so an empty name gives -1.
      fuzz::Require(r >= -1);
      break;
    }
    default: DetachUVCDeviceALL(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // FuzzedReply draws from the same input as the choice of exports, so gIn must be set before the
  // table is active.
  gIn = &in;
  fuzz::FreshWorld();
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera One"));
  sim::AddDevice(sim::BridgeCamera(u"Bridge Camera Two", sim::Answers::Alternate));
  // A fresh copy of the simulated table, with the property call alone replaced. It is a global
  // because SetActive is given its address.
  gTable = sim::SimTable();
  gTable.ksProperty = FuzzedReply;
  platform::SetActive(&gTable);
  for (int calls = 1 + in.Byte() % 8; calls > 0; --calls) OneExport(in);
  // Detaching comes before RequireClean, since an attached control is still held until then.
  DetachUVCDeviceALL();
  fuzz::RequireClean();
  fuzz::EndWorld();
  return 0;
}
