// The device graph over a small in-memory design, and grouping by key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/device_graph.h"
#include "ox/pdd/group_by_key.h"
#include "ox/pdd/model.h"

namespace {

using ox::pdd::connection_t;
using ox::pdd::device_graph_t;
using ox::pdd::device_t;
using ox::pdd::port_t;

// Devices a, b, c and k (k never listed):
//   a.out  -audio-> b.in1, c.in        a.kout -klor-> b.kin      b.out -audio-> a.in (flow break)
//   k.out  -audio-> b.in2              a.mout -mlor-> a.min (a loop)
class wiring_t {
 public:
  // The order of the connect calls fixes the order of the source ports on each device, and edge
  // numbers follow it. For a they come as out, kout, mout, which gives the numbering in the case
  // every_bus.
  wiring_t() {
    a = device("a");
    b = device("b");
    c = device("c");
    k = device("k");
    connect(port(a, "out", "audio", "source"), {port(b, "in1", "audio", "sink"), port(c, "in", "audio", "sink")});
    connect(port(a, "kout", "klor", "source"), {port(b, "kin", "klor", "sink")});
    port_t* a_in = port(a, "in", "audio", "sink");
    a_in->flow_break = true;
    connect(port(b, "out", "audio", "source"), {a_in});
    connect(port(k, "out", "audio", "source"), {port(b, "in2", "audio", "sink")});
    connect(port(a, "mout", "mlor", "source"), {port(a, "min", "mlor", "sink")});
  }

  // Devices are held by unique_ptr, so the returned pointers stay valid while the vector grows.
  device_t* device(const std::string& name) {
    devices_.push_back(std::make_unique<device_t>());
    devices_.back()->name = name;
    return devices_.back().get();
  }
  port_t* port(device_t* d, const std::string& ruid, const std::string& domain, const std::string& type) {
    ports_.push_back(std::make_unique<port_t>(d));
    port_t* p = ports_.back().get();
    p->ruid = ruid;
    p->domain = "vorn_dsp_" + domain;
    p->type = type;
    d->ports.push_back(p);
    return p;
  }
  void connect(port_t* source, std::vector<port_t*> sinks) {
    connections_.push_back(std::make_unique<connection_t>());
    source->connection_set(connections_.back().get());
    for (port_t* sink : sinks) sink->connection_set(connections_.back().get());
  }

  device_t *a, *b, *c, *k;

 private:
  std::vector<std::unique_ptr<device_t>> devices_;
  std::vector<std::unique_ptr<port_t>> ports_;
  std::vector<std::unique_ptr<connection_t>> connections_;
};

// Writes an edge as 0>1#0 and adds "!" for a nonzero index. No expected text contains "!", so a
// nonzero index fails the test.
std::string edges_text(const device_graph_t& graph) {
  std::string text;
  for (const auto& e : graph.edges)
    text += (text.empty() ? "" : " ") + std::to_string(e.source) + ">" + std::to_string(e.target) + "#" +
            std::to_string(e.data) + (e.index ? "!" : "");
  return text;
}

std::string pairs_text(const device_graph_t& graph) {
  std::string text;
  for (const auto& [from, to] : graph.port_pairs)
    text += (text.empty() ? "" : " ") + from->path_get() + ">" + to->path_get();
  return text;
}

struct graph_case_t {
  const char* name;
  // Bits, as the cases show: 1 records port pairs, 2 reverses the edges, 4 skips flow breaks; 5
  // therefore gives pairs without flow breaks.
  std::int32_t flags;
  // One bit per domain: 1 audio, 2 mlor, 4 klor; 3 therefore takes audio and mlor.
  std::int32_t mask;
  const char* edges;  // "source>target#data"
  const char* pairs;
};

class device_graph : public ::testing::TestWithParam<graph_case_t> {};

// Listing a, b, c makes them vertices 0, 1, 2. k is not passed in, so its link to b.in2 must give
// no edge. The wiring has to outlive the graph, whose port pairs refer to its ports.
TEST_P(device_graph, edges_follow_flags_and_mask) {
  const graph_case_t& c = GetParam();
  wiring_t w;
  const device_graph_t graph({w.a, w.b, w.c}, c.flags, c.mask);
  EXPECT_EQ(edges_text(graph), c.edges);
  EXPECT_EQ(pairs_text(graph), c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    pdd, device_graph,
    ::testing::Values(
        graph_case_t{"audio", 0, 1, "0>1#0 0>2#1 1>0#2", ""},
        graph_case_t{"audio_with_pairs", 1, 1, "0>1#0 0>2#1 1>0#2", "a/out>b/in1 a/out>c/in b/out>a/in"},
        graph_case_t{"reversed_pairs_keep_signal_direction", 3, 1, "1>0#0 2>0#1 0>1#2",
                     "a/out>b/in1 a/out>c/in b/out>a/in"},
        // The skipped link uses up no edge number.
        graph_case_t{"flow_breaks_left_out", 5, 1, "0>1#0 0>2#1", "a/out>b/in1 a/out>c/in"},
        graph_case_t{"klor_only", 0, 4, "0>1#0", ""},
        graph_case_t{"audio_and_mlor_loop", 0, 3, "0>1#0 0>2#1 0>0#2 1>0#3", ""},
        graph_case_t{"every_bus", 5, 255, "0>1#0 0>2#1 0>1#2 0>0#3", "a/out>b/in1 a/out>c/in a/kout>b/kin a/mout>a/min"},
        graph_case_t{"nothing", 1, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(device_graph, vertices_are_positions_in_the_device_vector) {
  wiring_t w;
  // c is left out, so its link is too; b listed twice keeps its last position and its link counts twice.
  const device_graph_t graph({w.b, w.a, w.b}, 0, 1);
  // Position 0 holds b, but b resolves to its last position, 2, so its link to a reads 2>1. Next
  // comes a to b as 1>2, and the second b repeats the first link under the new number 2.
  EXPECT_EQ(edges_text(graph), "2>1#0 1>2#1 2>1#2");
  EXPECT_TRUE(device_graph_t({}, 1, 255).edges.empty());
}

TEST(device_graph, a_source_of_unknown_domain_throws) {
  wiring_t w;
  w.b->ports.front()->domain = "vorn_dsp_other";  // a sink: never asked for its domain
  EXPECT_NO_THROW(device_graph_t({w.a, w.b}, 0, 1));
  // This source has a connection without sinks and still makes the graph throw: its domain is
  // examined even when no edge could result.
  w.connect(w.port(w.c, "odd", "other", "source"), {});
  EXPECT_THAT([&] { device_graph_t({w.a, w.c}, 0, 1); },
              testing::ThrowsMessage<ox::exception_t>("unrecognized port domain 'vorn_dsp_other'"));
}

TEST(group_by_key, groups_in_order_of_first_appearance) {
  // Both hold 0 while the keys are their addresses, so grouping by the pointed-to value would
  // merge a and b and fail the test.
  int a = 0, b = 0;
  const std::vector<std::pair<int*, int>> pairs{{&a, 1}, {&b, 2}, {&a, 3}, {&b, 2}};
  // Labels a group by comparing its key with the first one, which tells two keys apart at most and
  // keeps addresses out of the text.
  auto summary = [](const auto& groups) {
    std::string text;
    for (const auto& g : groups) {
      text += g.key == groups.front().key ? "a[" : "b[";
      for (int x : g.items) text += std::to_string(x);
      text += "]";
    }
    return text;
  };
  // With true, a key's items are gathered across the whole list, duplicates kept: 1 and 3 join
  // under a, 2 and 2 under b. With false, a key that returns after another one opens a new group.
  EXPECT_EQ(summary(ox::pdd::group_by_key(pairs, true)), "a[13]b[22]");
  EXPECT_EQ(summary(ox::pdd::group_by_key(pairs, false)), "a[1]b[2]a[3]b[2]");
  EXPECT_TRUE(ox::pdd::group_by_key(std::vector<std::pair<int*, int>>{}, true).empty());
  // Equal items under different keys stay apart.
  const auto apart = ox::pdd::group_by_key(std::vector<std::pair<int*, int>>{{&a, 5}, {&b, 5}}, true);
  EXPECT_EQ(apart.size(), 2u);
}

}  // namespace
