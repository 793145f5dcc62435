// The wiring tests' fixture: the document fixture with two connection domains whose functions are
// host events that record their calls. "audio" has every function, "video" none.
#pragma once

#include <memory>

#include "doc/connection.h"
#include "doc/connection_domain.h"
#include "doc_fixture.h"

namespace doc_test {

class wiring_fixture_t : public fixture_t {
protected:
  wiring_fixture_t() {
    auto audio = std::make_shared<doc::connection_domain_t>();
    audio->name = "audio";
    // The name after "@EVT:" must match the one given to on_event below, or the domain's call does
    // not reach the recorder.
    audio->validation_function = "@EVT:doc_test_validate";
    audio->proposal_function = "@EVT:doc_test_propose";
    audio->precedence_function = "@EVT:doc_test_precedence";
    audio->segment_class_name = "wire";
    audio->sympoint_class_name = "port";
    audio->sympoint_members = {{"type", "in"}};
    audio->sympoint_width = 100;
    audio->sympoint_height = 25;
    audio->waypoint_class_name = "bend";
    audio->waypoint_width = 16;
    audio->waypoint_height = 16;
    // Copied once audio is filled in, so video shares its classes and sizes and differs only in
    // its name and the cleared functions.
    auto video = std::make_shared<doc::connection_domain_t>(*audio);
    video->name = "video";
    video->validation_function = video->proposal_function = video->precedence_function = "";
    // The registry outlives the fixture, so the destructor has to empty it for the next test.
    doc::connection_domain_registry()["audio"] = audio;
    doc::connection_domain_registry()["video"] = video;

    on_event("doc_test_validate", [this](fun::event_t& e) {
      validated.push_back(e.instance);
      EXPECT_EQ(&db, e.context);
      return true;
    });
    // Pushes an empty map when no values come along, so proposals has one entry for each call. The
    // verdict goes into e.result, taken from allow at the time of the call.
    on_event("doc_test_propose", [this](fun::event_t& e) {
      proposals.push_back(e.named_values ? *e.named_values : std::map<std::string, std::int32_t>{});
      e.result = allow;
      return true;
    });
    // True only for an instance named "first"; a null instance gives false.
    on_event("doc_test_precedence", [this](fun::event_t& e) {
      e.result = e.instance && e.instance->get_string("name") == "first";
      return true;
    });
  }
  // The handlers above capture this fixture. Ones that capture nothing are registered under the
  // same names, so a later event does not reach a destroyed object.
  ~wiring_fixture_t() override {
    doc::connection_domain_registry().clear();
    for (const char* name : {"doc_test_validate", "doc_test_propose", "doc_test_precedence"})
      on_event(name, [](fun::event_t&) { return true; });
  }

  // An inserted symbol point (class "port") of the domain under the parent.
  odb3::instance_t* port(const std::string& domain, const std::string& name = "", odb3::instance_t* parent = nullptr,
                         std::int32_t system = 0) {
    // Stays open until the return, so creating, filling and inserting the point form one
    // operation. The members are set before the insert, which therefore sees the domain and
    // parent.
    op_t op(db);
    odb3::instance_t* p = db.create_instance("port");
    p->set("parent", odb3::value_t(parent ? parent : page));
    p->set("domain", odb3::value_t(domain));
    p->set("name", odb3::value_t(name));
    p->set("system", odb3::value_t(system));
    p->insert();
    return p;
  }
  // An inserted plain end point (class "jack") of the domain and type.
  odb3::instance_t* jack(const std::string& domain, const std::string& type) {
    // Unlike port(), takes a type and always goes on the page.
    op_t op(db);
    odb3::instance_t* j = db.create_instance("jack");
    j->set("parent", odb3::value_t(page));
    j->set("domain", odb3::value_t(domain));
    j->set("type", odb3::value_t(type));
    j->insert();
    return j;
  }

  // In the order of the calls; an instance validated twice is listed twice.
  std::vector<odb3::instance_t*> validated;
  std::vector<std::map<std::string, std::int32_t>> proposals;
  // A test sets this to false to have proposals refused.
  bool allow = true;
};

}  // namespace doc_test
