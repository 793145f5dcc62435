// The class dumps: one line per own member, from two small member visitors.
#include <memory>

#include <ox/lxml/node.h>

#include "odb3/class.h"
#include "odb3/context.h"
#include "output_file.h"

namespace odb3 {
namespace {

// Prints each member's name and type only; the default value and the flags passed to the visit are
// ignored. An int member "count" gives a property line with name "count" and type "int".
class visitor_writing_xml : public member_visitor_abc {
public:
  explicit visitor_writing_xml(detail::output_file_t& out_) : out(out_) {}
  void visit_void(const std::string& n, std::uint32_t) override { line(n, "void"); }
  void visit_bool(const std::string& n, bool, std::uint32_t) override { line(n, "bool"); }
  void visit_instance(const std::string& n, instance_t*, std::uint32_t) override { line(n, "ref"); }
  void visit_string(const std::string& n, const std::string&, std::uint32_t) override { line(n, "string"); }
  void visit_float(const std::string& n, float, std::uint32_t) override { line(n, "float"); }
  void visit_double(const std::string& n, double, std::uint32_t) override { line(n, "double"); }
  void visit_int(const std::string& n, std::int32_t, std::uint32_t) override { line(n, "int"); }

private:
  void line(const std::string& name, const char* type) {
    out.write_text("    <property name=\"" + ox::lxml::escape(name) + "\" type=\"" + type + "\" />\n");
  }
  // Held by reference, so the file must outlive the visitor; both dump methods declare the file
  // first.
  detail::output_file_t& out;
};

class visitor_writing_cs : public member_visitor_abc {
public:
  explicit visitor_writing_cs(detail::output_file_t& out_) : out(out_) {}
  void visit_void(const std::string& n, std::uint32_t) override { line("void", n); }
  // "override" is a keyword of the target language; only this line was ever renamed.
  void visit_bool(const std::string& n, bool, std::uint32_t) override { line("bool", n == "override" ? "override_" : n); }
  // References come out as plain object, since the visit passes an instance pointer and no
  // declared target class.
  void visit_instance(const std::string& n, instance_t*, std::uint32_t) override { line("object", n); }
  void visit_string(const std::string& n, const std::string&, std::uint32_t) override { line("string", n); }
  void visit_float(const std::string& n, float, std::uint32_t) override { line("float", n); }
  void visit_double(const std::string& n, double, std::uint32_t) override { line("double", n); }
  void visit_int(const std::string& n, std::int32_t, std::uint32_t) override { line("int", n); }

private:
  void line(const char* type, const std::string& name) {
    out.write_text(std::string("    public ") + type + " " + name + " { get ; set ; }\n");
  }
  detail::output_file_t& out;
};

// Walks a class's own members without making an instance, which would lock the class: a scratch
// block holds the own members' defaults for the visit.
void visit_own_members(class_t* cls, member_visitor_abc& visitor) {
  // A class whose size is zero still gets a one-byte block. The trailing parentheses on the
  // allocation zero it before any member is constructed.
  const std::size_t bytes = cls->size > 0 ? static_cast<std::size_t>(cls->size) : 1;
  std::unique_ptr<std::byte[]> block(new std::byte[bytes]());
  // Counts finished constructions. If the third construct throws, built is 2 and only the first
  // two members are destructed.
  std::size_t built = 0;
  try {
    for (auto* m : cls->members_in_order) {
      m->construct(block.get());
      ++built;
    }
    // Output order follows members_by_name, while construction and destruction follow
    // members_in_order. Each visited member must already be built in the block, so no accept may
    // move into the loop above.
    for (auto& [name, m] : cls->members_by_name) m->accept(name, block.get(), visitor);
  } catch (...) {
    // Also reached when accept or the file write behind it throws; by then built covers all
    // members, so the whole block is cleaned up before the exception goes on.
    for (std::size_t n = 0; n < built; ++n) cls->members_in_order[n]->destruct(block.get());
    throw;
  }
  for (auto* m : cls->members_in_order) m->destruct(block.get());
}

}  // namespace

void context_t::dump_classes_as_xml(const std::string& path) {
  detail::output_file_t out(path, true, false);
  out.write_text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<odb3_classes>\n");
  visitor_writing_xml visitor(out);
  for (auto& [name, cls] : classes) {
    out.write_text("  <class name=\"" + ox::lxml::escape(name) + "\" base=\"" + ox::lxml::escape(cls->get_base_name()) +
                   "\">\n");
    visit_own_members(cls.get(), visitor);
    out.write_text("  </class>\n");
  }
  out.write_text("</odb3_classes>\n");
  // Reached only after all classes are written; an exception from any visit leaves the method
  // before the commit.
  out.commit();
}

void context_t::dump_classes_as_cs(const std::string& path) {
  detail::output_file_t out(path, true, false);
  out.write_text("//\n// ODB3 classes (generated)\n//\n\nnamespace ODB3\n{\n\n");
  visitor_writing_cs visitor(out);
  for (auto& [name, cls] : classes) {
    // A class without a base gets a header with no colon part, so the base name is asked for only
    // when there is one.
    if (cls->base)
      out.write_text("  public class " + name + " : " + cls->get_base_name() + "\n  {\n");
    else
      out.write_text("  public class " + name + "\n  {\n");
    visit_own_members(cls.get(), visitor);
    // Monitor descriptions are collected first, so that the heading appears only when there is at
    // least one line to put below it.
    text_lines_t lines;
    cls->dump_monitors(lines);
    if (!lines.empty()) {
      out.write_text("    // Monitors :\n");
      for (const auto& l : lines) out.write_text("    //   " + l + "\n");
    }
    out.write_text("  }\n\n");
  }
  out.write_text("}\n");
  out.commit();
}

}  // namespace odb3
