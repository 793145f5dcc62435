/*
 * Tests the code generator's facade at its edges: its lifetime, the descriptors it offers and its
 * answers for items that have no generator object. While a facade lives, its implementation is the
 * current one for the whole program, and descriptors sit in a registry that is also shared. The
 * fixture therefore resets the registry around each test and loads a small environment whose base
 * path leads to the data set. Error cases are checked by their full message text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pte/pte_api.h"
#include "strudel_fixture.h"

namespace {

using strudel_test::error_of;

class pte_api_test : public ::testing::Test {
protected:
  // The registry outlives a single test, so it is cleared both here and in TearDown; otherwise a
  // descriptor set by one test, such as "seg_rth", would still be there for the next.
  void SetUp() override {
    ox::pte::descriptor_registry().reset();
    ox::msxml::create_dom_document(document);
    const std::string base = std::string(OX_TEST_SOURCE_DIR) + "/../data/base/";
    // The path is spliced into a single-quoted attribute, so a source folder with an apostrophe
    // would make the XML fail to load. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(document->loadXML(_bstr_t("<environment><path_base value='" + base + "'/><path_product value='/p/'/>"
                                  "<path_project value='/j/'/><project_name value='n'/>"
                                  "<path_targets value='/t/'/></environment>")));
  }
  void TearDown() override { ox::pte::descriptor_registry().reset(); }

  // Members are destroyed in reverse order, so the document is released before this scope object
  // ends.
  com_scope_t com;
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::pdd::properties_t system;
};

TEST_F(pte_api_test, the_facade_makes_its_implementation_current_while_it_lives) {
  // With no facade alive there is no current implementation, and asking for one throws instead of
  // returning something empty. The same check after the block shows that destroying the slot
  // withdraws it again.
  EXPECT_EQ(error_of([] { ox::pte::pte_imp_get(); }), "sanity error in pte_api");
  {
    ox::pdd::code_generator_slot_t slot = ox::pte::pte_api_make(system, document->GetdocumentElement());
    // The slot holds the general generator type; a cast to a reference throws if the object is of
    // another type, so no null check is needed.
    auto& facade = dynamic_cast<ox::pte::pte_api_t&>(*slot);
    EXPECT_EQ(&ox::pte::pte_imp_get(), &facade.imp());
    // The implementation refers to the caller's properties by address, so they must outlive the
    // facade.
    EXPECT_EQ(&facade.imp().system_properties, &system);
    EXPECT_EQ(facade.imp().environment_get("path_targets"), "/t/");
  }
  EXPECT_EQ(error_of([] { ox::pte::pte_imp_get(); }), "sanity error in pte_api");
}

TEST_F(pte_api_test, memory_regions_and_descriptors) {
  ox::pte::pte_api_t facade(system, document->GetdocumentElement());
  using regions_t = std::vector<ox::pdd::memory_region_t>;
  EXPECT_EQ(facade.memory_regions_get(), (regions_t{{"block0", 65530},
                                                    {"block1", 65530},
                                                    {"external_SDRAM_code", 2097152},
                                                    {"external_SDRAM_data", 31457280},
                                                    {"single_AEC_type_allowed_per_DSP", 5}}));
  // The lookup key and the descriptor's own name can differ: "seg_dtcb" leads to "seg_tcb_dm".
  EXPECT_EQ(facade.segment_desc_get("seg_dtcb").name, "seg_tcb_dm");
  EXPECT_TRUE(facade.segment_desc_exists("seg_pmco"));
  // The segment refers to its region by address, so the region's descriptor has to stay in place
  // for as long as the segment is used.
  facade.segment_desc_set({6, {&facade.region_desc_get("block0")}, "seg_rth", false});
  auto segments = facade.segment_descriptors_get();
  EXPECT_EQ(std::distance(segments.begin(), segments.end()), 26);
  // Segments and regions have separate name spaces: the name just set as a segment is still
  // unknown as a region.
  EXPECT_FALSE(facade.region_desc_exists("seg_rth"));
  EXPECT_EQ(facade.region_desc_get("block1").base, 0x50000u);
}

TEST_F(pte_api_test, items_without_objects) {
  ox::pte::pte_api_t facade(system, document->GetdocumentElement());
  ox::pdd::vorn_t unit;
  unit.name = "u1";
  // Declared ahead of the port and the control, which are given its address, so it is destroyed
  // after them.
  ox::pdd::device_t device;
  ox::pdd::port_t port(&device);
  ox::pdd::control_t control(&device);
  ox::pdd::connection_t connection;

  ox::pdd::dsp_t dsp(1);
  // Dropping an object an item does not have does nothing, also twice.
  for (int i = 0; i < 2; ++i) {
    facade.vorn_ti_destroy(unit);
    facade.dsp_ti_destroy(dsp);
    facade.device_ti_destroy(device);
    facade.control_ti_destroy(control);
    facade.port_ti_destroy(port);
    facade.connection_ti_destroy(connection);
  }
  ox::pte::cycles_t cycles;
  IXMLDOMElement* element = document->GetdocumentElement();
  // The lambdas capture by reference and run only in the loop below, so the items must still be
  // alive there. Messages differ in their prefix, pte_imp_t or pte_api_t, and in wording, so each
  // row spells out the whole text.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { facade.delay_get(port); }, "pte_imp_t::delay_get() -- no port_ti_t object"},
      {[&] { facade.annotation_get(device, 0, element); }, "pte_imp_t::annotation_get() -- no device_ti_t object"},
      {[&] { facade.annotation_get(dsp, 5, element); }, "pte_imp_t::annotation_get() -- no dsp_ti_t object"},
      {[&] { facade.annotation_get(control, 0, element); }, "pte_imp_t::annotation_get() -- no control_ti_t object"},
      {[&] { facade.control_symbol_get(control); }, "pte_imp_t::control_symbol_get() -- no control_ti_t object"},
      {[&] { facade.cycles_get(device, cycles); }, "pte_imp_t::cycles_get - device_ti_t object doesn't exist here"},
      {[&] { facade.cycles_get(dsp, cycles); }, "pte_imp_t::cycles_get - dsp_ti_t object doesn't exist here"},
      {[&] { facade.device_mem_allocations_get(&device); },
       "pte_api_t::device_mem_allocations_get() -- no device_ti_t object"},
      {[&] { facade.device_shared_allocations_get(device); },
       "pte_api_t::device_shared_allocations_get() -- no device_ti_t object"},
      {[&] { facade.dsp_mem_allocations_get(dsp); }, "pte_api_t::dsp_mem_allocations_get() -- no dsp_ti_t object"},
      {[&] { facade.connection_mem_allocations_get(connection); },
       "pte_api_t::connection_mem_allocations_get() -- no connection_ti_t object"},
      {[&] { facade.generate(unit, ox::pdd::targets_folder_t()); }, "pte_api_t::generate() -- unit 'u1' has no vorn_ti_t object"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(error_of(call), message);
  // A refused call must not create the object it missed, so these pointers have to be null still.
  EXPECT_FALSE(device.device_ti || port.port_ti || control.control_ti || connection.connection_ti);
}

}  // namespace
