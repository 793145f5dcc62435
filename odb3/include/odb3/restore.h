// Readers of a stored set of instances: the record-applying base and the binary token reader.
// Every file is treated as untrusted: a damaged one gives a clear error and creates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "odb3/instance.h"

namespace odb3 {

class restore_abc {
public:
  explicit restore_abc(context_t* context);
  virtual ~restore_abc();
  restore_abc(const restore_abc&) = delete;
  restore_abc& operator=(const restore_abc&) = delete;

  // Reads the whole file.
  virtual void restore() = 0;

  void set_root(instance_t* root);
  // Runs restore. On any failure every instance read so far is deleted and the exception passes
  // on; an instance that was referenced but never given a record is such a failure.
  void load();
  // Adds the instances read (ids 2 and up) to the set; returns how many there are.
  std::size_t get_instances(instance_set_t& instances);

  // Record slots of the concrete readers. A record may not use ids 0 or 1 nor define an id twice.
  void begin_instance(const std::string& class_name, std::uint32_t id);
  void end_instance() { current = nullptr; }
  void set_int(const std::string& name, std::int32_t value);
  void set_float(const std::string& name, float value);
  void set_double(const std::string& name, double value);
  void set_string(const std::string& name, const std::string& value);
  void set_reference(const std::string& name, std::uint32_t id);
  void set_bool(const std::string& name, bool value);

  context_t* context;
  // By id; hashed, as a document holds many instances and every reference is looked up here.
  std::unordered_map<std::uint32_t, instance_t*> instances;
  instance_t* current;
  std::int32_t ignored;

private:
  void set_value(const std::string& name, const value_t& value);
  void discard_instances() noexcept;

  // Class lookups by name as the file spells it, aliases followed; null for an unknown class.
  std::unordered_map<std::string, class_t*> class_cache_;
};

class restore_bin_t : public restore_abc {
public:
  static constexpr std::size_t buffer_size = 0x8000;

  // Opens the file; logs "open failed on <path>" and throws "cannot open file".
  restore_bin_t(context_t* context, const std::string& path);
  ~restore_bin_t() override;

  void restore() override;

protected:
  // Byte-level reading shared with the converter to the flat dump.
  unsigned char read_byte();
  std::uint32_t read_u32();
  std::uint64_t read_u64();
  std::string read_string();
  void read_bytes(void* out, std::size_t count);
  [[noreturn]] static void corrupt(const std::string& detail = std::string());

  int fd = -1;
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t position = 0;
  std::size_t available = 0;
  // Bytes of the file not yet taken into the buffer; bounds every length read from the file.
  std::uint64_t unread_in_file = 0;
  std::unordered_map<std::uint32_t, std::string> string_table;

private:
  void fill();
  std::uint64_t remaining() const { return available - position + unread_in_file; }
};

// Format 0 reads a binary file into the set with the given root; format 1 is not supported.
void restore_file(instance_set_t& instances, instance_t* root, context_t* context, const std::string& path,
                  std::int32_t format);

}  // namespace odb3
