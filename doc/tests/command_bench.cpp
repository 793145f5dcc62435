// The command bench: the document, its windows, running commands and reading menus and dumps.
#include "command_bench.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cmd/manager.h"
#include "cmd/menu.h"
#include "doc/container.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/flat_dump.h"
#include "odb3/undo.h"
#include "plat/menu.h"
#include "plat/testkit.h"
#include "plat/window.h"
#include "plat/wnd_system.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"
#include "win/window.h"
#include "plat/testkit_files.h"

namespace doc_test {

namespace {

// Each character is replaced once in a single pass, so the ampersands written here are not escaped
// again. Apostrophes stay as they are, so the result suits text and attributes in double quotes,
// which is how state() uses it.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A menu built from a file, its entries entered in the command manager while it lives.
class built_menu_t {
public:
  // When loading fails the constructor throws, and the destructor then does not run; there is no
  // menu to destroy at that point.
  built_menu_t(const std::string& path) {
    cmd::menu_loader_t loader(cmd::get_manager(), nullptr);
    menu = loader.load(path);
    if (!menu) throw std::runtime_error("menu not built: " + path);
  }
  ~built_menu_t() {
    // The ids are read from the menu, so the entries have to be taken out of the command manager
    // before DestroyMenu. Separators report id 0 and submenus -1, and neither is an entry to
    // remove.
    for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
      const UINT id = GetMenuItemID(menu, position);
      if (id != 0 && id != static_cast<UINT>(-1)) cmd::get_manager().remove(static_cast<int>(id), true);
    }
    DestroyMenu(menu);
  }
  // A copy would remove the same ids and destroy the same menu a second time.
  built_menu_t(const built_menu_t&) = delete;
  built_menu_t& operator=(const built_menu_t&) = delete;

  // Every visible entry (region markers and separators left out).
  std::vector<entry_t> entries() const {
    std::vector<entry_t> out;
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
      const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
      if (state == static_cast<UINT>(-1) || (state & (MF_SEPARATOR | MF_OWNERDRAW))) continue;
      // The first call, without a buffer, only returns the length. The buffer gets one more
      // character for the terminating zero, and the resize cuts it off again: "Cut" gives 3, a
      // buffer of 4, and a text of 3.
      const int length = GetMenuStringA(menu, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
      std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
      text.resize(static_cast<std::size_t>(std::max(
          GetMenuStringA(menu, static_cast<UINT>(position), text.data(), static_cast<int>(text.size()), MF_BYPOSITION),
          0)));
      entry_t e;
      e.text = text;
      e.enabled = (state & (MF_GRAYED | MF_DISABLED)) == 0;
      e.checked = (state & MF_CHECKED) != 0;
      // choose() sends this id back to the viewer as WM_COMMAND.
      e.id = static_cast<int>(GetMenuItemID(menu, position));
      out.push_back(e);
    }
    return out;
  }

  HMENU menu = nullptr;
};

}  // namespace

// The order matters: messages and window classes are registered before any window is created, and
// the document is built before the windows that show it. Any window that cannot be created ends
// the setup with an exception.
command_bench_t::command_bench_t(plat::testkit::session_t& kit, const std::vector<std::string>& titles,
                                 frame_t frame_kind)
    : kit_(kit) {
  win::register_messages();
  win::register_tab_messages();
  win::register_control_classes();
  declare_classes(&db);
  build_document(titles);

  if (frame_kind == frame_t::plain) {
    WNDCLASSEXA plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = DefWindowProcA;
    plain.lpszClassName = "command_bench_plain";
    RegisterClassExA(&plain);  // fails when already registered
    frame = CreateWindowExA(0, plain.lpszClassName, "bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                            nullptr, nullptr);
  } else {
    frame = CreateWindowExA(0, "STATIC", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                            nullptr, nullptr);
  }
  if (!frame) throw std::runtime_error("bench frame not created");
  container = new doc::container_t(&db, db.root, nullptr, false, false);
  if (!container->create(frame, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 400, 300, nullptr))
    throw std::runtime_error("bench container not created");
  // The panel's page gets a viewer of its own to the right of the container, so viewer(panel_page)
  // finds one beside the viewers of the container.
  auto* v = new doc::viewer_t(&db, panel_page);
  if (!v->create(frame, "", WS_CHILD | WS_VISIBLE, 0, 400, 0, 200, 200, nullptr))
    throw std::runtime_error("bench panel viewer not created");
  panel_viewer = v->hwnd();
  // Calls that name no page work on this one.
  current = page[0];
  settle();
}

// Destroying the frame also destroys its child windows. This happens in the destructor's body,
// while the member db still exists for the objects that refer to it.
command_bench_t::~command_bench_t() {
  DestroyWindow(frame);
  win::delete_condemned();
}

void command_bench_t::declare_classes(odb3::context_t* context) {
  odb3::context_t& db = *context;
  // The document's base classes come first, because the subclasses below are derived from them by
  // name.
  doc::create_document_classes(&db);
  odb3::class_t* device = db.create_subclass_by_name("device", doc::object_base::class_name);
  device->add_member_string("name", "", 0);
  device->add_member_string("dtid", "", 0);
  device->add_member_bool("show_tab", true, 0);
  db.create_subclass_by_name("box", doc::object_base::class_name)->add_member_string("name", "", 0);
  db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
  db.create_subclass_by_name("wire", doc::segment_base::class_name);
  // A page class as a schema file derives it.
  db.create_subclass_by_name("sheet", doc::page_base::class_name);
}

// Opens no operation itself; build_document calls it between begin_operation and commit_operation.
// All members are set before insert().
odb3::instance_t* command_bench_t::object(const std::string& cls, odb3::instance_t* parent, double l, double t,
                                          double r, double b, int z, const std::string& flags) {
  odb3::instance_t* i = db.create_instance(cls);
  i->set(doc::object_base::parent, odb3::value_t(parent));
  i->set(doc::object_base::rc_add_left, odb3::value_t(l));
  i->set(doc::object_base::rc_add_top, odb3::value_t(t));
  i->set(doc::object_base::rc_add_right, odb3::value_t(r));
  i->set(doc::object_base::rc_add_bottom, odb3::value_t(b));
  i->set(doc::object_base::z_order, odb3::value_t(z));
  i->set(doc::object_base::flags, odb3::value_t(flags));
  i->insert();
  return i;
}

// Builds the document that the tests take their numbers from: three pages, two wired devices and a
// group on page 0, and a device on page 1 that has a page of its own. Changing a coordinate, flag
// or z order here changes expected values in the tests.
void command_bench_t::build_document(const std::vector<std::string>& titles) {
  db.begin_operation("bench");
  auto new_page = [&](odb3::instance_t* parent, const std::string& title, int index) {
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set(doc::page_base::parent, odb3::value_t(parent));
    p->set(doc::page_base::title, odb3::value_t(title));
    p->set(doc::page_base::index, odb3::value_t(index));
    p->insert();
    return p;
  };
  for (int i = 0; i < 3; ++i) page[i] = new_page(db.root, "Page " + std::to_string(i), i);

  d[0] = object("device", page[0], 10, 10, 20, 20, 3, "move size");
  d[1] = object("device", page[0], 30, 5, 40, 15, 7, "move size select");
  d[0]->set(doc::object_base::layers, odb3::value_t(std::string("A")));
  d[1]->set(doc::object_base::layers, odb3::value_t(std::string("B")));
  for (int i = 0; i < 2; ++i) {
    d[i]->set("name", odb3::value_t("d" + std::to_string(i)));
    p[i] = db.create_instance("port");
    p[i]->set(doc::object_base::parent, odb3::value_t(d[i]));
    // The ports have no size. Each device is 10 by 10, so measured from its corner (10, 5) is the
    // middle of the right edge of d[0] and (0, 5) the middle of the left edge of d[1]: the two
    // ends face each other.
    p[i]->set(doc::object_base::rc_add_left, odb3::value_t(i == 0 ? 10.0 : 0.0));
    p[i]->set(doc::object_base::rc_add_top, odb3::value_t(5.0));
    p[i]->set(doc::object_base::rc_add_right, odb3::value_t(i == 0 ? 10.0 : 0.0));
    p[i]->set(doc::object_base::rc_add_bottom, odb3::value_t(5.0));
    p[i]->insert();
  }
  w = db.create_instance("wire");
  w->set(doc::segment_base::first, odb3::value_t(p[0]));
  w->set(doc::segment_base::second, odb3::value_t(p[1]));
  w->insert();

  g = object(doc::group::class_name, page[0], 50, 50, 90, 80, 9, "move");
  // The boxes are placed relative to the group, whose corner is at (50, 50): the second one,
  // ending at 40, reaches the right edge of the group's width of 40.
  m[0] = object("box", g, 0, 0, 10, 10, -2, "si_ze");
  m[1] = object("box", g, 20, 20, 40, 30, -1, "si_ze");

  panel = object("device", page[1], 10, 40, 60, 90, 1, "move size");
  panel->set("name", odb3::value_t(std::string("panel")));
  panel->set("dtid", odb3::value_t(std::string("oxcman tessin")));
  // This page has the device as its parent, not the root, so its index starts again at 0.
  panel_page = new_page(panel, "Panel", 0);
  odb3::instance_t* const titled[] = {page[0], page[1], page[2], panel_page};
  // Titles replace the defaults by position. With one title only page 0 is renamed; titles beyond
  // the fourth are ignored.
  for (std::size_t i = 0; i < titles.size() && i < std::size(titled); ++i)
    titled[i]->set(doc::page_base::title, odb3::value_t(titles[i]));
  db.commit_operation();
  // Tests start with an empty undo list, so steps() and last_step() speak only of what they did
  // themselves.
  db.flush_undo();
}

// Without a page it looks for the current one. Viewers whose window is gone are passed over, the
// last match wins, and the result is null when nothing shows the page, which callers have to
// handle.
doc::viewer_t* command_bench_t::viewer(odb3::instance_t* shown) {
  if (!shown) shown = current;
  doc::viewer_t* found = nullptr;
  for (doc::viewer_t* v : doc::all_viewers())
    if (v->root() == shown && IsWindow(v->hwnd())) found = v;
  return found;
}

// Condemned objects are deleted only once the message queue has run dry, so those condemned while
// pumping go too.
void command_bench_t::settle() {
  kit_.pump_until_idle();
  win::delete_condemned();
}

// True means only that a viewer was found and the command sent to it; it says nothing about
// whether the command did anything.
bool command_bench_t::run(const std::string& name, const cmd::args_t& args, odb3::instance_t* shown) {
  doc::viewer_t* v = viewer(shown);
  if (!v) return false;
  cmd::item_t item(std::string(), name, args);
  cmd::get_manager().send_command(&item, v->hwnd());
  settle();
  return true;
}

// The entries returned are a snapshot. The menu and its ids in the command manager are gone when
// this returns, so an id from the result can no longer be sent; choose() keeps its own menu for
// that.
std::vector<entry_t> command_bench_t::menu(const std::string& entries_xml, odb3::instance_t* shown) {
  doc::viewer_t* v = viewer(shown);
  if (!v) throw std::runtime_error("no viewer shows the page");
  const std::string path = kit_.folder() + "/bench_menu_" + std::to_string(++menu_serial_) + ".xml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the loader reads it.
  std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<popup>" << entries_xml << "</popup>\n";
  built_menu_t built(path);
  // Windows sends this message before it shows a popup; sending it by hand lets the viewer set the
  // entries' states without opening a menu.
  SendMessageA(v->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(built.menu), 0);
  std::filesystem::remove(path);
  return built.entries();
}

// Arguments become attributes of a single item. Their values are escaped but the keys are not, so
// a key must already be a valid attribute name.
entry_t command_bench_t::state(const std::string& name, const cmd::args_t& args, odb3::instance_t* shown) {
  std::string xml = "<item function=\"" + xml_escape(name) + "\"";
  for (const auto& [key, value] : args) xml += " " + key + "=\"" + xml_escape(value) + "\"";
  const std::vector<entry_t> entries = menu(xml + "/>", shown);
  if (entries.size() != 1) throw std::runtime_error("one entry expected for " + name);
  return entries.front();
}

bool command_bench_t::choose(const std::string& entries_xml, const std::string& text, odb3::instance_t* shown) {
  doc::viewer_t* v = viewer(shown);
  if (!v) return false;
  const std::string path = kit_.folder() + "/bench_menu_" + std::to_string(++menu_serial_) + ".xml";
  std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<popup>" << entries_xml << "</popup>\n";
  built_menu_t built(path);
  SendMessageA(v->hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(built.menu), 0);
  std::filesystem::remove(path);
  for (const entry_t& e : built.entries()) {
    // The text must match exactly, ampersand included, and the first match is taken.
    if (e.text != text) continue;
    // The built menu must still be alive here, because its destructor takes the id out of the
    // command manager.
    SendMessageA(v->hwnd(), WM_COMMAND, static_cast<WPARAM>(e.id), 0);
    settle();
    return true;
  }
  return false;
}

void command_bench_t::select(const std::vector<odb3::instance_t*>& instances, odb3::instance_t* shown) {
  doc::viewer_t* v = viewer(shown);
  if (!v) throw std::runtime_error("no viewer shows the page");
  // Items added since the last rebuild need their graphics before they can be selected.
  v->rebuild_if_needed();
  // The qualified calls go to graphic_manager_t directly and bypass any override in viewer_t.
  v->graphic_manager_t::deselect_all();
  for (odb3::instance_t* i : instances) v->graphic_manager_t::select_instance(i);
}

std::vector<odb3::instance_t*> command_bench_t::selection(odb3::instance_t* shown) {
  doc::viewer_t* v = viewer(shown);
  // No viewer and an empty selection look the same to the caller.
  return v ? v->get_selection(false) : std::vector<odb3::instance_t*>{};
}

std::string flat_dump(odb3::context_t& db, const std::string& folder) {
  const std::string path = folder + "/flat_dump.xml";
  {
    // The set grows from the root to its dependents, so the dump covers the document and not just
    // the root. The block ends the writer's life before the file is read back.
    odb3::instance_set_t set{db.root};
    db.add_dependents(set);
    odb3::store_xml_t writer(&db, path);
    writer.set_root(db.root);
    writer.add_instances(set);
    writer.store();
  }
  std::string text = read_file(path);
  std::filesystem::remove(path);
  return text;
}

std::string command_bench_t::dump() { return flat_dump(db, kit_.folder()); }

std::size_t command_bench_t::steps() const { return db.undo_manager->undo_list.size(); }

// With nothing to undo the result is an empty string.
std::string command_bench_t::last_step() const { return db.can_undo() ? db.get_undo_description() : std::string(); }

void command_bench_t::undo() {
  db.undo();
  settle();
}

void command_bench_t::answer_password(const std::vector<std::string>& texts, int button, bool refused) {
  plat::wnd::modal_answer_t answer;
  // The action runs later, when the dialog appears, so it holds copies of the texts and not
  // references to the caller's.
  answer.action = [texts, button, refused](HWND dialog) {
    std::size_t n = 0;
    // Edit fields are filled in the order the dialog holds them, until either fields or texts run
    // out.
    for (HWND edit = FindWindowExA(dialog, nullptr, "EDIT", nullptr); edit && n < texts.size();
         edit = FindWindowExA(dialog, edit, "EDIT", nullptr))
      SetWindowTextA(edit, texts[n++].c_str());
    SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
    // A refused password leaves the dialog open, so it is cancelled to let the modal call return.
    if (refused) SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  };
  kit_.expect_modal("dialog", "^Enter Password$", "", answer);
}

}  // namespace doc_test
