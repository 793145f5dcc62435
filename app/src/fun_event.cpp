// The host's event object.
#include "fun/event.h"

#include "app/settings.h"
#include "doc/selection_provider.h"
#include "fun/interfaces.h"
#include "fun/manager.h"

#include "odb3/context.h"

#include <set>
#include <utility>
#include <vector>

namespace fun {

namespace {

// Appends the instances a selection stands for: a group gives its members ("object_base"
// instances whose "parent" is the group), nested groups in turn, depth first in table order. Each
// group is expanded once, so a parent cycle in a document ends; an explicit stack keeps deep
// nesting off the call stack.
void expand_groups(const std::vector<odb3::instance_t*>& selection, kiv::instance_vector_t& out) {
  interface_source_abc& source = interface_source();
  std::set<odb3::instance_t*> expanded;
  std::vector<std::pair<std::vector<odb3::instance_t*>, std::size_t>> stack;
  stack.emplace_back(selection, 0);
  while (!stack.empty()) {
    // These references point into the top of the stack, and the emplace_back below may move its
    // storage. That is why next is stepped on before the push and neither is used after it.
    auto& [list, next] = stack.back();
    if (next == list.size()) {
      stack.pop_back();
      continue;
    }
    odb3::instance_t* instance = list[next++];
    // A null instance takes this path too, and goes out as whatever the source makes of null.
    if (!instance || !instance->is_kind_of("group")) {
      out.push_back(source.instance(instance));
      continue;
    }
    odb3::context_t* context = instance->get_context();
    // Covers a group met a second time: if A holds B and B holds A, selecting A expands A and then
    // B, finds A in the set and stops.
    if (!context || !expanded.insert(instance).second) continue;
    stack.emplace_back(context->find_equal_to_instance("object_base", "parent", instance), 0);
  }
}

}  // namespace

event_t::~event_t() = default;

kiv::ref_t<kiv::application_if> event_t::get_application() { return interface_source().application(); }

// The viewer's selection is the one that counts while there is a viewer; own_selection serves
// events without one. An object with no host instance is ignored.
void event_t::select(kiv::instance_ref_t object) {
  odb3::instance_t* selected = interface_source().host_instance(object.get());
  if (!selected) return;
  if (viewer)
    viewer->select_instance(selected);
  else
    own_selection.insert(selected);
}

// Selection calls use own_selection from here on. What was selected in the viewer is not carried
// over.
void event_t::detach_viewer() { viewer = nullptr; }

void event_t::clear_selection() {
  if (viewer)
    viewer->deselect_all();
  else
    own_selection.clear();
}

kiv::instance_ref_t event_t::get_page() { return interface_source().instance(page); }

kiv::instance_ref_t event_t::get_instance() { return interface_source().instance(instance); }

odb3::instance_t* event_t::get_odb3_instance() { return instance; }

// Unlike select(), this stores a null result as well, so an object with no host instance clears
// the event's instance.
void event_t::set_instance(kiv::instance_ref_t object) { instance = interface_source().host_instance(object.get()); }

kiv::ref_t<kiv::context_if> event_t::get_context() { return interface_source().context(context); }

odb3::context_t* event_t::get_odb3_context() { return context; }

// The two sources differ: a viewer's selection has its groups replaced by their members and
// honours sorted, while own_selection is returned as it stands, groups included, and ignores
// sorted.
kiv::instance_vector_t event_t::get_selection(bool sorted) {
  kiv::instance_vector_t out;
  if (viewer) {
    expand_groups(viewer->get_selection(sorted), out);
  } else {
    for (odb3::instance_t* selected : own_selection) out.push_back(interface_source().instance(selected));
  }
  return out;
}

// Without a table of named values, any name reads as 0.
std::int32_t event_t::get_named(const std::string& name) { return named_values ? (*named_values)[name] : 0; }

void event_t::execute(const std::string& reference) {
  // The main window stands in when none was given. It stays set on the event, so get_window()
  // returns the same one during the call and after it.
  if (!window) window = app::main_frame_window;
  fun::execute(reference, *this);
}

kiv::ref_t<kiv::window_if> event_t::get_window() { return interface_source().window(window); }

kiv::instance_vector_t event_t::find_at_point(const kiv::point_t& page_point) {
  kiv::instance_vector_t out;
  // Only a viewer can test for hits, so without one the result is empty. Groups that are hit are
  // not expanded here.
  if (!viewer) return out;
  for (odb3::instance_t* hit : viewer->hit_test_point(page_point.x, page_point.y))
    out.push_back(interface_source().instance(hit));
  return out;
}

}  // namespace fun
