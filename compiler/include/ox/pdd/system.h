// The system being compiled: the design document, the compile report, the settings, every device,
// connection and information element read from the design or generated, and the tables the
// passes build. While a system lives it is the current system, so any pass can report findings
// without carrying it around; a system made while another lives takes over until it goes, then
// hands back to the one before (tests build several in one process).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ox/pdd/bus_ring.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/compile_report.h"
#include "ox/pdd/delay.h"
#include "ox/pdd/folder_policy.h"
#include "ox/pdd/error_reporter.h"
#include "ox/pdd/generated_device_writer.h"
#include "ox/pdd/group_by_key.h"
#include "ox/pdd/mlor_bundle.h"
#include "ox/pdd/placement.h"
#include "ox/pdd/probe.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/records.h"
#include "ox/pdd/ring.h"
#include "ox/pdd/xnode.h"
#include "plat/msxml.h"

namespace ox::pdd {

// Values of the target and interconnect selectors.
inline constexpr std::int32_t target_type_orvonode = 0;
inline constexpr std::int32_t target_type_vorn = 1;
inline constexpr std::int32_t interconnect_type_klor = 0;
inline constexpr std::int32_t interconnect_type_ferrow = 1;

class vorn_system_ci_t : public error_reporter_if {
 public:
  using device_list_t = std::list<std::unique_ptr<device_ci_t>>;
  using connection_list_t = std::list<std::unique_ptr<connection_ci_t>>;
  using info_list_t = std::list<std::unique_ptr<info_ci_t>>;
  // Role names compare byte by byte, so "unit10" comes before "unit2"; every per-unit step runs
  // in this order.
  using role_map_t = std::map<std::string, std::unique_ptr<vorn_ci_t>>;

  // Creates the empty design document and the generated-element writer; reads nothing.
  vorn_system_ci_t();
  ~vorn_system_ci_t() override;
  vorn_system_ci_t(const vorn_system_ci_t&) = delete;
  vorn_system_ci_t& operator=(const vorn_system_ci_t&) = delete;

  // The running system, or null.
  static vorn_system_ci_t* current();

  // Forward to the compile report; "verify failed" when there is none yet.
  void error_report(const std::string& text, const report_subjects_t& subjects) override;
  void warning_report(const std::string& text, const report_subjects_t& subjects);
  void note_report(const std::string& text, const report_subjects_t& subjects);

  // One compile: loads the design at design_path with the previous report at report_path merged
  // and reads the settings, runs the stages with the code generator that factory makes, and
  // saves the annotated design to report_path (prints it when the path is empty). Flags "C"
  // checks only. Failures while loading or saving throw; everything between becomes a report
  // error. True when this compile added no error.
  bool compile(const std::string& design_path, const std::string& report_path, const std::string& flags,
               const code_generator_factory_t& factory);

  // Builds the devices, information elements and connections from the loaded design and wires
  // the ports. Errors that end the compile throw ox::exception_t; records built before stay.
  void design_load();

  // Makes one processor unit per role of the "vorn" and "orvonode" information elements, with
  // the information and CPU elements of that role as its members, and clears device roles that
  // name no unit. Problems are reported; a member ruid repeated within a unit throws.
  void roles_load();

  const device_list_t& devices_get() const { return devices; }
  const connection_list_t& connections_get() const { return connections; }
  const info_list_t& infos_get() const { return infos; }
  const role_map_t& roles_get() const { return roles; }

  // Null when no unit has that role.
  vorn_ci_t* role_find(const std::string& role) const;

  // Appends a KLOR bus and maps each of its units to it.
  klor_bus_t& bus_add(std::unique_ptr<klor_bus_t> bus);
  // The bus joining the unit, or the bundle it belongs to; null for none.
  klor_bus_t* unit_bus_find(const vorn_t& unit) const;
  mlor_bundle_t* unit_bundle_find(const vorn_t& unit) const;
  // Collects the transmissions of the ordering stage's records and groups those that touch a
  // common unit into one bundle; every unit maps to its bundle or to none. A transmission that
  // touches units of several bundles merges them into the first, in role-name order.
  void mlor_bundles_build(const klor_tx_record_list_t& records);

  // Edit operations of the passes (src/edit). Inserted devices and connections go to the end of
  // their lists, which own them.
  connection_t* connection_create();
  // Detaches every port, takes the connection off its chip and destroys its record.
  void connection_delete(connection_t& connection);
  // Detaches the device's ports, takes it off its chip and out of every unit's list, then
  // destroys its record.
  void device_delete(device_t& device);

  // Keeping the code generator's objects in step (throw when the code generator is not made).
  void device_ti_create(device_t& device);
  // Drops and remakes the device's object, then renews the connection of each of its ports, in
  // port order; every port must be connected.
  void device_ti_renew(device_t& device);
  // Computes the connection's vector size (reporting a rate that allows none), then makes its
  // object.
  void connection_ti_create(connection_t& connection);
  void connection_ti_renew(connection_t& connection);

  // Devices inserted by the passes, from the generated-device writer. The rate-carrying ones set
  // "device_sample_rate" to the rate text; the router and the signal probe also join the design
  // document's device instances. None is assigned or given a code-generator object.
  device_t* transfer_local_create(std::uint32_t channels, const std::string& rate);
  device_t* klor_send_create(std::uint32_t channels, const std::string& rate);
  device_t* klor_receive_ext_create(std::uint32_t channels, const std::string& rate);
  device_t* klor_receive_link_create(std::uint32_t channels, const std::string& rate);
  device_t* mlor_send_create(std::uint32_t channels, const std::string& rate);
  device_t* mlor_receive_create(std::uint32_t channels, const std::string& rate);
  device_t* delay_vector_create(std::uint32_t channels, const std::string& rate);
  device_t* delay_alignment_create(std::int32_t delay_vectors);
  device_t* router_create(std::uint32_t inputs, std::uint32_t outputs);
  device_t* probe_signal_create();

  // Design checks (src/checks).
  // Drops chip letters that name no chip of the device's unit and sets the preassigned flags.
  void preassignment_check();
  // Serial-port devices: pinned to chip a or b, a port of 1 to 4, one device per expansion slot
  // and direction. Also notes every sample-rate override.
  void serial_port_check();
  // Link-port devices: pinned, a link receiver on port 1 or 2, and on a KLOR interconnect the
  // chips each kind must use.
  void link_port_check();
  // Takes every cycle breaker out of the signal path; true when one was wired on both sides.
  bool cycle_breakers_apply();
  // Cuts every loop left at one input and warns; true when a loop was found.
  bool signal_feedback_check();
  // Reports links between devices of different units; throws when it reported any.
  void vorn_cross_wiring_check();
  // Follows the sample formats along the "vorn_dsp" links in signal order and reports every
  // input that cannot take what its source sends. Needs a design without feedback.
  void signal_format_check();

  // Signal-flow passes (src/passes).
  // Collects the inputs marked by "align_group" into delay_groups and, when compensating, puts a
  // "delay_alignment" device in front of each. Returns the number of marked inputs.
  std::int32_t delay_pass1(bool compensate);
  // After placement: measures the delay of every marked input, sets the delay devices when
  // compensating, and fills the driver's "delay_report" element (with report clear, only its
  // empty "group" elements and the "compensation" element).
  void delay_pass2(bool compensate, bool report, IXMLDOMElement* delay_report);
  // Works out the sample rate of every "vorn_dsp" device from presets, serial devices' units
  // and rate ratios, and writes it as "device_sample_rate". Findings go to the report.
  void multirate_propagate();

  // MLOR transfers between two chips of a unit (src/edit). Channel k of the bus carries group k:
  // a source port and the ports on the destination chip it feeds. A null MLOR connection is the
  // trial form: the device is assigned and has a code-generator object but stays out of the
  // device list until the matching remove operation destroys it.
  using channel_groups_t = std::vector<key_group_T<port_t*, port_t*>>;
  // With verbosity 3 or more, notes the transfer.
  void mlor_transfer_insert(vorn_ci_t& unit, dsp_t* source_dsp, dsp_t* destination_dsp,
                            const channel_groups_t& groups, const std::string& rate, std::uint32_t verbosity);
  device_ci_t* mlor_send_insert(vorn_ci_t& unit, dsp_t* dsp, const channel_groups_t& groups, connection_t* mlor,
                                const std::string& rate);
  device_ci_t* mlor_receive_insert(vorn_ci_t& unit, dsp_t* dsp, const channel_groups_t& groups,
                                   connection_t* mlor, const std::string& rate);
  void mlor_send_remove(vorn_ci_t& unit, device_ci_t* send, const channel_groups_t& groups);
  void mlor_receive_remove(vorn_ci_t& unit, device_ci_t* receive, const channel_groups_t& groups);

  // KLOR passes (src/klor). Pass 0 names every KLOR device and makes its bus record; pass 1 adds
  // the probe channels and builds, wires and reroutes the rings, kept in ring_set; pass 2 checks
  // rates and builds every ring's transport, then ends the ring set ("vklor_2: ring_set never
  // created" without one). Connected KLORs and ambiguous sources abort the compile.
  void klor_pass_0();
  void klor_pass_1();
  void vklor_2();
  // Signal probes (src/klor): pass 0 decides each probe's unit and replaces the probe by its
  // router tree, handing the links that cross a bus to that bus; pass 1 writes each tree's vector
  // size and ends the probe list.
  void probe_pass_0();
  void probe_pass_1();

  // Placement (src/placement). The stage: units from roles spread along the wiring, every unit
  // placed and committed, the audio connections checked against their drivers' chips, and the
  // KLOR channels each unit's chips send mapped onto the unit's own channels.
  void place();
  // Every device whose role names a unit joins it.
  void roles_assign();
  // Devices without a role join the unit of their wired part (the first role met), or the first
  // unit; a part wired across units is reported.
  void roles_propagate();
  // Reads "autoplace", "compile_debug" and "sample_rate", then places every unit in role order.
  void units_place();

  // The "vorn_dsp" devices in connected parts over the links of the domain mask, each in
  // search order (src/groups).
  void dsp_components_get(std::list<std::vector<device_t*>>& out, std::int32_t domain_mask) const;

  double sample_rate = 0.0;
  std::uint32_t vector_size = 0;
  std::uint32_t frame_rate = 0;
  double cycles_per_brick = 0.0;
  double mlor_cycles_per_brick = 0.0;
  double cycles_per_frame = 0.0;
  double mlor_cycles_per_frame = 0.0;

  MSXML2::IXMLDOMDocument2Ptr design_document;
  IXMLDOMElementPtr design_root;
  std::unique_ptr<compile_report_t> compile_report;
  std::unique_ptr<xproperties_t> system_properties;

  // The folders the design's environment may name; checked before the code generator is made.
  // Empty here, so a caller that compiles with a real code generator says which it trusts.
  folder_policy_t folders;
  // Where this compile writes ("path_targets"), opened when the environment is checked.
  targets_folder_t targets;

  // The processor-unit word of messages, and the inter-unit interconnect.
  std::string target_name = "VORN";
  std::string interconnect_name = "KLOR";

  // 0 for the target "OrvoNode", 1 for "VORN", read from target_name on first use and kept for
  // this system; any other name throws "Target type '%s' unknown (sorry)" and keeps nothing.
  std::int32_t target_type_get();
  // 0 for the interconnect "KLOR", 1 for "Ferrow", read from interconnect_name the same way;
  // any other name throws "Interconnect type '%s' unknown (sorry)". Names compare byte-wise.
  std::int32_t interconnect_type_get();

  // Declared before the records, which read the slot when they go.
  code_generator_slot_t code_generator;
  device_list_t devices;
  device_list_t trial_devices;  // MLOR devices of a trial insertion, until removed
  connection_list_t connections;
  info_list_t infos;
  // Units go before the code generator, which drops their objects, and before the records they
  // point at.
  role_map_t roles;
  std::list<std::unique_ptr<klor_bus_t>> bus_list;  // in the order KLOR pass 0 made them
  std::map<vorn_t*, klor_bus_t*, unit_less_t> unit_bus;
  std::list<std::unique_ptr<mlor_bundle_t>> mlor_bundles;      // in creation order
  std::map<vorn_t*, mlor_bundle_t*, unit_less_t> unit_bundle;  // null: the unit has no bundle
  std::unique_ptr<generated_device_writer_t> writer;
  // From KLOR pass 1 to KLOR pass 2, and from probe pass 0 to probe pass 1; null otherwise.
  std::unique_ptr<ring_set_t> ring_set;
  std::unique_ptr<probe_list_t> probe_list;

  // Filled by delay pass 1, read by pass 2.
  delay_group_table_t delay_groups;
  // What the design's latency scripts may take in this compile.
  latency_budget_t latency_budget;

  // Placement's options and the trials it accepted last per chip, for the commit.
  std::int32_t debug_level = 0;
  std::string sample_rate_text = "48000";
  trial_memory_registry_t trial_memory_registry;
  trial_cycles_registry_t trial_cycles_registry;

  // Ports of virtual devices to the port that drives them, for the net map.
  std::map<const port_t*, const port_t*> virtual_port_source_map;

 private:
  vorn_system_ci_t* previous_;
  std::optional<std::int32_t> target_type_;
  std::optional<std::int32_t> interconnect_type_;
};

// Report on the current system.
void error_report(const std::string& text, const report_subjects_t& subjects = {});
void warning_report(const std::string& text, const report_subjects_t& subjects = {});
void note_report(const std::string& text, const report_subjects_t& subjects = {});

// The selectors of the current system; "verify failed" when there is none.
std::int32_t target_type_get();
std::int32_t interconnect_type_get();

}  // namespace ox::pdd
