// COM basics: BSTR storage, errors, per-thread initialisation and the in-process class table.
#include "plat/com.h"

#include "plat/base.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// --- BSTR: a 32-bit length before the characters, a NUL after them -------------------------------

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // "abc" takes 8 bytes: 4 for the length, 3 characters and the NUL. The returned pointer is 4
  // bytes into the block, so it must go to SysFreeString and never straight to free.
  auto* block = static_cast<char*>(std::malloc(sizeof(UINT) + length + 1));
  if (!block) return nullptr;
  std::memcpy(block, &length, sizeof(UINT));
  BSTR b = block + sizeof(UINT);
  // A null text with a length gives a zero-filled string of that length for the caller to fill in.
  if (text && length) std::memcpy(b, text, length);
  else if (length) std::memset(b, 0, length);
  b[length] = '\0';
  return b;
}

BSTR SysAllocString(const OLECHAR* text) {
  // The length stops at the first NUL; text with embedded NULs needs SysAllocStringLen.
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::strlen(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(text - sizeof(UINT));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  UINT length;
  // Reads the stored length instead of searching for a NUL, so embedded NULs count and the cost
  // does not grow with the text.
  std::memcpy(&length, text - sizeof(UINT), sizeof(UINT));
  return length;
}

// --- errors --------------------------------------------------------------------------------------

namespace {

// Returns null for a code not in the table, which lets _com_error go on to its numbered messages.
const char* system_message(HRESULT hr) {
  struct entry_t { HRESULT hr; const char* text; };
  static constexpr entry_t table[] = {
      {S_OK, "The operation completed successfully."},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_ABORT, "Operation aborted"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_ACCESSDENIED, "Access is denied."},
      {E_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {DISP_E_TYPEMISMATCH, "Type mismatch."},
      {DISP_E_OVERFLOW, "Out of present range."},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
  };
  for (const auto& e : table)
    if (e.hr == hr) return e.text;
  return nullptr;
}

// Per thread, so an error raised on one thread cannot pick up the description set on another.
thread_local std::string error_description;

}  // namespace

_com_error::_com_error(HRESULT hr, std::string description) : hr_(hr), description_(std::move(description)) {
  char buffer[64];
  // The system's text first, as FormatMessage gives it (without its line end), then the COM texts.
  if (const char* text = plat::system_message(static_cast<DWORD>(hr))) {
    message_ = text;
    while (!message_.empty() && (message_.back() == '\n' || message_.back() == '\r')) message_.pop_back();
  } else if (const char* text = system_message(hr)) {
    message_ = text;
  } else if (WCode() != 0) {
    std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(WCode()));
    message_ = buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0X", static_cast<unsigned>(hr));
    message_ = buffer;
  }
}

// Codes of the dispatch range 0x80040200 and up carry a small error number of their own.
HRESULT _com_error::WCode() const {
  // Compared as unsigned because failure codes have the top bit set and are negative as HRESULT.
  // 0x80040205 gives 5, while 0x80040200 gives 0, so its message falls through to "Unknown error".
  auto v = static_cast<std::uint32_t>(hr_);
  if (v >= 0x80040200u && v <= 0x8004FFFFu) return static_cast<HRESULT>(v - 0x80040200u);
  return 0;
}

_bstr_t _com_error::Description() const { return _bstr_t(description_); }

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// Taking the description also clears it, so it goes with this error and not with a later one.
void _com_issue_errorex(HRESULT hr, IUnknown*, REFIID) { throw _com_error(hr, plat::com::take_error_description()); }

namespace plat::com {

void set_error_description(std::string text) { error_description = std::move(text); }

std::string take_error_description() { return std::exchange(error_description, std::string()); }

}  // namespace plat::com

// --- initialisation ------------------------------------------------------------------------------

namespace {

// The thread's initialisation count and the mode set by its first call; the mode has meaning only
// while the count is above zero.
struct apartment_t {
  int count = 0;
  DWORD mode = 0;
};
thread_local apartment_t apartment;

}  // namespace

HRESULT CoInitializeEx(void*, DWORD coinit) {
  // Only the apartment bit is compared; calls that differ in other flags still agree.
  DWORD mode = coinit & COINIT_APARTMENTTHREADED;
  if (apartment.count > 0) {
    if (apartment.mode != mode) return RPC_E_CHANGED_MODE;
    // S_FALSE is still a success that counts: two calls bring the count to 2 and need two
    // CoUninitialize calls. A refused mode change adds nothing and must not be balanced.
    ++apartment.count;
    return S_FALSE;
  }
  apartment.count = 1;
  apartment.mode = mode;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Surplus calls are ignored, so the unsigned-looking count never drops below zero and the next
  // CoInitializeEx starts afresh.
  if (apartment.count > 0) --apartment.count;
}

// --- class table ---------------------------------------------------------------------------------

namespace plat::com {
// Classes of this library; defined beside their implementations.
HRESULT create_dom_document(REFIID riid, void** out);
HRESULT create_script_control(REFIID riid, void** out);
}  // namespace plat::com

namespace {

struct class_entry_t {
  CLSID clsid;
  std::string progid;
  plat::com::class_factory_fn create;
};

constexpr CLSID clsid_dom_document = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
constexpr CLSID clsid_dom_document30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
constexpr CLSID clsid_dom_document40 = {0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
constexpr CLSID clsid_script_control = {0x0E59F1D5, 0x1FBE, 0x11D0, {0x8F, 0xF2, 0x00, 0xA0, 0xD1, 0x00, 0x38, 0xBC}};

// Starts with the built-in classes; register_class replaces or adds entries at run time, so each
// access to the vector takes the lock.
struct class_table_t {
  std::mutex lock;
  std::vector<class_entry_t> entries{
      {clsid_dom_document30, "Msxml2.DOMDocument.3.0", plat::com::create_dom_document},
      {clsid_dom_document, "Msxml2.DOMDocument", plat::com::create_dom_document},
      {clsid_dom_document40, "Msxml2.DOMDocument.4.0", plat::com::create_dom_document},
      {clsid_script_control, "MSScriptControl.ScriptControl", plat::com::create_script_control},
  };
};

// Built on the first call, so a class can be registered from another file's static initialiser
// whatever order those run in.
class_table_t& class_table() {
  static class_table_t table;
  return table;
}

// Ignores case. Equal lengths are required first, which keeps b[i] within the string, and the
// casts are needed because tolower is undefined for negative char values.
bool same_progid(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

void plat::com::register_class(const CLSID& clsid, const char* progid, class_factory_fn create) {
  auto& table = class_table();
  std::lock_guard guard(table.lock);
  for (auto& e : table.entries) {
    // The class id is the key: registering it again changes the entry in place, so there are no
    // duplicates and even a built-in class can be replaced.
    if (e.clsid == clsid) {
      e.progid = progid ? progid : "";
      e.create = create;
      return;
    }
  }
  table.entries.push_back({clsid, progid ? progid : "", create});
}

// On failure *clsid is left untouched, so callers must check the result before using it.
HRESULT CLSIDFromProgID(LPCSTR progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  auto& table = class_table();
  std::lock_guard guard(table.lock);
  for (const auto& e : table.entries) {
    if (same_progid(e.progid, progid)) {
      *clsid = e.clsid;
      return S_OK;
    }
  }
  return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The thread must have called CoInitialize or CoInitializeEx first. This test comes before the
  // aggregation and class tests, so its error wins when several apply.
  if (apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The factory is copied out under the lock and called after it is released. The mutex is not
  // recursive, so a factory that used the class table itself would otherwise deadlock.
  plat::com::class_factory_fn create = nullptr;
  {
    auto& table = class_table();
    std::lock_guard guard(table.lock);
    for (const auto& e : table.entries)
      if (e.clsid == clsid) create = e.create;
  }
  // Every class here is in-process.
  if (!create || !(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  return create(riid, out);
}

// In-process objects run as soon as they exist.
HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }
