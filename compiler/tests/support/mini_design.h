// Small designs for the compiler's check and edit tests, written one statement a line:
//
//   unit x 2N has_klor=false       a processor unit with role x, chip-count type (default 6N) and
//                                  properties
//   system sample_rate=48000.0     properties of the system
//   dsp A gain role=x chip=b       a "vorn_dsp" device of ruid A and type gain, with properties
//   dsp B mixer port:int=2         a property of a type other than "string" (anywhere)
//   virtual P probe                a "vorn_dsp_virtual" device
//   wire A.out B.in C.in           an audio connection from source A.out to sinks B.in and C.in
//   wire/klor A.k B.k              the same in the KLOR (or /mlor) domain
//   port A.in2 sink                an unwired port (domain audio unless /klor or /mlor follows)
//   control A level                a control of ruid level
//
// Ports are created where first named, in that order, and indexed per device, type and domain.
// Connections are numbered C1, C2, ... in statement order. The devices' paths read "<type>_<ruid>".
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ox/exception.h"
#include "ox/pdd/system.h"

namespace pdd_test {

class mini_design_t {
 public:
  explicit mini_design_t(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) statement(line);
  }

  std::string xml() const {
    std::string out = "<design><vorn_system_design><properties>" + system_properties_ + "</properties><device_instances>";
    for (const std::string& unit : units_) out += unit;
    for (const auto& ruid : device_order_) {
      const device_t& d = devices_.at(ruid);
      out += "<device_instance ruid='" + ruid + "'><device_type_identifier><family value='" + d.family +
             "'/><type value='" + d.type + "'/></device_type_identifier><properties>" + d.properties +
             "</properties><ports>";
      for (const port_t& p : d.ports)
        out += "<port ruid='" + p.ruid + "' domain='vorn_dsp_" + p.domain + "' type='" + p.type + "' label='" +
               p.ruid + "' index='" + std::to_string(p.index) + "' connection='" + p.connection + "'/>";
      out += "</ports><controls>";
      for (const std::string& control : d.controls) out += "<control ruid='" + control + "'/>";
      out += "</controls></device_instance>";
    }
    out += "</device_instances><connections>";
    for (const auto& [ruid, domain] : connections_)
      out += "<connection ruid='" + ruid + "' domain='vorn_dsp_" + domain + "'/>";
    return out + "</connections></vorn_system_design></design>";
  }

 private:
  struct port_t {
    std::string ruid, domain, type, connection;
    int index;
  };
  struct device_t {
    std::string family, type, properties;
    std::vector<port_t> ports;
    std::vector<std::string> controls;
  };

  static std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }

  // "name=value" as a property element.
  // "name=value" of type "string", or "name:type=value".
  static std::string property(const std::string& word) {
    const auto eq = word.find('=');
    const auto colon = word.find(':');
    const bool typed = colon < eq;
    return "<property ruid='" + word.substr(0, typed ? colon : eq) + "' type='" +
           (typed ? word.substr(colon + 1, eq - colon - 1) : "string") + "' value='" + word.substr(eq + 1) +
           "' label=''/>";
  }

  static std::string domain_of(const std::string& command) {
    const auto slash = command.find('/');
    return slash == std::string::npos ? "audio" : command.substr(slash + 1);
  }

  void statement(const std::string& line) {
    const auto w = words(line);
    if (w.empty()) return;
    const std::string& command = w[0];
    if (command == "unit") {
      std::string type = "6N", properties;
      for (std::size_t i = 2; i < w.size(); ++i)
        if (w[i].find('=') == std::string::npos)
          type = w[i];
        else
          properties += property(w[i]);
      units_.push_back("<device_instance ruid='U" + std::to_string(units_.size() + 1) +
                       "'><device_type_identifier><family value='info'/><type value='vorn'/>"
                       "</device_type_identifier><properties><property ruid='role' type='string' value='" +
                       w.at(1) + "' label=''/><property ruid='type' type='string' value='" + type + "' label=''/>" +
                       properties + "</properties></device_instance>");
    } else if (command == "system") {
      for (std::size_t i = 1; i < w.size(); ++i) system_properties_ += property(w[i]);
    } else if (command == "dsp" || command == "virtual") {
      device_t& d = devices_[w.at(1)];
      device_order_.push_back(w.at(1));
      d.family = command == "dsp" ? "vorn_dsp" : "vorn_dsp_virtual";
      d.type = w.at(2);
      for (std::size_t i = 3; i < w.size(); ++i) d.properties += property(w[i]);
    } else if (command.rfind("wire", 0) == 0) {
      const std::string connection = "C" + std::to_string(connections_.size() + 1);
      connections_.emplace_back(connection, domain_of(command));
      for (std::size_t i = 1; i < w.size(); ++i)
        port(w[i], domain_of(command), i == 1 ? "source" : "sink").connection = connection;
    } else if (command.rfind("port", 0) == 0) {
      port(w.at(1), domain_of(command), w.at(2));
    } else if (command == "control") {
      auto found = devices_.find(w.at(1));
      if (found == devices_.end()) throw ox::exception_t("mini design: no device '%s'", w.at(1).c_str());
      found->second.controls.push_back(w.at(2));
    } else {
      throw ox::exception_t("mini design: unknown statement '%s'", line.c_str());
    }
  }

  port_t& port(const std::string& name, const std::string& domain, const std::string& type) {
    const auto dot = name.find('.');
    auto found = devices_.find(name.substr(0, dot));
    if (dot == std::string::npos || found == devices_.end())
      throw ox::exception_t("mini design: no device for port '%s'", name.c_str());
    device_t& d = found->second;
    const std::string ruid = name.substr(dot + 1);
    int index = 0;
    for (port_t& p : d.ports) {
      if (p.ruid == ruid) return p;
      if (p.domain == domain && p.type == type) ++index;
    }
    d.ports.push_back({ruid, domain, type, "", index});
    return d.ports.back();
  }

  std::vector<std::string> units_;
  std::string system_properties_;
  std::map<std::string, device_t> devices_;
  std::vector<std::string> device_order_;
  std::vector<std::pair<std::string, std::string>> connections_;
};

// A system loaded from a mini design, with units, and what its compile report says.
class mini_system_t {
 public:
  explicit mini_system_t(const std::string& text) {
    const std::string xml = mini_design_t(text).xml();
    if (system.design_document->loadXML(_bstr_t(xml)) != VARIANT_TRUE)
      throw ox::exception_t("mini design: XML does not load");
    system.design_root = system.design_document->GetdocumentElement();
    system.system_properties = std::make_unique<ox::pdd::xproperties_t>(
        system.design_root->selectSingleNode("vorn_system_design"));
    system.compile_report = std::make_unique<ox::pdd::compile_report_t>(system.design_root);
    system.design_load();
    system.roles_load();
  }

  // Every message of the report as "error|warning|note: text [devices] [ports]", in order of kind.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const char* kind : {"error", "warning", "note"}) {
      IXMLDOMNodeListPtr nodes =
          system.design_root->selectNodes(_bstr_t(std::string("compile_report/") + kind + "s/" + kind));
      for (LONG i = 0; i < nodes->Getlength(); ++i) {
        IXMLDOMNodePtr item = nodes->Getitem(i);
        std::string line = std::string(kind) + ": " + text_of(item, "message");
        const std::string devices = text_of(item, "devices"), ports = text_of(item, "ports");
        if (!devices.empty()) line += " [" + devices + "]";
        if (!ports.empty()) line += " [" + ports + "]";
        out.push_back(line);
      }
    }
    return out;
  }

  ox::pdd::device_t& device(const std::string& ruid) {
    for (const auto& record : system.devices)
      if (record->device->ruid == ruid) return *record->device;
    throw ox::exception_t("mini design: no device '%s'", ruid.c_str());
  }

  ox::pdd::port_t& port(const std::string& name) {
    const auto dot = name.find('.');
    for (ox::pdd::port_t* p : device(name.substr(0, dot)).ports)
      if (p->ruid == name.substr(dot + 1)) return *p;
    throw ox::exception_t("mini design: no port '%s'", name.c_str());
  }

  // Every connection of the system as "C1: A.out* B.in", joined by " | "; with mark_unwired, a
  // connection whose unwired flag is set reads "SC1~: B.in".
  std::string connections_text(bool mark_unwired = false) const {
    std::string out;
    for (const auto& record : system.connections) {
      const ox::pdd::connection_t& c = *record->connection;
      out += (out.empty() ? "" : " | ") + c.ruid + (mark_unwired && c.unwired ? "~" : "") + ":";
      for (const ox::pdd::port_t* p : c.ports)
        out += " " + p->device->ruid + "." + p->ruid + (p == c.driver ? "*" : "");
    }
    return out;
  }

  // The ports whose flow_break is set, as "A.in B.in".
  std::string flow_breaks() const {
    std::string out;
    for (const auto& record : system.devices)
      for (const ox::pdd::port_t* p : record->device->ports)
        if (p->flow_break) out += (out.empty() ? "" : " ") + record->device->ruid + "." + p->ruid;
    return out;
  }

  // The value of a property in the design document ("(none)" when the element is missing).
  std::string document_property(const std::string& device_ruid, const std::string& name) const {
    IXMLDOMNodePtr node = system.design_root->selectSingleNode(
        _bstr_t("//device_instance[@ruid='" + device_ruid + "']/properties/property[@ruid='" + name + "']/@value"));
    return node ? std::string(node->Gettext()) : "(none)";
  }

  com_scope_t com;
  ox::pdd::vorn_system_ci_t system;

 private:
  static std::string text_of(IXMLDOMNode* item, const char* child) {
    IXMLDOMNodePtr node = item->selectSingleNode(child);
    return node ? std::string(node->Gettext()) : std::string();
  }
};

}  // namespace pdd_test
