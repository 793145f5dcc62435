// Security refusals by the control server.
#pragma once

#include "ox/errorcode.h"

namespace ox::sec {

// Gives logon and access refusals types of their own, each fixing its error code; a handler for
// exception_t or ox::errorcode_t catches both.
class exception_t : public ox::errorcode_t {
public:
  using ox::errorcode_t::errorcode_t;
};

class logon_fail_t : public exception_t {
public:
  logon_fail_t() : exception_t(ox::errorcode_t::sec_logon_fail) {}
};

class access_denied_t : public exception_t {
public:
  access_denied_t() : exception_t(ox::errorcode_t::sec_access_denied) {}
};

}  // namespace ox::sec
