// Bytes read as a connection-domain file. The loader never throws: a damaged file gives one
// console line and leaves the registry as it was before the failing domain. Every domain read is
// then used to create its segment, symbol point and waypoint in a database with the document
// classes, so that class names, member names and values from the file reach the database.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc/defs.h"
#include "doc/schema.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/log.h"
#include "ox/console.h"
#include "plat/com.h"

#include "fuzz_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static com_scope_t com;
  static std::stringbuf& sink = fuzz::quiet_console();
  static bool quiet = [] {
    odb3::set_log_sink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  sink.str("");

  doc::connection_domain_registry().clear();
  const int fd = ::memfd_create("connection_domain_fuzz", 0);
  if (fd < 0) std::abort();
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  doc::load_connection_domains("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);

  odb3::context_t db;
  doc::create_document_classes(&db);
  db.create_subclass_by_name("port", doc::symbolpoint_base::class_name);
  db.create_subclass_by_name("bend", doc::waypoint_base::class_name);
  db.create_subclass_by_name("wire", doc::segment_base::class_name);
  odb3::instance_t* page = db.create_instance(doc::page_base::class_name);
  page->insert();
  std::vector<std::string> names;
  for (const auto& [name, domain] : doc::connection_domain_registry()) names.push_back(name);
  for (const std::string& name : names) {
    double x = 1, y = 2;
    // Function references in a file are left out: the targets' own functions are not run here.
    auto domain = std::make_shared<doc::connection_domain_t>(*doc::find_connection_domain(name));
    domain->segment_constructor = domain->sympoint_constructor = domain->waypoint_constructor = "";
    doc::connection_domain_registry()[name] = domain;
    delete doc::create_segment_instance(&db, name);
    delete doc::create_symbolpoint(&db, name, page, x, y, true);
    delete doc::create_waypoint(&db, name, page, x, y, true);
  }
  doc::connection_domain_registry().clear();
  return 0;
}
