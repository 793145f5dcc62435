// The rate rule of multirate propagation (vorn_system_ci_t::multirate_propagate): a breadth-first
// search over one connected part of the design hands each device's sample rate across its
// links, scaled by the ports' rate ratios, in both directions.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ox/graph/graph.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/signal_format.h"

namespace ox::pdd {

class device_t;
class port_t;

// Rates are equal when they differ by at most this part of the larger, so ratios that binary
// fractions cannot hold exactly (a third, then three) still meet.
bool sample_rates_equal(double a, double b);

class visitor_mr_t : public graph::visitor_t {
 public:
  using formats_t = std::unordered_map<const port_t*, signal_format_t>;

  // devices: the part's devices by vertex; links: their device graph with port pairs; formats:
  // the signal format of every port of those devices; rates: one per device, 0 for unknown.
  visitor_mr_t(const std::vector<device_t*>& devices, const device_graph_t& links, const formats_t& formats,
               std::vector<double>& rates);

  // Each link (by its data word) once, from the end examined first: an unknown rate at the far
  // end takes the offered rate; a different known one is reported as a wiring error. A zero
  // rate at the near end is reported and offered on.
  void examine_edge(const graph::edge_t& e, const graph::graph_t& g) override;

 private:
  double ratio(const port_t& port) const;

  std::vector<bool> handled_;
  const std::vector<device_t*>& devices_;
  const device_graph_t& links_;
  const formats_t& formats_;
  std::vector<double>& rates_;
};

}  // namespace ox::pdd
