// A document of the object database's binary format walked apart from the program's reader, for
// the tests that damage one where they mean to: each record's start, id and class, and each
// member's token, name and offsets. Texts repeated by index are named by their definitions.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_main {

struct stored_member_t {
  char token;
  std::string name;
  std::size_t at;        // of the token
  std::size_t value_at;  // of the value
};

struct stored_record_t {
  std::size_t start;  // of "{"
  std::uint32_t id;
  std::string class_name;
  std::vector<stored_member_t> members;

  // The last member of the name, as the last one read is the value kept.
  const stored_member_t& member(const std::string& name) const {
    for (auto m = members.rbegin(); m != members.rend(); ++m)
      if (m->name == name) return *m;
    throw std::runtime_error("record " + std::to_string(id) + " has no member " + name);
  }
};

inline std::uint32_t stored_u32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("the document ends at " + std::to_string(bytes.size()));
  std::uint32_t v = 0;
  for (int n = 3; n >= 0; --n) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(n)]);
  return v;
}

// The four bytes at `at` set to the value, little-endian.
inline std::string with_u32(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int n = 0; n < 4; ++n) bytes.at(at + static_cast<std::size_t>(n)) = static_cast<char>(value >> (8 * n));
  return bytes;
}

// The records in file order; throws std::runtime_error where the bytes leave the format.
inline std::vector<stored_record_t> stored_records(const std::string& bytes) {
  std::map<std::uint32_t, std::string> texts;
  std::size_t at = 0;
  const auto byte = [&] {
    if (at >= bytes.size()) throw std::runtime_error("the document ends at " + std::to_string(at));
    return bytes[at++];
  };
  const auto u32 = [&] {
    const std::uint32_t v = stored_u32(bytes, at);
    at += 4;
    return v;
  };
  const auto text = [&]() -> std::string {
    const char form = byte();
    if (form == '~') return {};
    const std::uint32_t index = u32();
    if (form == '@') {
      const auto found = texts.find(index);
      if (found == texts.end()) throw std::runtime_error("text index " + std::to_string(index) + " never defined");
      return found->second;
    }
    if (form != '!') throw std::runtime_error("no text at " + std::to_string(at - 5));
    const std::uint32_t length = u32();
    if (length > bytes.size() - at) throw std::runtime_error("a text runs past the end");
    at += length;
    return texts[index] = bytes.substr(at - length, length);
  };
  if (byte() != '[') throw std::runtime_error("no document start");
  std::vector<stored_record_t> records;
  while (byte() == '{') {
    const std::size_t start = at - 1;
    stored_record_t record{start, 0, text(), {}};
    record.id = u32();
    for (char token; (token = byte()) != '}';) {
      const std::size_t token_at = at - 1;
      stored_member_t m{token, text(), token_at, 0};
      m.value_at = at;
      switch (token) {
        case 's': text(); break;
        case 'd': at += 8; break;
        case 'b': at += 1; break;
        case 'i':
        case 'f':
        case 'r': at += 4; break;
        default: throw std::runtime_error("no member at " + std::to_string(at - 1));
      }
      record.members.push_back(m);
    }
    records.push_back(record);
    if (at > bytes.size()) throw std::runtime_error("the document ends inside a record");
  }
  if (at != bytes.size() || bytes[at - 1] != ']') throw std::runtime_error("no document end");
  return records;
}

}  // namespace test_main
