// Creating the instances of a connection domain, splitting segments and connecting symbol points.
#include <exception>
#include <memory>

#include "doc/connection.h"
#include "doc/defs.h"
#include "doc_functions.h"
#include "odb3/context.h"
#include "ox/console.h"
#include "ox/exception.h"

namespace doc {
namespace {

// Returns shared ownership, so the domain stays alive for the caller even if a later load replaces
// its registry entry. Inside guarded() the exception turns into a console report and a null
// result.
std::shared_ptr<const connection_domain_t> domain_or_throw(const std::string& name) {
  auto d = share_connection_domain(name);
  if (!d) throw ox::exception_t("domain does not exist");
  return d;
}

// An instance made so far is dropped when its creation fails: unless something inserted it,
// nothing else refers to it.
void discard(odb3::instance_t* instance) {
  if (instance && !instance->inserted) delete instance;
}

void report(const char* what, const std::string& domain, const std::string& text) {
  ox::console << "exception creating " << what << " for domain '" << domain << "' - " << text << std::endl;
}

// Runs one creation, reporting a failure and dropping what it made.
template <class F>
odb3::instance_t* guarded(const char* what, const std::string& domain, F&& create) {
  // Handed to the callback by reference, so that an instance made before a later step throws is
  // still known here and can be discarded.
  odb3::instance_t* made = nullptr;
  try {
    create(made);
    return made;
  } catch (const std::exception& e) {
    report(what, domain, e.what());
  } catch (...) {
    report(what, domain, "unknown");
  }
  discard(made);
  return nullptr;
}

// Names, through member pointers, the domain fields that describe one kind of point. This lets
// create_point() serve symbol points and waypoints with the same code.
struct point_kind_t {
  const char* what;
  std::string connection_domain_t::*constructor;
  std::string connection_domain_t::*class_name;
  member_values_t connection_domain_t::*members;
  double connection_domain_t::*width;
  double connection_domain_t::*height;
  bool centre_both;  // waypoints centre on both axes, and only when made from the class
};

const point_kind_t symbolpoint_kind{"symbolpoint",
                                    &connection_domain_t::sympoint_constructor,
                                    &connection_domain_t::sympoint_class_name,
                                    &connection_domain_t::sympoint_members,
                                    &connection_domain_t::sympoint_width,
                                    &connection_domain_t::sympoint_height,
                                    false};
const point_kind_t waypoint_kind{"waypoint",
                                 &connection_domain_t::waypoint_constructor,
                                 &connection_domain_t::waypoint_class_name,
                                 &connection_domain_t::waypoint_members,
                                 &connection_domain_t::waypoint_width,
                                 &connection_domain_t::waypoint_height,
                                 true};

// Tries the domain's constructor function first and falls back to its class when that made
// nothing. The coordinates are passed both ways: the caller gets back whatever position the
// function, the centring and the height step leave in them. Null means a missing argument, a
// reported failure, or a domain that offers neither way.
odb3::instance_t* create_point(const point_kind_t& kind, odb3::context_t* context, const std::string& domain,
                               odb3::instance_t* parent, double& x, double& y, bool centre) {
  if (!context || !parent) return nullptr;
  return guarded(kind.what, domain, [&](odb3::instance_t*& made) {
    // Held to the end of the creation, because the constructor and class names below are
    // references into it.
    const auto d = domain_or_throw(domain);
    const double width = (*d).*kind.width, height = (*d).*kind.height;
    const std::string& constructor = (*d).*kind.constructor;
    if (!constructor.empty()) {
      detail::function_call_t call;
      call.context = context;
      call.page = parent;
      // The position goes in twice: slots 4 and 5 are only passed in, while 6 and 7 are read back
      // afterwards. A function that leaves 6 and 7 alone therefore leaves x and y as they were.
      call.values[4] = call.values[6] = x;
      call.values[5] = call.values[7] = y;
      detail::run_function(constructor, call);
      made = call.instance;
      x = call.values[6];
      y = call.values[7];
    }
    // Symbol points are centred vertically only: a height of 25 at y = 100 gives 87.5.
    if (centre && !kind.centre_both) y -= height / 2;
    const std::string& class_name = (*d).*kind.class_name;
    if (!made && !class_name.empty()) {
      made = context->create_instance(class_name);
      if (centre && kind.centre_both) {
        x -= width / 2;
        y -= height / 2;
      }
      made->set(object_base::parent, odb3::value_t(parent));
      made->set(object_base::rc_add_left, odb3::value_t(x));
      made->set(object_base::rc_add_top, odb3::value_t(y));
      // Right and bottom are inclusive, hence the - 1. A 16 by 16 waypoint centred on (100,100)
      // starts at 92 and ends at 107 on both axes.
      made->set(object_base::rc_add_right, odb3::value_t(x + width - 1));
      made->set(object_base::rc_add_bottom, odb3::value_t(y + height - 1));
      // Leaves y at the first position below the new point, 108 for that waypoint.
      y += height;
      // Applied after the parent and the rectangle, so the domain's member list can override them.
      apply_member_values(made, (*d).*kind.members);
    }
    // Set last and on both paths, so neither the constructor function nor the member list decides
    // the domain. insert_waypoint() and connect_symbolpoints() compare this value.
    if (made) made->set(endpoint_base::domain, odb3::value_t(domain));
  });
}

}  // namespace

void apply_member_values(odb3::instance_t* instance, const member_values_t& values) {
  if (!instance) return;
  for (const auto& [member, text] : values) {
    // Caught per member, so one that cannot be set is logged and the rest still get their values.
    try {
      instance->set(member, odb3::value_t(text));
    } catch (const std::exception& e) {
      ox::console << "exception setting member '" << member << "' to '" << text << "' - " << e.what() << std::endl;
    }
  }
}

// The configured member values go only to an instance made from the class; one from the
// constructor function is taken as it is. This function does not insert the result, so the caller
// must insert or discard it.
odb3::instance_t* create_segment_instance(odb3::context_t* context, const std::string& domain) {
  if (!context) return nullptr;
  return guarded("segment", domain, [&](odb3::instance_t*& made) {
    const auto d = domain_or_throw(domain);
    if (!d->segment_constructor.empty()) {
      detail::function_call_t call;
      call.context = context;
      detail::run_function(d->segment_constructor, call);
      made = call.instance;
    }
    if (!made && !d->segment_class_name.empty()) {
      made = context->create_instance(d->segment_class_name);
      apply_member_values(made, d->segment_members);
    }
  });
}

void create_connected_segment(odb3::context_t* context, const std::string& domain, odb3::instance_t* first,
                              odb3::instance_t* second) {
  if (!context || !first || !second) return;
  odb3::instance_t* segment = create_segment_instance(context, domain);
  if (!segment) return;
  segment->set(segment_base::first, odb3::value_t(first));
  segment->set(segment_base::second, odb3::value_t(second));
  segment->insert();
}

odb3::instance_t* create_symbolpoint(odb3::context_t* context, const std::string& domain, odb3::instance_t* parent,
                                     double& x, double& y, bool centre) {
  return create_point(symbolpoint_kind, context, domain, parent, x, y, centre);
}

odb3::instance_t* create_waypoint(odb3::context_t* context, const std::string& domain, odb3::instance_t* parent,
                                  double& x, double& y, bool centre) {
  return create_point(waypoint_kind, context, domain, parent, x, y, centre);
}

// Turns a segment A-B into A-W and adds a new segment W-B, where W is the waypoint. Both ends must
// have the same domain, which the new instances take over. False means that nothing was split.
bool insert_waypoint(odb3::context_t* context, odb3::instance_t* segment, odb3::instance_t* parent, double x,
                     double y) {
  if (!context || !segment || !segment->is_kind_of(segment_base::class_name)) return false;
  odb3::instance_t* first = segment->get_instance(segment_base::first);
  odb3::instance_t* second = segment->get_instance(segment_base::second);
  auto domain_of = [](odb3::instance_t* end) {
    return end && end->has_member(endpoint_base::domain) ? end->get_string(endpoint_base::domain) : std::string();
  };
  const std::string domain = domain_of(first);
  if (domain != domain_of(second)) return false;

  odb3::instance_t* waypoint = create_waypoint(context, domain, parent, x, y, true);
  // Both instances are made before the existing segment is touched, so if either fails it keeps
  // its ends and the other new instance is discarded.
  odb3::instance_t* added = create_segment_instance(context, domain);
  if (!waypoint || !added) {
    discard(waypoint);
    discard(added);
    return false;
  }
  added->set(segment_base::first, odb3::value_t(waypoint));
  added->set(segment_base::second, odb3::value_t(second));
  // The old second end was read at the top and already given to the added segment, so it can be
  // overwritten here. The new instances are inserted once their links are complete.
  segment->set(segment_base::second, odb3::value_t(waypoint));
  waypoint->insert();
  added->insert();
  return true;
}

// Either joins a and b by a new segment or, with move, hangs the segments of a onto b. Without
// commit the same checks run and the pairs are collected, but nothing is changed, so a caller can
// ask first. An exception also gives false.
bool connect_symbolpoints(odb3::context_t* context, odb3::instance_t* a, odb3::instance_t* b, bool move, bool commit,
                          instance_pair_list_t* pairs) {
  try {
    if (!context || !a || a == b) return false;
    const std::string domain = a->get_string(endpoint_base::domain);
    if (b && b->get_string(endpoint_base::domain) != domain) return false;
    instance_pair_list_t found;

    if (move) {
      odb3::instance_list_t segments;
      get_segments(context, segments, a);
      if (segments.empty()) return false;
      if (b && !check_merge_proposal(context, domain, a, b)) return false;
      // If a has segments to b and to c, moving it onto b removes the first and turns the second
      // into b-c, reported as the pair (b, c). The removed segment yields no pair.
      for (odb3::instance_t* s : segments) {
        for (const std::string* end : {&segment_base::first, &segment_base::second}) {
          const std::string& other_end = end == &segment_base::first ? segment_base::second : segment_base::first;
          if (s->get_instance(*end) != a) continue;
          odb3::instance_t* other = s->get_instance(other_end);
          if (b && other == b) {
            if (commit) s->remove();  // it would become a loop
          } else {
            // Without b there is nothing to attach to yet, so the segment stays as it is and the
            // pair holds null in place of the new end.
            if (commit && b) s->set(*end, odb3::value_t(b));
            found.emplace_back(b, other);
          }
          break;
        }
      }
    } else if (b) {
      if (!check_proposal(context, domain, a, b)) return false;
      if (commit) create_connected_segment(context, domain, a, b);
      found.emplace_back(a, b);
    } else {
      found.emplace_back(a, nullptr);
    }
    // Appended only after every check has passed, so a refused connection leaves the caller's list
    // as it was.
    if (pairs) pairs->insert(pairs->end(), found.begin(), found.end());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace doc
