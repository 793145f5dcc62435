// Device placement: which chip of its unit every DSP device runs on. A placer per unit grows each
// chip's content along the audio wiring, asks a trial fit whether a candidate content fits the
// chip's memory and cycles, and searches for the largest that does; the commit then makes the
// placement real (MLOR transfers between chips, KLOR wiring). The KLOR wirers carry each unit's
// channels between its devices and the bus ports of chips A and B, in trial and final form.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ox/pdd/bus_ring.h"
#include "ox/pdd/subponent.h"
#include "ox/pte/cycles.h"
#include "ox/pte/mem_map.h"

namespace ox::pdd {

class vorn_system_ci_t;
class vorn_placer_t;

// Bytes per segment and per region of a chip's map, as a trial left them.
struct trial_memory_t {
  std::map<std::string, std::int32_t> segments;
  std::map<std::string, std::int32_t> regions;
};

// The last accepted trial of every placed chip, kept by the system for the commit's comparison.
// Keyed by chip for lookup only; nothing walks them.
using trial_memory_registry_t = std::map<const dsp_t*, trial_memory_t>;
using trial_cycles_registry_t = std::map<const dsp_t*, pte::cycles_t>;

// Receive wiring of one chip: a "delay_vector" between the chip's KLOR receive ports and the
// devices that consume each channel, one per channel group (the unit the channel comes from).
class dsp_klor_rx_wirer_t {
 public:
  dsp_klor_rx_wirer_t(vorn_system_ci_t& system, vorn_t& unit, dsp_t& dsp);

  // Returns the number of distinct channels the devices receive (0 without a bus).
  std::uint32_t wire(const std::vector<device_t*>& devices, bool trial);
  // Undoes a trial wiring; the consuming ports stay unattached.
  void unwire();

  std::vector<device_t*> trial_devices;
  vorn_system_ci_t& system;
  vorn_t& unit;
  dsp_t& dsp;
  klor_bus_t* bus;
  klor_node_t* node;
};

// Transmit wiring of one chip: every KLOR-bound signal is copied through a "transfer_local", then
// drives the bus ports directly (chips A and B) and goes over MLOR to the other bus chip(s).
class dsp_klor_tx_wirer_t {
 public:
  dsp_klor_tx_wirer_t(vorn_system_ci_t& system, vorn_t& unit, dsp_t& dsp, const std::vector<device_t*>& devices);

  // Returns the number of KLOR source ports (0 without a bus).
  std::uint32_t wire(bool trial);
  // Trial only, chips A and B: the other chips' channels arrive by an even split over MLOR.
  void offchip_model();
  // Final only, chips A and B: the other chips' channels arrive from their MLOR send devices.
  void offchip_wire(const std::vector<std::unique_ptr<dsp_klor_tx_wirer_t>>& wirers);
  // Code-generator objects for the created audio connections.
  void connections_ready();
  void unwire();

  vorn_system_ci_t& system;
  vorn_t& unit;
  dsp_t& dsp;
  std::int32_t chip_index;  // 0 for chip A
  std::vector<device_t*> devices;
  std::vector<port_t*> source_ports;  // the devices' outputs the bus gives a channel
  std::vector<std::int32_t> source_channels;
  std::list<std::int32_t> free_channels;  // the unit's channels no source port here sends
  std::vector<device_t*> trial_devices;
  std::list<connection_t*> created_connections;
  device_t* mlor_send_a = nullptr;
  device_t* mlor_send_b = nullptr;
  klor_bus_t* bus;
  klor_node_t* node;

 private:
  void place(device_t& device, bool trial);
};

// One transmit wirer per chip of a unit, in chip order.
using klor_tx_wirer_delvec_t = std::vector<std::unique_ptr<dsp_klor_tx_wirer_t>>;

// " (P(S)/G)": parameter cycles, parameter cycles scaled to a vector, signal cycles.
void cycles_summary_write(const pte::cycles_t& counters, std::ostream& out, double cycles_per_vector,
                          double cycles_per_frame);
// " name=bytes" for every region, in name order.
void regions_usage_write(const pte::mem_map_t& map, std::ostream& out);

// Splits n links into at most parts chunks, the first n mod parts one longer; no chunk is empty.
std::vector<std::size_t> chunk_sizes(std::size_t n, std::size_t parts);

// The progress line of one placer: per chip the steps taken, then the trials of the current step
// and the last trial's size; every update backspaces over the line and draws it again.
class place_progress_t {
 public:
  place_progress_t(std::size_t chips, const std::string& prefix);
  void chip_next(std::size_t chip);
  void try_next(std::uint32_t size);
  void finish(bool may_not_fit);

 private:
  std::string draw() const;
  std::string erase() const;

  std::vector<std::uint32_t> steps_;
  std::uint32_t trials_ = 0;
  std::uint32_t last_size_ = 0;
};

class vorn_placer_t {
 public:
  // The placement record of one chip.
  class chip_t {
   public:
    chip_t(dsp_t& dsp, vorn_placer_t& placer);

    // Whether the candidate fits on the chip beside nothing else of it; the design is as before
    // the call, the snapshot holds this trial's memory and cycles.
    bool trial_fit(vorn_system_ci_t& system, std::uint32_t dsp_count, const subponent_t& candidate,
                   std::uint32_t debug_level);

    vorn_placer_t& placer;
    dsp_t& dsp;
    std::vector<std::int32_t> hard_assigned;
    subponent_t best;
    trial_memory_t trial_memory;
    pte::cycles_t trial_cycles;
  };

  struct device_state_t {
    std::int32_t chip = -1;
    bool placed = false;
    std::int32_t index = 0;
  };

  vorn_placer_t(vorn_ci_t& unit, vorn_system_ci_t& system, bool autoplace, std::int32_t debug_level);

  // Places every "vorn_dsp" device of the unit, then commits unless one stayed unplaced.
  void place();
  void commit();

  std::int32_t debug_level;
  bool autoplace;
  vorn_system_ci_t& system;
  vorn_ci_t& unit;
  std::vector<device_t*> devices;
  std::map<const device_t*, device_state_t> states;  // lookup only
  std::vector<std::unique_ptr<chip_t>> chips;
  std::uint64_t trials = 0;  // trial fits run, for measurement

 private:
  void registries_set(const chip_t& chip);
};

}  // namespace ox::pdd
