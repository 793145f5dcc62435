/*
 * Produces the flat XML dump in two ways: store_xml_t writes it as a store is driven through
 * begin, member and end calls, and bin_to_xml_t converts an existing binary file record by record.
 * Both build their text with the same line functions, so equal data gives equal lines. Each
 * commits its output only after the closing tag is written.
 */
#include "odb3/flat_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <ox/exception.h>
#include <ox/lxml/node.h>

#include "odb3/token.h"
#include "output_file.h"

namespace odb3 {
namespace {

// One formatted line; C locale formatting as the program never switches the numeric locale.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Formats twice, first to measure and then to fill a string of that size. The first pass uses up
// the argument list, so the second needs its own copy.
std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  // A formatting error gives a negative size, which ends as an empty string.
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra one is for the terminating zero, which lands on the string's own terminator and
  // doesn't count in its length.
  std::vsnprintf(out.data(), out.size() + 1, pattern, again);
  va_end(again);
  return out;
}

// The dump lines, shared by the writer and the converter. Names are escaped so that any name
// still gives well-formed XML.
std::string document_begin() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<odb3_flat>\n"; }
std::string document_end() { return "</odb3_flat>\n"; }
std::string instance_begin(const std::string& cls, std::uint32_t id) {
  // Ids print as signed numbers, so 4294967295 appears as -1. reference_line does the same, which
  // keeps references equal to the ids they point to.
  return format("  <instance class=\"%s\" id=\"%d\">\n", ox::lxml::escape(cls).c_str(), static_cast<int>(id));
}
std::string instance_end() { return "  </instance>\n"; }
std::string int_line(const std::string& name, std::int32_t v) {
  return format("    <property name=\"%s\" value=\"%d\" type=\"int\"/>\n", ox::lxml::escape(name).c_str(), v);
}
std::string float_line(const std::string& name, float v) {
  // Six decimals are always printed: 0.5 becomes 0.500000.
  return format("    <property name=\"%s\" value=\"%f\" type=\"float\" />\n", ox::lxml::escape(name).c_str(),
                static_cast<double>(v));
}
std::string double_line(const std::string& name, double v) {
  return format("    <property name=\"%s\" value=\"%lf\" type=\"double\" />\n", ox::lxml::escape(name).c_str(), v);
}
std::string string_line(const std::string& name, const std::string& text) {
  const std::string escaped = ox::lxml::escape(text);
  // Text that escaping leaves alone goes into the value attribute. Text that it changes, such as
  // one with a "<", becomes element content with type xstring, so a reader must handle both forms.
  if (escaped == text)
    return format("    <property name=\"%s\" value=\"%s\" type=\"string\" />\n", ox::lxml::escape(name).c_str(),
                  text.c_str());
  return format("    <property name=\"%s\" type=\"xstring\">%s</property>\n", ox::lxml::escape(name).c_str(),
                escaped.c_str());
}
std::string reference_line(const std::string& name, std::uint32_t id) {
  return format("    <property name=\"%s\" value=\"%d\" type=\"instanceRef\" />\n", ox::lxml::escape(name).c_str(),
                static_cast<int>(id));
}
std::string bool_line(const std::string& name, bool v) {
  return format("    <property name=\"%s\" value=\"%s\" type=\"bool\" />\n", ox::lxml::escape(name).c_str(),
                v ? "true" : "false");
}

}  // namespace

store_xml_t::store_xml_t(context_t* context_, const std::string& path)
    : store_abc(context_), file(std::make_unique<detail::output_file_t>(path, true)) {}

// Defined here because the unique_ptr needs the complete output_file_t to delete it.
store_xml_t::~store_xml_t() = default;

void store_xml_t::begin_document() { file->write_text(document_begin()); }
void store_xml_t::end_document() {
  file->write_text(document_end());
  // A caller that stops before end_document leaves the file uncommitted.
  file->commit();
}
void store_xml_t::begin_instance(const std::string& cls, std::uint32_t id) { file->write_text(instance_begin(cls, id)); }
void store_xml_t::end_instance() { file->write_text(instance_end()); }
void store_xml_t::write_int(const std::string& n, std::int32_t v) { file->write_text(int_line(n, v)); }
void store_xml_t::write_float(const std::string& n, float v) { file->write_text(float_line(n, v)); }
void store_xml_t::write_double(const std::string& n, double v) { file->write_text(double_line(n, v)); }
void store_xml_t::write_string(const std::string& n, const std::string& t) { file->write_text(string_line(n, t)); }
void store_xml_t::write_reference(const std::string& n, std::uint32_t id) { file->write_text(reference_line(n, id)); }
void store_xml_t::write_bool(const std::string& n, bool v) { file->write_text(bool_line(n, v)); }

bin_to_xml_t::bin_to_xml_t(const std::string& input_path, const std::string& output_path_)
    : restore_bin_t(nullptr, input_path), output_path(output_path_) {}

void bin_to_xml_t::convert() {
  detail::output_file_t out(output_path, true);
  read_document_start();
  out.write_text(document_begin());
  while (next_record()) {
    // The name is read in its own statement because C++ doesn't fix the order in which arguments
    // are evaluated, and the stream holds the name before the id. The member name below is read
    // ahead of its value for the same reason.
    const std::string class_name = read_string();
    out.write_text(instance_begin(class_name, read_u32()));
    for (unsigned char member = read_member_token(); member != TOK_END_INSTANCE; member = read_member_token()) {
      const std::string name = read_string();
      switch (member) {
        case TOK_MEMBER_INT:
          out.write_text(int_line(name, static_cast<std::int32_t>(read_u32())));
          break;
        case TOK_MEMBER_FLOAT: {
          const std::uint32_t bits = read_u32();
          float f;
          // Copies the bit pattern without numeric conversion: 0x3F800000 becomes 1.0 and prints
          // as 1.000000. The double case works the same way with 64 bits.
          std::memcpy(&f, &bits, sizeof f);
          out.write_text(float_line(name, f));
          break;
        }
        case TOK_MEMBER_DOUBLE: {
          const std::uint64_t bits = read_u64();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          out.write_text(double_line(name, d));
          break;
        }
        case TOK_MEMBER_STRING:
          out.write_text(string_line(name, read_string()));
          break;
        case TOK_MEMBER_REFERENCE:
          out.write_text(reference_line(name, read_u32()));
          break;
        default:  // TOK_MEMBER_BOOL: read_member_token admits no other
          // Any byte other than TOK_TRUE reads as false.
          out.write_text(bool_line(name, read_byte() == TOK_TRUE));
          break;
      }
    }
    out.write_text(instance_end());
    end_record();
  }
  out.write_text(document_end());
  // An exception while reading a damaged record skips this, so a partly converted file isn't
  // committed.
  out.commit();
}

}  // namespace odb3
