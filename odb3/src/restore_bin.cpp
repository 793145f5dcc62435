#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <ox/exception.h>

#include "odb3/instance.h"
#include "odb3/log.h"
#include "odb3/restore.h"
#include "odb3/token.h"

namespace odb3 {

namespace {
// Little-endian values of the file: one load on a little-endian machine.
inline std::uint32_t load_u32(const unsigned char* b) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
inline std::uint64_t load_u64(const unsigned char* b) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  return load_u32(b) | std::uint64_t(load_u32(b + 4)) << 32;
}
}  // namespace

const std::string* restore_bin_t::string_table_t::find_slow(std::uint32_t index) const {
  if (index < dense.size()) return dense[index];
  if (index < dense_bound) return nullptr;
  auto found = sparse.find(index);
  return found == sparse.end() ? nullptr : &found->second;
}

std::string& restore_bin_t::string_table_t::entry(std::uint32_t index, bool& redefined) {
  if (index >= dense_bound) {
    auto [at, fresh] = sparse.try_emplace(index);
    redefined = !fresh;
    return at->second;
  }
  if (index >= dense.size()) dense.resize(std::size_t(index) + 1, nullptr);
  redefined = dense[index] != nullptr;
  if (!redefined) dense[index] = &texts.emplace_back();
  return *dense[index];
}

restore_bin_t::restore_bin_t(context_t* context_, const std::string& path)
    : restore_abc(context_), buffer(std::make_unique<unsigned char[]>(buffer_size)) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string reason = fd ? std::string() : std::strerror(errno);
  struct stat st;
  if (fd && ::fstat(fd.get(), &st) != 0) reason = std::strerror(errno);
  else if (fd && !S_ISREG(st.st_mode)) reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a plain file";
  if (!reason.empty()) {
    fd.reset();
    log_line("open failed on " + path);
    throw ox::exception_t("cannot open file " + path + ": " + reason);
  }
  unread_in_file = file_size = static_cast<std::uint64_t>(st.st_size);
  // A record takes at least 7 bytes, so a file written by the store has ids below a quarter of its
  // size; the dense part of the id map stays within twice the file's size whatever the ids say.
  instances.set_dense_bound(static_cast<std::uint32_t>(std::min<std::uint64_t>(unread_in_file / 4 + id_first, UINT32_MAX)));
  // A text defined in the file takes at least 9 bytes, which keeps the dense part of the string
  // table within four times the file's size.
  string_table.dense_bound = static_cast<std::uint32_t>(std::min<std::uint64_t>(unread_in_file / 9 + 1, UINT32_MAX));
  // Room for one instance per 64 bytes of file: a guess bounded by the file.
  instances.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(unread_in_file / 64, 1u << 20)));
  fill();
}

restore_bin_t::~restore_bin_t() = default;

void restore_bin_t::fill() {
  buffer_offset += available;
  position = available = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.get(), buffer_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ox::exception_t("read failed");
    available = static_cast<std::size_t>(got);
    // The file may change size under us; never trust the count from fstat beyond what is read.
    unread_in_file = got == 0 ? 0 : (unread_in_file > available ? unread_in_file - available : 0);
    return;
  }
}

namespace {

// A name as a refusal repeats it: only while it is short plain text, as a damaged one may be
// anything; empty otherwise.
bool plain(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// "(id <id>, class <name>)" of what is known of a record; empty when neither is.
std::string head_text(const std::uint32_t* id, const std::string& class_name) {
  const bool named = plain(class_name);
  if (!id && !named) return {};
  std::string out = "(";
  if (id) out += "id " + std::to_string(*id) + (named ? ", " : "");
  if (named) out += "class " + class_name;
  return out + ")";
}

// "member <name>", or "a member" for a name that is no plain text.
std::string member_text(const std::string& name) { return plain(name) ? "member " + name : "a member"; }

// The document read again from its start for the place of a refusal: record by record, each with
// its members' names and offsets, by the texts the document defines. The reader read these bytes
// before and they kept the grammar as far as it read them; the walk stops where they do not.
class walk_t {
public:
  struct member_t {
    unsigned char token;
    std::string name;
    std::uint64_t at;        // of its token
    std::uint64_t value_at;  // of its value
    std::uint32_t value;     // a reference's id
  };
  struct record_t {
    std::uint64_t number = 0, start = 0;
    std::uint32_t id = 0;
    std::string class_name;
    std::vector<member_t> members;
  };

  walk_t(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // The next record; false after the last, or where the bytes stop keeping the grammar.
  bool next(record_t& record) {
    unsigned char b;
    if (!started_ && (!byte(b) || b != TOK_BEGIN_DOC)) return false;
    started_ = true;
    record.start = at();
    if (!byte(b) || b != TOK_BEGIN_INSTANCE || !text(record.class_name) || !u32(record.id)) return false;
    record.number = ++records_;
    record.members.clear();
    for (;;) {
      member_t m{};
      m.at = at();
      if (!byte(m.token)) return false;
      if (m.token == TOK_END_INSTANCE) return true;
      if (!text(m.name)) return false;
      m.value_at = at();
      std::string ignored;
      switch (m.token) {
        case TOK_MEMBER_INT:
        case TOK_MEMBER_FLOAT:
        case TOK_MEMBER_REFERENCE:
          if (!u32(m.value)) return false;
          break;
        case TOK_MEMBER_DOUBLE:
          if (!skip(8)) return false;
          break;
        case TOK_MEMBER_STRING:
          if (!text(ignored)) return false;
          break;
        case TOK_MEMBER_BOOL:
          if (!skip(1)) return false;
          break;
        default:
          return false;
      }
      record.members.push_back(std::move(m));
    }
  }

private:
  std::uint64_t at() const { return buffer_at_ + position_; }
  bool byte(unsigned char& out) {
    if (position_ == available_) {
      buffer_at_ += available_;
      position_ = available_ = 0;
      const ssize_t got = ::pread(fd_, buffer_, sizeof buffer_, static_cast<off_t>(buffer_at_));
      if (got <= 0) return false;
      available_ = static_cast<std::size_t>(got);
    }
    out = buffer_[position_++];
    return true;
  }
  bool u32(std::uint32_t& out) {
    unsigned char b[4];
    for (unsigned char& c : b)
      if (!byte(c)) return false;
    out = load_u32(b);
    return true;
  }
  bool skip(std::uint64_t count) {
    for (unsigned char c; count > 0; --count)
      if (!byte(c)) return false;
    return true;
  }
  bool text(std::string& out) {
    unsigned char form;
    std::uint32_t index, length;
    if (!byte(form)) return false;
    if (form == TOK_STRING_EMPTY) {
      out.clear();
      return true;
    }
    if (!u32(index)) return false;
    if (form == TOK_STRING_REPEATED) {
      const auto found = texts_.find(index);
      if (found == texts_.end()) return false;
      out = found->second;
      return true;
    }
    if (form != TOK_STRING_NEW || !u32(length) || length > size_ - std::min(size_, at())) return false;
    out.resize(length);
    for (char& c : out) {
      unsigned char b;
      if (!byte(b)) return false;
      c = static_cast<char>(b);
    }
    texts_[index] = out;
    return true;
  }

  int fd_;
  std::uint64_t size_;
  unsigned char buffer_[4096];
  std::size_t position_ = 0, available_ = 0;
  std::uint64_t buffer_at_ = 0;
  bool started_ = false;
  std::uint64_t records_ = 0;
  std::unordered_map<std::uint32_t, std::string> texts_;
};

// " at offset <at> of <size> bytes: after <n - 1> whole records, in record <n> <head> starting at
// offset <start>" of a record walked.
std::string walked_place(std::uint64_t at, std::uint64_t size, const walk_t::record_t& record) {
  const std::uint64_t before = record.number - 1;
  std::string out = " at offset " + std::to_string(at) + " of " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                    ": after " + std::to_string(before) + (before == 1 ? " whole record" : " whole records") +
                    ", in record " + std::to_string(record.number);
  const std::string head = head_text(&record.id, record.class_name);
  if (!head.empty()) out += " " + head;
  return out + " starting at offset " + std::to_string(record.start);
}

}  // namespace

std::string restore_bin_t::place(std::uint64_t at, const std::string& expected, std::uint64_t head_to) const {
  // A file that grew while read is as long as what was read of it.
  const std::uint64_t size = std::max(file_size, offset());
  std::string out = " at offset " + std::to_string(at) + " of " + std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                    ": after " + std::to_string(records_read) + (records_read == 1 ? " whole record" : " whole records");
  if (record_start != no_record) {
    out += ", in record " + std::to_string(records_read + 1);
    const std::string head = record_head(head_to);
    if (!head.empty()) out += " " + head;
    out += " starting at offset " + std::to_string(record_start);
  }
  if (!expected.empty()) out += ", " + expected;
  return out;
}

std::string restore_bin_t::record_head(std::uint64_t at) const {
  // "{", the class name's text token and its index (and length, for a text defined here).
  unsigned char b[10];
  const ssize_t got = ::pread(fd.get(), b, sizeof b, static_cast<off_t>(record_start));
  if (got < 2) return {};
  std::uint32_t index = no_index;
  std::uint64_t text_end = record_start + 2;
  if (b[1] == TOK_STRING_REPEATED && got >= 6) {
    index = load_u32(b + 2);
    text_end += 4;
  } else if (b[1] == TOK_STRING_NEW && got >= 10) {
    index = load_u32(b + 2);
    text_end += 8 + std::uint64_t{load_u32(b + 6)};
  } else if (b[1] != TOK_STRING_EMPTY) {
    return {};
  }
  // The class name once read.
  const std::string* name = at >= text_end && index != no_index ? string_table.find(index) : nullptr;
  unsigned char id[4];
  const bool id_read = at >= text_end + 4 && ::pread(fd.get(), id, sizeof id, static_cast<off_t>(text_end)) == 4;
  const std::uint32_t id_value = id_read ? load_u32(id) : 0;
  return head_text(id_read ? &id_value : nullptr, name ? *name : std::string());
}

void restore_bin_t::corrupt(std::uint64_t at, const std::string& expected) const {
  throw ox::exception_t("file contains corrupt or invalid data" + place(at, expected));
}

void restore_bin_t::ended_early() const {
  // Where the file ends, or where a text that runs past it would start. Outside a record only the
  // document's first byte or a record's may be missing.
  const std::uint64_t at = offset();
  const char* expected = "";
  if (record_start == no_record)
    expected = at == 0 ? "where the document must start" : "where a record or the end of the document must start";
  throw ox::exception_t("unexpected end of file" + place(at, expected));
}

void restore_bin_t::undefined_text(std::uint64_t at, std::uint32_t index) const {
  // The writer defines each text ("!") before it repeats it ("@").
  corrupt(at, "where a text index must name a text defined before it, not " + std::to_string(index));
}

void restore_bin_t::refuse_record_id(std::uint32_t id, bool taken) const {
  // Called with the id just read: the place is the id's, and the record's head names it.
  const std::uint64_t at = offset() - 4;
  std::string expected = "where the record's id must be 2 or more, not " + std::to_string(id);
  if (taken) {
    expected = "where the record's id must be its own, not " + std::to_string(id);
    walk_t walk(fd.get(), file_size);
    for (walk_t::record_t record; walk.next(record) && record.start < record_start;)
      if (record.id == id) {
        expected = "where the record's id must be its own, not that of record " + std::to_string(record.number) +
                   " starting at offset " + std::to_string(record.start);
        break;
      }
  }
  throw ox::exception_t("file contains corrupt or invalid data" + place(at, expected, offset()));
}

void restore_bin_t::refuse_missing_record(std::uint32_t id) const {
  // The first reference to it in the file.
  walk_t walk(fd.get(), file_size);
  for (walk_t::record_t record; walk.next(record);)
    for (const walk_t::member_t& m : record.members)
      if (m.token == TOK_MEMBER_REFERENCE && m.value == id)
        throw ox::exception_t("file contains corrupt or invalid data" + walked_place(m.value_at, file_size, record) +
                              ", where " + member_text(m.name) + " refers to id " + std::to_string(id) +
                              ", which no record has");
  throw ox::exception_t("file contains corrupt or invalid data: instance %u is referenced but has no record",
                        static_cast<unsigned>(id));
}

void restore_bin_t::refuse_left_out(const left_out_map_t& left_out) const {
  // The first record in the file whose own reference leads nowhere (to none, to itself, to a
  // record of a class not known), else the first left out: the others follow from it.
  walk_t walk(fd.get(), file_size);
  walk_t::record_t record, first;
  const left_out_t* why = nullptr;
  const left_out_t* first_why = nullptr;
  instance_t* chosen = nullptr;
  instance_t* first_chosen = nullptr;
  while (walk.next(record)) {
    instance_t* instance = instances.find(record.id);
    const auto found = instance ? left_out.find(instance) : left_out.end();
    if (found == left_out.end()) continue;
    const left_out_t& reason = found->second;
    if (!first_why) {
      first = record;
      first_why = &reason;
      first_chosen = instance;
    }
    if (!reason.member || !reason.target || reason.target == instance || of_unknown_class(reason.target)) {
      why = &reason;
      chosen = instance;
      break;
    }
  }
  if (!why) {
    if (!first_why) throw ox::exception_t("file contains corrupt or invalid data: a record would not be saved");
    record = std::move(first);
    why = first_why;
    chosen = first_chosen;
  }
  const std::string lead = "file contains corrupt or invalid data";
  const std::string out = ": a save would leave the record out";
  if (!why->member)
    throw ox::exception_t(lead + walked_place(record.start, file_size, record) + ", which refers to no record" + out);
  const std::string& name = *why->member;
  const walk_t::member_t* member = nullptr;
  for (const walk_t::member_t& m : record.members)
    if (m.name == name) member = &m;
  if (!member)
    throw ox::exception_t(lead + walked_place(record.start, file_size, record) + ", which has no " + member_text(name) + out);
  const std::string where = walked_place(member->value_at, file_size, record) + ", where " + member_text(name);
  if (member->token != TOK_MEMBER_REFERENCE)
    throw ox::exception_t(lead + walked_place(member->at, file_size, record) + ", where " + member_text(name) +
                          " must be a reference" + out);
  if (!why->target) throw ox::exception_t(lead + where + " refers to no record" + out);
  if (why->target == chosen) throw ox::exception_t(lead + where + " refers to the record itself" + out);
  // The record it refers to, named as a place.
  std::string target = "id " + std::to_string(member->value);
  walk_t again(fd.get(), file_size);
  for (walk_t::record_t other; again.next(other);)
    if (other.id == member->value) {
      const std::string head = head_text(&other.id, other.class_name);
      target = "record " + std::to_string(other.number) + (head.empty() ? "" : " " + head) + " starting at offset " +
               std::to_string(other.start);
      break;
    }
  if (of_unknown_class(why->target))
    throw ox::exception_t(lead + where + " refers to " + target + ", of a class not known here: a save would leave both out");
  throw ox::exception_t(lead + where + " refers to " + target + ", which a save leaves out: it would leave this record out too");
}

unsigned char restore_bin_t::read_byte_slow() {
  if (position == available) {
    fill();
    if (available == 0) ended_early();
  }
  return buffer[position++];
}

void restore_bin_t::read_bytes(void* out, std::size_t count) {
  auto* dest = static_cast<unsigned char*>(out);
  while (count) {
    if (position == available) {
      fill();
      if (available == 0) ended_early();
    }
    const std::size_t take = std::min(count, available - position);
    std::memcpy(dest, buffer.get() + position, take);
    position += take;
    dest += take;
    count -= take;
  }
}

std::uint32_t restore_bin_t::read_u32_slow() {
  unsigned char b[4];
  read_bytes(b, sizeof b);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint64_t restore_bin_t::read_u64() {
  const std::uint64_t low = read_u32();
  return low | std::uint64_t(read_u32()) << 32;
}

const std::string& restore_bin_t::read_text() {
  std::uint32_t index;
  return read_text_after(read_byte(), index);
}

const std::string& restore_bin_t::read_text_after(unsigned char form, std::uint32_t& index) {
  static const std::string empty;
  index = no_index;
  switch (form) {
    case TOK_STRING_EMPTY:
      return empty;
    case TOK_STRING_NEW: {
      index = read_u32();
      const std::uint32_t length = read_u32();
      // The length is bounded by what the file still holds, so a damaged length cannot make the
      // reader allocate more than the file's size.
      if (length > remaining()) ended_early();
      bool redefined;
      std::string& text = string_table.entry(index, redefined);
      if (redefined) indexes_stable_ = false;
      text.resize(length);
      read_bytes(text.data(), length);
      return text;
    }
    case TOK_STRING_REPEATED:
      index = read_u32();
      return defined_text(index);
    default:  // the form was the last byte read
      corrupt(offset() - 1, "where a text must start");
  }
}

void restore_bin_t::read_document_start() {
  if (read_byte() != TOK_BEGIN_DOC) corrupt(0, "where the document must start");
}

bool restore_bin_t::end_of_document() {
  const std::uint64_t at = offset() - 1;
  if (buffer[position - 1] != TOK_END_DOC) corrupt(at, "where a record or the end of the document must start");
  if (position == available) fill();
  if (available != 0) corrupt(offset(), "after the end of the document");
  return false;
}

void restore_bin_t::restore() {
  read_document_start();
  while (next_record()) {
    read_members(read_record_head());
    end_instance();
    end_record();
  }
}

restore_bin_t::layout_t* restore_bin_t::read_record_head() {
  // The common case, a record of the class of the one before, read straight from the buffer. Only
  // a known class is remembered: before one, class_index_ is no_index, an index a file may name.
  if (available - position >= 9 && indexes_stable_ && class_of_index_) {
    const unsigned char* b = buffer.get() + position;
    if (b[0] == TOK_STRING_REPEATED && load_u32(b + 1) == class_index_) {
      position += 9;
      begin_record(class_of_index_, load_u32(b + 5));
      return class_layout_;
    }
  }
  std::uint32_t index = no_index;
  const unsigned char form = read_byte();
  if (form == TOK_STRING_REPEATED) {
    index = read_u32();
    if (index == class_index_ && indexes_stable_ && class_of_index_) {
      begin_record(class_of_index_, read_u32());
      return class_layout_;
    }
  }
  const std::string& class_name = form == TOK_STRING_REPEATED ? defined_text(index) : read_text_after(form, index);
  begin_instance(class_name, read_u32());
  class_t* cls = find_class(class_name);
  if (!cls || index == no_index || !indexes_stable_) return nullptr;
  class_index_ = index;
  class_of_index_ = cls;
  class_layout_ = &layouts_[cls];
  return class_layout_;
}

// Members of the record read by its class's layout straight from the buffer, from the n-th on:
// each in turn while it is the layout's next member (its token, its name by the index the layout
// expects), holds a value of the member's own type, and has its bytes in the buffer. Returns the
// number of the first member not read so; that one (a text defined here, another name or type,
// bytes past the buffer, the record's end) is read as any.
std::size_t restore_bin_t::read_layout_members(const layout_t& layout, std::size_t n) {
  // The longest such member: token, name, and a double or a repeated text.
  constexpr std::ptrdiff_t longest = 1 + 5 + 8;
  const unsigned char* const start = buffer.get() + position;
  const unsigned char* const end = buffer.get() + available;
  const unsigned char* p = start;
  std::byte* const storage = current->storage;
  // Held here, as stores into the data could otherwise alias them.
  const layout_member_t* const members = layout.data();
  const std::size_t count = layout.size();
  // Reads members from the n-th while they are read so; `checked` when the buffer may end before
  // the record's members could.
  auto read = [&](auto checked) {
    for (; n < count && (!checked || end - p >= longest); ++n) {
      const layout_member_t& known = members[n];
      if ((load_u64(p) & 0xFFFFFFFFFFFFull) != known.head) return;
      const unsigned char* const value = p + 6;
      std::byte* const datum = storage + known.offset;
      switch (known.token) {
        case TOK_MEMBER_INT:
        case TOK_MEMBER_FLOAT: {  // the bits, as they were written
          const std::uint32_t bits = load_u32(value);
          std::memcpy(datum, &bits, sizeof bits);
          p = value + 4;
          continue;
        }
        case TOK_MEMBER_DOUBLE: {
          const std::uint64_t bits = load_u64(value);
          std::memcpy(datum, &bits, sizeof bits);
          p = value + 8;
          continue;
        }
        case TOK_MEMBER_REFERENCE:
          *std::launder(reinterpret_cast<instance_t**>(datum)) = reference_target(load_u32(value));
          p = value + 4;
          continue;
        case TOK_MEMBER_BOOL:
          *std::launder(reinterpret_cast<bool*>(datum)) = value[0] == TOK_TRUE;
          p = value + 1;
          continue;
        default:  // TOK_MEMBER_STRING
          if (value[0] == TOK_STRING_REPEATED) {
            const std::uint32_t index = load_u32(value + 1);
            const std::string* text = string_table.find(index);
            if (!text) undefined_text(buffer_offset + static_cast<std::uint64_t>(value + 1 - buffer.get()), index);
            std::launder(reinterpret_cast<std::string*>(datum))->assign(*text);
            p = value + 5;
            continue;
          }
          if (value[0] == TOK_STRING_EMPTY) {
            std::launder(reinterpret_cast<std::string*>(datum))->clear();
            p = value + 1;
            continue;
          }
          return;  // a text defined here, or not a text
      }
    }
  };
  // A record whose every member the buffer holds at their longest is read without looking at
  // its end again.
  if (end - p >= longest * static_cast<std::ptrdiff_t>(count - n))
    read(std::false_type());
  else
    read(std::true_type());
  position += static_cast<std::size_t>(p - start);
  return n;
}

void restore_bin_t::read_members(layout_t* layout) {
  const bool direct = layout && !current->inserted;
  for (std::size_t n = 0;; ++n) {
    if (direct && indexes_stable_) n = read_layout_members(*layout, n);
    const unsigned char member = read_member_token();
    if (member == TOK_END_INSTANCE) return;
    std::uint32_t index = no_index;
    const unsigned char form = read_byte();
    if (form == TOK_STRING_REPEATED) {
      index = read_u32();
      if (direct && n < layout->size()) {
        const layout_member_t& known = (*layout)[n];
        if (known.name_index == index && known.token == member && known.direct && indexes_stable_) {
          std::byte* datum = current->storage + known.offset;
          switch (member) {
            case TOK_MEMBER_INT:
              *std::launder(reinterpret_cast<std::int32_t*>(datum)) = static_cast<std::int32_t>(read_u32());
              break;
            case TOK_MEMBER_FLOAT: {
              const std::uint32_t bits = read_u32();
              std::memcpy(datum, &bits, sizeof(float));
              break;
            }
            case TOK_MEMBER_DOUBLE: {
              const std::uint64_t bits = read_u64();
              std::memcpy(datum, &bits, sizeof(double));
              break;
            }
            case TOK_MEMBER_STRING:
              std::launder(reinterpret_cast<std::string*>(datum))->assign(read_text());
              break;
            case TOK_MEMBER_REFERENCE:
              *std::launder(reinterpret_cast<instance_t**>(datum)) = reference_target(read_u32());
              break;
            default:  // TOK_MEMBER_BOOL
              *std::launder(reinterpret_cast<bool*>(datum)) = read_byte() == TOK_TRUE;
              break;
          }
          continue;
        }
      }
    }
    const std::string& name = form == TOK_STRING_REPEATED ? defined_text(index) : read_text_after(form, index);
    read_value(member, name);
    if (layout && index != no_index) learn(*layout, n, member, index, name);
  }
}

void restore_bin_t::read_value(unsigned char token, const std::string& name) {
  switch (token) {
    case TOK_MEMBER_INT:
      set_int(name, static_cast<std::int32_t>(read_u32()));
      break;
    case TOK_MEMBER_FLOAT: {
      const std::uint32_t bits = read_u32();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      set_float(name, f);
      break;
    }
    case TOK_MEMBER_DOUBLE: {
      const std::uint64_t bits = read_u64();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      set_double(name, d);
      break;
    }
    case TOK_MEMBER_STRING:
      set_string(name, read_text());
      break;
    case TOK_MEMBER_REFERENCE:
      set_reference(name, read_u32());
      break;
    default:  // TOK_MEMBER_BOOL: read_member_token admits no other
      set_bool(name, read_byte() == TOK_TRUE);
      break;
  }
}

void restore_bin_t::learn(layout_t& layout, std::size_t n, unsigned char token, std::uint32_t name_index,
                          const std::string& name) {
  constexpr std::size_t max_members = 256;
  if (!indexes_stable_ || n >= max_members || n > layout.size()) return;
  const class_t::member_mgr_abc* member = current->instance_class->find_member(name);
  direct_t wanted;
  switch (token) {
    case TOK_MEMBER_INT: wanted = direct_t::int32; break;
    case TOK_MEMBER_FLOAT: wanted = direct_t::float32; break;
    case TOK_MEMBER_DOUBLE: wanted = direct_t::float64; break;
    case TOK_MEMBER_STRING: wanted = direct_t::text; break;
    case TOK_MEMBER_REFERENCE: wanted = direct_t::reference; break;
    default: wanted = direct_t::boolean; break;
  }
  const bool direct = direct_kind(member) == wanted;
  const std::uint64_t head =
      direct ? token | std::uint64_t(TOK_STRING_REPEATED) << 8 | std::uint64_t(name_index) << 16 : std::uint64_t{1} << 63;
  const layout_member_t entry{name_index, direct ? member->offset : 0, token, direct, head};
  if (n < layout.size())
    layout[n] = entry;
  else
    layout.push_back(entry);
}

}  // namespace odb3
