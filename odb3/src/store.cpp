/*
 * Numbers a set of instances and writes their members to a file, either with the binary writer
 * implemented here or with the XML one. The base class owns the numbering and the walk: its visit
 * methods drop members flagged as not stored and pass the others to the write methods of the
 * chosen format. The calls have an order: root first, then the instances, then store. The root can
 * be referred to by its id, but its own members are not written.
 */
#include "odb3/store.h"

#include <cstring>

#include <ox/exception.h>

#include "odb3/context.h"
#include "odb3/flat_dump.h"
#include "odb3/token.h"
#include "output_file.h"

namespace odb3 {

// Numbering and the member walk.

store_abc::store_abc(context_t* context_) : context(context_), next_id(id_first) { ids[nullptr] = id_null; }

store_abc::~store_abc() = default;

// Runs before add_instances so that the root is already in the map: emplace then leaves id_root in
// place and no number is spent on it.
void store_abc::set_root(instance_t* root) {
  ids[nullptr] = id_null;
  ids[root] = id_root;
}

// A number is consumed only on a real insertion, so duplicates, null and the root leave no gaps in
// the sequence from id_first.
void store_abc::add_instance(instance_t* instance) {
  if (ids.emplace(instance, next_id).second) ++next_id;
}

void store_abc::add_instances(const instance_set_t& instances) {
  for (instance_t* i : instances) add_instance(i);
}

// The class check covers the numbered instances before begin_document, so a missing class throws
// before the walk has written anything.
void store_abc::store() {
  for (const auto& [instance, id] : ids)
    if (id > id_root && !instance->instance_class)
      throw ox::exception_t("store: instance %u has no class", static_cast<unsigned>(id));
  begin_document();
  for (const auto& [instance, id] : ids) {
    if (id <= id_root) continue;
    begin_instance(instance->instance_class->name, id);
    visit_begin(instance);
    instance->instance_class->accept(instance, *this);
    visit_end(instance);
    end_instance();
  }
  end_document();
}

void store_abc::visit_bool(const std::string& name, bool value, std::uint32_t flags) {
  if (!(flags & flag_not_stored)) write_bool(name, value);
}

// The emplace doubles as the lookup: an instance already numbered keeps its id, and a null value
// finds the entry made for nullptr.
void store_abc::visit_instance(const std::string& name, instance_t* value, std::uint32_t flags) {
  if (flags & flag_not_stored) return;
  // An instance outside the stored set is written as a null reference.
  write_reference(name, ids.emplace(value, id_null).first->second);
}

void store_abc::visit_string(const std::string& name, const std::string& value, std::uint32_t flags) {
  if (!(flags & flag_not_stored)) write_string(name, value);
}

void store_abc::visit_float(const std::string& name, float value, std::uint32_t flags) {
  if (!(flags & flag_not_stored)) write_float(name, value);
}

void store_abc::visit_double(const std::string& name, double value, std::uint32_t flags) {
  if (!(flags & flag_not_stored)) write_double(name, value);
}

void store_abc::visit_int(const std::string& name, std::int32_t value, std::uint32_t flags) {
  if (!(flags & flag_not_stored)) write_int(name, value);
}

// Binary writer.

store_bin_t::store_bin_t(context_t* context_, const std::string& path)
    : store_abc(context_), file(std::make_unique<detail::output_file_t>(path)) {}

store_bin_t::~store_bin_t() = default;

void store_bin_t::put_token(unsigned char token) { file->write(&token, 1); }

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void store_bin_t::put_u32(std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  file->write(bytes, sizeof bytes);
}

// Class names, member names and string values share one pool. The first use of a text writes its
// index, length and bytes; a later use writes only the repeat token and that index. An empty text
// has its own token and takes no index.
void store_bin_t::put_text(const std::string& text) {
  if (text.empty()) return put_token(TOK_STRING_EMPTY);
  if (auto found = string_pool.find(text); found != string_pool.end()) {
    put_token(TOK_STRING_REPEATED);
    return put_u32(found->second);
  }
  // Tested before the pool is touched, because the length field has 32 bits and a rejected text
  // must not take an index.
  if (text.size() > UINT32_MAX) throw ox::exception_t("store: text too long");
  string_pool.emplace(text, next_string_index);
  put_token(TOK_STRING_NEW);
  put_u32(next_string_index++);
  put_u32(static_cast<std::uint32_t>(text.size()));
  file->write(text.data(), text.size());
}

void store_bin_t::begin_document() { put_token(TOK_BEGIN_DOC); }

// Commit comes last, after the closing token; an exception during the walk means it is not
// reached.
void store_bin_t::end_document() {
  put_token(TOK_END_DOC);
  file->commit();
}

void store_bin_t::begin_instance(const std::string& class_name, std::uint32_t id) {
  put_token(TOK_BEGIN_INSTANCE);
  put_text(class_name);
  put_u32(id);
}

void store_bin_t::end_instance() { put_token(TOK_END_INSTANCE); }

// The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
void store_bin_t::write_int(const std::string& name, std::int32_t value) {
  put_token(TOK_MEMBER_INT);
  put_text(name);
  put_u32(static_cast<std::uint32_t>(value));
}

void store_bin_t::write_float(const std::string& name, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_token(TOK_MEMBER_FLOAT);
  put_text(name);
  put_u32(bits);
}

// The low half goes first, so the eight bytes are in little-endian order as a whole: 1.0 has the
// bits 0x3FF0000000000000 and ends in F0 3F.
void store_bin_t::write_double(const std::string& name, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_token(TOK_MEMBER_DOUBLE);
  put_text(name);
  put_u32(static_cast<std::uint32_t>(bits));
  put_u32(static_cast<std::uint32_t>(bits >> 32));
}

void store_bin_t::write_string(const std::string& name, const std::string& text) {
  put_token(TOK_MEMBER_STRING);
  put_text(name);
  put_text(text);
}

void store_bin_t::write_reference(const std::string& name, std::uint32_t id) {
  put_token(TOK_MEMBER_REFERENCE);
  put_text(name);
  put_u32(id);
}

void store_bin_t::write_bool(const std::string& name, bool value) {
  put_token(TOK_MEMBER_BOOL);
  put_text(name);
  put_token(value ? TOK_TRUE : TOK_FALSE);
}

// Format selection.

void store_file(const std::string& path, instance_set_t& instances, context_t* context, instance_t* root,
                std::int32_t format) {
  // Works on the caller's own set, before numbering, so that whatever it adds gets an id too. An
  // unknown format throws only after this step.
  context->add_dependents(instances);
  std::unique_ptr<store_abc> writer;
  if (format == format_binary)
    writer = std::make_unique<store_bin_t>(context, path);
  else if (format == format_flat_xml)
    writer = std::make_unique<store_xml_t>(context, path);
  else
    throw ox::exception_t("Unexpected case");
  writer->set_root(root);
  writer->add_instances(instances);
  writer->store();
}

// The instance is passed as the root as well, so it gets id_root and the file holds only the other
// instances of the set.
void store_dependents(instance_t* instance, const std::string& path, std::int32_t format) {
  instance_set_t set{instance};
  store_file(path, set, instance->get_context(), instance, format);
}

}  // namespace odb3
