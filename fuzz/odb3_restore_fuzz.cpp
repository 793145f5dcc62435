// The binary document reader over arbitrary bytes, against a small schema with every member type.
// A file is either refused with an ox::exception_t and nothing created, or read into instances
// that all have a class; then the set is stored again and the result must read back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <ox/exception.h>

#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "odb3/restore.h"
#include "odb3/store.h"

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

  // What was read stores and reads back to the same number of instances.
  // tmpfs, where the writer's sync costs nothing.
  const std::string again = "/dev/shm/odb3_restore_fuzz." + std::to_string(::getpid());
  {
    odb3::store_bin_t writer(ctx, again);
    writer.set_root(ctx->root);
    writer.add_instances(instances);
    writer.store();
  }
  odb3::instance_set_t second;
  odb3::restore_bin_t reader(ctx, again);
  reader.set_root(ctx->root);
  reader.load();
  if (reader.get_instances(second) != instances.size()) std::abort();
  ::unlink(again.c_str());
  for (odb3::instance_t* i : instances) delete i;
  for (odb3::instance_t* i : second) delete i;
  return 0;
}
