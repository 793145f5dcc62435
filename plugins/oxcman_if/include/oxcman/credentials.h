// The credentials the polling threads log on with: the current user and hash word, the pairs
// that failed since the last connect, and the threads waiting for better ones. The password
// itself is never kept.
#pragma once

#include "kiv/kiv.h"
#include "ox/pproc/sync.h"

#include <set>
#include <string>
#include <vector>

namespace oxcman {

class credential_store_t {
public:
  credential_store_t() = default;
  credential_store_t(const credential_store_t&) = delete;
  credential_store_t& operator=(const credential_store_t&) = delete;

  // Connect: new current pair; forgets tried pairs and waiting threads (without waking them).
  void set_credentials(const std::string& user, const std::string& hash_word);

  // Polling thread, with the pair it tried last (both empty at first): records that pair as
  // tried. True with the current pair copied out when it has not failed yet; otherwise asks for
  // the prompt, queues the event (when given) and answers false: the caller waits on its event.
  bool next_credentials(std::string& user, std::string& hash_word, ox::pproc::event_t* event);

  // GUI thread, each timer tick: when a thread asked, shows the password dialog over the main
  // frame until the user enters a pair that has not failed, then wakes every waiting thread
  // once. False when the user cancels. The lock is not held while the dialog runs, so threads
  // never wait on the user; a tick inside the dialog answers true at once.
  bool prompt(kiv::event_if* event);

  // A thread going away takes its event out of the waiting list.
  void forget(ox::pproc::event_t* event);

  // For tests and the status of the link.
  bool prompt_requested();
  std::size_t waiting_count();
  std::string user();
  std::string hash_word();

private:
  ox::pproc::named_critical_section_t lock_;
  std::string user_;
  std::string hash_word_;
  std::set<std::string> tried_;  // user immediately followed by hash word
  bool prompt_requested_ = false;
  std::vector<ox::pproc::event_t*> waiting_;
  bool dialog_open_ = false;  // GUI thread only
};

credential_store_t& credential_store();

}  // namespace oxcman
