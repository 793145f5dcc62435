// The probe's functions for the document's script and property-sheet commands.
#pragma once

#include "kiv/kiv.h"

namespace probe {

void script(kiv::event_if* e);
void script_init(kiv::event_if* e);
void page_supplier(kiv::event_if* e);

}  // namespace probe
