// Locating: the page of an instance, the viewers of nested blocks opened from the outside in, and
// a list spread over pages shown one page per request.
#include "doc/locate.h"

#include "doc_fixture.h"

#include "app/settings.h"
#include "doc/container.h"
#include "doc/graphic.h"
#include "win/idle.h"
#include "win/subclass.h"
#include "win/tab2.h"

#include "odb3/context.h"
#include "plat/testkit.h"

#include <gtest/gtest.h>

namespace {

class locate_test : public doc_test::fixture_t {
protected:
  locate_test() {
    win::register_messages();
    win::register_tab_messages();
    win::register_control_classes();
    odb3::class_t* block = db.create_subclass_by_name("block", doc::object_base::class_name);
    block->add_member_bool("child_window_open", false, 0);
    block->add_member_string("text", "", 0);
    host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                           nullptr, nullptr);
  }
  ~locate_test() override {
    DestroyWindow(host);
    win::delete_condemned();
    // The preferences outlive a test, so a deep_locate set here must not reach the next one.
    app::preferences.clear();
  }

  // The holder is the root for a top-level page, or a block for a page inside it. Parent and index
  // are set before insert, so the page enters the document with its place in the order.
  odb3::instance_t* new_page(odb3::instance_t* holder, int index) {
    op_t op(db);
    odb3::instance_t* p = db.create_instance(doc::page_base::class_name);
    p->set(doc::page_base::parent, odb3::value_t(holder));
    p->set(doc::page_base::index, odb3::value_t(index));
    p->insert();
    return p;
  }
  // The caller gets a plain pointer and closes the container by destroying its window. Messages
  // are pumped before returning, so the page's viewer can be looked up at once.
  doc::container_t* open_main() {
    auto* c = new doc::container_t(&db, db.root, nullptr, false, false);
    c->create(host, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 480, 380, nullptr);
    kit.pump_until_idle();
    return c;
  }
  // The message loop's idle work: page strips follow the pages shown by others.
  void settle() {
    kit.pump_until_idle();
    // Idle actions may post messages of their own, hence the second pump.
    win::run_idle_actions();
    kit.pump_until_idle();
  }
  // A viewer may exist for a page that is not on show, so finding one is not enough.
  static bool shown(odb3::instance_t* page) {
    doc::viewer_t* v = doc::find_viewer_of_page(page);
    return v && IsWindowVisible(v->hwnd());
  }

  plat::testkit::session_t kit{[](const std::string& m) { ADD_FAILURE() << m; }};
  HWND host = nullptr;
};

TEST_F(locate_test, the_page_of_an_instance) {
  odb3::instance_t* second = new_page(db.root, 2);
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* inner = add("device", a, 1, 1, 5, 5);
  odb3::instance_t* b = add("device", second, 0, 0, 10, 10);
  odb3::instance_t* w = wire(b, a);  // a wire belongs where its first end is
  odb3::instance_t* loose = add("device", nullptr, 0, 0, 1, 1);
  // This one becomes its own parent. A plain climb from parent to parent would never end, so
  // page_of must notice the loop and answer null.
  odb3::instance_t* cyclic = add("device", page, 0, 0, 1, 1);
  set(cyclic, doc::object_base::parent, odb3::value_t(cyclic));
  EXPECT_EQ(doc::page_of(inner), page);
  EXPECT_EQ(doc::page_of(page), page);
  EXPECT_EQ(doc::page_of(w), second);
  EXPECT_EQ(doc::page_of(loose), nullptr);
  EXPECT_EQ(doc::page_of(cyclic), nullptr);
  EXPECT_EQ(doc::page_of(db.root), nullptr);
  {
    op_t op(db);
    a->remove();
  }
  // A removed instance has no page, even while a pointer to it is still held.
  EXPECT_EQ(doc::page_of(a), nullptr);
}

TEST_F(locate_test, a_nested_instance_opens_the_blocks_around_it_only_with_deep_locate) {
  odb3::instance_t* block = add("block", page, 20, 20, 60, 60);
  odb3::instance_t* inner = new_page(block, 1);
  odb3::instance_t* target = add("device", inner, 300, 200, 340, 230);
  doc::container_t* main = open_main();
  ASSERT_NE(doc::find_viewer_of_page(page), nullptr);

  // With the setting off nothing may be opened on the way, so the lookup below finds no child
  // container. The same call with the setting on must open the block before the inner page has a
  // viewer to scroll.
  app::preferences.items().set_bool("deep_locate", false);
  EXPECT_FALSE(doc::locate_instance(&db, target));  // no viewer shows the inner page
  EXPECT_EQ(doc::find_child_container(block), nullptr);

  app::preferences.items().set_bool("deep_locate", true);
  EXPECT_TRUE(doc::locate_instance(&db, target));
  ASSERT_NE(doc::find_child_container(block), nullptr);
  doc::viewer_t* v = doc::find_viewer_of_page(inner);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(IsWindowVisible(v->hwnd()));
  // The target is scrolled into the viewer.
  const doc::rectd_t shown = v->window_to_page_rect({0, 0, 1, 1});
  RECT client{};
  GetClientRect(v->hwnd(), &client);
  // The client area is turned into page units to compare it with the target's own box; the four
  // checks together ask that 300,200 to 340,230 lies wholly inside.
  const doc::rectd_t area = v->window_to_page_rect({0, 0, double(client.right), double(client.bottom)});
  EXPECT_LE(area.left, 300.0);
  EXPECT_GE(area.right, 340.0);
  EXPECT_LE(area.top, 200.0);
  EXPECT_GE(area.bottom, 230.0);
  (void)shown;
  DestroyWindow(main->hwnd());
}

TEST_F(locate_test, a_list_over_three_pages_shows_one_page_per_request_in_page_order) {
  odb3::instance_t* p2 = new_page(db.root, 2);
  odb3::instance_t* p3 = new_page(db.root, 3);
  odb3::instance_t* a = add("device", page, 0, 0, 10, 10);
  odb3::instance_t* b = add("device", p2, 0, 0, 10, 10);
  odb3::instance_t* c = add("device", p3, 0, 0, 10, 10);
  odb3::instance_t* c2 = add("device", p3, 20, 0, 30, 10);
  doc::container_t* main = open_main();
  // The list is not in page order, and c and c2 share p3, so four instances take three requests
  // and the fourth starts again at the first page.
  const odb3::instance_list_t list{c, b, c2, a};
  odb3::instance_t* expected[] = {page, p2, p3, page};
  for (odb3::instance_t* p : expected) {
    EXPECT_TRUE(doc::locate_instances(&db, list));
    settle();
    EXPECT_TRUE(shown(p));
    for (odb3::instance_t* other : {page, p2, p3})
      if (other != p) {
        EXPECT_FALSE(shown(other));
      }
  }
  // Another list starts at its own first page.
  EXPECT_TRUE(doc::locate_instances(&db, {b, c}));
  settle();
  // b lies on p2 and c on p3, so p2 is the first page of this list.
  EXPECT_TRUE(shown(p2));
  // Without a database there is nothing to search, and the call reports failure.
  EXPECT_FALSE(doc::locate_instances(nullptr, list));
  DestroyWindow(main->hwnd());
}

}  // namespace
