// Named host events: the registry and the two built-in page events over the object database's
// binary files.
#include "shell_fixture.h"

#include "event_ns/registry.h"
#include "fun/event.h"
#include "fun_fakes.h"

#include "odb3/context.h"
#include "plat/testkit_files.h"
#include "stored_document.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace fun_test;
using shell_test::fixture_t;

class counted_event_t : public event_ns::item_abc {
public:
  explicit counted_event_t(int* deleted) : deleted_(deleted) {}
  ~counted_event_t() override { ++*deleted_; }
  bool execute(fun::event_t&) override { return true; }

private:
  int* deleted_;
};

TEST(event_registry_test, a_replaced_item_is_deleted_and_an_unknown_name_is_reported) {
  int deleted = 0;
  {
    event_ns::registry_t registry;
    registry.insert("e", new counted_event_t(&deleted));
    auto* second = new counted_event_t(&deleted);
    registry.insert("e", second);
    EXPECT_EQ(deleted, 1);
    registry.insert("e", second);  // entered again: neither deleted nor lost
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(registry.find("e"), second);
    fun::event_t event;
    EXPECT_TRUE(registry.execute("e", event));
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(registry.execute("missing", event));
    ox::console.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "event function missing not found\n");
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_NE(event_ns::get_registry().find("file_open_page"), nullptr);
  EXPECT_NE(event_ns::get_registry().find("file_save_page"), nullptr);
}

class page_event_test : public fixture_t {
protected:
  // The names of the inserted instances other than the root, with their parents' names.
  static std::vector<std::string> contents(document_t& doc) {
    std::vector<std::string> out;
    for (odb3::instance_t* i : doc.context.instance_manager->inserted) {
      if (i == doc.context.root) continue;
      odb3::instance_t* parent = i->get_instance("parent");
      out.push_back(i->get_string("name") + " in " +
                    (parent == doc.context.root ? std::string("root") : parent ? parent->get_string("name") : "-"));
    }
    return out;
  }
  bool run(const char* name, fun::event_t& event) { return event_ns::get_registry().execute(name, event); }
  std::string path(const char* name) const { return kit.folder() + "/" + name; }
};

TEST_F(page_event_test, a_saved_page_with_what_belongs_to_it_opens_under_another_documents_root) {
  document_t source;
  odb3::instance_t* page = source.make("page", "page", source.context.root);
  odb3::instance_t* item = source.make("object", "item", page);
  source.make("object", "nested", item);
  source.make("page", "other page", source.context.root);
  fun::event_t save;
  save.instance = page;
  save.environment["file_name"] = path("page.bin");
  EXPECT_TRUE(run("file_save_page", save));

  document_t target;
  target.make("object", "already there", target.context.root);
  fun::event_t open;
  open.context = &target.context;
  open.environment["file_name"] = path("page.bin");
  EXPECT_TRUE(run("file_open_page", open));
  EXPECT_EQ(contents(target), (std::vector<std::string>{"already there in root", "page in root", "item in page",
                                                        "nested in item"}));
}

TEST_F(page_event_test, only_a_page_with_a_parent_is_saved) {
  document_t doc;
  odb3::instance_t* orphan = doc.make("page", "orphan", nullptr);
  odb3::instance_t* object = doc.make("object", "object", doc.context.root);
  for (odb3::instance_t* instance : {orphan, object, static_cast<odb3::instance_t*>(nullptr)}) {
    fun::event_t event;
    event.instance = instance;
    event.environment["file_name"] = path("none.bin");
    EXPECT_FALSE(run("file_save_page", event));
    EXPECT_FALSE(std::filesystem::exists(path("none.bin")));
  }
}

TEST_F(page_event_test, a_file_that_cannot_be_read_throws_and_leaves_the_document_as_it_was) {
  document_t source;
  odb3::instance_t* page = source.make("page", "page", source.context.root);
  source.make("object", "item", page);
  fun::event_t save;
  save.instance = page;
  save.environment["file_name"] = path("page.bin");
  ASSERT_TRUE(run("file_save_page", save));
  const std::string bytes = plat::testkit::read_file(path("page.bin"));
  std::ofstream(path("cut.bin"), std::ios::binary) << bytes.substr(0, bytes.size() - 3);
  // The page on nothing: it and its item would come in, and the next save would drop them.
  std::ofstream(path("orphan.bin"), std::ios::binary)
      << test_main::with_u32(bytes, test_main::stored_records(bytes).at(0).member("parent").value_at, 0);

  document_t target;
  target.make("object", "kept", target.context.root);
  for (const char* file : {"cut.bin", "missing.bin", "orphan.bin"}) {
    fun::event_t open;
    open.context = &target.context;
    open.environment["file_name"] = path(file);
    EXPECT_THROW(run("file_open_page", open), std::exception) << file;
    EXPECT_EQ(contents(target), std::vector<std::string>{"kept in root"}) << file;
  }
  fun::event_t no_document;
  no_document.environment["file_name"] = path("page.bin");
  EXPECT_THROW(run("file_open_page", no_document), ox::exception_t);
}

}  // namespace
