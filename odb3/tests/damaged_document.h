// A document the writer wrote, damaged in the ways a disk, a transfer or a hand can damage it, each
// with the refusal the reader and the converter give: the leading text and the place.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "odb3/store.h"

namespace odb3_test {

struct damaged_document_t {
  const char* what;
  std::string bytes;
  std::string message;
};

// Stores four pages of the class "page" (made when missing) at the path: texts defined and
// repeated, references backwards, a bool; returns the damaged forms of the file.
inline std::vector<damaged_document_t> damaged_documents(context_t* ctx, const std::string& path,
                                                         std::vector<std::unique_ptr<instance_t>>& owned) {
  class_t* page = ctx->get_class("page", false);
  if (!page) {
    page = ctx->create_class("page");
    page->add_member_string("name", "", 0);
    page->add_member_reference("parent", nullptr, 0);
    page->add_member_bool("visible", false, 0);
  }
  instance_set_t set;
  instance_t* parent = ctx->root;
  for (const char* name : {"alpha", "beta", "alpha", "gamma"}) {
    instance_t* p = owned.emplace_back(std::make_unique<instance_t>(page)).get();
    p->set("name", value_t(name));
    p->set("parent", value_t(parent));
    p->set("visible", value_t(parent == ctx->root));
    set.insert(p);
    parent = p;
  }
  store_file(path, set, ctx, ctx->root, format_binary);
  std::ifstream in(path, std::ios::binary);
  const std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // Record starts: the texts, ids, indexes and lengths above hold no brace.
  std::vector<std::size_t> start{1};
  for (std::size_t at = 1; at + 1 < doc.size(); ++at)
    if (doc[at] == '}' && doc[at + 1] == '{') start.push_back(at + 1);
  const std::size_t end = doc.size() - 1, n = doc.size();
  EXPECT_EQ(start.size(), 4u);
  EXPECT_EQ(doc.back(), ']');
  if (start.size() != 4) return {};
  // The later records name their class by index: "{", "@", index, id.
  const std::size_t head = 10;

  const auto changed = [&](std::size_t at, char to) {
    std::string bytes = doc;
    bytes[at] = to;
    return bytes;
  };
  const auto of = [](std::size_t at, std::size_t size) {
    return " at offset " + std::to_string(at) + " of " + std::to_string(size) + " bytes: ";
  };
  const std::string corrupt = "file contains corrupt or invalid data", early = "unexpected end of file";
  const std::string next = ", where a record or the end of the document must start";
  const std::string s1 = std::to_string(start[1]), s2 = std::to_string(start[2]);
  return {
      {"a record start changed", changed(start[2], 'X'), corrupt + of(start[2], n) + "after 2 whole records" + next},
      {"a stray byte between records", doc.substr(0, start[2]) + "X" + doc.substr(start[2]),
       corrupt + of(start[2], n + 1) + "after 2 whole records" + next},
      {"a zero byte for a record start", changed(start[1], '\0'), corrupt + of(start[1], n) + "after 1 whole record" + next},
      {"a zero byte for the end token", changed(end, '\0'), corrupt + of(end, n) + "after 4 whole records" + next},
      {"the end token missing", doc.substr(0, end), early + of(end, end) + "after 4 whole records" + next},
      {"cut between records", doc.substr(0, start[2]), early + of(start[2], start[2]) + "after 2 whole records" + next},
      {"cut inside a record", doc.substr(0, start[2] + head),
       early + of(start[2] + head, start[2] + head) + "after 2 whole records, in record 3 (id 4, class page) starting at offset " + s2},
      {"a byte after the end token", doc + "\n", corrupt + of(n, n + 1) + "after 4 whole records, after the end of the document"},
      {"a whole record after the end token", doc + doc.substr(start[3], end - start[3]),
       corrupt + of(n, n + end - start[3]) + "after 4 whole records, after the end of the document"},
      {"a member token changed", changed(start[1] + head, 'X'),
       corrupt + of(start[1] + head, n) + "after 1 whole record, in record 2 (id 3, class page) starting at offset " + s1 +
           ", where a member or the end of the record must start"},
      // The second record's name: "s", "@" and the name's index, then the value's text token.
      {"a text token changed", changed(start[1] + head + 6, '#'),
       corrupt + of(start[1] + head + 6, n) + "after 1 whole record, in record 2 (id 3, class page) starting at offset " +
           s1 + ", where a text must start"},
      // The writer defines each text before it repeats it.
      {"a repeated name's index never defined", changed(start[1] + head + 3, '\x7f'),
       corrupt + of(start[1] + head + 2, n) + "after 1 whole record, in record 2 (id 3, class page) starting at offset " +
           s1 + ", where a text index must name a text defined before it, not " +
           std::to_string(0x7f00u + static_cast<unsigned char>(doc[start[1] + head + 2]))},
  };
}

}  // namespace odb3_test
