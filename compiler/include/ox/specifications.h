// Requirements of a compiled unit on the hardware it runs on: a set of specifications keyed by
// what they specify ("firmware_version", "vorn_dsp", ...), each a required type or a required
// count with an optional version. The compiler keeps one set per unit and writes it as
// "requirements.xml"; an installed set can be checked against a required one.
//
//   <specifications>
//     <specification key="firmware_version" key_label="" type="r7" type_label="Release 7" version="2" />
//     <specification key="vorn_dsp" key_label="DSPs" count="4" />
//   </specifications>
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace ox {

inline constexpr std::int32_t specification_kind_type = 0;
inline constexpr std::int32_t specification_kind_count = 1;

struct specification_t {
  std::string key;
  std::string key_label;  // may be empty
  std::int32_t kind = specification_kind_type;
  std::string type;          // type specifications only
  std::string type_label;    // type specifications only; may be empty
  std::int32_t count = 0;    // count specifications only
  std::int32_t version = 0;  // 0: none required

  // The label, or the key when it is empty; likewise for the type.
  const std::string& label_get() const { return key_label.empty() ? key : key_label; }
  const std::string& type_label_get() const { return type_label.empty() ? type : type_label; }
};

class specifications_t {
 public:
  // Keys in byte-wise order: every walk over a set, and the file, follow it.
  using map_t = std::map<std::string, std::unique_ptr<specification_t>>;

  specifications_t() = default;
  virtual ~specifications_t() = default;
  specifications_t(const specifications_t&) = delete;
  specifications_t& operator=(const specifications_t&) = delete;

  // Add the entries of a requirements file or text to the set; an entry replaces the one of its
  // key. All or nothing: when the file or text does not read whole, the set stays as it was and
  // the answer is false, with the reason in *reason when given. A file that does not exist holds
  // nothing, so loading it changes nothing and answers true.
  virtual bool load(const std::string& path, std::string* reason = nullptr);
  virtual bool read(const std::string& xml, std::string* reason = nullptr);

  // A type specification when type is not empty, else a count specification when count is not
  // 0, else nothing.
  virtual void specification_add(const std::string& key, const std::string& key_label,
                                 const std::string& type, const std::string& type_label, std::int32_t count,
                                 std::int32_t version);
  virtual void count_specification_add(const std::string& key, const std::string& key_label,
                                       std::int32_t count, std::int32_t version);
  virtual void type_specification_add(const std::string& key, const std::string& key_label,
                                      const std::string& type, const std::string& type_label,
                                      std::int32_t version);
  // Stores the entry under its key, destroying the one stored there before.
  virtual void specification_insert(std::unique_ptr<specification_t> entry);

  // Writes the set as a requirements file, replacing the file only once the new one is whole;
  // throws the XML writer's error when it cannot.
  virtual void save(const std::string& path) const;
  // The file's text, with '\n' line ends.
  virtual void text_get(std::string& out) const;
  // One line per entry: label, type label or count, and " version <n>" when one is required.
  virtual void print(std::ostream& out) const;

  // Checks this set, as the installed one, against the required set: false when something is
  // missing, different, too few or too old, with one line per finding appended to message.
  // Entries that only this set has are ignored.
  virtual bool compare(const specifications_t& required, std::string& message) const;
  // Adds the entries that a and b share (same key, same kind, and for types the same type), with
  // the smaller count and version of the two.
  virtual void merge_min(const specifications_t& a, const specifications_t& b);

  const map_t& entries_get() const { return entries_; }
  // Null when the key is not in the set.
  const specification_t* find(const std::string& key) const;

 private:
  map_t entries_;
};

}  // namespace ox
