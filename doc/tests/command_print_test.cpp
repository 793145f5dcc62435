// Page setup and printing on the bench: the PDF printer's file read back with pdfinfo and
// pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/document.h"
#include "app/settings.h"
#include "cmd/command.h"
#include "command_bench_fixture.h"
#include "doc/command_print.h"
#include "doc/defs.h"
#include "doc/viewer.h"
#include "odb3/class.h"
#include "odb3/instance.h"
#include "ox/files.h"
#include "plat/controls.h"
#include "plat/gdi.h"

namespace doc_test {
namespace {

// Standard output of a command line.
std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The value of a pdfinfo field, blanks trimmed.
std::string field(const std::string& info, const std::string& name) {
  const std::size_t at = info.find(name + ":");
  if (at == std::string::npos) return {};
  const std::size_t start = info.find_first_not_of(' ', at + name.size() + 1);
  const std::size_t end = info.find('\n', at);
  return start == std::string::npos || start >= end ? std::string() : info.substr(start, end - start);
}

// The first word's left edge as pdftotext -bbox reports it, or -1.
double left_of(const std::string& bbox_html, const std::string& word) {
  const std::size_t at = bbox_html.find(">" + word + "<");
  if (at == std::string::npos) return -1;
  const std::size_t x = bbox_html.rfind("xMin=\"", at);
  return x == std::string::npos ? -1 : std::stod(bbox_html.substr(x + 6));
}

// A viewer whose drawing fails, as a broken graphic or surface would.
class failing_viewer_t : public doc::viewer_t {
public:
  using doc::viewer_t::viewer_t;
  void draw_graphics(ox::gdi::dc_t&, const doc::rectd_t&, int) override { throw std::runtime_error("drawing failed"); }
};

class print_commands_test : public bench_test_t {
protected:
  print_commands_test() {
    const std::filesystem::path dir = std::filesystem::path(kit.folder()) / "plugins";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(KIV_PROBE, dir / "probe.so");
    app::personality.list("dll_path").assign({std::filesystem::relative(dir, ox::module_folder()).string()});
    out = kit.folder() + "/prints";
    std::filesystem::create_directories(out);
    // Two devices that write their names, as the shipped devices draw their labels.
    odb3::class_t* labelled = bench.db.create_subclass_by_name("labelled", doc::object_base::class_name);
    labelled->add_member_string("name", "", 0);
    labelled->add_member_string(doc::object_base::on_paint, "", 0);
    bench.db.begin_operation("labels");
    const struct {
      const char* name;
      double left;
    } devices[] = {{"Mixer", 100}, {"Gate", 300}};
    for (const auto& d : devices) {
      odb3::instance_t* i = bench.db.create_instance("labelled");
      i->set(doc::object_base::parent, odb3::value_t(bench.page[0]));
      i->set(doc::object_base::rc_add_left, odb3::value_t(d.left));
      i->set(doc::object_base::rc_add_top, odb3::value_t(100.0));
      i->set(doc::object_base::rc_add_right, odb3::value_t(d.left + 80));
      i->set(doc::object_base::rc_add_bottom, odb3::value_t(140.0));
      i->set(doc::object_base::flags, odb3::value_t(std::string("move size")));
      i->set("name", odb3::value_t(std::string(d.name)));
      i->set(doc::object_base::on_paint, odb3::value_t(std::string("@DLL:probe.dll:label")));
      i->insert();
    }
    bench.db.commit_operation();
    bench.db.flush_undo();
    bench.settle();
    app::set_current_file("design.kiv");
  }
  ~print_commands_test() override {
    // the record lives for the process: each test starts from no printer choice
    PAGESETUPDLGA& setup = doc::page_setup_record();
    if (setup.hDevMode) GlobalFree(setup.hDevMode);
    if (setup.hDevNames) GlobalFree(setup.hDevNames);
    setup = PAGESETUPDLGA{};
    setup.lStructSize = sizeof(PAGESETUPDLGA);
    app::set_current_file("");
    app::personality.clear();
    EXPECT_TRUE(kit.unused_answers().empty());
  }

  void print_setup(std::function<void(HWND)> choose) {
    kit.expect_modal(plat::commdlg::kind_page_setup, "^Page Setup$", "", plat::commdlg::accept("", std::move(choose)));
    cmd::item_t item("", "print_setup", {});
    EXPECT_TRUE(cmd::get_registry<HWND>().at("print_setup")->execute(item, bench.frame));
    bench.settle();
  }
  // Prints through the print dialog into the file; returns what the dialog showed as the paper.
  std::string print_to(const std::string& pdf) {
    std::string paper;
    kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::accept(pdf, [&](HWND d) {
                       char text[64] = {};
                       GetDlgItemTextA(d, 1112, text, sizeof text);
                       paper = text;
                     }));
    expect_no_change([&] { bench.run("file_print"); });
    return paper;
  }

  std::string out;
};

TEST_F(print_commands_test, one_sheet_of_the_paper_chosen_in_page_setup_with_the_device_labels) {
  print_setup([](HWND d) {
    SendDlgItemMessageA(d, plat::commdlg::id_paper, CB_SETCURSEL, 3, 0);  // Letter
    CheckDlgButton(d, plat::commdlg::id_portrait, BST_UNCHECKED);
    CheckDlgButton(d, plat::commdlg::id_landscape, BST_CHECKED);
  });
  const std::string pdf = out + "/page.pdf";
  EXPECT_EQ(print_to(pdf), "Letter, landscape");
  const std::string info = run_tool("pdfinfo '" + pdf + "'");
  EXPECT_EQ(field(info, "Pages"), "1") << info;
  EXPECT_EQ(field(info, "Page size"), "792 x 612 pts (letter)") << info;
  EXPECT_EQ(field(info, "Title"), "design.kiv - Page 0") << info;
  const std::string text = run_tool("pdftotext '" + pdf + "' -");
  EXPECT_NE(text.find("Mixer"), std::string::npos) << text;
  EXPECT_NE(text.find("Gate"), std::string::npos) << text;

  // The next print starts from the same choice.
  EXPECT_EQ(print_to(out + "/again.pdf"), "Letter, landscape");
}

// As many copies as asked for, each a sheet of the document; the document is named after the
// project and the page, not after the project's working copy that is open.
TEST_F(print_commands_test, the_copies_asked_for_are_printed_under_the_project_and_page_name) {
  app::environment.items().set("project_name", "Hall");
  app::set_current_file(kit.folder() + "/data/Corvale/Varnu/projects/hall.1/data.qdm");
  const struct {
    const char* copies;
    const char* pages;
  } rows[] = {{"2", "2"}, {"3", "3"}, {"1", "1"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.copies);
    const std::string pdf = out + "/copies" + row.copies + ".pdf";
    kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::accept(pdf, [&](HWND d) {
                       SetDlgItemTextA(d, plat::commdlg::id_copies, row.copies);
                     }));
    expect_no_change([&] { bench.run("file_print"); });
    const std::string info = run_tool("pdfinfo '" + pdf + "'");
    EXPECT_EQ(field(info, "Pages"), row.pages) << info;
    EXPECT_EQ(field(info, "Title"), "Hall - Page 0") << info;
    const std::string text = run_tool("pdftotext '" + pdf + "' -");
    std::size_t labels = 0;
    for (std::size_t at = text.find("Mixer"); at != std::string::npos; at = text.find("Mixer", at + 1)) ++labels;
    EXPECT_EQ(std::to_string(labels), row.pages) << text;
  }
  app::environment.clear();
}

TEST_F(print_commands_test, without_page_setup_the_default_paper_and_the_viewers_zoom) {
  const std::string pdf = out + "/plain.pdf";
  EXPECT_EQ(print_to(pdf), "A4, portrait");
  EXPECT_EQ(field(run_tool("pdfinfo '" + pdf + "'"), "Page size"), "595.276 x 841.89 pts (A4)");

  // At half the zoom factor the page is drawn twice as large: nothing is fitted to the paper.
  bench.viewer()->set_zoom(0.5);
  bench.settle();
  const std::string large = out + "/large.pdf";
  print_to(large);
  const double near = left_of(run_tool("pdftotext -bbox '" + pdf + "' -"), "Gate");
  const double far = left_of(run_tool("pdftotext -bbox '" + large + "' -"), "Gate");
  ASSERT_GT(near, 0);
  EXPECT_NEAR(far / near, 2.0, 0.1);
}

// The dialog and the questions it asks are owned by the viewer's top-level window, which they keep
// from input while they run: a click on its menu bar opens nothing under them.
TEST_F(print_commands_test, the_dialog_is_owned_by_the_viewers_frame_which_it_keeps_from_input) {
  const HWND top = GetAncestor(bench.viewer()->hwnd(), GA_ROOT);
  ASSERT_NE(top, nullptr);
  HWND owner = nullptr;
  BOOL top_enabled = TRUE;
  kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::accept(out + "/owned.pdf", [&](HWND d) {
                     owner = GetWindow(d, GW_OWNER);
                     top_enabled = IsWindowEnabled(top);
                   }));
  expect_no_change([&] { bench.run("file_print"); });
  EXPECT_EQ(owner, top);
  EXPECT_FALSE(top_enabled);
  EXPECT_TRUE(IsWindowEnabled(top));  // given back when the dialog ends
}

TEST_F(print_commands_test, a_cancelled_print_leaves_no_file) {
  kit.expect_modal(plat::commdlg::kind_print, "^Print$", "", plat::commdlg::cancel());
  expect_no_change([&] { bench.run("file_print"); });
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_TRUE(bench.state("file_print").enabled);
  // Cancelling page setup keeps the default choice.
  kit.expect_modal(plat::commdlg::kind_page_setup, "", "", plat::commdlg::cancel());
  cmd::item_t item("", "print_setup", {});
  EXPECT_TRUE(cmd::get_registry<HWND>().at("print_setup")->execute(item, bench.frame));
  EXPECT_EQ(print_to(out + "/a4.pdf"), "A4, portrait");
}

TEST_F(print_commands_test, a_failure_after_the_document_started_leaves_no_file_and_is_logged) {
  auto* v = new failing_viewer_t(&bench.db, bench.page[2]);
  ASSERT_TRUE(v->create(bench.frame, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, 100, nullptr));
  const std::string pdf = out + "/broken.pdf";
  kit.expect_modal(plat::commdlg::kind_print, "", "", plat::commdlg::accept(pdf));
  cmd::item_t item("", "file_print", {});
  bool done = false;
  const std::string log = console_of([&] { done = doc::get_command_map().at("file_print")->execute(item, v); });
  EXPECT_TRUE(done);
  EXPECT_NE(log.find("file_print exception : drawing failed\n"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_empty(out));
  DestroyWindow(v->hwnd());
  bench.settle();
}

TEST_F(print_commands_test, a_page_reaching_far_out_prints_with_saturated_bounds) {
  bench.db.begin_operation("far");
  bench.d[1]->set(doc::object_base::rc_add_right, odb3::value_t(1e9));
  bench.d[1]->set(doc::object_base::rc_add_bottom, odb3::value_t(1e12));
  bench.d[0]->set(doc::object_base::rc_add_left, odb3::value_t(-1e12));
  bench.db.commit_operation();
  bench.settle();
  const std::string pdf = out + "/far.pdf";
  print_to(pdf);
  EXPECT_EQ(field(run_tool("pdfinfo '" + pdf + "'"), "Pages"), "1");
}

}  // namespace
}  // namespace doc_test
