// The plug-in's one ORB: a process-wide singleton made once by init, with one call time-out for
// every remote call. The client never listens: endpoints are checked and handed to the ORB, but no
// POA exists until start.
#pragma once

#include "ox/exception.h"
#include "ox/pproc/thread.h"

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ox::corba {

// Connections the ORB may hold to one server: one per outstanding call, enough for every thread.
inline constexpr int connections_per_server = 256;
inline constexpr std::size_t endpoint_max = 256;

// The argument vector for ORB initialisation (without the program name). The endpoint text is
// "iiop://" and comma-separated hosts (each optionally ":port"); an empty text adds no endpoint.
// Raises ox::exception_t "endpoint string too long" past endpoint_max characters.
std::vector<std::string> orb_arguments(const std::string& endpoint, bool debug, unsigned threads);

// Words for a system exception. Minor codes of the vendor set 0x54410000 and omniORB's codes of the
// same meaning select a row of the location table; anything else is the ORB's own description.
std::string system_exception_text(const char* name, std::uint32_t minor, CORBA::CompletionStatus completed,
                                  const std::string& description);
std::string system_exception_text(const CORBA::SystemException& e);

// Whether the control-server stubs were in this process before this copy's own registered: a copy
// of the control link loaded earlier (another file of the plug-in, or a program linking it).
// Another copy's registrations replace the earlier ones, so the later copy must never go away.
bool stubs_loaded_before();

// Client connections the ORB has opened to the port, on any host, since init. The ORB may replace
// a connection it saw close without failing a call, so a caller that must notice a restarted
// server compares this count around its calls.
std::uint64_t connections_opened(int port);

class orb_t {
public:
  class thread_manager_t {
  public:
    class orb_thread_t : public ox::pproc::thread_t {
    public:
      explicit orb_thread_t(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}
      ~orb_thread_t() override;

    protected:
      void run() override;

    private:
      CORBA::ORB_var orb_;
    };

    explicit thread_manager_t(unsigned count) : count_(count) {}
    void start(CORBA::ORB_ptr orb);
    unsigned count() const { return count_; }
    std::size_t started() const { return threads_.size(); }

  private:
    unsigned count_;
    std::vector<std::unique_ptr<orb_thread_t>> threads_;
  };

  // Raises ox::exception_t "orb_t::init - singleton already exists" on a second call; ORB
  // failures pass unchanged and leave no singleton.
  static void init(const std::string& endpoint, bool debug, unsigned threads);
  // Raises ox::exception_t "orb_t::get - singleton does not exist" before init.
  static orb_t& get();

  // Activates the root POA and runs the ORB threads; once only.
  void start();
  bool started() const { return started_; }
  const thread_manager_t& threads() const { return *thread_manager_; }

  void set_round_trip_timeout(unsigned milliseconds);

  // A reference of interface T from a stringified reference or a corbaloc locator. A text the ORB
  // turns into nil raises ox::pos::exception_t; an object not of T raises ox::exception_t; CORBA
  // failures of either step pass through.
  template <class T>
  typename T::_ptr_type object_get(const std::string& text) {
    CORBA::Object_var object = string_to_object(text);
    typename T::_var_type typed = T::_narrow(object.in());
    if (CORBA::is_nil(typed.in()))
      throw ox::exception_t("orb_t:: could not get remote object reference");
    return typed._retn();
  }

  CORBA::ORB_ptr orb() const { return orb_.in(); }

private:
  orb_t(CORBA::ORB_ptr orb, unsigned threads);
  CORBA::Object_ptr string_to_object(const std::string& text);

  CORBA::ORB_var orb_;
  PortableServer::POA_var root_poa_;
  std::unique_ptr<thread_manager_t> thread_manager_;
  bool started_ = false;
};

}  // namespace ox::corba
