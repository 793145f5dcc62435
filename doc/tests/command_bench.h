// The command bench: a small document built in code, shown in a headless frame, on which document
// commands run by name through the command manager, as a menu or a key would run them. Menus
// built from XML show the state commands give their items; the flat dump of the document is what
// tests compare before and after a command and its undo. Tests and fuzz targets share it; it needs
// a live test-kit session and uses no test framework.
//
// The document (every instance reachable from the root):
//
//   root
//   +- page[0] "Page 0" (index 0)
//   |    device d[0] (10,10)-(20,20) z 3 "move size"         layers "A"   port p[0]
//   |    device d[1] (30,5)-(40,15)  z 7 "move size select"  layers "B"   port p[1]
//   |    wire w: p[0] -> p[1]
//   |    group g (50,50)-(90,80) z 9 "move": box m[0] (0,0)-(10,10), box m[1] (20,20)-(40,30)
//   +- page[1] "Page 1" (index 1)
//   |    device panel, "dtid" "oxcman tessin", "show_tab" true: panel_page "Panel" (index 0)
//   +- page[2] "Page 2" (index 2)
//
// The root's pages show in a page container (tabs); the panel's page in a viewer of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cmd/item.h"
#include "odb3/context.h"
#include "plat/types.h"
#include "plat/testkit_files.h"

namespace plat::testkit {
class session_t;
}

namespace doc {
class container_t;
class viewer_t;
}  // namespace doc

namespace doc_test {

// The flat XML dump of the document's root and its dependents, written through a file in folder:
// the exact text that undo checks compare.
std::string flat_dump(odb3::context_t& db, const std::string& folder);
using plat::testkit::read_file;

// A menu entry as the user would see it.
struct entry_t {
  std::string text;
  bool enabled = false;
  bool checked = false;
  int id = 0;
};

class command_bench_t {
public:
  // The window the bench's windows live in: a captioned static window, or a popup that paints
  // nothing (for the fuzz targets, which make a bench for every input and look at no pixel of it).
  enum class frame_t { captioned, plain };

  // The session answers modal UI and holds the folders; it must outlive the bench. Titles given
  // replace those of page[0], page[1], page[2] and panel_page, in that order.
  explicit command_bench_t(plat::testkit::session_t& kit, const std::vector<std::string>& titles = {},
                           frame_t frame_kind = frame_t::captioned);
  ~command_bench_t();
  command_bench_t(const command_bench_t&) = delete;
  command_bench_t& operator=(const command_bench_t&) = delete;

  // The live viewer of the page (the bench's current page by default); null when none shows it.
  doc::viewer_t* viewer(odb3::instance_t* page = nullptr);
  // Runs the command on the page's viewer through the command manager, then lets the windows
  // settle. False when no viewer shows the page.
  bool run(const std::string& name, const cmd::args_t& args = {}, odb3::instance_t* page = nullptr);

  // Builds the menu from the XML of its entries ("<item function=.../>", "<region .../>"), lets the
  // page's viewer handle WM_INITMENUPOPUP and reads every entry.
  std::vector<entry_t> menu(const std::string& entries_xml, odb3::instance_t* page = nullptr);
  // The one entry of a command with these arguments.
  entry_t state(const std::string& name, const cmd::args_t& args = {}, odb3::instance_t* page = nullptr);
  // Builds the menu as above and chooses the entry showing the text; false when there is none.
  bool choose(const std::string& entries_xml, const std::string& text, odb3::instance_t* page = nullptr);

  // Selects exactly these instances in the page's viewer.
  void select(const std::vector<odb3::instance_t*>& instances, odb3::instance_t* page = nullptr);
  std::vector<odb3::instance_t*> selection(odb3::instance_t* page = nullptr);

  // The flat XML dump of the root and its dependents.
  std::string dump();
  // Steps in the undo history.
  std::size_t steps() const;
  std::string last_step() const;
  void undo();

  // Answers the next "Enter Password" dialog: the texts go into its edit boxes in order, then the
  // button (IDOK 1, IDCANCEL 2) is pressed; when the dialog refuses them, it is then cancelled.
  void answer_password(const std::vector<std::string>& texts, int button = 1, bool refused = false);

  // Pumps, runs idle work and deletes condemned windows.
  void settle();

  // The bench's classes, for a database that reads a document the bench saved.
  static void declare_classes(odb3::context_t* context);

  odb3::context_t db;
  odb3::instance_t* page[3] = {};
  odb3::instance_t* d[2] = {};
  odb3::instance_t* p[2] = {};
  odb3::instance_t* w = nullptr;
  odb3::instance_t* g = nullptr;
  odb3::instance_t* m[2] = {};
  odb3::instance_t* panel = nullptr;
  odb3::instance_t* panel_page = nullptr;
  // Where commands run unless a test names another page.
  odb3::instance_t* current = nullptr;

  HWND frame = nullptr;
  doc::container_t* container = nullptr;
  HWND panel_viewer = nullptr;

private:
  void build_document(const std::vector<std::string>& titles);
  odb3::instance_t* object(const std::string& cls, odb3::instance_t* parent, double l, double t, double r, double b,
                           int z, const std::string& flags);

  plat::testkit::session_t& kit_;
  int menu_serial_ = 0;
};

}  // namespace doc_test
