// Hands a fault signal on to the handler that was installed before ours.
#pragma once

#include <signal.h>

namespace plat {

// With no handler before: the default action once the faulting instruction runs again, or at
// once for a signal that was sent.
inline void pass_signal_on(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (!info || info->si_code <= 0) raise(signal);
}

}  // namespace plat
