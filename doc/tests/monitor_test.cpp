// The monitors that keep wiring valid, the page monitor and the selection watchers.
#include <memory>

#include "doc/page_monitor.h"
#include "doc/selection_watcher.h"
#include "wiring_fixture.h"

namespace doc_test {
namespace {

using monitor_test = wiring_fixture_t;
using list_t = std::vector<odb3::instance_t*>;

TEST_F(monitor_test, segments_validate_the_nets_they_join_and_leave) {
  odb3::instance_t* a = jack("audio", "in");
  odb3::instance_t* b = jack("audio", "out");
  odb3::instance_t* c = jack("audio", "x");
  // Making the jacks may have logged calls; from here the list holds what the wire causes.
  validated.clear();
  odb3::instance_t* s = wire(a, b);
  // The wire puts a and b in one net, which is validated once, from the first end.
  EXPECT_EQ((list_t{a}), validated);

  struct row_t {
    const char* end;
    odb3::instance_t* to;
    list_t want;  // the segment's first end, then the end it left
  };
  // The rows build on each other: the wire goes from a-b to c-b and then to c-a. The first end is
  // the one after the change, so moving "first" to c gives c, then the a it left.
  const row_t rows[] = {{"first", c, {c, a}}, {"second", a, {c, b}}};
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.end);
    validated.clear();
    set(s, r.end, odb3::value_t(r.to));
    EXPECT_EQ(r.want, validated);
  }

  validated.clear();
  {
    op_t op(db);
    s->remove();
  }
  // With the wire gone its ends are no longer joined by it, so both are validated.
  EXPECT_EQ((list_t{c, a}), validated);

  // A point removed with its segments is not validated; the other end is.
  wire(a, b);
  validated.clear();
  {
    op_t op(db);
    a->remove();
  }
  EXPECT_EQ((list_t{b}), validated);
}

TEST_F(monitor_test, a_new_name_goes_to_the_points_that_shared_the_old_one) {
  struct row_t {
    const char* name;
    std::int32_t systems[3];           // of p, q, r; p is renamed
    const char* names_after[3];        // of p, q, r
  };
  // A rename spreads to points with the same old name, domain and system number. 0 counts as no
  // system, so in the last row q and r keep "A" although their numbers are equal.
  const row_t rows[] = {
      {"one system", {7, 7, 7}, {"B", "B", "B"}},
      {"a foreign system", {7, 7, 9}, {"B", "B", "A"}},
      {"no system", {0, 0, 0}, {"B", "A", "A"}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    odb3::instance_t* points[3];
    for (int i = 0; i < 3; ++i) points[i] = port("audio", "A", nullptr, r.systems[i]);
    // Same name and system as p but another domain, so it must keep its name in all three rows.
    odb3::instance_t* elsewhere = port("video", "A", nullptr, r.systems[0]);
    set(points[0], "name", odb3::value_t("B"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.names_after[i], points[i]->get_string("name")) << i;
    EXPECT_EQ("A", elsewhere->get_string("name"));
    for (odb3::instance_t* p : points) set(p, "name", odb3::value_t("gone"));  // out of the next row's way
    set(elsewhere, "name", odb3::value_t("gone"));
  }
}

TEST_F(monitor_test, a_new_name_and_domain_together_validate_the_point_and_its_old_partner) {
  auto video = std::make_shared<doc::connection_domain_t>();
  video->name = "video";
  video->validation_function = "@EVT:doc_test_validate";
  doc::connection_domain_registry()["video"] = video;
  odb3::instance_t* p = port("audio", "A", nullptr, 7);
  odb3::instance_t* q = port("audio", "A", nullptr, 7);
  validated.clear();
  {
    // Both changes go into one operation, so p moves from A in audio to C in video in one step. q
    // shares system 7 but must not be renamed, unlike in the test above; as p's old partner it is
    // validated after p.
    op_t op(db);
    p->set("name", odb3::value_t("C"));
    p->set("domain", odb3::value_t("video"));
  }
  EXPECT_EQ("A", q->get_string("name"));
  EXPECT_EQ((list_t{p, q}), validated);
  EXPECT_EQ("C", p->get_string("name_last"));
  EXPECT_EQ("video", p->get_string("domain_last"));
}

TEST_F(monitor_test, loaded_points_are_not_validated_and_removed_ones_validate_their_partner) {
  validated.clear();
  // Points made while loading skip validation, yet their name_last and domain_last must be filled
  // in, as after an ordinary change.
  db.set_flags(odb3::context_flag_loading);
  odb3::instance_t* loaded = port("audio", "L");
  odb3::instance_t* partner = port("audio", "L");
  db.clear_flags(odb3::context_flag_loading);
  EXPECT_TRUE(validated.empty());
  EXPECT_EQ("L", loaded->get_string("name_last"));
  EXPECT_EQ("audio", loaded->get_string("domain_last"));

  {
    op_t op(db);
    loaded->remove();
  }
  EXPECT_EQ((list_t{partner}), validated);
}

// The watchers write to one shared log, which shows their order. An entry is the tag, the parent's
// serial and the page's, such as "first #1 #5", with 0 for no parent.
class recording_page_watcher_t : public doc::page_watcher_t {
public:
  recording_page_watcher_t(std::vector<std::string>& log_, std::string tag_) : log(log_), tag(std::move(tag_)) {}
  void page_created(odb3::instance_t* parent, odb3::instance_t* page) override {
    log.push_back(tag + " #" + std::to_string(parent ? parent->serial : 0) + " #" + std::to_string(page->serial));
  }
  std::vector<std::string>& log;
  std::string tag;
};

TEST_F(monitor_test, page_watchers_hear_of_pages_made_and_loaded_in_their_order) {
  std::vector<std::string> log;
  recording_page_watcher_t first(log, "first");
  auto gone = std::make_unique<recording_page_watcher_t>(log, "gone");
  recording_page_watcher_t last(log, "last");
  // It goes before the first page is made, so its destructor must take it out from between two
  // live watchers.
  gone.reset();
  odb3::instance_t* made = db.create_instance("page_base");
  made->set("parent", odb3::value_t(db.root));
  {
    op_t op(db);
    made->insert();
  }
  const std::string created = " #" + std::to_string(db.root->serial) + " #" + std::to_string(made->serial);
  EXPECT_EQ((std::vector<std::string>{"first" + created, "last" + created}), log);

  log.clear();
  // Unlike validation, this notice goes out while loading too, and a page_proxy_base counts as a
  // page.
  db.set_flags(odb3::context_flag_loading);
  odb3::instance_t* proxy = db.create_instance("page_proxy_base");
  proxy->set("parent", odb3::value_t(made));
  {
    op_t op(db);
    proxy->insert();
  }
  db.clear_flags(odb3::context_flag_loading);
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("first #" + std::to_string(made->serial) + " #" + std::to_string(proxy->serial), log[0]);
}

TEST(selection_watcher, watchers_are_told_in_the_order_they_were_made_while_they_live) {
  struct watcher_t : doc::selection_watcher_t {
    watcher_t(std::vector<int>& log_, int id_) : log(log_), id(id_) {}
    void selection_changed(doc::selection_provider_t*) override { log.push_back(id); }
    std::vector<int>& log;
    int id;
  };
  std::vector<int> log;
  watcher_t one(log, 1);
  auto two = std::make_unique<watcher_t>(log, 2);
  watcher_t three(log, 3);
  doc::selection_watcher_t::notify_all(nullptr);
  // The first round reached 1, 2 and 3; the second must pass over the destroyed watcher and reach
  // 1 and 3.
  two.reset();
  doc::selection_watcher_t::notify_all(nullptr);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 3}), log);
}

}  // namespace
}  // namespace doc_test
