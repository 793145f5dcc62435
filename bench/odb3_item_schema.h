// The eight-member "item" class the object-database benchmarks fill: a unique key, counters, a
// level, two short texts and two references, with the key and the parent indexed; and its
// instances, made the same way by every benchmark.
#pragma once

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/table.h"

#include <cstddef>
#include <string>

inline constexpr std::size_t item_text_length = 8;  // short texts, as names and styles in a document are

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

// Item number `n` under the root, referring to `peer`; inserted inside the caller's operation.
inline odb3::instance_t* insert_item(odb3::context_t& ctx, odb3::class_t* cls, int n, odb3::instance_t* peer) {
  auto* i = new odb3::instance_t(cls);
  i->set("key", odb3::value_t(n));
  i->set("count", odb3::value_t(n % 7));
  i->set("level", odb3::value_t(n * 0.5));
  i->set("name", odb3::value_t(std::string(item_text_length, static_cast<char>('a' + n % 26))));
  i->set("style", odb3::value_t(std::string(item_text_length, 's')));
  i->set("parent", odb3::value_t(ctx.root));
  i->set("peer", odb3::value_t(peer));
  i->insert();
  return i;
}
