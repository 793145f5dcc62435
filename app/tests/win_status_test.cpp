// The status bar: cells from a cell file, the greedy layout, text commands, and click events.
#include "shell_fixture.h"

#include "event_ns/registry.h"
#include "fun/event.h"
#include "win/factory.h"
#include "win/status_bar.h"

#include <fstream>
#include <vector>

namespace {

using shell_test::fixture_t;

std::unique_ptr<win::status_cell_t> cell(int width, bool greedy) {
  auto c = std::make_unique<win::status_cell_t>();
  c->width = width;
  c->greedy = greedy;
  return c;
}

TEST(status_layout, greedy_cells_share_the_free_width_and_get_nothing_when_there_is_none) {
  std::vector<std::unique_ptr<win::status_cell_t>> cells;
  cells.push_back(cell(100, false));
  cells.push_back(cell(50, false));
  cells.push_back(cell(20, true));
  cells.push_back(cell(20, true));
  // The widths add up to 190 and another 10 stay unused at the end, so (400 - 190 - 10) / 2 = 100
  // goes to each greedy cell. Both become 120 wide, which gives the edges 150 + 120 = 270 and 270
  // + 120 = 390.
  EXPECT_EQ(win::status_part_edges(cells, 400), (std::vector<int>{100, 150, 270, 390}));
  EXPECT_EQ(win::status_part_edges(cells, 201), (std::vector<int>{100, 150, 170, 190}));  // (201 - 200) / 2 = 0
  EXPECT_EQ(win::status_part_edges(cells, 120), (std::vector<int>{100, 150, 170, 190}));  // negative: nothing more
  EXPECT_EQ(win::status_part_edges({}, 400), std::vector<int>{});
}

TEST(status_command, fields_keep_their_place) {
  struct row_t {
    const char* command;
    const char* name;
    const char* text;
    const char* icon;
    const char* tooltip;
  } rows[] = {
      {"|clock|12:30", "clock", "12:30", "", ""},
      {"|clock||icons/busy.ico|tip", "clock", "", "icons/busy.ico", "tip"},
      {":tool:wire:icons/wire.ico:Wire tool", "tool", "wire", "icons/wire.ico", "Wire tool"},
      {"|clock|\"12|30\"|a.ico", "clock", "12|30", "a.ico", ""},
      {"|clock|\"open", "clock", "open", "", ""},
      {"|a|b|c|d|e", "a", "b", "c", "d"},
      {"|", "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& row : rows) {
    // The first character of a command is its separator, which is why '|' and ':' work alike.
    // Quotes let a field contain the separator, and a quote left open runs to the end. Missing
    // fields come out empty, just like fields left empty, and what follows the fourth is dropped.
    const win::status_command_t c = win::parse_status_command(row.command);
    EXPECT_EQ(c.name, row.name) << row.command;
    EXPECT_EQ(c.text, row.text) << row.command;
    EXPECT_EQ(c.icon, row.icon) << row.command;
    EXPECT_EQ(c.tooltip, row.tooltip) << row.command;
  }
}

// Records the events that the cells' references run.
struct seen_event_t : event_ns::item_abc {
  // Keeps its records in static members, so the test can read them without holding on to the
  // instance it gave to the registry.
  bool execute(fun::event_t& event) override {
    environments.push_back(event.environment);
    windows.push_back(event.window);
    return true;
  }
  static inline std::vector<std::map<std::string, std::string>> environments;
  static inline std::vector<HWND> windows;
};

class status_bar_test : public fixture_t {
protected:
  void SetUp() override {
    ASSERT_TRUE(host.create(nullptr, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 600, 200, nullptr));
    cells_file = kit.folder() + "/cells.xml";
    // Of these six cells the two without a usable name are dropped, which leaves mode, clock, fill
    // and the second clock as cells 0 to 3. The name clock occurs twice so that one command can be
    // seen to change both.
    write(cells_file,
          "<cells>"
          "<cell name='mode' width='100' on_right_click='@EVT:status_seen' tooltip='Mode'/>"
          "<cell name='clock' width='50' text='00:00'/>"
          "<cell text='no name'/><cell name='' text='empty name'/>"
          "<cell name='fill' width='20' greedy='1'/>"
          "<cell name='clock' width='nan' greedy='1' icon='/etc/passwd'/>"
          "</cells>");
  }
  void TearDown() override { DestroyWindow(host.hwnd()); }

  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  win::status_bar_t* make() {
    win::window_spec_t request;
    request.parent = host.hwnd();
    HWND hwnd = win::create_window_from_xml("win::status_t", request);
    // The factory returns just a handle, and the object is looked up from it. It is null when no
    // window was made, so callers test it before use.
    auto* bar = static_cast<win::status_bar_t*>(win::find_window_by_handle(hwnd));
    if (bar) bar->load(cells_file);
    return bar;
  }
  static std::string part_text(win::status_bar_t* bar, int i) {
    // SB_GETTEXTA is not told the size of the buffer, so a part read this way must have fewer than
    // 256 characters. The very long text below is checked through cells() instead.
    char text[256] = {};
    SendMessageA(bar->control(), SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text));
    return text;
  }

  class host_t : public win::window_t {
  public:
    host_t() : window_t(false) {}
    const char* get_class_name() const override { return "oxw::status_host"; }
  } host;
  std::string cells_file;
};

TEST_F(status_bar_test, cells_come_from_the_file_with_their_defaults) {
  win::status_bar_t* bar = make();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->cells().size(), 4u);
  const auto& cells = bar->cells();
  // The file gives this cell no text, so it gets the default, as does the last cell.
  EXPECT_EQ(cells[0]->text, "bob");
  EXPECT_EQ(cells[0]->tooltip, "Mode");
  EXPECT_EQ(cells[1]->text, "00:00");
  EXPECT_TRUE(cells[2]->greedy);
  EXPECT_EQ(cells[3]->width, 100);  // not a number
  EXPECT_EQ(cells[3]->text, "bob");
  EXPECT_EQ(cells[3]->icon_file, "/etc/passwd");
  EXPECT_EQ(cells[3]->icon, nullptr);  // an absolute name is never loaded
  // The attributes are kept as they were written; a click later passes them to the event as its
  // environment.
  EXPECT_EQ(cells[0]->attributes.at("on_right_click"), "@EVT:status_seen");

  // A broken file adds nothing and keeps what is there.
  write(kit.folder() + "/broken.xml", "<cells><cell name='x'>");
  const std::string out = console_of([&] {
    bar->load(kit.folder() + "/broken.xml");
    bar->load(kit.folder() + "/missing.xml");
  });
  EXPECT_EQ(bar->cells().size(), 4u);
  // The output starts with the first message, and the second follows a line break: each of the two
  // files is reported on a line of its own.
  EXPECT_EQ(out.find("status bar error : "), 0u) << out;
  EXPECT_NE(out.find("\nstatus bar error : "), std::string::npos) << out;
}

TEST_F(status_bar_test, sizing_lays_the_parts_out_and_text_commands_change_every_cell_of_the_name) {
  win::status_bar_t* bar = make();
  SetWindowPos(bar->hwnd(), nullptr, 0, 0, 400, 20, SWP_NOZORDER | SWP_NOMOVE);
  int edges[8] = {};
  // SB_GETPARTS returns the number of parts and fills in their right edges. With 60 more for each
  // greedy cell they are 100, 150, 150 + 20 + 60 = 230 and 230 + 100 + 60 = 390.
  ASSERT_EQ(SendMessageA(bar->control(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)), 4);
  // Fixed 100 + 50 + 20 + 100, two greedy cells: (400 - 270 - 10) / 2 = 60 each.
  EXPECT_EQ(std::vector<int>(edges, edges + 4), (std::vector<int>{100, 150, 230, 390}));
  EXPECT_EQ(part_text(bar, 1), "00:00");

  bar->handle_string("|clock|12:30||Time");
  EXPECT_EQ(part_text(bar, 1), "12:30");
  EXPECT_EQ(part_text(bar, 3), "12:30");
  // The icon field of the command was empty, which clears the icon name that the file had given.
  EXPECT_EQ(bar->cells()[3]->icon_file, "");
  EXPECT_EQ(bar->cells()[3]->tooltip, "Time");
  char tip[64] = {};
  // The low word selects the part, and the high word tells the control how large the buffer is.
  SendMessageA(bar->control(), SB_GETTIPTEXTA, MAKEWPARAM(1, sizeof tip), reinterpret_cast<LPARAM>(tip));
  EXPECT_STREQ(tip, "Time");

  bar->handle_string("|clock||../escape.ico");  // an empty text stays the text
  EXPECT_EQ(part_text(bar, 1), "");
  EXPECT_EQ(bar->cells()[1]->icon_file, "../escape.ico");
  // The name is stored as given, yet no icon is loaded for it.
  EXPECT_EQ(bar->cells()[1]->icon, nullptr);

  bar->handle_string("|clock|" + std::string(100000, 'x') + "|\"");  // long, and an open quote
  EXPECT_EQ(bar->cells()[1]->text.size(), 100000u);

  // A name that no cell carries changes nothing.
  bar->handle_string("|nobody|x");
  EXPECT_EQ(part_text(bar, 0), "bob");
  SendMessageA(bar->control(), SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges));
  EXPECT_EQ(edges[2], 230);  // a text command keeps the widths
}

TEST_F(status_bar_test, clicks_run_the_cells_reference_with_its_attributes_as_environment) {
  event_ns::get_registry().insert("status_seen", new seen_event_t);
  // The record is static and would still hold what an earlier run left in it.
  seen_event_t::environments.clear();
  win::status_bar_t* bar = make();
  // The event's window is expected to be the main frame, so host takes that role during the
  // clicks.
  app::main_frame_window = host.hwnd();
  // Sends the notification that the control would send to its parent; dwItemSpec carries the index
  // of the clicked part.
  auto click = [&](UINT code, DWORD_PTR cell) {
    NMMOUSE mouse{};
    mouse.hdr = NMHDR{bar->control(), 0, code};
    mouse.dwItemSpec = cell;
    return SendMessageA(bar->hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&mouse));
  };
  // The result 1 says that the click met an existing cell with a button the bar handles, even if
  // the cell has no reference to run.
  EXPECT_EQ(click(NM_RCLICK, 0), 1);
  EXPECT_EQ(click(NM_DBLCLK, 0), 1);  // no reference: runs nothing
  EXPECT_EQ(click(NM_RCLICK, 1), 1);
  EXPECT_EQ(click(NM_RCLICK, 4), 0);  // no such cell
  EXPECT_EQ(click(NM_CLICK, 0), 0);
  // Reset ahead of the assertions: a failing ASSERT leaves the test at once, and the global would
  // go on naming a window that TearDown destroys.
  app::main_frame_window = nullptr;
  // Out of five clicks just the first ran an event.
  ASSERT_EQ(seen_event_t::environments.size(), 1u);
  EXPECT_EQ(seen_event_t::environments[0].at("name"), "mode");
  EXPECT_EQ(seen_event_t::environments[0].at("tooltip"), "Mode");
  EXPECT_EQ(seen_event_t::windows[0], host.hwnd());
}

}  // namespace
