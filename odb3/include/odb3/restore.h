// Readers of a stored set of instances: the record-applying base and the binary token reader.
// Every file is treated as untrusted: a damaged one gives a clear error and creates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "odb3/class.h"
#include "odb3/instance.h"
#include "odb3/token.h"
#include "plat/unique_fd.h"

namespace odb3 {

// The instances of one file by id; id 0 is no instance and id 1 the root. A writer numbers the
// records densely from 2, so ids below the dense bound index a vector; a larger id, which only a
// damaged or hand-made file has, goes to a hashed map, so that no id can make the vector large.
class id_map_t {
public:
  // Ids below the bound live in the vector, which grows only as far as the largest such id met.
  void set_dense_bound(std::uint32_t bound) { dense_bound_ = bound; }
  void reserve(std::size_t count) { dense_.reserve(count); }

  // Null when the id has no instance.
  instance_t* find(std::uint32_t id) const {
    if (id < dense_.size()) return dense_[id];
    if (id < dense_bound_) return nullptr;
    auto found = sparse_.find(id);
    return found == sparse_.end() ? nullptr : found->second;
  }
  // Enters an instance under an id; one already there is replaced. Inline while the id falls in
  // the dense part as it stands, as every record's does but for one in each growth.
  void assign(std::uint32_t id, instance_t* instance) {
    if (id < dense_.size())
      dense_[id] = instance;
    else
      assign_beyond(id, instance);
  }
  // Visits every id above the root's with its instance: dense ids ascending, then the rest.
  template <class F>
  void for_each_record(F&& visit) const {
    for (std::size_t id = id_first; id < dense_.size(); ++id)
      if (dense_[id]) visit(static_cast<std::uint32_t>(id), dense_[id]);
    for (const auto& [id, instance] : sparse_) visit(id, instance);
  }
  void clear() noexcept;
  // Upper bound of the number of ids above the root's.
  std::size_t size() const { return dense_.size() + sparse_.size(); }

private:
  void assign_beyond(std::uint32_t id, instance_t* instance);

  std::vector<instance_t*> dense_;
  std::unordered_map<std::uint32_t, instance_t*> sparse_;
  std::uint32_t dense_bound_ = 1u << 16;
};

class restore_abc {
public:
  explicit restore_abc(context_t* context);
  virtual ~restore_abc();
  restore_abc(const restore_abc&) = delete;
  restore_abc& operator=(const restore_abc&) = delete;

  // Reads the whole file.
  virtual void restore() = 0;

  // What load takes besides a well-formed document.
  enum class accept_t : std::uint8_t {
    any_records,
    // Only the records that a store of the root and its dependents (store_file) writes: every
    // reference that add_dependents follows leads, through records of the file, to the root, so
    // the next such store keeps each record read. A record of a class the context does not know
    // is taken as it is (counted in `ignored`); a record that refers to one is refused.
    dependents_of_root,
  };

  void set_root(instance_t* root);
  // Runs restore. On any failure every instance read so far is deleted and the exception passes
  // on; an instance that was referenced but never given a record is such a failure, and so is,
  // when asked, a record that a store of the root would leave out.
  void load(accept_t accept = accept_t::any_records);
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
  // By id; every record and every reference is looked up here.
  id_map_t instances;
  instance_t* current;
  std::int32_t ignored;

protected:
  // How a value of the file's type is stored: through the class, or straight into the datum when
  // the member keeps one of exactly that type (the class would only store it: the instance is
  // not in the document yet).
  enum class direct_t : std::uint8_t { none, int32, float32, float64, text, reference, boolean };
  static direct_t direct_kind(const class_t::member_mgr_abc* member);

  // The class a record names, aliases followed; null for an unknown class. Cached by name.
  class_t* find_class(const std::string& class_name);
  // begin_instance with the class found (never null).
  void begin_record(class_t* cls, std::uint32_t id);
  // The instance a reference names: null for id 0, a placeholder for an id not read yet.
  instance_t* reference_target(std::uint32_t id) {
    instance_t* target = instances.find(id);
    return target ? target : placeholder(id);
  }
  // reference_target of an id without instance yet.
  instance_t* placeholder(std::uint32_t id);

  // Why a store of the root and its dependents would leave a record out: the first reference of
  // its class that the store follows and that leads nowhere it keeps, and where it leads (null
  // for no instance); no member when its class follows no reference at all.
  struct left_out_t {
    const std::string* member = nullptr;
    instance_t* target = nullptr;
  };
  using left_out_map_t = std::unordered_map<const instance_t*, left_out_t>;
  // Whether the record is of a class the context does not know.
  bool of_unknown_class(const instance_t* record) const {
    return unknown_class_ && record->instance_class == unknown_class_;
  }
  // Refusals whose place only the concrete reader knows, all "file contains corrupt or invalid
  // data": a record's id just read that is below 2 or (`taken`) another record's; an id that a
  // reference names and no record has; records that a store of the root would leave out.
  [[noreturn]] virtual void refuse_record_id(std::uint32_t id, bool taken) const = 0;
  [[noreturn]] virtual void refuse_missing_record(std::uint32_t id) const = 0;
  [[noreturn]] virtual void refuse_left_out(const left_out_map_t& left_out) const = 0;

private:
  // The records of a known class that a store of the root and its dependents leaves out, each
  // with why; empty when it keeps them all.
  left_out_map_t left_out() const;

  // A member of the current instance's class as the file names it; null when there is none.
  struct member_slot_t {
    std::string name;
    class_t::member_mgr_abc* member;
    direct_t direct;
  };
  // The slot of the next member of the current record; valid until the next call.
  const member_slot_t& member_of_current(const std::string& name) {
    if (current_order_ && current->instance_class == order_class_ && member_index_ < current_order_->size()) {
      const member_slot_t& slot = (*current_order_)[member_index_];
      if (slot.name == name) {
        ++member_index_;
        return slot;
      }
    }
    return member_of_current_slow(name);
  }
  const member_slot_t& member_of_current_slow(const std::string& name);
  // Stores the value directly when the slot allows, otherwise through set_value.
  template <class T>
  void store(const std::string& name, direct_t kind, const T& value);
  void set_value(const std::string& name, class_t::member_mgr_abc* member, const value_t& value);
  void discard_instances() noexcept;

  // The instances made (records and placeholders), in creation order as they are made, while
  // they are still at hand: an empty set given to get_instances takes them whole.
  instance_set_t made_;
  bool made_handed_out_ = false;
  // Placeholders no record has filled yet: while none is left, load need not look for them.
  std::size_t unfilled_ = 0;
  // The class of records whose class the context does not know, once one is read.
  class_t* unknown_class_ = nullptr;

  // Class lookups by name as the file spells it, aliases followed; null for an unknown class.
  std::unordered_map<std::string, class_t*> class_cache_;
  const std::pair<const std::string, class_t*>* last_class_ = nullptr;  // the last one met
  // Per class, its members in the order its last record named them: the records of one class name
  // their members in one order, so the n-th is found by one comparison. Bounded in slots and name
  // length, so that a damaged file cannot make it large.
  std::unordered_map<const class_t*, std::vector<member_slot_t>> member_order_;
  const class_t* order_class_ = nullptr;
  std::vector<member_slot_t>* current_order_ = nullptr;
  std::size_t member_index_ = 0;
  member_slot_t uncached_;
};

class restore_bin_t : public restore_abc {
public:
  static constexpr std::size_t buffer_size = 0x8000;

  // Opens the file; logs "open failed on <path>" and throws "cannot open file <path>: <reason>".
  restore_bin_t(context_t* context, const std::string& path);
  ~restore_bin_t() override;

  void restore() override;

protected:
  // The document's grammar, shared with the converter to the flat dump: "[" first, records, "]"
  // last. Any other byte where a record must start, and any byte after "]", refuses the file.
  void read_document_start();
  // True at a record's "{", whose offset becomes the current record's start; false at "]" that
  // ends the file.
  bool next_record() {
    if (read_byte() != TOK_BEGIN_INSTANCE) return end_of_document();
    record_start = offset() - 1;
    return true;
  }
  // A member's token, or TOK_END_INSTANCE; any other byte refuses the file where it stands. The
  // record's end, which every record has, is tested first.
  unsigned char read_member_token() {
    const unsigned char token = read_byte();
    if (token == TOK_END_INSTANCE) return token;
    switch (token) {
      case TOK_MEMBER_INT:
      case TOK_MEMBER_FLOAT:
      case TOK_MEMBER_DOUBLE:
      case TOK_MEMBER_STRING:
      case TOK_MEMBER_REFERENCE:
      case TOK_MEMBER_BOOL:
        return token;
      default:
        corrupt(offset() - 1, "where a member or the end of the record must start");
    }
  }
  void end_record() {
    ++records_read;
    record_start = no_record;
  }

  // Byte-level reading. Inline while the buffer holds the bytes; the rest refills or throws.
  unsigned char read_byte() { return position < available ? buffer[position++] : read_byte_slow(); }
  std::uint32_t read_u32() {
    if (available - position < 4) return read_u32_slow();
    const unsigned char* b = buffer.get() + position;
    position += 4;
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  std::uint64_t read_u64();
  std::string read_string() { return read_text(); }
  // The text of a string token as the string table holds it: valid as long as the reader, though
  // a later definition of the same index (only a damaged file has one) changes it.
  const std::string& read_text();
  void read_bytes(void* out, std::size_t count);
  // Refusals, each naming its place: "file contains corrupt or invalid data" for a byte at `at`
  // that breaks the grammar, "unexpected end of file" where the file ends before the document
  // does; callers match the leading texts. `expected` says what must stand there.
  [[noreturn]] void corrupt(std::uint64_t at, const std::string& expected) const;
  [[noreturn]] void ended_early() const;
  // " at offset <at> of <size> bytes: after <n> whole records[, in record <n + 1> (id <id>, class
  // <name>) starting at offset <start>][, <expected>]", the record's head as read up to `head_to`.
  std::string place(std::uint64_t at, const std::string& expected, std::uint64_t head_to) const;
  std::string place(std::uint64_t at, const std::string& expected) const { return place(at, expected, at); }
  // "(id <id>, class <name>)" of the current record as far as reading stopping at `at` had read
  // them; empty when it had read neither.
  std::string record_head(std::uint64_t at) const;
  // The text of a repeated text's index, just read; refuses an index that no text defined before.
  const std::string& defined_text(std::uint32_t index) {
    if (const std::string* text = string_table.find(index)) return *text;
    undefined_text(offset() - 4, index);
  }
  [[noreturn]] void undefined_text(std::uint64_t at, std::uint32_t index) const;
  // The file offset of the next byte to read.
  std::uint64_t offset() const { return buffer_offset + position; }

  plat::unique_fd_t fd;
  std::unique_ptr<unsigned char[]> buffer;
  std::size_t position = 0;
  std::size_t available = 0;
  // The file offset of buffer[0].
  std::uint64_t buffer_offset = 0;
  // The size of the file when opened.
  std::uint64_t file_size = 0;
  // Where reading is, for the refusals: the records read whole and the start of the record being
  // read, no_record between records. A refusal reads the record's head back from the file.
  static constexpr std::uint64_t no_record = UINT64_MAX;
  std::uint64_t records_read = 0;
  std::uint64_t record_start = no_record;
  // Bytes of the file not yet taken into the buffer; bounds every length read from the file.
  std::uint64_t unread_in_file = 0;
  // Texts by index. A writer numbers them densely from 0, so indexes below the dense bound index
  // a deque (grown as far as the largest such index met, never moving a text) and the rest, which
  // only a damaged or hand-made file has, are hashed.
  struct string_table_t {
    std::vector<std::string*> dense;  // into texts; null for an index never defined
    std::deque<std::string> texts;
    std::unordered_map<std::uint32_t, std::string> sparse;
    std::uint32_t dense_bound = 1u << 16;
    // Null for an index never defined, which the writer never writes.
    const std::string* find(std::uint32_t index) const {
      return index < dense.size() && dense[index] ? dense[index] : find_slow(index);
    }
    const std::string* find_slow(std::uint32_t index) const;
    // The entry of the index, made empty when new; `redefined` tells whether it was defined before.
    std::string& entry(std::uint32_t index, bool& redefined);
  } string_table;

private:
  [[noreturn]] void refuse_record_id(std::uint32_t id, bool taken) const override;
  [[noreturn]] void refuse_missing_record(std::uint32_t id) const override;
  [[noreturn]] void refuse_left_out(const left_out_map_t& left_out) const override;

  static constexpr std::uint32_t no_index = UINT32_MAX;
  // Per class, its members in the order its records name them, each by the string index of its
  // name: a record that follows it is read without reading a name, and a value of the member's
  // own type goes straight into its datum. Bounded in members, like the base's member order.
  struct layout_member_t {
    std::uint32_t name_index;
    std::uint32_t offset;  // of the datum, when direct
    unsigned char token;
    bool direct;
    // Its first six bytes in the file (token, then the name by its index) as the low bytes of a
    // little-endian word; for a member not read directly, a bit above them, so that no six bytes
    // of a file, damaged or not, match it.
    std::uint64_t head;
  };
  using layout_t = std::vector<layout_member_t>;

  // The text of a string token whose first byte is read; `index` is its string index, if any.
  const std::string& read_text_after(unsigned char form, std::uint32_t& index);
  // "]", which must end the file; anything else where a record must start refuses the file.
  bool end_of_document();
  // The class name and id of a record; the layout of its class, null for an unknown class.
  layout_t* read_record_head();
  void read_members(layout_t* layout);
  std::size_t read_layout_members(const layout_t& layout, std::size_t n);
  // One member's value, stored by name.
  void read_value(unsigned char token, const std::string& name);
  void learn(layout_t& layout, std::size_t n, unsigned char token, std::uint32_t name_index, const std::string& name);

  std::unordered_map<const class_t*, layout_t> layouts_;
  // The class of the previous known-class record, by the string index of its name.
  std::uint32_t class_index_ = no_index;
  class_t* class_of_index_ = nullptr;
  layout_t* class_layout_ = nullptr;
  // Cleared when a text index is defined twice (only a damaged file does that): from then on an
  // index no longer names one text, and layouts are not used.
  bool indexes_stable_ = true;

  void fill();
  unsigned char read_byte_slow();
  std::uint32_t read_u32_slow();
  std::uint64_t remaining() const { return available - position + unread_in_file; }
};

// Format 0 reads a binary file into the set with the given root, taking what `accept` says;
// format 1 is not supported.
void restore_file(instance_set_t& instances, instance_t* root, context_t* context, const std::string& path,
                  std::int32_t format, restore_abc::accept_t accept = restore_abc::accept_t::any_records);

}  // namespace odb3
