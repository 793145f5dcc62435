// The property editor ("win::prop_editor_t"): the members of the selected instances as a report
// list (property, value, type), members of one name merged into one row that shows "~" where the
// instances disagree, kept current while they change. A double click on a value opens an in-place
// editor whose text is written, in one operation "edit property", to every instance of the row.
#pragma once

#include "doc/selection_watcher.h"
#include "win/subclass.h"
#include "win/window.h"

#include "odb3/class.h"
#include "odb3/instance.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace odb3 {
class context_t;
}

namespace doc {

// Members of this flag are the ones simple mode lists.
inline constexpr std::uint32_t member_flag_simple = 0x80;

class property_editor_t : public win::window_t,
                          public selection_watcher_t,
                          public odb3::member_visitor_abc,
                          public odb3::instance_observer_t {
public:
  struct row_t {
    std::string name;
    std::string value;
    std::string type;
    std::vector<odb3::instance_t*> instances;
    // Each instance's value text and how many differ from the first instance's, so that a change
    // of one instance decides the cell without reading the others; and the cell's text.
    std::unordered_map<odb3::instance_t*, std::string> values;
    int differing = 0;
    std::string shown;
  };

  // On the application's database unless told otherwise.
  explicit property_editor_t(bool simple, odb3::context_t* context = nullptr);
  ~property_editor_t() override;

  const char* get_class_name() const override { return "oxw::property_editor_t"; }
  LRESULT on_create(tagCREATESTRUCTA* create) override;
  LRESULT on_paint() override;
  LRESULT on_size(unsigned type, geo::api_point_t size) override;
  LRESULT on_notify(int control_id, NMHDR* header) override;

  // selection_watcher_t
  void selection_changed(selection_provider_t* provider) override;
  // odb3::instance_observer_t: a changed member's cell follows at once.
  void update(odb3::instance_t* instance, const std::set<std::string>& members) override;
  // A removed instance leaves the list: it shows what stays selected, or nothing.
  void instance_removed(odb3::instance_t* instance) override;

  // odb3::member_visitor_abc: each visit adds or merges a row.
  void visit_begin(odb3::instance_t*) override {}
  void visit_end(odb3::instance_t*) override {}
  void visit_void(const std::string& name, std::uint32_t flags) override;
  void visit_bool(const std::string& name, bool value, std::uint32_t flags) override;
  void visit_instance(const std::string&, odb3::instance_t*, std::uint32_t) override {}
  void visit_string(const std::string& name, const std::string& value, std::uint32_t flags) override;
  void visit_float(const std::string& name, float value, std::uint32_t flags) override;
  void visit_double(const std::string& name, double value, std::uint32_t flags) override;
  void visit_int(const std::string& name, std::int32_t value, std::uint32_t flags) override;

  // Opens the in-place editor over the row's value cell; null when there is no such row.
  win::window_t* edit_row(int row);

  HWND list_view() const { return list_.hwnd(); }
  const std::map<int, row_t>& rows() const { return rows_; }
  const std::vector<odb3::instance_t*>& selection() const { return selection_; }
  bool simple() const { return simple_; }
  bool dirty() const { return dirty_; }

private:
  void rebuild();
  void add_row(const std::string& name, const std::string& value, const char* type, std::uint32_t flags);
  void set_cell(int row, int column, const std::string& text);

  win::subclass_t list_{"SysListView32", false};
  std::map<int, row_t> rows_;
  std::map<std::string, int> names_;
  std::vector<odb3::instance_t*> selection_;
  int row_count_ = 0;
  int visiting_ = 0;
  bool dirty_ = true;
  bool simple_;
};

// The in-place editor of one row. It writes to the instances it was opened for that are still
// alive and in the document. A text the member's type cannot take whole (numbers in the C locale,
// "true" or "false") is refused with a message box and nothing is written.
class prop_edit_window_t : public win::edit_t {
public:
  prop_edit_window_t(const std::vector<odb3::instance_t*>& instances, const std::string& member);

  LRESULT on_destroy() override;

  const std::string& member() const { return member_; }
  const std::string& initial_text() const { return start_text_; }

private:
  struct target_t {
    odb3::instance_t* instance;
    std::uint32_t serial;
  };
  std::vector<target_t> targets_;
  std::string member_;
  bool done_ = false;
};

// Whether the text is a whole value of the type (odb3::type_*): C-locale numbers in range, "true"
// or "false"; any text for strings and void members.
bool text_fits_type(const std::string& text, std::int32_t type);

}  // namespace doc
