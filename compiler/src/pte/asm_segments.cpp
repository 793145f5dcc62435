/*
 * Keeps the segments of a DSP, tracks which one is open in the assembly text, and writes the
 * buffers of the nets into them. segment_begin closes the open segment when another is needed, and
 * the words declared are then added to the current entry. Padding is computed from that running
 * size, so a declaration that is not counted would shift later alignment. nets_emit leaves the
 * last segment open; closing it is up to the caller.
 */
#include "ox/pte/asm_segments.h"

#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pte/pte_ti.h"

namespace ox::pte {

// The name alone decides; address and size are not compared. Two buses under one name are a
// contradiction in the design and throw instead of comparing unequal.
bool asm_segment_t::operator==(const asm_segment_t& other) const {
  if (name != other.name) return false;
  if (bus != other.bus)
    throw ox::exception_t("asm_segment_t::operator==() -- segments '" + name + "' and '" + other.name +
                          "' differ only by bus");
  return true;
}

// Creates the entry if the name is new, whereas find throws for an unknown name.
asm_segment_t& asm_segment_manager_t::entry_get(const std::string& name) { return segments[name]; }

void asm_segment_manager_t::segment_set(const asm_segment_t& segment) { entry_get(segment.name) = segment; }

asm_segment_t& asm_segment_manager_t::find(const std::string& name) {
  auto found = segments.find(name);
  if (found == segments.end()) throw ox::exception_t("No segment, '" + name + "'");
  return found->second;
}

std::uint32_t asm_segment_manager_t::address_get(const std::string& name) { return find(name).address; }

void asm_segment_manager_t::address_set(const std::string& name, std::uint32_t address) {
  find(name).address = address;
}

bool asm_segment_manager_t::is_current(const asm_segment_t& segment) const {
  return current && *current == segment;
}

// Does nothing if the segment is open already, so callers can ask for their segment before each
// piece of output. The argument serves to find the entry, and the directive is written from the
// stored bus and name.
void asm_segment_manager_t::segment_begin(const asm_segment_t& segment, std::ostream& out) {
  if (is_current(segment)) return;
  if (current) segment_end(out);
  asm_segment_t& entry = find(segment.name);
  current = &entry;
  out << "\n.segment " << (entry.bus ? "/pm " : "/dm ") << entry.name << ";\n\n";
}

void asm_segment_manager_t::segment_end(std::ostream& out) {
  out << ".endseg;\n\n";
  // From here until the next segment_begin, current_get and add_to_current throw.
  current = nullptr;
}

asm_segment_t& asm_segment_manager_t::current_get() {
  if (!current) throw ox::exception_t("asm_segment_manager_t::current_get() -- current is NULL\n");
  return *current;
}

void asm_segment_manager_t::add_to_current(std::int32_t words) {
  if (!current) throw ox::exception_t("asm_segment_manager_t::add_to_current() -- current is NULL\n");
  current->size += words;
}

bool vector_length_allowed(std::int32_t length) {
  for (std::int32_t allowed : {4, 6, 8, 12, 16, 24, 32})
    if (length == allowed) return true;
  return false;
}

std::string net_label_get(const port_ti_t& endpoint) {
  return endpoint.port.device->name + "_" + endpoint.port.ruid;
}

void nets_emit(std::ostream& out, pte_imp_t&, dsp_ti_t& dsp) {
  for (const connection_ti_t* net : dsp.connections) net_emit(out, dsp, *net);
}

namespace {

const char* const half_suffix[] = {"_0", "_1"};

// Pads the open segment to a multiple of 6 words, wrapping the position at 16 bits first. Address
// 0x10000 with size 9 gives position 9, remainder 3 and a pad of 3.
void alignment_pad(std::ostream& out, dsp_ti_t& dsp) {
  asm_segment_t& segment = dsp.segments.current_get();
  const std::uint32_t s = (dsp.segments.address_get(segment.name) + static_cast<std::uint32_t>(segment.size)) & 0xFFFF;
  const std::int32_t pad = static_cast<std::int32_t>((6 - s % 6) % 6);
  if (pad == 0) return;
  out << ".var " << dsp.unique_name_get() << "[ " << pad << " ]; /* alignment pad */\n";
  dsp.segments.add_to_current(pad);
}

void clobber_zone_pad(std::ostream& out, dsp_ti_t& dsp) {
  // Adds at least one word and leaves the size even: both 8 and 9 become 10.
  const std::int32_t pad = dsp.segments.current_get().size % 2 != 0 ? 1 : 2;
  out << ".var " << dsp.unique_name_get() << "[ " << pad << " ]; /* clobber-zone pad */\n";
  dsp.segments.add_to_current(pad);
}

// Writes the port labels in front of one half. A source is labelled with the half itself and a
// delayed sink with the other one, so at buffer half 0 the delayed sink's label ends in _1. Its _0
// label then lies on the half where the source has _1.
void endpoint_labels(std::ostream& out, const connection_ti_t& net, int half) {
  const int other = (half + 1) % 2;
  for (const ox::pdd::port_t* port : net.connection.ports) {
    const port_ti_t& endpoint = *port->port_ti;
    out << "_" << net_label_get(endpoint);
    if (port->type == "source")
      out << half_suffix[half];
    else if (port->type == "sink")
      out << half_suffix[endpoint.delay ? other : half];
    out << ":\n";
  }
}

}  // namespace

void net_emit(std::ostream& out, dsp_ti_t& dsp, const connection_ti_t& net) {
  const std::string& name = net.connection.ruid;
  const std::int32_t size = static_cast<std::int32_t>(net.vector_size);
  // Both checks come before any output, so a refused net leaves no partial text.
  if (size % 2 != 0) throw ox::exception_t("net " + name + " is odd sized; this is illegal");
  for (const ox::pdd::port_t* port : net.connection.ports)
    if (!port->port_ti) throw ox::exception_t("net " + name + ": port " + port->path_get() + " has no port_ti_t object");
  out << "/* ---- " << name << " */\n";
  if (net.dma) {
    // A DMA net gets two full buffers of vector_size words, each in a segment of its own, so one
    // can be filled while the other is read.
    for (int half = 0; half < 2; ++half) {
      dsp.segments.segment_begin(dm_segment(half == 0 ? "seg_net_0_dm" : "seg_net_1_dm"), out);
      // The pad has to precede the labels, or they would point at the pad and not at the buffer.
      if (net.link_channel == 2) alignment_pad(out, dsp);
      endpoint_labels(out, net, half);
      if (net.has_ports) out << ".global _" << name << half_suffix[half] << ";\n";
      out << ".var _" << name << half_suffix[half] << "[ " << size << " ];\n";
      dsp.segments.add_to_current(size);
      if (net.last_channel) clobber_zone_pad(out, dsp);
    }
    out << "\n";
    return;
  }
  // Without DMA there is one buffer, and both sets of labels stand in front of it. The _0 and _1
  // names mean the same address, so a sink's delay makes no difference here.
  dsp.segments.segment_begin(dm_segment("seg_net_dm"), out);
  endpoint_labels(out, net, 0);
  endpoint_labels(out, net, 1);
  if (net.has_ports) out << ".global _" << name << ";\n";
  out << ".var _" << name << "[ " << size << " ];\n";
  dsp.segments.add_to_current(size);
  out << "\n";
}

}  // namespace ox::pte
