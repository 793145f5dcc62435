// The "ring_info" element of a unit's configuration: its MLOR bundle grouped by transmitting unit
// and DSP, then by receiving unit and DSP.
#include <array>
#include <list>
#include <map>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/code_generator.h"
#include "ox/pdd/element_ops.h"
#include "ox/pdd/mlor_bundle.h"
#include "ox/pdd/model.h"
#include "ox/pdd/processor_unit.h"
#include "ox/pdd/unit_outputs.h"
#include "ox/pdd/verify.h"

namespace ox::pdd {

namespace {

// These limits size the arrays below and also bound dsp_slot, so a slot it returns is a valid
// index into the matching array.
constexpr std::size_t transmitting_dsps = 2;
constexpr std::size_t receiving_dsps = 6;

// Everything one DSP transmits. The pointers refer to devices and to receiver entries inside the
// bundle, so the bundle must outlive the group and must not change while it is in use.
struct transmitter_group_t {
  std::list<const device_t*> transmitters;  // in transmission order
  // By receiving unit name (byte-wise), then receiving DSP.
  std::map<std::string, std::array<std::vector<const mlor_receiver_t*>, receiving_dsps>> receivers;
};

// By transmitting unit name (byte-wise), then transmitting DSP.
using ring_links_t = std::map<std::string, std::array<transmitter_group_t, transmitting_dsps>>;

// Gives callers a DSP whose unit is set, so they can read the unit's name without a further check.
const dsp_t& dsp_of(const device_t& device) {
  if (!device.dsp || !device.dsp->unit)
    throw exception_t("ring_info: device %s is on no DSP", device.path_get().c_str());
  return *device.dsp;
}

// The DSP's 0-based index; one outside [0, limit) throws naming the device.
std::size_t dsp_slot(const device_t& device, std::size_t limit, const char* what) {
  const std::int32_t index = dsp_of(device).index - 1;
  // With the limit of 2, DSP index 2 becomes slot 1, while index 3 becomes slot 2 and throws. An
  // index of 0 becomes -1 and throws too.
  if (index < 0 || static_cast<std::size_t>(index) >= limit)
    throw exception_t("ring_info: %s %s is not on %s", what, device.path_get().c_str(),
                      limit == transmitting_dsps ? "DSP A or B" : "DSPs A to F");
  return static_cast<std::size_t>(index);
}

// Sorts the transmissions by sending DSP. Several transmissions from one DSP merge into one group:
// their transmitters are listed in bundle order and their receivers share one map.
ring_links_t links_group(const mlor_bundle_t& bundle) {
  ring_links_t links;
  for (const mlor_transmission_t& transmission : bundle.transmissions) {
    verify(transmission.transmitter, "ring_info: transmission without transmitter");
    const device_t& transmitter = *transmission.transmitter;
    transmitter_group_t& group =
        links[dsp_of(transmitter).unit->name][dsp_slot(transmitter, transmitting_dsps, "transmitter")];
    group.transmitters.push_back(&transmitter);
    for (const mlor_receiver_t& entry : transmission.receivers) {
      // blink_write dereferences this port without testing it, so the check has to happen here.
      verify(entry.receiver_link_port, "BAD RX DEVICE");
      const device_t& receiver = *entry.receiver_link_port;
      // The entry is filed under the DSP of its link port. An external port of the same entry may
      // sit on another DSP.
      group.receivers[dsp_of(receiver).unit->name][dsp_slot(receiver, receiving_dsps, "receiver")].push_back(
          &entry);
    }
  }
  return links;
}

// Creates elements and, when annotate is set, has the code generator add its data to them. It
// keeps a bare pointer to the generator, which must live as long as the writer.
class writer_t {
 public:
  writer_t(code_generator_if* code_generator, bool annotate)
      : code_generator_(code_generator), annotate_(annotate) {
    // Annotating requires a generator, so annotation can use the pointer unchecked. Without
    // annotating, null is accepted.
    verify(!annotate || code_generator, "ring_info: no code generator to annotate with");
  }

  IXMLDOMElementPtr element(IXMLDOMNode* parent, const char* name,
                            const std::initializer_list<std::pair<const char*, std::string>>& attributes) {
    // The element is attached to its parent first and then filled, with the attributes in the
    // order of the list.
    IXMLDOMElementPtr created = child_element_append(parent, name);
    for (const auto& [attribute, value] : attributes)
      created->setAttribute(attribute, _variant_t(value.c_str()));
    return created;
  }

  void device(IXMLDOMNode* parent, const char* name, const device_t& device, std::int32_t kind,
              const char* failure) {
    IXMLDOMElementPtr created = element(parent, name, {{"ruid", device.ruid}});
    annotation(device, kind, created, failure);
  }

  void annotation(const device_t& device, std::int32_t kind, IXMLDOMElement* element, const char* failure) {
    // With annotate off the generator is not called at all, so no annotation can fail.
    if (annotate_) verify(code_generator_->annotation_get(device, kind, element), failure);
  }

 private:
  code_generator_if* code_generator_;
  bool annotate_;
};

// Writes one receiver entry below its bundle element. The dsp argument is the 0-based receiving
// slot from links_group, not the 1-based index that the device's DSP holds.
void blink_write(writer_t& writer, IXMLDOMElement* bundle, const std::string& unit, std::size_t dsp,
                 const mlor_receiver_t& entry) {
  IXMLDOMElementPtr blink = writer.element(bundle, "blink", {{"vorn", unit}, {"dsp", std::to_string(dsp)}});
  writer.device(blink, "receiver_link_port", *entry.receiver_link_port, annotation_lp_rx,
                "pte::annotation_get failure: tcb_symbols_lp_rx not available");
  // From here on the ports and the delay are optional, and a null one leaves its element out.
  if (entry.transmitter_link_port)
    writer.device(blink, "transmitter_link_port", *entry.transmitter_link_port, annotation_lp_tx,
                  "pte::annotation_get failure: tcb_symbols_lp_tx not available");
  if (entry.transmitter_external_port)
    writer.device(blink, "transmitter_external_port", *entry.transmitter_external_port, annotation_ep_tx,
                  "pte::annotation_get failure: tcb_symbols_ep_tx not available");
  if (entry.receiver_external_port) {
    const device_t& device = *entry.receiver_external_port;
    // This port needs a dsp attribute of its own, which writer_t::device does not write, so the
    // element is made first and annotated separately.
    IXMLDOMElementPtr created =
        writer.element(blink, "receiver_external_port",
                       {{"ruid", device.ruid}, {"dsp", std::to_string(dsp_of(device).index - 1)}});
    writer.annotation(device, annotation_ep_rx, created,
                      "pte::annotation_get failure: tcb_symbols_ep_rx not available");
  }
  if (entry.delay)
    writer.device(blink, "delay", *entry.delay, annotation_skip_delay,
                  "pte::annotation_get failure: skip_delay_symbol not available");
}

}  // namespace

void ring_info_annotate(const mlor_bundle_t& bundle, code_generator_if* code_generator, bool annotate,
                        IXMLDOMElement* ring_info) {
  if (!ring_info) _com_issue_error(E_POINTER);
  writer_t writer(code_generator, annotate);
  // Grouping comes before the first write, so a device on no DSP or on an unsuitable one throws
  // while ring_info is still untouched.
  const ring_links_t links = links_group(bundle);
  ring_info->setAttribute("redundant", _variant_t(bundle.redundant ? "true" : "false"));
  for (const auto& [unit, groups] : links) {
    for (std::size_t dsp = 0; dsp < transmitting_dsps; ++dsp) {
      const transmitter_group_t& group = groups[dsp];
      // A unit has a slot for both DSPs as soon as one transmits. If only the second does, slot 0
      // is empty and a single bundle with dsp 1 is written.
      if (group.transmitters.empty()) continue;
      IXMLDOMElementPtr element =
          writer.element(ring_info, "bundle", {{"vorn", unit}, {"dsp", std::to_string(dsp)}});
      // All transmitters of the group precede its blink elements.
      for (const device_t* transmitter : group.transmitters)
        writer.device(element, "transmitter_link_port", *transmitter, annotation_lp_tx,
                      "pte::annotation_get failure: lp_tcb_symbols_tx not available");
      // Receivers come out by unit name, then by DSP slot, then in the order the bundle lists
      // them, so the same bundle gives the same element order.
      for (const auto& [receiving_unit, lists] : group.receivers)
        for (std::size_t receiving_dsp = 0; receiving_dsp < receiving_dsps; ++receiving_dsp)
          for (const mlor_receiver_t* entry : lists[receiving_dsp])
            blink_write(writer, element, receiving_unit, receiving_dsp, *entry);
    }
  }
}

}  // namespace ox::pdd
