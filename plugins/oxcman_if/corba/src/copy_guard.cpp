// Looks for the stubs before this copy's own register: this constructor runs ahead of the
// library's ordinary static initialisers, and the ORB library's own registrations are made by then.
#include "ox/corba/orb.h"

#include <oxc.hh>

#include <omniORB4/proxyFactory.h>

namespace ox::corba {

namespace {

bool earlier_stubs = false;

__attribute__((constructor(101))) void look_for_earlier_stubs() {
  earlier_stubs = omni::proxyObjectFactory::lookup(oxc::pm::repository_i::_PD_repoId) != nullptr;
}

}  // namespace

bool stubs_loaded_before() { return earlier_stubs; }

}  // namespace ox::corba
