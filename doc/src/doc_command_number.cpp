// Label numbering and the caret command.
#include "doc/command_number.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "cmd/item.h"
#include "doc/graphic_object.h"
#include "doc/viewer.h"
#include "odb3/instance.h"

namespace doc {

namespace {

constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

// The order is the priority: a graphic with both "text" and "name" is numbered by its "text".
const char* const label_members[] = {"text", "label", "name"};

struct labelled_t {
  std::string member;
  std::vector<odb3::instance_t*> instances;  // in page order
};

// The selected graphics that carry the label member, chosen from the first one that has any; with
// `roots_only`, only the graphics the roots-only filter accepts count.
labelled_t labelled(viewer_t* viewer, bool roots_only) {
  // One member serves the whole list. If the first graphic with a label has "label", a later one
  // that has only "text" is left out. Update asks with the filter so that it can count without
  // changing the selection; execute has already reduced the selection itself.
  graphic_filter_true_t all;
  graphic_filter_roots_only roots(all);
  labelled_t out;
  std::vector<graphic_t*> ordered;
  for (graphic_t* g : viewer->selection()) {
    if (!g->instance || (roots_only && !roots.accept(g))) continue;
    if (out.member.empty()) {
      for (const char* m : label_members)
        if (g->instance->has_member(m)) {
          out.member = m;
          break;
        }
      if (out.member.empty()) continue;
    }
    if (g->instance->has_member(out.member)) ordered.push_back(g);
  }
  // Page order; equal keys keep the selection's order.
  std::stable_sort(ordered.begin(), ordered.end(), autonumber_less);
  for (graphic_t* g : ordered) out.instances.push_back(g->instance);
  return out;
}

}  // namespace

// Compares top and then bottom, never left or right, so graphics side by side at equal heights are
// ties. It is a strict order, as the sort requires.
bool autonumber_less(const graphic_t* a, const graphic_t* b) {
  if (a->bounds.top != b->bounds.top) return a->bounds.top < b->bounds.top;
  return a->bounds.bottom < b->bounds.bottom;
}

std::int64_t saturated_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? max64 : min64;
  return r;
}

std::int64_t saturated_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Here the direction is reversed: subtracting a negative number can only overflow upwards.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? max64 : min64;
  return r;
}

// Splits a label into texts and numbers in turn, beginning with a text that may be empty. "R12a"
// gives the texts "R" and "a" and the number 12; "7" gives one empty text and 7. There are thus as
// many texts as numbers, or one more, and print relies on that.
auto_number_label_t auto_number_label_t::parse(const std::string& text) {
  auto_number_label_t label;
  std::string current;
  std::int64_t number = 0;
  bool in_number = false;
  for (char c : text) {
    if (c < '0' || c > '9') {
      if (in_number) {
        label.numbers.push_back(number);
        number = 0;
        in_number = false;
      }
      current += c;
    } else {
      if (!in_number) {
        label.texts.push_back(current);
        current.clear();
        in_number = true;
      }
      const int digit = c - '0';
      // The test is made before multiplying, so the product cannot overflow. Once at the limit,
      // the number stays there for all further digits.
      number = number > (max64 - digit) / 10 ? max64 : number * 10 + digit;
    }
  }
  if (in_number)
    label.numbers.push_back(number);
  else
    label.texts.push_back(current);
  return label;
}

std::string auto_number_label_t::print() const {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += texts[i];
    if (i < numbers.size()) out += std::to_string(numbers[i]);
  }
  return out;
}

// Labels are alike when only the values of their numbers differ. Execute needs this to subtract
// and add numbers by position.
bool auto_number_label_t::alike(const auto_number_label_t& other) const {
  return texts == other.texts && numbers.size() == other.numbers.size();
}

// ---- auto_number ----------------------------------------------------------------------------

void command_autonumber_t::update(cmd::item_t& item, viewer_t* viewer) {
  item.enable(labelled(viewer, true).instances.size() >= 2);
}

bool command_autonumber_t::execute(cmd::item_t&, viewer_t* viewer) {
  {
    // The block ends the notifier's life before the reduced selection is read below.
    selection_notifier_t notifier(viewer);
    graphic_filter_true_t all;
    graphic_filter_roots_only roots(all);
    viewer->deselect_all_except(roots);
  }
  const labelled_t list = labelled(viewer, false);
  if (list.instances.empty()) return true;

  std::vector<auto_number_label_t> samples;
  // The labels at the start of the list that are alike are the pattern; the first one that differs
  // ends it. The first label always enters, so there is at least one sample and n - 1 below cannot
  // wrap.
  for (odb3::instance_t* i : list.instances) {
    auto_number_label_t label = auto_number_label_t::parse(i->get(list.member).get_string());
    if (!samples.empty() && !label.alike(samples.front())) break;
    samples.push_back(std::move(label));
  }
  const std::size_t n = samples.size();
  std::vector<std::vector<std::int64_t>> steps(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k)
    for (std::size_t p = 0; p < samples[k].numbers.size(); ++p)
      steps[k].push_back(saturated_sub(samples[k + 1].numbers[p], samples[k].numbers[p]));

  viewer->begin_operation("auto number");
  try {
    auto_number_label_t current = samples.front();
    std::size_t j = 0;
    // The steps between the samples repeat down the list. With A1, A3, A4 and two unlike labels
    // the steps are 2 and 1, and the five become A1, A3, A4, A6 and A7.
    for (odb3::instance_t* i : list.instances) {
      i->set(list.member, odb3::value_t(current.print()));
      // A single sample has no step, so every item gets the first label; the test also keeps the
      // remainder by n - 1 from dividing by zero.
      if (n > 1) {
        for (std::size_t p = 0; p < current.numbers.size(); ++p)
          current.numbers[p] = saturated_add(current.numbers[p], steps[j][p]);
        j = (j + 1) % (n - 1);
      }
    }
    viewer->commit_operation();
  } catch (...) {
    viewer->abort_operation();
    throw;
  }
  return true;
}

// ---- set_caret ------------------------------------------------------------------------------

void command_caret_t::update(cmd::item_t& item, viewer_t*) { item.enable(true); }

bool command_caret_t::execute(cmd::item_t& item, viewer_t* viewer) {
  if (!viewer->caret) return true;
  auto integer = [&](const char* name) {
    const std::string text = item.get_arg(name, "");
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Text that does not begin with a number, and a missing argument, count as 0.
    return end == text.c_str() ? 0.0 : static_cast<double>(v);
  };
  pointd_t at{integer("x"), integer("y")};
  // Coordinates are in the window unless "logical" is exactly "true". Snapping comes after the
  // conversion because it works on the page point in both cases.
  if (item.get_arg("logical", "") != "true") at = viewer->window_to_page(at);
  at = viewer->snap_point(at);
  viewer->caret->set_position(at.x, at.y);
  return true;
}

}  // namespace doc
