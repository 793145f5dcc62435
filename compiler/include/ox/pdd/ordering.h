// Device and connection ordering. After placement every audio connection of a DSP gets its
// "allocation_order" (the order in which the code generator lays out the DSP's nets; the
// connections a transfer device carries as consecutive channels get consecutive numbers) and
// every device its "execution_order" (the order in which the DSP runs it). Both are "int"
// properties with an empty label, written into the model and the design document; an item that
// already carries one keeps it, and no number it carries is handed out again. The per-chip steps are operations of `dsp_ci_t`, the per-unit
// entry points those of `vorn_ci_t` (processor_unit.h); `units_order` runs them all.
#pragma once

#include <cstdint>
#include <vector>

#include "ox/pdd/mlor_bundle.h"

namespace ox::pdd {

class connection_t;
class device_t;
class vorn_system_ci_t;

// Hands out the execution or allocation orders of one DSP: counts up from 0 and steps over every
// number that an item of the DSP carried before ordering, so no number is given to two items.
class order_counter_t {
 public:
  // Starts again from 0 with these numbers taken (any order, repeats allowed).
  void reset(std::vector<std::int32_t> taken);
  // The next free number; the counter moves past it.
  std::int32_t take() { return take_run(1); }
  // The first of the next length consecutive free numbers; the counter moves past them.
  std::int32_t take_run(std::int32_t length);

 private:
  std::int64_t next_ = 0;
  std::vector<std::int32_t> taken_;  // ascending
  std::size_t cursor_ = 0;           // first entry of taken_ not below next_
};

// Sets the connection's "allocation_order".
void connection_allocation_order_set(connection_t& connection, std::int32_t number);
// Gives the device the counter's next number unless it has an "execution_order" already.
void device_execution_order_set(device_t& device, order_counter_t& counter);

// The ordering stage: the allocation order of every unit, then the execution order and bus checks
// of every unit, by the interconnect: KLOR checks the transmit wiring of every unit, then numbers
// the KLOR receivers; Ferrow numbers the link-port devices. Units go in role order, chips in index
// order. Appends the KLOR transmit records (none for Ferrow) for the MLOR bundles.
void units_order(vorn_system_ci_t& system, klor_tx_record_list_t& records);

}  // namespace ox::pdd
