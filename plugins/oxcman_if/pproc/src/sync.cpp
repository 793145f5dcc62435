/*
 * Wraps Win32 events and critical sections in objects that create the handle or section on
 * construction and release it on destruction.
 */
#include "ox/pproc/sync.h"

#include "ox/wapi.h"
#include "plat/win32.h"

namespace ox::pproc {

event_t::event_t(bool manual_reset) : handle_(CreateEventA(nullptr, manual_reset, FALSE, nullptr)) {
  if (!handle_) throw ox::pos::exception_t("CreateEvent");
}

event_t::~event_t() { CloseHandle(handle_); }

void event_t::set() { SetEvent(handle_); }
void event_t::reset() { ResetEvent(handle_); }

// A time-out and a failed wait both give false. A successful wait on an automatic event also
// clears it, so an immediate wait(0) then returns false.
bool event_t::wait(DWORD milliseconds) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

critical_section_t::critical_section_t() { InitializeCriticalSection(&section_); }
critical_section_t::~critical_section_t() { DeleteCriticalSection(&section_); }

named_critical_section_t::named_critical_section_t(const std::string& name) : name_(name) {
  InitializeCriticalSection(&section_);
}
named_critical_section_t::~named_critical_section_t() { DeleteCriticalSection(&section_); }

}  // namespace ox::pproc
