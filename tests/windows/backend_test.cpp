// The native Windows backend: each operation against small fake COM objects (which method slot
// it calls, what it passes, which references it hands out), and against Wine's own COM runtime
// with no camera registered.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

using platform::HR_FALSE;
using platform::HR_OK;
using platform::HR_POINTER;
using platform::HR_TYPE_MISMATCH;
using platform::Hresult;
using platform::Object;

// Runs the native platform table against stack-allocated fakes that look like COM objects in
// memory, then against the real COM runtime and real mutexes. A test fills a Fake with the answer
// and outputs it should give, calls one table operation on it, and reads back what the fake
// recorded: the slot, the arguments and the reference counts. The fakes write their outputs even
// when they answer with a failure, so the tests can tell whether the backend filters them. Tests
// on the real runtime pair each successful initialisation with an uninitialisation on the same
// thread.
const platform::Table& Native() { return platform::NativeTable(); }

// Text that does not parse marks the test as failed but does not stop it, since a fatal assertion
// cannot be used in a function that returns a value.
GUID Id(const wchar_t* text) {
  GUID id{};
  EXPECT_EQ(CLSIDFromString(text, &id), S_OK) << "bad GUID text";
  return id;
}

// A COM object as its caller sees it: a pointer to its method table, then its state. Each fake
// fills the slots that one test needs, numbered in the interface's documented method order; an
// empty slot crashes the test when called.
using Methods = std::array<const void*, 11>;

// A COM caller finds the method table through the first pointer in the object, so methods must
// stay the first member, and the struct must gain no virtual function, which would put another
// pointer there. The table is not copied and must outlive the fake.
struct Fake {
  explicit Fake(const Methods& table) : methods(table.data()) {}

  const void* const* methods;
  // Starts at 1 for the test's own reference. Nothing is destroyed at 0, so the count can still be
  // read after any number of releases.
  LONG refs = 1;
  HRESULT answer = S_OK;
  Fake* handOut = nullptr;  // handed out, with a new reference, by a method that hands anything out
  ULONG reply = 0;          // a count a method delivers
  GUID replyId{};           // a GUID a method delivers
  VARTYPE replyType = VT_EMPTY;
  const wchar_t* replyText = nullptr;
  UINT replyTextLength = 0;

  // What the last call received.
  int slot = -1;
  GUID asked{};
  ULONG given = 0;
  bool optionalNull = false;  // bind context, left moniker, error log or fetched count were null
  std::wstring name;
  VARTYPE entryType = VT_ILLEGAL;
  const void* header = nullptr;
  ULONG headerLength = 0;
  const void* data = nullptr;
  ULONG dataLength = 0;
};

// The backend sees just this address; the cast works because the method table pointer lies at
// offset 0.
Object* O(Fake& fake) { return reinterpret_cast<Object*>(&fake); }

// Follows the COM rule that an object returned through an out parameter carries a reference for
// the receiver: a result with refs 1 goes to 2. With no handOut set, it gives null and counts
// nothing.
void* Hand(Fake* self) {
  if (self->handOut == nullptr) return nullptr;
  ++self->handOut->refs;
  return self->handOut;
}

// The out pointer is filled whatever the answer is, so a refusal can still leave an object behind
// for the backend to withhold.
HRESULT STDMETHODCALLTYPE QueryInterface(Fake* self, REFIID iid, void** out) {
  self->slot = 0;
  self->asked = iid;
  *out = Hand(self);
  return self->answer;
}
ULONG STDMETHODCALLTYPE AddRef(Fake* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE Release(Fake* self) { return static_cast<ULONG>(--self->refs); }

HRESULT STDMETHODCALLTYPE CreateClassEnumerator(Fake* self, REFCLSID category, void** out, DWORD flags) {
  self->slot = 3;
  self->asked = category;
  self->given = flags;
  *out = Hand(self);
  return self->answer;
}

// Hands out at most one object whatever count is asked for, and does not write through fetched, so
// a null there does no harm.
HRESULT STDMETHODCALLTYPE Next(Fake* self, ULONG count, void** out, ULONG* fetched) {
  self->slot = 3;
  self->given = count;
  self->optionalNull = fetched == nullptr;
  *out = Hand(self);
  return self->answer;
}
HRESULT STDMETHODCALLTYPE Reset(Fake* self) {
  self->slot = 5;
  return self->answer;
}

// Shared body of the two bind methods, which differ here only in slot number. optionalNull becomes
// true only if both the context and the left moniker are null.
HRESULT Bind(Fake* self, int slot, void* context, void* left, REFIID iid, void** out) {
  self->slot = slot;
  self->asked = iid;
  self->optionalNull = context == nullptr && left == nullptr;
  *out = Hand(self);
  return self->answer;
}
HRESULT STDMETHODCALLTYPE BindToObject(Fake* self, void* context, void* left, REFIID iid, void** out) {
  return Bind(self, 8, context, left, iid, out);
}
HRESULT STDMETHODCALLTYPE BindToStorage(Fake* self, void* context, void* left, REFIID iid, void** out) {
  return Bind(self, 9, context, left, iid, out);
}

HRESULT STDMETHODCALLTYPE Read(Fake* self, LPCOLESTR name, VARIANT* value, void* errorLog) {
  self->slot = 3;
  self->name = name;
  // The incoming type has to be recorded before the reply overwrites it; it shows whether the
  // caller initialised the variant.
  self->entryType = V_VT(value);
  self->optionalNull = errorLog == nullptr;
  V_VT(value) = self->replyType;
  // The explicit length lets a string with a zero inside arrive whole. A null replyText gives a
  // null BSTR, which the backend must tell apart from an allocated string of length 0.
  if (self->replyType == VT_BSTR)
    V_BSTR(value) = self->replyText != nullptr ? SysAllocStringLen(self->replyText, self->replyTextLength) : nullptr;
  if (self->replyType == VT_I4) V_I4(value) = 7;
  // The variant now owns a counted reference, which only clearing the variant gives back.
  if (self->replyType == VT_UNKNOWN) V_UNKNOWN(value) = static_cast<IUnknown*>(Hand(self));
  return self->answer;
}

// Writes the count even with a failing answer, as GetNodeType does with the type, so a test can
// see whether the backend lets it through.
HRESULT STDMETHODCALLTYPE GetNumNodes(Fake* self, DWORD* count) {
  self->slot = 8;
  *count = self->reply;
  return self->answer;
}
HRESULT STDMETHODCALLTYPE GetNodeType(Fake* self, DWORD node, GUID* type) {
  self->slot = 9;
  self->given = node;
  *type = self->replyId;
  return self->answer;
}

// Keeps the addresses and lengths, not the bytes, so a test can check that the caller's own
// buffers arrive.
HRESULT STDMETHODCALLTYPE KsProperty(Fake* self, void* header, ULONG headerLength, void* data, ULONG dataLength,
                                     ULONG* returned) {
  self->slot = 3;
  self->header = header;
  self->headerLength = headerLength;
  self->data = data;
  self->dataLength = dataLength;
  *returned = self->reply;
  return self->answer;
}

// The cast drops the signature, so the compiler cannot check a fake against its interface:
// parameters and calling convention must be matched by hand.
template <typename Function>
const void* M(Function function) {
  return reinterpret_cast<const void*>(function);
}

// Positions not listed are null, because aggregate initialisation zeroes the rest of the array.
const Methods kUnknown = {M(QueryInterface), M(AddRef), M(Release)};
const Methods kDevEnum = {M(QueryInterface), M(AddRef), M(Release), M(CreateClassEnumerator)};
// Slot 4, Skip, stays empty, which keeps Reset at its place, 5.
const Methods kEnumMoniker = {M(QueryInterface), M(AddRef), M(Release), M(Next), nullptr, M(Reset)};
// IMoniker: IPersist::GetClassID, IPersistStream's four methods, then BindToObject, BindToStorage.
const Methods kMoniker = {M(QueryInterface), M(AddRef), M(Release), nullptr,         nullptr,
                          nullptr,           nullptr,   nullptr,    M(BindToObject), M(BindToStorage)};
const Methods kPropertyBag = {M(QueryInterface), M(AddRef), M(Release), M(Read)};
const Methods kTopology = {M(QueryInterface), M(AddRef), M(Release), nullptr,        nullptr,
                           nullptr,           nullptr,   nullptr,    M(GetNumNodes), M(GetNodeType)};
const Methods kControl = {M(QueryInterface), M(AddRef), M(Release), M(KsProperty)};

// Each operation is run three times: on an object that answers with success, on one that refuses,
// and on a null object.
TEST(Win32Backend, BindsAndQueriesAskForTheirInterfaceAndHandOutOnlyOnSuccess) {
  using Operation = Hresult (*)(Object*, Object**);
  struct Case {
    const char* what;
    Operation operation;
    const Methods& methods;
    // Slot 0 is QueryInterface and also marks the rows that have no bind arguments to check.
    int slot;
    const wchar_t* iid;
    HRESULT refusal;
  };
  const Case cases[] = {
      {"bindToStorage", Native().bindToStorage, kMoniker, 9, L"{55272A00-42CB-11CE-8135-00AA004BB851}",
       static_cast<HRESULT>(0x80070002)},
      {"bindToObject", Native().bindToObject, kMoniker, 8, L"{56A86895-0AD4-11CE-B03A-0020AF0BA770}",
       static_cast<HRESULT>(0x80040154)},
      {"queryControl", Native().queryControl, kUnknown, 0, L"{28F54685-06FD-11D2-B27A-00A0C9223196}", E_NOINTERFACE},
      {"queryTopology", Native().queryTopology, kUnknown, 0, L"{720D4AC0-7533-11D0-A5D6-28DB04C10000}", E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake result{kUnknown};
    Fake source{c.methods};
    source.handOut = &result;
    Object* out = nullptr;
    EXPECT_EQ(c.operation(O(source), &out), S_OK);
    EXPECT_EQ(source.slot, c.slot);
    EXPECT_TRUE(IsEqualGUID(source.asked, Id(c.iid)));
    if (c.slot != 0) {
      EXPECT_TRUE(source.optionalNull) << "bind context and left moniker must be null";
    }
    EXPECT_EQ(out, O(result));
    // One reference is the test's and one is the caller's; the source must end with as many as it
    // began with.
    EXPECT_EQ(result.refs, 2);
    EXPECT_EQ(source.refs, 1);

    // A refusal hands on its status and no reference, even one the object left behind.
    source.answer = c.refusal;
    // A non-null start value makes the null check below prove that the operation cleared the
    // pointer rather than left it alone.
    out = O(source);
    EXPECT_EQ(c.operation(O(source), &out), c.refusal);
    EXPECT_EQ(out, nullptr);

    out = O(source);
    EXPECT_EQ(c.operation(nullptr, &out), HR_POINTER);
    EXPECT_EQ(out, nullptr);
  }
}

// S_FALSE counts as success for the SUCCEEDED macro, yet here it means that nothing is delivered,
// so the backend has to compare with S_OK itself.
TEST(Win32Backend, EnumeratorsHandOutOnlyWithSOkAndReleaseWhatElseTheyGet) {
  struct Case {
    HRESULT answer;
    bool objectReturned;
    bool delivered;
  };
  // The third row is the odd one: an object comes with S_FALSE. Passing it on would break the
  // contract, and merely dropping it would leak a reference.
  const Case cases[] = {
      {S_OK, true, true},
      {S_FALSE, false, false},
      {S_FALSE, true, false},
      {E_OUTOFMEMORY, false, false},
  };
  struct Enumerator {
    const char* what;
    Hresult (*operation)(Object*, Object**);
    const Methods& methods;
    ULONG given;              // the flags, or the count of monikers asked for
    const wchar_t* category;  // the category asked for, if any
  };
  const Enumerator enumerators[] = {
      {"createVideoInputEnum", Native().createVideoInputEnum, kDevEnum, 0, L"{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
      {"next", Native().next, kEnumMoniker, 1, nullptr},
  };
  for (const Enumerator& e : enumerators) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << e.what << " answer " << std::hex << c.answer << " object "
                                      << c.objectReturned);
      Fake result{kUnknown};
      Fake source{e.methods};
      source.answer = c.answer;
      source.handOut = c.objectReturned ? &result : nullptr;
      Object* out = O(source);
      EXPECT_EQ(e.operation(O(source), &out), c.answer);
      EXPECT_EQ(source.slot, 3);
      EXPECT_EQ(source.given, e.given);
      // Next has no category, so its row checks the fetched count instead; COM allows a null there
      // only when a single element is asked for, which the given value of 1 confirms.
      if (e.category != nullptr) {
        EXPECT_TRUE(IsEqualGUID(source.asked, Id(e.category)));
      } else {
        EXPECT_TRUE(source.optionalNull) << "fetched count must be null";
      }
      EXPECT_EQ(out, c.delivered ? O(result) : nullptr);
      // The fake raises the count from 1 to 2. It stays at 2 when the caller receives the object,
      // and must be back at 1 when the backend withholds it.
      EXPECT_EQ(result.refs, c.delivered ? 2 : 1);
    }
    Fake stale{kUnknown};
    Object* out = O(stale);
    EXPECT_EQ(e.operation(nullptr, &out), HR_POINTER);
    EXPECT_EQ(out, nullptr);
  }

  // S_FALSE must come through unchanged, not folded into S_OK.
  Fake enumerator{kEnumMoniker};
  enumerator.answer = S_FALSE;
  EXPECT_EQ(Native().reset(O(enumerator)), S_FALSE);
  EXPECT_EQ(enumerator.slot, 5);
}

TEST(Win32Backend, ReadStringTakesOnlyAStringAndFreesTheVariant) {
  // Ten characters: five, the zero, and four more. The result is expected to stop at the zero and
  // give "front".
  const wchar_t kCut[] = L"front\0back";
  struct Case {
    const char* what;
    HRESULT answer;
    VARTYPE type;
    const wchar_t* text;
    UINT textLength;
    Hresult expected;
    std::u16string value;
  };
  // An empty string is a valid value, but a null one is a type mismatch, although COM code often
  // treats the two alike. The last row expects the read's own status, not the mismatch.
  const Case cases[] = {
      {"a string", S_OK, VT_BSTR, L"USB Camera", 10, HR_OK, u"USB Camera"},
      {"a string with a zero inside", S_OK, VT_BSTR, kCut, 10, HR_OK, u"front"},
      {"an empty string", S_OK, VT_BSTR, L"", 0, HR_OK, u""},
      {"a null string", S_OK, VT_BSTR, nullptr, 0, HR_TYPE_MISMATCH, u""},
      {"a number", S_OK, VT_I4, nullptr, 0, HR_TYPE_MISMATCH, u""},
      {"an object", S_OK, VT_UNKNOWN, nullptr, 0, HR_TYPE_MISMATCH, u""},
      {"a failed read", static_cast<HRESULT>(0x80070002), VT_EMPTY, nullptr, 0, static_cast<Hresult>(0x80070002), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Handed out only in the VT_UNKNOWN row, where its count goes from 1 to 2 and must return to
    // 1.
    Fake held{kUnknown};
    Fake bag{kPropertyBag};
    bag.answer = c.answer;
    bag.replyType = c.type;
    bag.replyText = c.text;
    bag.replyTextLength = c.textLength;
    bag.handOut = &held;
    // Every row that fails expects an empty string, so the backend has to clear the old text as
    // well as report the status.
    std::u16string value = u"stale";
    EXPECT_EQ(Native().readString(O(bag), "FriendlyName", &value), c.expected);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(bag.slot, 3);
    EXPECT_EQ(bag.name, L"FriendlyName");
    EXPECT_EQ(bag.entryType, VT_EMPTY) << "the variant must be initialised";
    EXPECT_TRUE(bag.optionalNull) << "no error log";
    EXPECT_EQ(held.refs, 1) << "an object in the variant must be released";
  }
}

// On failure these two leave the caller's variable as it was, unlike the operations that hand out
// objects, which set theirs to null.
TEST(Win32Backend, TopologyDeliversCountAndTypeOnlyOnSuccess) {
  const GUID devSpecific = Id(L"{941C7AC0-C559-11D0-8A2B-00A0C9255AC1}");
  Fake topology{kTopology};
  topology.reply = 5;
  topology.replyId = devSpecific;

  std::uint32_t count = 99;
  EXPECT_EQ(Native().numNodes(O(topology), &count), S_OK);
  EXPECT_EQ(topology.slot, 8);
  EXPECT_EQ(count, 5u);

  platform::Guid type{};
  EXPECT_EQ(Native().nodeType(O(topology), 3, &type), S_OK);
  EXPECT_EQ(topology.slot, 9);
  EXPECT_EQ(topology.given, 3u);
  // Comparing raw bytes checks that platform::Guid has the same memory layout as the Windows GUID.
  EXPECT_EQ(std::memcmp(&type, &devSpecific, sizeof type), 0);
  EXPECT_EQ(type.data1, 0x941C7AC0u);

  // The fake still writes 5 and the type with this answer, so an unchanged 99 and a zero type show
  // that the backend kept both from the caller.
  topology.answer = E_FAIL;
  count = 99;
  type = {};
  EXPECT_EQ(Native().numNodes(O(topology), &count), E_FAIL);
  EXPECT_EQ(Native().nodeType(O(topology), 3, &type), E_FAIL);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(type.data1, 0u);
}

// The returned count is delivered whatever the status, in contrast to the topology calls.
TEST(Win32Backend, KsPropertyPassesTheRequestAsItIsAndDeliversTheCount) {
  std::array<std::uint8_t, 32> header{};
  std::array<std::uint8_t, 4> data{};
  struct Case {
    void* data;
    std::uint32_t dataLength;
    HRESULT answer;
    ULONG returned;
  };
  // The second row is a length query: no data block, and the needed size, 36, arrives together
  // with a failing status. Dropping the count on failure would break such queries.
  const Case cases[] = {
      {data.data(), 4, S_OK, 4},
      {nullptr, 0, static_cast<HRESULT>(0x800700EA), 36},
      {data.data(), 4, static_cast<HRESULT>(0x80070492), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << std::hex << c.answer);
    Fake control{kControl};
    control.answer = c.answer;
    control.reply = c.returned;
    // A start value that no row returns, so even the 0 of the last row must have been written.
    std::uint32_t returned = 1234;
    EXPECT_EQ(Native().ksProperty(O(control), header.data(), 32, c.data, c.dataLength, &returned), c.answer);
    EXPECT_EQ(control.slot, 3);
    // Pointers are compared, not contents: the request has to arrive in the caller's own buffers,
    // not in copies.
    EXPECT_EQ(control.header, header.data());
    EXPECT_EQ(control.headerLength, 32u);
    EXPECT_EQ(control.data, c.data);
    EXPECT_EQ(control.dataLength, c.dataLength);
    EXPECT_EQ(returned, c.returned);
  }
}

TEST(Win32Backend, ReleaseGivesBackOneReferenceAndIgnoresNull) {
  Fake object{kUnknown};
  // Starting at 2 tells one release from two: a second would bring the count to 0.
  object.refs = 2;
  Native().release(O(object));
  EXPECT_EQ(object.refs, 1);
  Native().release(nullptr);
}

TEST(Win32BackendUnderWine, AnEmptyVideoInputCategoryGivesNoEnumerator) {
  const Hresult init = Native().coInitialize();
  // HR_FALSE means this thread had COM initialised already; that call counts too, and is balanced
  // by the coUninitialize at the end.
  ASSERT_TRUE(init == HR_OK || init == HR_FALSE) << std::hex << init;
  Object* devEnum = nullptr;
  ASSERT_EQ(Native().createSystemDeviceEnum(&devEnum), HR_OK);
  ASSERT_NE(devEnum, nullptr);
  // Release returns the count that remains, so an AddRef and Release pair reads it without
  // changing it. The same pair after the enumeration must give the same number.
  auto* unknown = reinterpret_cast<IUnknown*>(devEnum);
  unknown->AddRef();
  const ULONG before = unknown->Release();

  // Any non-null value would do; it lets the check below show that the pointer was cleared.
  Object* monikers = devEnum;
  EXPECT_EQ(Native().createVideoInputEnum(devEnum, &monikers), HR_FALSE) << "is a capture device registered?";
  EXPECT_EQ(monikers, nullptr);
  unknown->AddRef();
  EXPECT_EQ(unknown->Release(), before) << "the enumeration kept a reference to the device enumerator";

  Native().release(devEnum);
  Native().coUninitialize();
}

// COM counts initialisations per thread, so each part runs on a new thread that starts at zero and
// leaves the test's own thread untouched.
TEST(Win32BackendUnderWine, CoInitializeCountsPerThreadAndFailsInAnotherApartment) {
  Hresult first = 0, second = 0, third = 0, inOtherApartment = 0;
  std::thread([&] {
    // The count goes to 1 (HR_OK), to 2 (HR_FALSE), and back to 0 after two uninitialisations, so
    // the third call is a first one again.
    first = Native().coInitialize();
    second = Native().coInitialize();
    Native().coUninitialize();
    Native().coUninitialize();
    third = Native().coInitialize();
    Native().coUninitialize();
  }).join();
  std::thread([&] {
    // Puts the thread in the multithreaded apartment, which the backend's own request then
    // conflicts with. That refused call adds nothing to the count, so a single CoUninitialize is
    // enough.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    inOtherApartment = Native().coInitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(first, HR_OK);
  EXPECT_EQ(second, HR_FALSE);
  EXPECT_EQ(third, HR_OK) << "two uninitialisations balance two initialisations";
  EXPECT_EQ(inOtherApartment, RPC_E_CHANGED_MODE);
}

TEST(Win32BackendUnderWine, WideToAnsiConvertsTheWholeStringOrFails) {
  struct Case {
    const char16_t* text;
    int outSize;
    int expected;
  };
  // The result counts the terminating zero: ten characters need 11 bytes. With room for 10 the
  // answer is 0, not a shortened text, and an empty string still needs 1.
  const Case cases[] = {
      {u"USB Camera", 260, 11}, {u"USB Camera", 11, 11}, {u"USB Camera", 10, 0}, {u"", 1, 1}, {u"USB Camera", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "out size " << c.outSize);
    // One byte more than the largest outSize, so the byte just past the stated size exists and can
    // be checked.
    std::array<char, 261> out;
    out.fill('#');
    EXPECT_EQ(Native().wideToAnsi(c.text, out.data(), c.outSize), c.expected);
    if (c.expected > 0) {
      // The last counted byte is the zero, so it is left out of the comparison.
      EXPECT_EQ(std::u16string(c.text), std::u16string(out.data(), out.data() + c.expected - 1));
    }
    EXPECT_EQ(out[static_cast<std::size_t>(c.outSize)], '#') << "wrote past the output";
  }
}

}  // namespace

// The lock's name: none without a path; a path too long for a mutex name is cut and ends in a
// hash of the whole, so that two paths that differ only past the cut are two locks. Each path
// is locked by another thread first, which this one must then wait for.
TEST(Win32BackendUnderWine, ACameraLockIsNamedAfterTheWholePathOrIsNone) {
  // The two addresses serve as keys to tell the holders apart; there is no COM object behind them.
  int key = 0, holderKey = 0;
  Object* control = reinterpret_cast<Object*>(&key);
  Object* holder = reinterpret_cast<Object*>(&holderKey);
  EXPECT_EQ(Native().lockCamera(control, u"", 0), platform::HR_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Native().lockCamera(control, nullptr, 0), platform::HR_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Native().lockCamera(nullptr, u"path", 0), HR_POINTER);

  // Longer than the 260 characters a mutex name may have, so the a or b added below lies past the
  // cut.
  const std::u16string head(400, u'x');
  struct Case {
    std::u16string held, asked;
    Hresult status;
  };
  // With a wait of 0, a lock already held shows at once as a timeout. The second pair differs only
  // in its last character and must not collide. The third differs only in case and must collide;
  // its backslashes cannot go into a mutex name as they are.
  const Case cases[] = {
      {head + u"a", head + u"a", platform::HR_ERROR_SEM_TIMEOUT},
      {head + u"a", head + u"b", HR_OK},
      {u"back\\slash", u"BACK\\SLASH", platform::HR_ERROR_SEM_TIMEOUT},
  };
  for (const Case& c : cases) {
    // Manual-reset events stay signalled, so it does not matter whether a thread starts to wait
    // before or after the other one sets them.
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr), done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A Windows mutex lets its owning thread take it again, so a second request from the same
    // thread would not wait. The owner must also be the one to release it, hence the unlock inside
    // this thread.
    std::thread other([&] {
      // The check is not fatal, so the thread goes on to signal held even when the lock fails;
      // otherwise the test would wait forever.
      EXPECT_EQ(Native().lockCamera(holder, c.held.c_str(), 0), HR_OK);
      SetEvent(held);
      WaitForSingleObject(done, INFINITE);
      Native().unlockCamera(holder);
    });
    WaitForSingleObject(held, INFINITE);
    const Hresult status = Native().lockCamera(control, c.asked.c_str(), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(status), static_cast<std::uint32_t>(c.status));
    if (!platform::Failed(status)) Native().unlockCamera(control);
    // Comes after the request, so that the lock was still held while it was asked for. The join
    // must precede the closing of the handles, since the other thread waits on done.
    SetEvent(done);
    other.join();
    CloseHandle(held);
    CloseHandle(done);
  }
}
