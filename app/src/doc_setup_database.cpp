// Preparing the application's document at start-up.
#include "doc/database.h"

#include "app/settings.h"
#include "doc/connection.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "fun/manager.h"

#include "odb3/context.h"
#include "odb3/factory.h"
#include "ox/console.h"
#include "ox/files.h"

#include <cctype>
#include <string>
#include <vector>

namespace doc {

namespace {
// Prepares the document's database at start-up: it installs the hook that runs functions, creates
// the document classes, sets the undo limit from the preferences and loads the class files listed
// in the personality. The hook and the classes come first, so they are in place when the factory
// reads those files.
constexpr int default_undo_limit = 100;
}  // namespace

int undo_limit_setting() {
  const auto& items = app::preferences.items();
  const auto found = items.find("undo_limit");
  if (found == items.end()) return default_undo_limit;
  const std::string& text = found->second;
  // At most nine digits keep std::stoi within int, as 999999999 still fits. A sign, a space or an
  // empty text fails the test and gives the default.
  bool digits = !text.empty() && text.size() <= 9;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits) {
    ox::console << "undo_limit '" << text << "' is not a count of steps; using " << default_undo_limit << std::endl;
    return default_undo_limit;
  }
  return std::stoi(text);
}

bool setup_database() {
  odb3::context_t* context = odb3::get_context();
  // Installed and made once per process: a second start-up in one process (tests) finds them.
  if (context->execute_function_hook != &kiv::execute_function_hook)
    context->set_execute_function(&kiv::execute_function_hook);
  if (!context->get_class(page_base::class_name, false)) create_document_classes(context);
  context->set_undo_limit(undo_limit_setting());

  const std::string folder = ox::module_folder();
  std::vector<std::string> search_paths;
  for (const std::string& entry : app::personality.list("class_search_paths")) search_paths.push_back(folder + entry);

  bool all_loaded = true;
  odb3::factory_t factory(context);
  // The call stands before the && so that a file that fails does not keep the later ones from
  // loading; one failure still makes the result false.
  for (const std::string& entry : app::personality.list("class_xml"))
    all_loaded = factory.create(folder + entry, search_paths) && all_loaded;
  return all_loaded;
}

void mark_attention(odb3::context_t* context, odb3::instance_t* instance) {
  if (!instance || !instance->has_member(appearance_base::attention)) return;
  // The ghost mark is cleared through the recursive helper, while attention is set on this
  // instance alone.
  set_member_recursive(context, instance, appearance_base::ghost, false);
  instance->set(appearance_base::attention, odb3::value_t(true));
}

}  // namespace doc
