// Writers of a set of instances: numbering of the instances, the walk over their persisted members,
// and the binary token writer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "odb3/class.h"
#include "odb3/instance.h"

namespace odb3 {

namespace detail {
class output_file_t;
}

enum : std::int32_t { format_binary = 0, format_flat_xml = 1 };

// Numbers the instances (null 0, root 1, the rest from 2 in creation order) and walks each one's
// persisted members into the write_* slots of a concrete writer.
class store_abc : public member_visitor_abc {
public:
  explicit store_abc(context_t* context);
  ~store_abc() override;

  void visit_bool(const std::string& name, bool value, std::uint32_t flags) override;
  void visit_instance(const std::string& name, instance_t* value, std::uint32_t flags) override;
  void visit_string(const std::string& name, const std::string& value, std::uint32_t flags) override;
  void visit_float(const std::string& name, float value, std::uint32_t flags) override;
  void visit_double(const std::string& name, double value, std::uint32_t flags) override;
  void visit_int(const std::string& name, std::int32_t value, std::uint32_t flags) override;

  virtual void begin_document() = 0;
  virtual void end_document() = 0;
  virtual void begin_instance(const std::string& class_name, std::uint32_t id) = 0;
  virtual void end_instance() = 0;
  virtual void write_int(const std::string& name, std::int32_t value) = 0;
  virtual void write_float(const std::string& name, float value) = 0;
  virtual void write_double(const std::string& name, double value) = 0;
  virtual void write_string(const std::string& name, const std::string& text) = 0;
  virtual void write_reference(const std::string& name, std::uint32_t id) = 0;
  virtual void write_bool(const std::string& name, bool value) = 0;

  void set_root(instance_t* root);
  void add_instance(instance_t* instance);
  void add_instances(const instance_set_t& instances);
  // Writes the document. An instance without a class cannot be written and fails the store before
  // anything reaches the file.
  void store();

  context_t* context;
  std::map<instance_t*, std::uint32_t, instance_order_t> ids;
  std::uint32_t next_id;
};

// The binary token writer. The file appears at its path only when store completes; until then the
// previous file stays as it was.
class store_bin_t : public store_abc {
public:
  store_bin_t(context_t* context, const std::string& path);
  ~store_bin_t() override;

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
  std::unordered_map<std::string, std::uint32_t> string_pool;
  std::uint32_t next_string_index = 0;

private:
  void put_token(unsigned char token);
  void put_u32(std::uint32_t value);
  void put_text(const std::string& text);
};

// Stores the set, extended by every instance that depends on it, with the given root; format 0
// binary, 1 flat XML.
void store_file(const std::string& path, instance_set_t& instances, context_t* context, instance_t* root,
                std::int32_t format);
// Stores what depends on the instance, with the instance itself as the root.
void store_dependents(instance_t* instance, const std::string& path, std::int32_t format);

}  // namespace odb3
