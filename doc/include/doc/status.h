// Status cells bound to members ("doc::status_t"): the cells of a status bar that carry a
// "watch_member" show that member of the first selected instance still in the document and follow
// its changes, and are emptied when it is removed; the cell "page" shows the title of the page in
// the viewer last used.
#pragma once

#include "doc/selection_watcher.h"
#include "win/status_bar.h"

#include "odb3/instance.h"

#include <map>
#include <string>

namespace odb3 {
class context_t;
}

namespace doc {

class status_t : public selection_watcher_t, public odb3::instance_observer_t {
public:
  // Reads the bindings from the cell file (a path); a file that cannot be read leaves none.
  // On the application's database unless told otherwise.
  status_t(win::status_bar_t* status_bar, const std::string& file, odb3::context_t* context = nullptr);

  void selection_changed(selection_provider_t* provider) override;
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  void instance_removed(odb3::instance_t* instance) override;

  // Writes the member's text (empty when the watched instance has no such member) into its cell.
  void refresh(const std::string& member);

  const std::map<std::string, std::string>& bindings() const { return bindings_; }
  odb3::instance_t* watched_instance() const { return watched_; }

private:
  void show_page();
  void write_cell(const std::string& cell, const std::string& text);

  HWND status_bar_;
  odb3::instance_t* watched_ = nullptr;
  odb3::instance_t* page_ = nullptr;
  std::map<std::string, std::string> bindings_;  // member -> cell
};

}  // namespace doc
