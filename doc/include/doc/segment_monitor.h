// Keeps the wiring valid whatever changes a segment (a tool, a command, undo, a plug-in): the
// validation function runs for the nets that a segment joins, leaves or is taken out of.
#pragma once

#include <string>

#include "odb3/action.h"

namespace doc {

// Validates from the segment's "first" end (for a new segment, and for a change of either end).
class segment_on_change_t : public odb3::action_t {
public:
  explicit segment_on_change_t(odb3::context_t* context_) : context(context_) {}
  void execute(odb3::instance_t* segment) override;
  std::string dump() override { return "segment_on_change_t"; }
  odb3::context_t* context;
};

// Validates each end that is still in the document.
class segment_on_remove_t : public odb3::action_t {
public:
  explicit segment_on_remove_t(odb3::context_t* context_) : context(context_) {}
  void execute(odb3::instance_t* segment) override;
  std::string dump() override { return "segment_on_remove_t"; }
  odb3::context_t* context;
};

// Validates an end point that a segment left, when it is still in the document.
class segment_end_left_t : public odb3::action_t {
public:
  explicit segment_end_left_t(odb3::context_t* context_) : context(context_) {}
  void execute(odb3::instance_t* endpoint) override;
  std::string dump() override { return "segment_end_left_t"; }
  odb3::context_t* context;
};

// Attached to segment_base: on create (not on load) and on a change of "first" or "second" a
// segment_on_change_t, on destroy a segment_on_remove_t; the end a segment leaves is validated
// too, so the net it left is checked as well.
class segment_monitor_t : public odb3::action_monitor_t {
public:
  explicit segment_monitor_t(odb3::context_t* context);
  void instance_changed(odb3::instance_t* instance, const std::string& member, const odb3::value_t& old_value,
                        const odb3::value_t& new_value, std::uint32_t flags) override;
  bool never_acts_on(const odb3::member_mgr_abc* manager) const override;

private:
  segment_end_left_t end_left_;
};

}  // namespace doc
