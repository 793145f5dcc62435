// The one table by which remote failures reach callers:
//   errorcode_x 0x20000401 / 0x20000402  -> ox::sec::access_denied_t / logon_fail_t (remote text dropped)
//   errorcode_x, other codes            -> ox::errorcode_t (remote text and code)
//   exception_x                         -> ox::exception_t (remote text as it arrived)
//   other user exceptions               -> ox::exception_t "CORBA user exception: <repository id>"
//   CORBA::UNKNOWN                      -> ox::exception_t "unknown exception from remote"
//   other system exceptions             -> ox::corba::exception_t (system_exception_text)
//   anything else passes unchanged.
#pragma once

#include "ox/corba/exception.h"
#include "ox/corba/orb.h"
#include "ox/errorcode.h"
#include "ox/sec/exception.h"

#include <oxc.hh>

namespace ox::corba {

// Runs call under the table. The factories run their look-up under it too: it raises none of the
// oxc exceptions, and its own failures are not CORBA exceptions, so they pass.
template <class F>
auto translated(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const oxc::errorcode_x& e) {
    if (e.errorcode == static_cast<CORBA::ULong>(ox::errorcode_t::sec_access_denied)) throw ox::sec::access_denied_t();
    if (e.errorcode == static_cast<CORBA::ULong>(ox::errorcode_t::sec_logon_fail)) throw ox::sec::logon_fail_t();
    throw ox::errorcode_t(std::string(e.msg.in()), static_cast<std::int32_t>(e.errorcode));
  } catch (const oxc::exception_x& e) {
    throw ox::exception_t(std::string(e.msg.in()));
  } catch (const CORBA::UserException& e) {
    throw ox::exception_t("CORBA user exception: %s", e._rep_id());
  } catch (const CORBA::UNKNOWN&) {
    throw ox::exception_t("unknown exception from remote");
  } catch (const CORBA::SystemException& e) {
    throw ox::corba::exception_t(system_exception_text(e));
  }
}

}  // namespace ox::corba
