/*
 * Builds the devices and connections that the compiler adds itself, as device_instance and
 * connection elements, and turns them into the same objects that the design loader makes from
 * drawn ones. Each device method takes the next device number, creates the element, fills in its
 * ports and any controls, and passes it to one reader that marks the result as generated. The
 * external and link port devices are just tables of port descriptions expanded by a common method,
 * while the others write their ports directly. Two running counters, one for devices and one for
 * connections, keep the ruids of one writer apart.
 */
#include "ox/pdd/generated_device_writer.h"

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/element_ops.h"

namespace ox::pdd {

namespace {

// One port element's attributes. The index counts from zero, while the numbers in ruid and label
// count from one. The domain and type are borrowed pointers that only need to last for the
// port_append call, which copies them into strings.
struct port_attributes_t {
  std::string ruid, label;
  std::uint64_t index;
  const char* domain;
  const char* type;
};

// The port is appended before its attributes are set, as the design document's writer does.
void port_append(IXMLDOMNode* ports, const port_attributes_t& port) {
  IXMLDOMElementPtr element = ports->GetownerDocument()->createElement("port");
  ports->appendChild(element);
  element->setAttribute("ruid", _variant_t(port.ruid));
  element->setAttribute("label", _variant_t(port.label));
  element->setAttribute("index", _variant_t(std::to_string(port.index)));
  element->setAttribute("domain", _variant_t(std::string(port.domain)));
  element->setAttribute("type", _variant_t(std::string(port.type)));
  // An empty connection attribute is what the design loader reads as an unwired port.
  element->setAttribute("connection", _variant_t(std::string()));
}

void control_append(IXMLDOMNode* controls, const std::string& ruid, const char* type,
                    const char* default_value) {
  IXMLDOMElementPtr element = controls->GetownerDocument()->createElement("control");
  controls->appendChild(element);
  element->setAttribute("ruid", _variant_t(ruid));
  element->setAttribute("type", _variant_t(std::string(type)));
  // A null default leaves the attribute out altogether, which differs from writing an empty one;
  // the net controls of the probe signal rely on this.
  if (default_value) element->setAttribute("default", _variant_t(std::string(default_value)));
}

// Joins base, separator, number and ending: ("input", "_", 3) gives "input_3", and ("audio input",
// " (", 3, ")") gives "audio input (3)".
std::string numbered(const std::string& base, const char* separator, std::uint64_t k, const char* end = "") {
  return base + separator + std::to_string(k) + end;
}

const char* const audio = "vorn_dsp_audio";

}  // namespace

// Every generated element is created from this one document, but none is attached to it here, so
// an element lives on through the references held to it.
generated_device_writer_t::generated_device_writer_t(const code_generator_slot_t* code_generator)
    : code_generator_(code_generator) {
  msxml::create_dom_document(document_);
}

std::unique_ptr<connection_ci_t> generated_device_writer_t::connection_create() {
  IXMLDOMElementPtr element = document_->createElement("connection");
  // Raised before use, so each connection of this writer gets a fresh ruid such as "SC4". The
  // design loader calls this once for every unwired port.
  ++connection_number_;
  element->setAttribute("ruid", _variant_t("SC" + std::to_string(connection_number_)));
  return std::make_unique<connection_ci_t>(element, code_generator_);
}

IXMLDOMElementPtr generated_device_writer_t::device_element_create(const std::string& ruid,
                                                                   const std::string& type) {
  IXMLDOMElementPtr element = document_->createElement("device_instance");
  element->setAttribute("ruid", _variant_t(ruid));
  // The family is fixed to "vorn_dsp", so a generated device never counts as a virtual one; only
  // the type differs.
  device_type_identifier_create({"vorn_dsp", type}, element);
  return element;
}

// Called once ports and controls are in the element, because device_ci_t is built from what the
// element holds at that moment.
std::unique_ptr<device_ci_t> generated_device_writer_t::device_read(IXMLDOMElement* element) {
  auto device = std::make_unique<device_ci_t>(element, code_generator_);
  device->device->generated = true;
  return device;
}

// Expands a port table into a device. The ruid joins the device number and the channel count, so
// device 7 with 8 channels becomes "SD7x8".
std::unique_ptr<device_ci_t> generated_device_writer_t::device_create(device_description_t description) {
  ++device_number_;
  const std::string channels = std::to_string(description.channel_count);
  IXMLDOMElementPtr element =
      device_element_create("SD" + std::to_string(device_number_) + "x" + channels, description.type);
  IXMLDOMElementPtr ports = child_element_append(element, "ports");
  for (const auto& entry : description.ports) {
    // A count of -1 means one port under its plain name with index 0, zero means no port, and a
    // positive count means that many numbered ports. Anything below -1 is refused before a device
    // is made.
    if (entry.count < -1)
      throw exception_t("port count %d of '%s' is not allowed", entry.count, entry.ruid.c_str());
    if (entry.count == -1) {
      port_append(ports, {entry.ruid, entry.label, 0, entry.domain.c_str(), entry.type.c_str()});
      continue;
    }
    // With count 2, "klor_receive" labelled "KLOR in" becomes klor_receive_1, "KLOR in(1)", index
    // 0, and klor_receive_2, "KLOR in(2)", index 1.
    for (std::int32_t i = 0; i < entry.count; ++i)
      port_append(ports, {numbered(entry.ruid, "_", i + 1), numbered(entry.label, "(", i + 1, ")"),
                          static_cast<std::uint64_t>(i), entry.domain.c_str(), entry.type.c_str()});
  }
  auto device = device_read(element);
  device->xproperty_set("channel_count", channels, "int", std::string("channel count"));
  return device;
}

// The same n sets the number of audio ports and the channel_count property, so the two cannot
// drift apart; this holds for all the port devices below.
std::unique_ptr<device_ci_t> generated_device_writer_t::receiver_external_port_create(std::int32_t n) {
  return device_create({"receiver_external_port",
                        {{-1, "mlor_receive", "vorn_dsp_mlor", "sink", "MLOR in"},
                         {n, "output", audio, "source", "audio out"}},
                        n});
}

// Port types are seen from the device itself: audio arrives at its sinks and leaves through the
// single MLOR source, the mirror image of the receiver.
std::unique_ptr<device_ci_t> generated_device_writer_t::transmitter_external_port_create(std::int32_t n) {
  return device_create(
      {"transmitter_external_port",
       {{-1, "mlor_send", "vorn_dsp_mlor", "source", "MLOR out"}, {n, "input", audio, "sink", "audio in"}},
       n});
}

std::unique_ptr<device_ci_t> generated_device_writer_t::transmitter_link_port_create(std::int32_t n) {
  return device_create(
      {"transmitter_link_port",
       {{-1, "klor_send", "vorn_dsp_klor", "source", "KLOR out"}, {n, "input", audio, "sink", "audio in"}},
       n});
}

std::unique_ptr<device_ci_t> generated_device_writer_t::receiver_link_ext_port_create(std::int32_t n) {
  return device_create({"receiver_link_ext_port",
                        {{-1, "klor_receive", "vorn_dsp_klor", "sink", "KLOR in"},
                         {-1, "mlor_receive", "vorn_dsp_mlor", "sink", "MLOR in"},
                         {n, "output", audio, "source", "audio out"}},
                        n});
}

// The KLOR count is 2 rather than -1, so these sinks are klor_receive_1 and klor_receive_2, not
// the plain klor_receive of receiver_link_ext_port.
std::unique_ptr<device_ci_t> generated_device_writer_t::receiver_link_link_port_create(std::int32_t n) {
  return device_create(
      {"receiver_link_link_port",
       {{2, "klor_receive", "vorn_dsp_klor", "sink", "KLOR in"}, {n, "output", audio, "source", "audio out"}},
       n});
}

std::unique_ptr<device_ci_t> generated_device_writer_t::pass_through_create(const std::string& type,
                                                                            std::uint32_t n) {
  ++device_number_;
  IXMLDOMElementPtr element =
      device_element_create("SD" + std::to_string(device_number_) + "x" + std::to_string(n), type);
  IXMLDOMElementPtr ports = child_element_append(element, "ports");
  // Input and output are written in turn, input_1, output_1, input_2 and so on, and both ports of
  // a channel share one index.
  for (std::uint64_t i = 0; i < n; ++i) {
    port_append(ports,
                {numbered("input", "_", i + 1), numbered("audio input", " (", i + 1, ")"), i, audio, "sink"});
    port_append(ports, {numbered("output", "_", i + 1), numbered("audio output", " (", i + 1, ")"), i, audio,
                        "source"});
  }
  auto device = device_read(element);
  device->xproperty_set("channel_count", std::to_string(n), "int", std::string("channel count"));
  return device;
}

// The ruid carries both sizes: device 5 with 4 inputs and 2 outputs is "SD5x4x2". All inputs come
// before all outputs, and each group starts its index at zero.
std::unique_ptr<device_ci_t> generated_device_writer_t::router_create(const std::string& type,
                                                                      std::uint32_t n, std::uint32_t m) {
  ++device_number_;
  IXMLDOMElementPtr element = device_element_create(
      "SD" + std::to_string(device_number_) + "x" + std::to_string(n) + "x" + std::to_string(m), type);
  IXMLDOMElementPtr ports = child_element_append(element, "ports");
  for (std::uint64_t i = 0; i < n; ++i)
    port_append(ports,
                {numbered("input", "_", i + 1), numbered("audio input", " (", i + 1, ")"), i, audio, "sink"});
  for (std::uint64_t j = 0; j < m; ++j)
    port_append(ports, {numbered("output", "_", j + 1), numbered("audio output", " (", j + 1, ")"), j, audio,
                        "source"});
  IXMLDOMElementPtr controls = child_element_append(element, "controls");
  control_append(controls, "mute", "mute", "off");
  for (std::uint64_t j = 0; j < m; ++j) {
    // The default is the zero-based output number, so for m = 2 output_select_1 starts at "0" and
    // output_select_2 at "1". The temporary string lasts until the call ends, and control_append
    // copies it.
    control_append(controls, numbered("output_select", "_", j + 1), "select", std::to_string(j).c_str());
    control_append(controls, numbered("output_mute", "_", j + 1), "mute", "off");
  }
  auto device = device_read(element);
  device->xproperty_set("input_count", std::to_string(n), "positive_int", std::string("input count"));
  device->xproperty_set("output_count", std::to_string(m), "positive_int", std::string("output count"));
  device->xproperty_set("allow_off_state", "false", "bool", std::string("allow 'off' state"));
  return device;
}

std::unique_ptr<device_ci_t> generated_device_writer_t::delay_alignment_create(std::int32_t delay_vectors) {
  ++device_number_;
  // With a single channel there is no size to add, so the ruid is the bare number, such as "SD9",
  // and the ports keep plain names.
  IXMLDOMElementPtr element = device_element_create("SD" + std::to_string(device_number_), "delay_alignment");
  IXMLDOMElementPtr ports = child_element_append(element, "ports");
  port_append(ports, {"input", "audio input", 0, audio, "sink"});
  port_append(ports, {"output", "audio output", 0, audio, "source"});
  auto device = device_read(element);
  device->xproperty_set("delay", std::to_string(delay_vectors), "int", std::string("delay in vectors"));
  return device;
}

// A source without inputs. It is the one device here that is returned without any property set on
// it; its settings are controls instead.
std::unique_ptr<device_ci_t> generated_device_writer_t::probe_signal_create() {
  ++device_number_;
  IXMLDOMElementPtr element = device_element_create("SD" + std::to_string(device_number_), "probe_signal");
  IXMLDOMElementPtr ports = child_element_append(element, "ports");
  port_append(ports, {"output", "audio output", 0, audio, "source"});
  IXMLDOMElementPtr controls = child_element_append(element, "controls");
  control_append(controls, "net_0", "hex_uint32", nullptr);
  control_append(controls, "net_1", "hex_uint32", nullptr);
  control_append(controls, "mute", "mute", "off");
  control_append(controls, "gain", "level_db", "0dB");
  return device_read(element);
}

}  // namespace ox::pdd
