// The object text that the assembler writes and the linker reads: segments with their words,
// symbols, externs and references. A library is such texts one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsp_tools {

// Words a segment of one object may hold; far above any region, low enough for 32-bit sums.
constexpr std::uint64_t max_segment_words = 1u << 24;

// A run of words in a segment: uninitialised words, one data word (a number, or a symbol with an
// optional "+n"/"-n"), or one instruction.
struct chunk_t {
  enum class kind_t { space, data, code };
  kind_t kind = kind_t::space;
  std::uint32_t offset = 0;
  std::uint32_t count = 1;
  std::string text;
};

struct segment_t {
  std::string name;
  bool pm = false;  // program-memory bus ("/pm"), else data memory ("/dm")
  std::uint32_t words = 0;
  std::vector<chunk_t> chunks;
  int line = 0;  // line of its record in the object text (0 when assembled)
  bool has_code() const;
};

struct symbol_t {
  std::string name;
  std::string segment;
  std::uint32_t offset = 0;
  bool global = false;
  int line = 0;
};

// A word that names a symbol: a data word's value, or a "_name" inside an instruction.
struct reference_t {
  std::string name;
  std::string segment;
  std::uint32_t offset = 0;
  int source_line = 0;  // line in the assembler's input
  int line = 0;
};

struct object_t {
  std::string source;  // the assembler's input file
  std::vector<segment_t> segments;
  std::vector<symbol_t> symbols;
  std::vector<std::string> externs;  // sorted, each once
  std::vector<reference_t> references;
  int line = 0;

  const segment_t* segment_find(std::string_view name) const;
  const symbol_t* symbol_find(std::string_view name) const;
};

// A data word's initial value.
struct value_t {
  std::string symbol;  // empty for a number
  std::int64_t addend = 0;
  std::string text;  // as written into objects: "12", "-0.500000", "_x+3"
};

// Numbers (decimal, "0x" hexadecimal, with a sign, fractions and exponents) and symbols with an
// optional "+n" or "-n"; false for anything else.
bool value_parse(std::string_view text, value_t& value);

// The symbol references of an instruction: every name beginning with "_" (digits and letters of a
// number such as "0x_1" are not names). The views point into text.
std::vector<std::string_view> code_symbols(std::string_view text);

std::string object_write(const object_t& object);

// Every object of the text (one for an object file, the members of a library). Throws error_t
// naming file and line for anything this stand-in's assembler would not have written, including
// reference records that differ from the symbols the words name.
std::vector<object_t> objects_read(const std::string& text, const std::string& file);

}  // namespace dsp_tools
