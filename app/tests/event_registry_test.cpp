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

// The count lives in the test and outlasts the registry, so deletions made by the registry's own
// destructor can still be read afterwards.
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
    // The registry lives in its own block so that it is destroyed before the last count is
    // checked; deleted is declared outside because the items write to it while they go.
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
    // Text still waiting in the console buffer is written out before the capture starts; otherwise
    // it would be mixed into the one line compared below.
    ox::console.flush();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(registry.execute("missing", event));
    ox::console.flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "event function missing not found\n");
  }
  // The second item was entered twice but is deleted once, when the registry goes: 1 + 1 = 2.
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
      // A null parent is written as a dash, and the root gets a fixed word, so the expected text
      // doesn't depend on the root's own name.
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
  // A neighbour on the same root: it must be missing from the target, since the save takes the
  // given page and what hangs below it through parent.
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
  // Each one fails for a different reason: the right class without a parent, a parent but the
  // wrong class, and no instance at all.
  for (odb3::instance_t* instance : {orphan, object, static_cast<odb3::instance_t*>(nullptr)}) {
    fun::event_t event;
    event.instance = instance;
    event.environment["file_name"] = path("none.bin");
    EXPECT_FALSE(run("file_save_page", event));
    // The refusal has to come before the file is created.
    EXPECT_FALSE(std::filesystem::exists(path("none.bin")));
  }
}

// A file cut short, missing, or holding a record a save of the document would leave out (the page
// on nothing, on itself, on a number, or the page and its item each other's parent) throws with its
// place and leaves the document as it was: before, the page and its item would come in, and the
// next save would drop them.
TEST_F(page_event_test, a_file_that_cannot_be_read_throws_and_leaves_the_document_as_it_was) {
  document_t source;
  odb3::instance_t* page = source.make("page", "page", source.context.root);
  source.make("object", "item", page);
  fun::event_t save;
  save.instance = page;
  save.environment["file_name"] = path("page.bin");
  ASSERT_TRUE(run("file_save_page", save));
  // The damaged files below are made from these good bytes by one change each, so each message can
  // be tied to that change.
  const std::string bytes = plat::testkit::read_file(path("page.bin"));
  // The page, then its item.
  const std::vector<test_main::stored_record_t> r = test_main::stored_records(bytes);
  ASSERT_EQ(r.size(), 2u);
  // value_at is where the reference's own value lies, while at is where the member's token stands;
  // the two give different offsets in the expected messages.
  const std::size_t parent = r[0].member("parent").value_at;
  const std::string place = "file contains corrupt or invalid data at offset " + std::to_string(parent) +
                            " of " + std::to_string(bytes.size()) +
                            " bytes: after 0 whole records, in record 1 (id " + std::to_string(r[0].id) +
                            ", class page) starting at offset " + std::to_string(r[0].start) +
                            ", where member parent refers to ";
  const std::string out = ": a save would leave the record out";
  const std::size_t token = r[0].member("parent").at;
  std::string as_number = bytes;
  // Changing the one token byte turns the reference into a number and leaves the length alone, so
  // the error is placed at the token and not at the value.
  as_number[token] = 'i';
  const struct {
    const char* file;
    std::string bytes, message;
  } rows[] = {
      {"cut.bin", bytes.substr(0, bytes.size() - 3), "unexpected end of file at offset "},
      {"missing.bin", "", "cannot open file " + path("missing.bin") + ": No such file or directory"},
      {"orphan.bin", test_main::with_u32(bytes, parent, 0), place + "no record" + out},
      {"own_parent.bin", test_main::with_u32(bytes, parent, r[0].id), place + "the record itself" + out},
      {"as_number.bin", as_number,
       "file contains corrupt or invalid data at offset " + std::to_string(token) + " of " +
           std::to_string(bytes.size()) + " bytes: after 0 whole records, in record 1 (id " +
           std::to_string(r[0].id) + ", class page) starting at offset " + std::to_string(r[0].start) +
           ", where member parent must be a reference" + out},
      {"each_others_parent.bin", test_main::with_u32(bytes, parent, r[1].id),
       place + "record 2 (id " + std::to_string(r[1].id) + ", class object) starting at offset " +
           std::to_string(r[1].start) + ", which a save leaves out: it would leave this record out too"},
  };

  document_t target;
  target.make("object", "kept", target.context.root);
  // One target serves all rows, so anything a failed open left behind would also show in the rows
  // after it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    // Empty bytes mean that no file is written, which is the missing.bin case. The temporary
    // stream closes at the end of the statement, so the content has reached the file before the
    // open.
    if (!row.bytes.empty()) std::ofstream(path(row.file), std::ios::binary) << row.bytes;
    fun::event_t open;
    open.context = &target.context;
    open.environment["file_name"] = path(row.file);
    try {
      run("file_open_page", open);
      ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
      // Checks only that the text starts with the message, since the cut row doesn't give the
      // offset.
      EXPECT_EQ(std::string(e.what()).rfind(row.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(contents(target), std::vector<std::string>{"kept in root"});
  }
  fun::event_t no_document;
  // The file itself is good, so the missing context alone causes the exception.
  no_document.environment["file_name"] = path("page.bin");
  EXPECT_THROW(run("file_open_page", no_document), ox::exception_t);
}

}  // namespace
