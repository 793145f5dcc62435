// The binary document reader over arbitrary bytes, against a small schema with every member type.
// A file is either refused with an ox::exception_t and nothing created, or read into instances
// that all have a class; then the set is stored again and must read back to the same classes,
// values and references.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/member_mgr.h"
#include "odb3/restore.h"
#include "odb3/store.h"

#include "fuzz_sandbox.h"

namespace {

struct schema_t {
  std::unique_ptr<odb3::context_t> ctx = std::make_unique<odb3::context_t>();
  schema_t() {
    odb3::set_log_sink([](const std::string&) {});
    odb3::class_t* page = ctx->create_class("page");
    page->add_member_string("name", "", 0);
    page->add_member_reference("parent", nullptr, 0);
    page->add_member_bool("visible", false, 0);
    odb3::class_t* item = ctx->create_subclass("item", page);
    item->add_member_int("i", 0, 0);
    item->add_member_float("f", 0, 0);
    item->add_member_double("d", 0, 0);
    item->add_member_atom_string("a", "", 0, ctx->atom_table.get());
    item->add_member_int("c", 3, odb3::flag_constant);
    item->add_member_void("v", 0);
    ctx->add_class_alias("old", "item");
  }
};

// A file in memory with a path the reader can open.
std::string memory_file(const std::uint8_t* data, std::size_t size, int& fd) {
  fd = ::memfd_create("odb3_restore_fuzz", 0);
  if (fd < 0) std::abort();
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

// Values of one member in two instances; floats by their bits, references through `same_ref`.
template <class F>
bool same_value(const odb3::value_t& a, const odb3::value_t& b, F same_ref) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case odb3::type_instance:
      return same_ref(a.datum.p, b.datum.p);
    case odb3::type_float:
      return std::memcmp(&a.datum.f, &b.datum.f, sizeof(float)) == 0;
    case odb3::type_double:
      return std::memcmp(&a.datum.d, &b.datum.d, sizeof(double)) == 0;
    default:
      return a.get_string() == b.get_string();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static schema_t schema;
  odb3::context_t* ctx = schema.ctx.get();
  int fd;
  const std::string file = memory_file(data, size, fd);
  odb3::instance_set_t instances;
  bool loaded = false;
  try {
    odb3::restore_bin_t reader(ctx, file);
    reader.set_root(ctx->root);
    reader.load();
    reader.get_instances(instances);
    loaded = true;
  } catch (const ox::exception_t&) {
    if (!instances.empty()) std::abort();
  }
  ::close(fd);
  if (!loaded) return 0;
  for (odb3::instance_t* i : instances)
    if (!i->instance_class) std::abort();

  // What was read stores and reads back to the same instances: each of the same class, with the
  // same values, and references to the instances stored under the same ids.
  static const fuzz::sandbox_t sandbox("odb3_restore_fuzz");
  const std::string again = (sandbox.path() / "again.bin").string();
  std::map<odb3::instance_t*, std::uint32_t, odb3::instance_order_t> stored_ids;
  {
    odb3::store_bin_t writer(ctx, again);
    writer.set_root(ctx->root);
    writer.add_instances(instances);
    writer.store();
    stored_ids = writer.ids;
  }
  odb3::instance_set_t second;
  {
    odb3::restore_bin_t reader(ctx, again);
    reader.set_root(ctx->root);
    reader.load();
    if (reader.get_instances(second) != instances.size()) std::abort();
    std::map<const odb3::instance_t*, std::uint32_t> read_ids;
    reader.instances.for_each_record([&](std::uint32_t id, odb3::instance_t* i) { read_ids[i] = id; });
    const auto id_of = [](const auto& ids, odb3::instance_t* i) -> std::uint32_t {
      if (!i) return 0;
      auto found = ids.find(i);
      return found == ids.end() ? 0 : found->second;
    };
    for (odb3::instance_t* first : instances) {
      odb3::instance_t* other = reader.instances.find(stored_ids.at(first));
      if (!other || other->instance_class != first->instance_class) std::abort();
      for (const odb3::class_t* c = first->instance_class; c; c = c->base)
        for (const odb3::member_mgr_abc* m : c->members_in_order)
          if (!same_value(m->get(first->storage), m->get(other->storage),
                          [&](odb3::instance_t* a, odb3::instance_t* b) {
                            return (a == ctx->root ? 1 : id_of(stored_ids, a)) == (b == ctx->root ? 1 : id_of(read_ids, b));
                          }))
            std::abort();
    }
  }
  ::unlink(again.c_str());
  for (odb3::instance_t* i : instances) delete i;
  for (odb3::instance_t* i : second) delete i;
  return 0;
}
