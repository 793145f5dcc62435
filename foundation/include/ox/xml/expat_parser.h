// A thin object over the expat parser: five virtual events, whole files or texts, and every
// failure (expat's own, or an exception thrown by an event) turned into an ox::errorcode_t with a
// code from the XML range.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory_resource>
#include <string>

struct XML_ParserStruct;

namespace ox::xml {

struct c_string_less_t {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
// Attribute name to value, both borrowed from expat for the duration of the event. Its nodes live
// in a buffer of the event, so building it costs no heap allocation for ordinary elements.
using attribute_map_t = std::pmr::map<const char*, const char*, c_string_less_t>;

class expat_parser_t {
public:
  // In namespace mode names arrive as "uri|local|prefix", "uri|local" or "local".
  explicit expat_parser_t(bool namespaces);
  virtual ~expat_parser_t();
  expat_parser_t(const expat_parser_t&) = delete;
  expat_parser_t& operator=(const expat_parser_t&) = delete;

  virtual void start_element(const std::string& name, const attribute_map_t& attributes);
  virtual void end_element(const std::string& name);
  virtual void character_data(const std::string& text);
  virtual void start_cdata_section();
  virtual void end_cdata_section();

  void parse_file(const std::string& path);
  void parse_string(const std::string& text);

  // "line=<n> column=<n>" as expat reports them (lines from 1, columns from 0).
  std::string position_text() const;
  long line() const;
  long column() const;
  long byte_index() const;
  std::string file_name() const { return file_name_; }
  XML_ParserStruct* parser() const { return parser_; }

protected:
  // Runs an event: once one has failed, later events are ignored; a failure is recorded, the
  // parser stopped, and the failure raised once expat has returned (never through its frames).
  template <class F>
  void guarded(F&& event) {
    if (!error_text_.empty()) return;
    try {
      event();
    } catch (...) {
      event_failed();
    }
  }

private:
  struct trampolines_t;
  // Records the exception in flight.
  void event_failed();
  // Raises for an expat failure or a failure recorded by an event.
  void check(int status);

  XML_ParserStruct* parser_;
  std::string file_name_;
  std::int32_t error_code_ = 0;
  std::string error_text_;
};

}  // namespace ox::xml
