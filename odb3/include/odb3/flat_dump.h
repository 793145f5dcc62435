// Text dumps for inspection: the flat XML dump of a stored set, and its converter from a binary
// file. None of them is read back.
#pragma once

#include <memory>
#include <string>

#include "odb3/restore.h"
#include "odb3/store.h"

namespace odb3 {

// Writes "odb3_flat" with CR LF line ends. Like the binary writer, the file appears at its path
// only when store completes.
class store_xml_t : public store_abc {
public:
  store_xml_t(context_t* context, const std::string& path);
  ~store_xml_t() override;

  void begin_document() override;
  void end_document() override;
  void begin_instance(const std::string& class_name, std::uint32_t id) override;
  void end_instance() override;
  void write_int(const std::string& name, std::int32_t value) override;
  void write_float(const std::string& name, float value) override;
  void write_double(const std::string& name, double value) override;
  void write_string(const std::string& name, const std::string& text) override;
  void write_reference(const std::string& name, std::uint32_t id) override;
  void write_bool(const std::string& name, bool value) override;

  std::unique_ptr<detail::output_file_t> file;
};

// Reads a binary document and writes its flat dump without creating instances. It reads as the
// reader does, refusing a damaged file with the place named; the dump then does not appear.
class bin_to_xml_t : public restore_bin_t {
public:
  bin_to_xml_t(const std::string& input_path, const std::string& output_path);
  void convert();
  // Conversion is the only way this reader is used.
  void restore() override { convert(); }

  std::string output_path;
};

}  // namespace odb3
