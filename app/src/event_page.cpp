// The built-in host events "file_open_page" and "file_save_page": one page and what belongs to it
// in the object database's binary format, named by the environment value "file_name".
#include "event_ns/registry.h"

#include "fun/event.h"

#include "odb3/context.h"
#include "odb3/restore.h"
#include "odb3/store.h"
#include "ox/exception.h"

namespace event_ns {

namespace {

std::string file_name_of(const fun::event_t& event) {
  auto it = event.environment.find("file_name");
  return it == event.environment.end() ? std::string() : it->second;
}

// Restores the file into the event's database with its root bound to the database's root, then
// inserts what it read so that monitors and viewers learn of it. A file that cannot be read, or
// that holds a record a save of the database would leave out, throws and leaves the database as
// it was.
class file_open_page_t : public item_abc {
public:
  bool execute(fun::event_t& event) override {
    odb3::context_t* context = event.context;
    if (!context) throw ox::exception_t("file_open_page: the event has no document");
    odb3::instance_set_t restored;
    odb3::restore_file(restored, context->root, context, file_name_of(event), odb3::format_binary,
                       odb3::restore_abc::accept_t::dependents_of_root);
    for (odb3::instance_t* instance : restored) instance->insert();
    return true;
  }
};

// Stores the event's page and every instance that refers to it, directly or through others, with
// the page's parent as the root. False, writing nothing, for anything but a page with a parent.
class file_save_page_t : public item_abc {
public:
  bool execute(fun::event_t& event) override {
    odb3::instance_t* page = event.instance;
    if (!page || !page->is_kind_of("page_base") || !page->has_member("parent")) return false;
    odb3::instance_t* parent = page->get_instance("parent");
    if (!parent) return false;
    odb3::instance_set_t set{page};
    odb3::store_file(file_name_of(event), set, page->get_context(), parent, odb3::format_binary);
    return true;
  }
};

const registrar_t open_page("file_open_page", new file_open_page_t);
const registrar_t save_page("file_save_page", new file_save_page_t);

}  // namespace

}  // namespace event_ns
