// Fuzzes the device classification: the input describes one device, line by line:
//
//   <type text>                       the first line
//   p <ruid> <type> <domain> <index>  a port; domain a, m or k for the three DSP domains, else as is
//   c <text>                          "channel_count" (at most 4 characters, see below)
//   r <text>                          "sample_rate_ratio"
//   d <text>                          "delay"
//
// The device is written as a design element, read through its record as a design load reads it,
// classified, and every port is described (formats, texts, rate ratio) and the built-in latency
// asked. Refusals are ox::exception_t or, for text XML cannot carry, a parse failure. The channel
// count is kept to four digits: a larger one only makes a bus input's description longer.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/device_latency.h"
#include "ox/pdd/port_kind.h"
#include "ox/pdd/records.h"
#include "ox/pdd/signal_format.h"

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string field(std::istringstream& in) {
  std::string word;
  std::getline(in, word, ' ');
  return word;
}

std::string domain_of(const std::string& code) {
  if (code == "a") return "vorn_dsp_audio";
  if (code == "m") return "vorn_dsp_mlor";
  if (code == "k") return "vorn_dsp_klor";
  return code;
}

std::string property(const std::string& name, const std::string& value) {
  return "<property ruid='" + name + "' type='string' label='' value='" + escaped(value) + "'/>";
}

std::string design_of(const std::string& input) {
  std::istringstream lines(input);
  std::string type, properties, ports;
  std::getline(lines, type);
  int port_count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[1] != ' ') continue;
    const std::string rest = line.substr(2);
    switch (line[0]) {
      case 'p': {
        if (++port_count > 32) break;
        std::istringstream in(rest);
        const std::string ruid = field(in), port_type = field(in), domain = field(in), index = field(in);
        ports += "<port ruid='" + escaped(ruid) + "' type='" + escaped(port_type) + "' domain='" +
                 escaped(domain_of(domain)) + "' label='x' index='" + escaped(index) + "'/>";
        break;
      }
      case 'c': properties += property("channel_count", rest.substr(0, 4)); break;
      case 'r': properties += property("sample_rate_ratio", rest); break;
      case 'd': properties += property("delay", rest); break;
      default: break;
    }
  }
  return "<device_instance ruid='F'><device_type_identifier><family value='vorn_dsp'/><type value='" +
         escaped(type) + "'/></device_type_identifier><properties>" + properties + "</properties><ports>" + ports +
         "</ports></device_instance>";
}

void describe(const ox::pdd::device_t& device) {
  (void)ox::pdd::port_kind_get(device);
  (void)ox::pdd::device_latency_get(device, 48000.0, 16);
  for (const ox::pdd::port_t* port : device.ports) {
    try {
      const ox::pdd::signal_format_t format(*port);
      (void)format.formats_text_get();
      for (const auto& entry : format.formats) (void)entry.text_get(false);
      (void)format.sample_rate_ratio;
    } catch (const ox::exception_t&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;
  const std::string design = design_of(std::string(reinterpret_cast<const char*>(data), size));
  MSXML2::IXMLDOMDocument2Ptr document;
  ox::msxml::create_dom_document(document);
  if (document->loadXML(_bstr_t(design.c_str())) != VARIANT_TRUE) return 0;
  try {
    ox::pdd::device_ci_t record(document->GetdocumentElement(), nullptr);
    describe(*record.device);
  } catch (const ox::exception_t&) {
  } catch (const _com_error&) {
  }
  return 0;
}
