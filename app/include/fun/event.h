// The host's event object: the public record of kiv::event_if and what the host keeps beside it
// for one call or one chain of calls. Built on the caller's stack; GUI thread only.
#pragma once

#include "kiv/kiv.h"

#include "odb3/instance.h"

#include <cstdint>
#include <map>
#include <string>

namespace doc {
class selection_provider_t;
}
namespace ox {
class progress_if_t;
}

namespace fun {

// Where the reference an event runs was read: the installation's configuration (personality,
// menus, schema, tool files, and what the host and plug-ins name in code) or a document (a member
// of one of its instances, which a pasted file or a user device brings in as well).
enum class origin_t : int { configuration = 0, document = 1 };

class event_t : public kiv::event_if {
public:
  event_t() = default;
  ~event_t() override;

  kiv::ref_t<kiv::application_if> get_application() override;
  // With a viewer: selects in the viewer; without: adds to own_selection. An empty or foreign
  // object is ignored.
  void select(kiv::instance_ref_t instance) override;
  void detach_viewer() override;
  void clear_selection() override;
  kiv::instance_ref_t get_page() override;
  kiv::instance_ref_t get_instance() override;
  odb3::instance_t* get_odb3_instance() override;
  void set_instance(kiv::instance_ref_t instance) override;
  kiv::ref_t<kiv::context_if> get_context() override;
  odb3::context_t* get_odb3_context() override;
  // With a viewer: its selection with every group replaced by its members ("object_base"
  // instances whose "parent" is the group), nested groups in turn, each group once. Without:
  // own_selection in creation order.
  kiv::instance_vector_t get_selection(bool sorted) override;
  // The value under the name in named_values (an absent name is entered as 0); 0 without a table.
  std::int32_t get_named(const std::string& name) override;
  // Fills in the main window when the event has none, then runs the reference with this event.
  void execute(const std::string& reference) override;
  kiv::ref_t<kiv::window_if> get_window() override;
  kiv::instance_vector_t find_at_point(const kiv::point_t& page_point) override;

  odb3::context_t* context = nullptr;
  odb3::instance_t* instance = nullptr;   // the instance the call concerns
  odb3::instance_t* page = nullptr;
  HWND window = nullptr;
  doc::selection_provider_t* viewer = nullptr;
  ox::progress_if_t* progress = nullptr;
  std::map<std::string, std::int32_t>* named_values = nullptr;  // owned by the caller
  odb3::instance_set_t own_selection;                           // used when there is no viewer
  // A document's reference may run plug-in functions and harmless view commands only; a chain
  // through this event, and whatever the plug-in runs meanwhile, keeps that limit.
  origin_t origin = origin_t::configuration;
};

}  // namespace fun
