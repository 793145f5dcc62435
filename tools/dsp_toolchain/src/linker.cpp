/*
 * Joins assembled objects into one memory image and a symbol map. linker_t::run loads the objects
 * of plain inputs, pulls in library members that define missing names, then checks segment sizes
 * and references, collecting messages in errors_ instead of stopping at the first. Only with no
 * errors does layout give each object's segments their addresses, which the image and map writers
 * read through resolve and address. Those lookups do not test for a missing entry, so the checks
 * must come first. Objects are held by pointer into the caller's inputs, which must stay alive and
 * unmoved while the linker runs.
 */
#include "dsp_tools/linker.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "dsp_tools/diagnostic.h"
#include "dsp_tools/text.h"

namespace dsp_tools {

std::vector<link_entry_t> link_file_read(const std::string& text, const std::string& file) {
  std::vector<link_entry_t> entries;
  int line = 0;
  for (std::string_view content : lines_split(text)) {
    ++line;
    for (char c : content)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        throw error_t(file, line, "invalid character " + char_code(c));
    std::string_view path = trim(content);
    if (!path.empty()) entries.push_back(link_entry_t{std::string(path), line});
  }
  if (entries.empty()) throw error_t(file, 0, "the link file names no files");
  return entries;
}

namespace {

std::string located(const std::string& file, int line, const std::string& message) {
  return error_t(file, line, message).what();
}

// One object taking part in the link. The symbol keys are views of names stored in the object, so
// the object must outlive this record.
struct loaded_t {
  const link_input_t* input;
  const object_t* object;
  std::unordered_map<std::string_view, const symbol_t*> symbols;  // the object's own, by name
  std::map<std::string, std::uint64_t, std::less<>> bases;        // segment name to its first address

  const symbol_t* own(std::string_view name) const {
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
  }
};

class linker_t {
public:
  linker_t(const std::vector<link_input_t>& inputs, const architecture_t& arch, const std::string& ach_file)
      : inputs_(inputs), arch_(arch), ach_file_(ach_file) {}

  link_result_t run(bool e_flag) {
    for (const auto& input : inputs_)
      if (!input.library)
        for (const auto& object : input.objects) load(input, object);
    members_pull();
    segments_check();
    references_check();
    link_result_t result;
    result.errors = std::move(errors_);
    if (result.errors.empty()) {
      layout();
      result.image = image_write(e_flag);
      result.map = map_write();
    }
    return result;
  }

private:
  // Refers to its object by index, because loaded_ may reallocate and move its elements while
  // members are still being added.
  struct global_t {
    std::size_t loaded;
    const symbol_t* symbol;
  };

  void error(const link_input_t& input, int line, const std::string& message) {
    errors_.push_back(located(input.entry.path, line, message));
  }

  void load(const link_input_t& input, const object_t& object) {
    loaded_t l{&input, &object, {}, {}};
    for (const auto& symbol : object.symbols) l.symbols.emplace(symbol.name, &symbol);
    // The object goes into loaded_ before its globals are entered, so that size() - 1 is its own
    // index and the duplicate message can look it up even when both definitions are in one object.
    loaded_.push_back(std::move(l));
    for (const auto& symbol : object.symbols) {
      if (!symbol.global) continue;
      auto [it, added] = globals_.emplace(symbol.name, global_t{loaded_.size() - 1, &symbol});
      if (!added)
        error(input, symbol.line,
              "global '" + symbol.name + "' defined again (first in " + loaded_[it->second.loaded].input->entry.path + ")");
    }
  }

  // An object's own symbol counts even when it is local; other objects are visible only through
  // their globals.
  bool defined_for(const loaded_t& l, const std::string& name) const { return l.own(name) || globals_.count(name); }

  // Names that some loaded object references and neither it nor any loaded global defines.
  std::set<std::string> undefined() const {
    std::set<std::string> names;
    for (const auto& l : loaded_)
      for (const auto& r : l.object->references)
        if (!defined_for(l, r.name)) names.insert(r.name);
    return names;
  }

  // Pulls a library member when one of its globals defines a name still undefined. A pulled member
  // may bring new references, so the passes repeat until one pulls nothing; a library listed early
  // can thus serve one listed later. The loop ends because a member is pulled at most once.
  void members_pull() {
    std::set<const object_t*> pulled;
    bool changed = true;
    while (changed) {
      changed = false;
      for (const auto& input : inputs_) {
        if (!input.library) continue;
        std::optional<std::set<std::string>> needed;
        for (const auto& member : input.objects) {
          if (pulled.count(&member)) continue;
          // The undefined set takes a walk over all references to build, so it is kept between
          // members and dropped only after a load has changed it.
          if (!needed) needed = undefined();
          bool resolves = std::any_of(member.symbols.begin(), member.symbols.end(),
                                      [&](const symbol_t& s) { return s.global && needed->count(s.name); });
          if (!resolves) continue;
          pulled.insert(&member);
          load(input, member);
          needed.reset();
          changed = true;
        }
      }
    }
  }

  void segments_check() {
    std::map<std::string, std::uint64_t, std::less<>> used;
    for (const auto& l : loaded_)
      for (const auto& s : l.object->segments) {
        if (!arch_.segment_find(s.name)) {
          error(*l.input, s.line, "segment '" + s.name + "' is not in the architecture file");
          continue;
        }
        // Totals are 64-bit and cover all loaded objects: two objects with 0x300 words each in a
        // 0x400-word segment would fit alone but fail together.
        used[s.name] += s.words;
      }
    for (const auto& s : arch_.segments) {
      auto it = used.find(s.name);
      if (it != used.end() && it->second > s.words())
        errors_.push_back(located(ach_file_, s.line,
                                  "segment '" + s.name + "' needs " + std::to_string(it->second) + " words but " +
                                      hex(s.begin) + " to " + hex(s.end) + " holds " + std::to_string(s.words())));
    }
  }

  void references_check() {
    for (const auto& l : loaded_) {
      // Each object reports a missing name once, at its first reference, however many words use
      // it.
      std::set<std::string> reported;
      for (const auto& r : l.object->references)
        if (!defined_for(l, r.name) && reported.insert(r.name).second)
          error(*l.input, r.line, "unresolved reference to '" + r.name + "' (" + l.object->source + " line " +
                                      std::to_string(r.source_line) + ")");
    }
  }

  // Places same-named segments one after another in load order. With a begin of 0x100 and objects
  // of 16 and 8 words, the bases are 0x100 and 0x110.
  void layout() {
    for (const auto& s : arch_.segments) {
      std::uint64_t next = s.begin;
      for (auto& l : loaded_)
        if (const segment_t* own = l.object->segment_find(s.name)) {
          l.bases[s.name] = next;
          next += own->words;
        }
    }
  }

  std::uint64_t address(const loaded_t& l, const symbol_t& symbol) const {
    return l.bases.find(symbol.segment)->second + symbol.offset;
  }

  // The object's own symbol wins over a global of the same name from another object.
  std::uint64_t resolve(const loaded_t& l, std::string_view name) const {
    if (const symbol_t* own = l.own(name)) return address(l, *own);
    const global_t& g = globals_.find(name)->second;
    return address(loaded_[g.loaded], *g.symbol);
  }

  std::string word_write(const loaded_t& l, const chunk_t& c) const {
    switch (c.kind) {
      case chunk_t::kind_t::space:
        return "zero " + std::to_string(c.count);
      case chunk_t::kind_t::data: {
        value_t value;
        value_parse(c.text, value);
        if (value.symbol.empty()) return "data " + c.text;
        // A negative addend wraps in 64-bit unsigned arithmetic and the mask cuts the result to
        // one word: address 0x10 with addend -0x11 gives 0xFFFFFFFF.
        return "data " + hex((resolve(l, value.symbol) + value.addend) & 0xFFFFFFFFu);
      }
      case chunk_t::kind_t::code:
        break;
    }
    std::string text = "code ";
    std::size_t done = 0;
    for (const auto& name : code_symbols(c.text)) {
      // The names are views into c.text, so pointer distance gives each one's position; text
      // between names is copied through unchanged.
      std::size_t at = static_cast<std::size_t>(name.data() - c.text.data());
      text += c.text.substr(done, at - done) + hex(resolve(l, name));
      done = at + name.size();
    }
    return text + c.text.substr(done);
  }

  struct placed_symbol_t {
    std::size_t segment;
    std::uint64_t address;
    const symbol_t* symbol;
  };

  std::vector<placed_symbol_t> symbols_placed() const {
    std::vector<placed_symbol_t> placed;
    for (std::size_t k = 0; k < arch_.segments.size(); ++k)
      for (const auto& l : loaded_)
        for (const auto& symbol : l.object->symbols)
          if (symbol.segment == arch_.segments[k].name) placed.push_back({k, address(l, symbol), &symbol});
    // Orders by the architecture's segment order, then by address; the stable sort leaves labels
    // at the same address in load order.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
      return a.segment != b.segment ? a.segment < b.segment : a.address < b.address;
    });
    return placed;
  }

  std::string image_write(bool e_flag) const {
    std::string out = "image\nprocessor " + arch_.processor + "\n";
    if (e_flag) out += "option -e\n";
    for (const auto& s : arch_.segments) {
      std::uint64_t used = 0;
      for (const auto& l : loaded_)
        if (const segment_t* own = l.object->segment_find(s.name)) used += own->words;
      out += "segment " + s.name + (s.pm ? " pm " : " dm ") + std::to_string(s.width) + " " + hex(s.begin) + " " +
             hex(s.end) + " " + std::to_string(used) + "\n";
      for (const auto& l : loaded_)
        if (const segment_t* own = l.object->segment_find(s.name))
          for (const auto& c : own->chunks)
            out += hex(l.bases.find(s.name)->second + c.offset) + " " + word_write(l, c) + "\n";
    }
    for (const auto& p : symbols_placed())
      out += "symbol " + p.symbol->name + " " + hex(p.address) + " " + p.symbol->segment +
             (p.symbol->global ? " global\n" : " local\n");
    out += "end\n";
    return out;
  }

  std::string map_write() const {
    std::string out;
    for (const auto& p : symbols_placed())
      out += p.symbol->name + " " + hex(p.address) + " " + p.symbol->segment + "\n";
    return out;
  }

  const std::vector<link_input_t>& inputs_;
  const architecture_t& arch_;
  const std::string& ach_file_;
  std::vector<loaded_t> loaded_;
  std::map<std::string, global_t, std::less<>> globals_;
  std::vector<std::string> errors_;
};

}  // namespace

link_result_t link(const std::vector<link_input_t>& inputs, const architecture_t& arch, const std::string& ach_file,
                   bool e_flag) {
  return linker_t(inputs, arch, ach_file).run(e_flag);
}

}  // namespace dsp_tools
