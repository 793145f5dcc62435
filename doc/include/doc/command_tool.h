// The tool choice and the undo history as application commands: "tool" makes the named tool current
// in every viewer, "undo", "redo" and "flush_undo" work on the document's history; and the event
// "query_current_tool" that tells functions the current tool.
#pragma once

#include "cmd/command.h"
#include "event_ns/registry.h"
#include "plat/types.h"

namespace doc {

// A name that fails is reported on the console and the previous tool stays current.
class command_tool_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

}  // namespace doc

namespace app {

class command_undo_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

class command_redo_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

class command_flush_undo_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND window) override;
  bool execute(cmd::item_t& item, HWND window) override;
};

}  // namespace app

namespace event_ns {

// Environment "current_tool" := the current tool name.
class query_current_tool_t : public item_abc {
public:
  bool execute(fun::event_t& event) override;
};

}  // namespace event_ns
