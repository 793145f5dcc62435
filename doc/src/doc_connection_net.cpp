// Nets of the wiring graph: tracing, the domain's validation, precedence and proposal functions,
// and the bulk setters of flag members.
#include <deque>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc_functions.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"
#include "ox/console.h"

namespace doc {
namespace {

// The values are bits of one mask because a class can be of several kinds at once: one that is
// both endpoint and symbolpoint gets 2 | 4 = 6. The walk and the output filter test the bits
// separately.
enum kind_bits_t : unsigned {
  is_segment = 1,
  is_endpoint = 2,
  is_symbolpoint = 4,
  is_waypoint = 8,
  is_external = 16,
  is_internal = 32,
};

// Kinds by class, found once per class during one walk.
class kinds_t {
public:
  // Returns the mask of the instance's class. The class tests run only when try_emplace has added
  // a new entry; later instances of the same class read the stored mask. An instance without a
  // class gets 0 and so has no neighbours.
  unsigned of(const odb3::instance_t* instance) {
    const odb3::class_t* cls = instance->instance_class;
    if (!cls) return 0;
    auto [entry, added] = cache_.try_emplace(cls, 0u);
    if (added) {
      unsigned& k = entry->second;
      if (cls->is_kind_of(segment_base::class_name)) k |= is_segment;
      if (cls->is_kind_of(endpoint_base::class_name)) k |= is_endpoint;
      if (cls->is_kind_of(symbolpoint_base::class_name)) k |= is_symbolpoint;
      if (cls->is_kind_of(waypoint_base::class_name)) k |= is_waypoint;
      if (cls->is_kind_of(externalpoint_base::class_name)) k |= is_external;
      if (cls->is_kind_of(internalpoint_base::class_name)) k |= is_internal;
    }
    return entry->second;
  }

private:
  std::unordered_map<const odb3::class_t*, unsigned> cache_;
};

// Appends to out whatever is linked directly to x. The links lead both ways, from a segment to its
// ends and from an endpoint back to its segments, so the result contains the instance the walk
// came from and may contain repeats; trace_net drops both.
void neighbours(odb3::context_t* context, kinds_t& kinds, odb3::instance_t* x, odb3::instance_list_t& out) {
  const unsigned k = kinds.of(x);
  if (k & is_segment) {
    for (const std::string* end : {&segment_base::first, &segment_base::second})
      if (odb3::instance_t* e = x->get_instance(*end)) out.push_back(e);
  }
  if (!(k & is_endpoint)) return;
  get_segments(context, out, x);
  if (k & is_symbolpoint) {
    const std::string name = x->get_string(symbolpoint_base::name);
    if (!name.empty()) {
      const std::string domain = x->get_string(endpoint_base::domain);
      odb3::instance_list_t named;
      if (odb3::table_t* t = context->get_table(symbolpoint_base::class_name, false))
        t->find_equal_to(symbolpoint_base::name, named, odb3::value_t(name));
      // Points with the same name are joined without a wire, but only within one domain. The
      // lookup by name also finds x itself, which is skipped here.
      for (odb3::instance_t* n : named)
        if (n != x && n->get_string(endpoint_base::domain) == domain) out.push_back(n);
    }
  }
  if (k & is_external) {
    if (odb3::table_t* t = context->get_table(internalpoint_base::class_name, false))
      t->find_equal_to(internalpoint_base::xpoint, out, odb3::value_t(x));
  }
  if (k & is_internal) {
    if (odb3::instance_t* outer = x->get_instance(internalpoint_base::xpoint)) out.push_back(outer);
  }
}

void count_types(const odb3::instance_list_t& endpoints, detail::named_values_t& counts) {
  for (odb3::instance_t* e : endpoints)
    if (e->has_member(endpoint_base::type)) ++counts[e->get_string(endpoint_base::type)];
}

// Runs the proposal function on the type counts; a failure refuses the connection.
bool propose(odb3::context_t* context, const std::string& domain, const std::string& function,
             const odb3::instance_list_t& endpoints) {
  try {
    detail::named_values_t counts;
    count_types(endpoints, counts);
    detail::function_call_t call;
    call.context = context;
    call.named_values = &counts;
    detail::run_function(function, call);
    // The answer starts false, so a function that returns without setting it refuses the
    // connection too.
    return call.result;
  } catch (const std::exception& e) {
    ox::console << "connection refused for domain '" << domain << "' - " << e.what() << std::endl;
  } catch (...) {
    ox::console << "connection refused for domain '" << domain << "' - unknown" << std::endl;
  }
  return false;
}

std::string proposal_function_of(const std::string& domain) {
  auto d = share_connection_domain(domain);
  return d ? d->proposal_function : std::string();
}

}  // namespace

// Adds to out without clearing it. The two lookups are independent, so a segment with both ends on
// this endpoint is listed twice.
void get_segments(odb3::context_t* context, odb3::instance_list_t& out, odb3::instance_t* endpoint) {
  if (!context || !endpoint) return;
  odb3::table_t* t = context->get_table(segment_base::class_name, false);
  if (!t) return;
  t->find_equal_to(segment_base::first, out, odb3::value_t(endpoint));
  t->find_equal_to(segment_base::second, out, odb3::value_t(endpoint));
}

// Walks breadth-first from a over everything connected to it, runs the domain's validation if
// asked, then writes the instances that pass the filter to out. With trace_all that is the whole
// net in the order reached; with trace_path it is the chain from b back to a, or nothing if b was
// not reached.
void trace_net(odb3::context_t* context, odb3::instance_list_t& out, std::uint32_t flags, odb3::instance_t* a,
               odb3::instance_t* b) {
  if (!context || !a) return;
  kinds_t kinds;
  // Serves both as the set of visited instances and as the back pointers of the path. The start
  // maps to null, which ends the path loop.
  std::unordered_map<odb3::instance_t*, odb3::instance_t*> reached_from{{a, nullptr}};
  odb3::instance_list_t walk{a};  // in the order reached
  odb3::instance_t* last_endpoint = nullptr;
  odb3::instance_list_t next;
  // An index is used because the loop body appends to walk, which may move its storage and would
  // invalidate iterators.
  for (std::size_t i = 0; i < walk.size(); ++i) {
    odb3::instance_t* x = walk[i];
    if (kinds.of(x) & is_endpoint) last_endpoint = x;
    next.clear();
    neighbours(context, kinds, x, next);
    for (odb3::instance_t* n : next)
      if (reached_from.emplace(n, x).second) walk.push_back(n);
  }

  // One call covers the whole net, with the endpoint reached last as its representative. A net
  // without endpoints is not validated.
  if ((flags & trace_validate) && last_endpoint) run_validation_function(context, last_endpoint);

  // Endpoints and segments pass only if their flag is set; trace_plain_only also drops endpoints
  // that are way, symbol, external or internal points. Instances that are neither endpoint nor
  // segment pass unless they were given and are excluded.
  auto passes = [&](odb3::instance_t* x) {
    if ((flags & trace_exclude_given) && (x == a || x == b)) return false;
    const unsigned k = kinds.of(x);
    if (k & is_endpoint) {
      if (!(flags & trace_endpoints)) return false;
      return !((flags & trace_plain_only) && (k & (is_waypoint | is_symbolpoint | is_external | is_internal)));
    }
    if (k & is_segment) return (flags & trace_segments) != 0;
    return true;
  };
  if (flags & trace_all) {
    for (odb3::instance_t* x : walk)
      if (passes(x)) out.push_back(x);
  } else if ((flags & trace_path) && b && reached_from.count(b)) {
    // Follows the back pointers, so the order is from b to a: for a, s1, e, s2, b in a row, out
    // gets b, s2, e, s1, a. Breadth-first order makes this a path with the fewest steps.
    for (odb3::instance_t* x = b; x; x = reached_from[x]) {
      if (passes(x)) out.push_back(x);
      if (x == a) break;
    }
  }
}

// Validates net by net and returns the number of nets traced. If the first trace returns three of
// five segments and the second the other two, the result is 2.
int validate_all_nets(odb3::context_t* context) {
  if (!context) return 0;
  odb3::table_t* t = context->get_table(segment_base::class_name, false);
  if (!t) return 0;
  // A copy is needed, since validation may take segments out of the table during the loop.
  odb3::instance_set_t remaining = t->instances;
  odb3::instance_list_t net;
  int nets = 0;
  while (!remaining.empty()) {
    odb3::instance_t* segment = *remaining.begin();
    // The segment is erased before anything else, so each pass shrinks the set and the loop ends
    // even if the trace returns nothing.
    remaining.erase(remaining.begin());
    if (!segment->inserted) continue;  // taken out by the validation of an earlier net
    net.clear();
    trace_net(context, net, trace_validate_segments, segment);
    ++nets;
    for (odb3::instance_t* s : net) remaining.erase(s);
  }
  return nets;
}

// Does nothing if the endpoint has no domain member, the domain is not found or it names no
// validation function. The function's answer is ignored, and its exceptions reach the caller of
// trace_net.
void run_validation_function(odb3::context_t* context, odb3::instance_t* endpoint) {
  if (!context || !endpoint || !endpoint->has_member(endpoint_base::domain)) return;
  auto d = share_connection_domain(endpoint->get_string(endpoint_base::domain));
  if (!d || d->validation_function.empty()) return;
  detail::function_call_t call;
  call.context = context;
  call.instance = endpoint;
  detail::run_function(d->validation_function, call);
}

// Without an endpoint, a domain or a precedence function the answer is true. Once a function runs,
// its result decides, and that starts false.
bool run_precedence_function(odb3::context_t* context, odb3::instance_t* endpoint) {
  if (!endpoint || !endpoint->has_member(endpoint_base::domain)) return true;
  auto d = share_connection_domain(endpoint->get_string(endpoint_base::domain));
  if (!d || d->precedence_function.empty()) return true;
  detail::function_call_t call;
  call.context = context;
  call.instance = endpoint;
  detail::run_function(d->precedence_function, call);
  return call.result;
}

// Asks whether the nets of a and b may be joined by a new connection. The proposal function sees
// the type counts of both nets together: two "in" on one side and one "in" and one "out" on the
// other give in = 3, out = 1. A domain without a proposal function accepts everything, even ends
// that are connected already.
bool check_proposal(odb3::context_t* context, const std::string& domain, odb3::instance_t* a, odb3::instance_t* b) {
  const std::string function = proposal_function_of(domain);
  if (function.empty()) return true;
  odb3::instance_list_t net_a, net_b;
  trace_net(context, net_a, trace_plain_endpoints, a);
  trace_net(context, net_b, trace_plain_endpoints, b);
  const std::unordered_set<odb3::instance_t*> in_a(net_a.begin(), net_a.end());
  for (odb3::instance_t* x : net_b)
    if (in_a.count(x)) return false;  // connected already
  net_a.insert(net_a.end(), net_b.begin(), net_b.end());
  return propose(context, domain, function, net_a);
}

// Asks whether a may be merged into b, so a is left out of the count. Unlike in check_proposal the
// nets may overlap: the set counts a shared endpoint once, so {a, c} and {b, c} give {b, c}.
bool check_merge_proposal(odb3::context_t* context, const std::string& domain, odb3::instance_t* a,
                          odb3::instance_t* b) {
  const std::string function = proposal_function_of(domain);
  if (function.empty()) return true;
  odb3::instance_list_t net_a, net_b;
  trace_net(context, net_a, trace_plain_endpoints, a);
  trace_net(context, net_b, trace_plain_endpoints, b);
  odb3::instance_set_t merged(net_a.begin(), net_a.end());
  merged.insert(net_b.begin(), net_b.end());
  merged.erase(a);
  return propose(context, domain, function, odb3::instance_list_t(merged.begin(), merged.end()));
}

// With an index on the member, only the instances holding the opposite value are fetched and set.
// Without one, the four named members are set on every instance of the table, and any other member
// is left alone.
void set_flag_all(odb3::context_t* context, const std::string& member, bool value) {
  if (!context) return;
  odb3::table_t* t = context->get_table(appearance_base::table_name, false);
  if (!t) return;
  odb3::instance_list_t targets;
  if (t->has_index(member)) {
    t->find_equal_to(member, targets, odb3::value_t(!value));
  } else if (member == appearance_base::attention || member == appearance_base::ghost ||
             member == appearance_base::error || member == appearance_base::warning) {
    targets.assign(t->instances.begin(), t->instances.end());
  }
  for (odb3::instance_t* i : targets) i->set(member, odb3::value_t(value));
}

// Sets the member on start and on everything below it, level by level through the parent
// references. Instances lacking the member are passed over, but their children are still visited.
// The seen set ends the loop if the references form a cycle.
void set_member_recursive(odb3::context_t* context, odb3::instance_t* start, const std::string& member, bool value) {
  if (!context || !start) return;
  odb3::table_t* objects = context->get_table(object_base::class_name, false);
  std::unordered_set<odb3::instance_t*> seen{start};
  std::deque<odb3::instance_t*> work{start};
  odb3::instance_list_t children;
  while (!work.empty()) {
    odb3::instance_t* x = work.front();
    work.pop_front();
    if (x->has_member(member)) x->set(member, odb3::value_t(value));
    if (!objects) continue;
    children.clear();
    objects->find_equal_to(object_base::parent, children, odb3::value_t(x));
    for (odb3::instance_t* c : children)
      if (seen.insert(c).second) work.push_back(c);
  }
}

}  // namespace doc
