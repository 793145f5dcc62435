// A status bar made as the program makes it ("win::status_t" from a cells file), its cells bound to
// a document by doc::status_t, for tests that read what a cell shows.
#pragma once

#include "doc/status.h"
#include "ox/files.h"
#include "win/factory.h"
#include "win/status_bar.h"
#include "win/window.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace doc_test {

struct status_cells_t {
  // Writes `cells_xml` as cells.xml into `folder` and makes a 300x20 bar of it in `parent`; the
  // bindings exist only when the bar was made (`bar` is null otherwise).
  status_cells_t(HWND parent, const std::string& folder, const std::string& cells_xml, odb3::context_t* db)
      : file(std::filesystem::path(folder) / "cells.xml") {
    std::ofstream(file) << cells_xml;
    win::window_spec_t request;
    request.parent = parent;
    request.width = 300;
    request.height = 20;
    request.attributes["xml_file"] = std::filesystem::relative(file, ox::module_folder()).string();
    bar = dynamic_cast<win::status_bar_t*>(
        win::find_window_by_handle(win::create_window_from_xml("win::status_t", request)));
    if (bar) status = std::make_unique<doc::status_t>(bar, file.string(), db);
  }

  // The text of the cell of that name, "?" when the bar has none.
  std::string cell(const std::string& name) const {
    for (const auto& c : bar->cells())
      if (c->name == name) return c->text;
    return "?";
  }

  std::filesystem::path file;
  win::status_bar_t* bar = nullptr;
  std::unique_ptr<doc::status_t> status;
};

}  // namespace doc_test
