// The eight-member "item" class the object-database benchmarks fill: a unique key, counters, a
// level, two short texts and two references, with the key and the parent indexed.
#pragma once

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/table.h"

inline odb3::class_t* create_item_class(odb3::context_t& ctx) {
  odb3::class_t* cls = ctx.create_class("item");
  cls->add_member_int("key", 0, 0);
  cls->add_member_int("count", 0, odb3::flag_no_index);
  cls->add_member_int("flags", 0, odb3::flag_no_index);
  cls->add_member_double("level", 0.0, odb3::flag_no_index);
  cls->add_member_string("name", "", odb3::flag_no_index);
  cls->add_member_string("style", "", odb3::flag_no_index);
  cls->add_member_reference("parent", nullptr, 0);
  cls->add_member_reference("peer", nullptr, 0);
  odb3::table_t* t = ctx.create_table("item");
  t->add_index_int("key");
  t->add_index_reference("parent");
  cls->add_monitor(t);
  return cls;
}
