// The probe's handlers for the host's application, window and settings objects.
#pragma once

#include "kiv/kiv.h"

namespace probe {

void application_slots(kiv::event_if* e);
void kill_own_timer(kiv::event_if* e);
// Sets a timer running environment "tick" every 10 ms; its id goes into results "timer".
void start_timer(kiv::event_if* e);
void window_slots(kiv::event_if* e);
void worker_start(kiv::event_if* e);
void worker_finish(kiv::event_if* e);
void worker_done(kiv::event_if* e);

}  // namespace probe
