// Bytes pasted as a clipboard file into a sample page shown in a viewer with a caret. A file the
// reader refuses must leave the document and its undo history as they were; one it pastes is
// undone, and then too the flat dump of the document must equal the one before. Nothing may
// crash, hang or leak. The sample and its database serve every input: each input's paste is
// undone and the history emptied before the next.
//
// DOC_PASTE_FUZZ_SEED=<file> makes the initialiser write the copy of the whole sample page there
// (how the seed in the corpus was made).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "doc/clipboard.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/flat_dump.h"
#include "odb3/log.h"
#include "ox/console.h"
#include "plat/testkit.h"
#include "plat/wnd_system.h"
#include "win/window.h"

#include "fuzz_console.h"

namespace {

// Keeps only the position it is given and draws nothing, so the target can read, compare and
// restore the caret through the public field.
class caret_t : public doc::caret_abc {
public:
  void set_position(double x, double y) override { at = {x, y}; }
  doc::pointd_t get_position() override { return at; }
  void show() override {}
  void hide() override {}
  doc::pointd_t at{30, 40};
};

// What outlives a single input. The viewer holds pointers to db, page and caret, so all of them
// must stay at the same address for as long as it is used.
struct sample_t {
  odb3::context_t db;
  odb3::instance_t* page = nullptr;
  doc::viewer_t* viewer = nullptr;
  caret_t caret;
  std::string folder;
};

// Sets the parent and the rectangle before insert(), so the instance enters the database complete.
// The calls here all fall between begin_operation and commit_operation.
odb3::instance_t* make(odb3::context_t& db, const std::string& cls, odb3::instance_t* parent, int l, int t, int r, int b) {
  odb3::instance_t* i = db.create_instance(cls);
  i->set("parent", odb3::value_t(parent));
  i->set("rc_add_left", odb3::value_t(l));
  i->set("rc_add_top", odb3::value_t(t));
  i->set("rc_add_right", odb3::value_t(r));
  i->set("rc_add_bottom", odb3::value_t(b));
  i->insert();
  return i;
}

// The lambda initialises a local static, so the building runs once and later calls return the same
// object. Nothing deletes the session or the sample, so no destructor of theirs runs at exit.
sample_t& sample() {
  static sample_t* s = [] {
    static auto* session = new plat::testkit::session_t;
    // Answers each modal request at once with code 1, so a dialog raised during a paste does not
    // wait for a user.
    plat::wnd::set_answer_provider([](const plat::wnd::modal_request_t&) {
      plat::wnd::modal_answer_t answer;
      answer.code = 1;
      return std::optional<plat::wnd::modal_answer_t>(answer);
    });
    odb3::set_log_sink([](const std::string&) {});
    fuzz::quiet_console();
    win::register_messages();
    auto* out = new sample_t;
    out->folder = session->folder();
    odb3::context_t& db = out->db;
    // Comes before the subclasses below, which name these classes as their bases.
    doc::create_document_classes(&db);
    db.create_subclass_by_name("device", doc::object_base::class_name)->add_member_string("name", "", 0);
    db.create_subclass_by_name("port", doc::symbolpoint_base::class_name)
        ->add_member_string(doc::endpoint_base::type, "", 0);
    db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
    db.create_subclass_by_name("wire", doc::segment_base::class_name);
    odb3::class_t* arg = db.create_subclass_by_name("device_argument", doc::object_base::class_name);
    arg->add_member_string("ruid", "", 0);
    arg->add_member_string("value", "", 0);
    db.begin_operation("sample");
    out->page = db.create_instance(doc::page_base::class_name);
    out->page->set("parent", odb3::value_t(db.root));
    out->page->insert();
    odb3::instance_t* dev = make(db, "device", out->page, 10, 10, 110, 60);
    odb3::instance_t* a = make(db, "port", dev, 0, 0, 10, 10);
    odb3::instance_t* b = make(db, "port", dev, 90, 40, 100, 50);
    odb3::instance_t* bend = make(db, "bend", out->page, 200, 200, 216, 216);
    // Two wires, a to bend and bend to b, so the ports are joined through the waypoint and not
    // directly.
    for (auto [first, second] : {std::pair{a, bend}, std::pair{bend, b}}) {
      odb3::instance_t* w = db.create_instance("wire");
      w->set("first", odb3::value_t(first));
      w->set("second", odb3::value_t(second));
      w->insert();
    }
    odb3::instance_t* chip = make(db, "device_argument", dev, 0, 0, 0, 0);
    chip->set("ruid", odb3::value_t("chip_assigned_by_compiler"));
    chip->set("value", odb3::value_t("B"));
    db.commit_operation();
    // Drops the step that built the sample, so an undo after a paste cannot take the sample itself
    // away.
    db.flush_undo();
    out->viewer = new doc::viewer_t(&db, out->page);
    out->viewer->create(nullptr, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 300, 200, nullptr);
    out->viewer->caret = &out->caret;
    if (const char* seed = std::getenv("DOC_PASTE_FUZZ_SEED")) {
      out->viewer->rebuild_if_needed();
      for (doc::graphic_t* g : out->viewer->draw_list()) g->select();
      doc::copy_selection_to_file(seed, out->viewer, 0);
    }
    return out;
  }();
  return *s;
}

// Widens a set that starts at the root with its dependents, stores it as XML and reads the file
// back. Two states are compared as text, byte for byte.
std::string dump(sample_t& s) {
  const std::string path = s.folder + "/dump.xml";
  odb3::instance_set_t set{s.db.root};
  s.db.add_dependents(set);
  odb3::store_xml_t store(&s.db, path);
  store.set_root(s.db.root);
  store.add_instances(set);
  store.store();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Builds the sample before the first input, so that input does not bear the cost of the setup.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sample();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sample_t& s = sample();
  const std::string file = s.folder + "/paste.dat";
  {
    // The enclosing block closes the stream, so the bytes are on file before the paste reads them.
    // Truncation removes the tail of a longer earlier input.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string before = dump(s);
  const std::int32_t undo_count = s.db.get_undo_count();
  const doc::pointd_t caret = s.caret.at;
  bool pasted = false;
  try {
    doc::paste_from_file(file, s.viewer);
    // A paste may return without adding an undo step. If the count goes from 0 to 1, there is
    // something to undo; if it stays at 0, undo() is skipped and the dump must match as it is.
    pasted = s.db.get_undo_count() != undo_count;
  } catch (const std::exception&) {
    if (s.db.get_undo_count() != undo_count || s.caret.at.x != caret.x || s.caret.at.y != caret.y) std::abort();
  }
  // Runs before the undo, so the viewer also has to rebuild with the pasted content in place.
  s.viewer->rebuild_if_needed();
  if (pasted) s.db.undo();
  // Checked on every path: refused, pasted and undone, or nothing added.
  if (dump(s) != before) std::abort();
  s.db.flush_undo();
  s.viewer->deselect_all();
  // The caret lives outside the database, so undo() does not bring it back; without this, a paste
  // that moved it would affect the next input.
  s.caret.at = caret;
  return 0;
}
