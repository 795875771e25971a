// The status table. A status that a backend returns must stand here, so that no message shows
// a bare number.
#include "platform/status_names.h"

namespace platform {
namespace {

// Maps a status to its symbolic name and a plain-words meaning through a constant table and a
// linear search over it. The search compares the whole status value, so success codes such as
// HR_FALSE need rows of their own just as failures do. It stops at the first equal row, so a
// second row for the same status would never be reached.
constexpr StatusName kStatusNames[] = {
    {HR_OK, "S_OK", "ok"},
    {HR_FALSE, "S_FALSE", "ok, with nothing more"},
    {HR_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {HR_NOINTERFACE, "E_NOINTERFACE", "the interface is not offered"},
    {HR_POINTER, "E_POINTER", "a null or wrong object was passed"},
    {HR_FAIL, "E_FAIL", "an unspecified failure"},
    {HR_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {HR_TYPE_MISMATCH, "DISP_E_TYPEMISMATCH", "the value is not a string"},
    {static_cast<Hresult>(0x80010106), "RPC_E_CHANGED_MODE", "COM is initialised in another mode on this thread"},
    {HresultFromWin32(2), "ERROR_FILE_NOT_FOUND", "no such value or file"},
    {HresultFromWin32(5), "E_ACCESSDENIED", "permission denied"},
    {HresultFromWin32(13), "ERROR_INVALID_DATA", "a value out of range"},
    {HresultFromWin32(21), "ERROR_NOT_READY", "the camera is not ready (its power state)"},
    {HresultFromWin32(31), "ERROR_GEN_FAILURE", "the camera stalled the request"},
    {HresultFromWin32(50), "ERROR_NOT_SUPPORTED", "the control does not go that way"},
    {HresultFromWin32(87), "ERROR_INVALID_PARAMETER", "an invalid request"},
    {HresultFromWin32(121), "ERROR_SEM_TIMEOUT", "no answer within 5 s"},
    {HresultFromWin32(122), "ERROR_INSUFFICIENT_BUFFER", "the size differs from the control's"},
    {HresultFromWin32(170), "ERROR_BUSY", "the camera or its node is busy"},
    {HR_ERROR_MORE_DATA, "ERROR_MORE_DATA", "the reply is longer than the buffer"},
    {HR_ERROR_NOT_FOUND, "ERROR_NOT_FOUND", "no such unit or control"},
    {HR_ERROR_SET_NOT_FOUND, "ERROR_SET_NOT_FOUND", "the property set is not answered"},
    {HresultFromWin32(1117), "ERROR_IO_DEVICE", "an I/O error on the device"},
    {HresultFromWin32(1167), "ERROR_DEVICE_NOT_CONNECTED", "the camera is not connected"},
    {HresultFromWin32(5023), "ERROR_INVALID_STATE", "the control is in the wrong state"},
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it. HR_FALSE, for example, passes the first row and returns the second, "S_FALSE".
const StatusName* FindStatusName(Hresult status) {
  for (const StatusName& row : kStatusNames)
    if (row.status == status) return &row;
  // A status without a row is an expected outcome, so callers must check for null before reading
  // name or meaning.
  return nullptr;
}

}  // namespace platform
