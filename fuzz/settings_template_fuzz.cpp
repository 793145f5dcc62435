// Settings templates: any text read as a template either yields descriptors or fails cleanly, and
// a silent store ("precompile") into a fake-host document leaves exactly one argument per ruid
// of the template under the settings instance, or, when it fails, the document as it was.
#include "project/properties.h"

#include "app/settings.h"
#include "fake_host/host.h"
#include "fun/event.h"
#include "plugin/registry.h"

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"
#include "plat/testkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

struct world_t {
  plat::testkit::session_t kit{[](const std::string&) { std::abort(); }};
  fake_host::host_t host{kit.folder(), {}};
  world_t() {
    odb3::context_t& c = host.context();
    odb3::class_t* argument = c.get_class("device_argument");
    for (const char* name : {"type", "data_type", "mode", "label"}) argument->add_member_string(name, "", 0);
    argument->add_member_int("override", 0, 0);
    c.get_class("settings")->add_monitor(c.create_table("settings"));
    app::personality.items()["project_settings_template"] = "settings.xml";
  }
};

std::multiset<std::string> arguments(odb3::context_t& c) {
  std::multiset<std::string> out;
  for (odb3::instance_t* a : c.find_all("device_argument")) out.insert(a->get_string("ruid") + "=" + a->get_string("value"));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Kept to the end of the process: destroyed among the other statics at exit, the host outlived
  // objects its members still referred to.
  static world_t& world = *new world_t;
  const std::string text(reinterpret_cast<const char*>(data), size);
  project::property_descriptor_list_t descriptors;
  bool readable = true;
  try {
    project::read_settings_template_text(text, descriptors);
  } catch (const std::exception&) {
    readable = false;
  }

  std::ofstream(world.host.program_folder() + "settings.xml", std::ios::binary) << text;
  const auto before = arguments(world.host.context());
  fun::event_t event;
  world.host.prepare(event);
  plugin::cpp_func_registry_t::get().event_func_get("precompile")(&event);
  if (event.result != readable) std::abort();
  const auto after = arguments(world.host.context());
  if (!readable) {
    if (after != before) std::abort();
    return 0;
  }
  std::set<std::string> ruids;
  for (const auto& d : descriptors) ruids.insert(d.ruid);
  std::set<std::string> stored;
  for (odb3::instance_t* a : world.host.context().find_all("device_argument"))
    if (!stored.insert(a->get_string("ruid")).second || !ruids.count(a->get_string("ruid"))) std::abort();
  if (stored != ruids) std::abort();
  return 0;
}
