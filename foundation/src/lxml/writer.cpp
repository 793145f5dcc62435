// The writer of the system's fixed XML layout: declaration, two spaces of indentation per level,
// a blank after the element name and after every attribute, every character outside 0x20..0x7E as
// one decimal character reference.
#include "ox/lxml/document.h"
#include "ox/lxml/node.h"

#include "ox/exception.h"
#include "plat/save_file.h"

#include <cstdio>
#include <sstream>

namespace ox::lxml {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::uint32_t& code) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  std::size_t left = text.size() - i;
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    code = ((b0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (cont(1, lo, hi) && cont(2)) {
      code = ((b0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      return 3;
    }
    return 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3)) {
      code = ((b0 & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
             ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      return 4;
    }
  }
  return 0;
}

bool xml_char(std::uint32_t code) {
  if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
  return code != 0xFFFE && code != 0xFFFF;
}

[[noreturn]] void refuse(std::uint32_t code) {
  throw exception_t("character U+%04X cannot be written in XML", static_cast<unsigned>(code));
}

// keep_line_breaks: tab and line feed stay as they are (the white space between children).
void escape_into(std::string& out, std::string_view text, bool keep_line_breaks) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7E) {
      switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::uint32_t code = c;
    std::size_t length = c >= 0x80 ? utf8_sequence(text, i, code) : 1;
    if (length == 0) length = 1;  // a stray byte stands for the Latin-1 character of its value
    if (!xml_char(code)) refuse(code);
    i += length;
    if (keep_line_breaks && (code == '\t' || code == '\n')) {
      out += static_cast<char>(code);
      continue;
    }
    out += "&#";
    out += std::to_string(code);
    out += ';';
  }
}

// CDATA text is written as it stands, but it must be valid UTF-8 of XML characters, and "]]>"
// is split across two sections so it cannot end the section early.
void write_cdata(std::ostream& out, const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t code = c;
    std::size_t length = c >= 0x80 ? utf8_sequence(text, i, code) : 1;
    if (length == 0)
      throw exception_t("CDATA text holds the byte 0x%02X, which is not UTF-8", static_cast<unsigned>(c));
    if (!xml_char(code)) refuse(code);
    i += length;
  }
  out << "<![CDATA[";
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find("]]>", start)) != std::string::npos; start = hit + 2)
    out.write(text.data() + start, static_cast<std::streamsize>(hit + 2 - start)) << "]]><![CDATA[";
  out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start)) << "]]>";
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text, false);
  return out;
}

void element_t::write(std::ostream& out, int indent, std::int32_t parent_namespace, bool trim,
                      bool pretty) const {
  auto end_line = [&] {
    if (pretty) out << '\n';
  };
  auto indent_line = [&] {
    if (pretty)
      for (int i = 0; i < indent; ++i) out << ' ';
  };
  const bool is_root = document_->root() == this;
  if (is_root) {
    out << "<?xml version=\"1.0\" standalone=\"yes\"?>";
    end_line();
    if (!document_->stylesheet().empty()) {
      out << "<?xml-stylesheet type=\"text/xsl\" href=\"" << document_->stylesheet() << "\"?>";
      end_line();
    }
  }
  const std::string& prefix = names_->name_get(document_->namespace_prefix_id(namespace_id_));
  std::string buffer;
  // A namespace name is an attribute value like any other: a URI read from a file may hold markup.
  auto escaped = [&buffer](std::string_view text) -> const std::string& {
    buffer.clear();
    escape_into(buffer, text, false);
    return buffer;
  };
  indent_line();
  out << '<';
  if (!prefix.empty()) out << prefix << ':';
  out << name() << ' ';
  if (is_root) {
    for (const auto& [ns, prefix_id] : document_->namespace_prefixes()) {
      const std::string& declared = names_->name_get(prefix_id);
      // A prefix bound to several URIs in the source is declared once, for its last binding.
      if (!declared.empty() && document_->namespace_uri_id(prefix_id) == ns)
        out << "xmlns:" << declared << "=\"" << escaped(names_->name_get(ns)) << "\" ";
    }
  }
  if (namespace_id_ != parent_namespace && !namespace_name().empty() && prefix.empty())
    out << "xmlns=\"" << escaped(namespace_name()) << "\" ";
  for_each_attribute([&](std::int32_t name_id, std::int32_t namespace_id, std::string_view value) {
    if (!names_->name_get(namespace_id).empty())
      out << names_->name_get(document_->namespace_prefix_id(namespace_id)) << ':';
    out << names_->name_get(name_id) << "=\"" << escaped(value) << "\" ";
  });
  const std::string& own_text = text();
  const std::string& own_cdata = cdata();
  if (children_.empty() && own_text.empty() && own_cdata.empty()) {
    out << "/>";
    end_line();
    return;
  }
  if (!children_.empty()) {
    out << '>';
    end_line();
    buffer.clear();
    escape_into(buffer, trim ? trimmed(own_text) : own_text, true);
    out << buffer;
    if (!own_cdata.empty()) {
      write_cdata(out, own_cdata);
      end_line();
    }
    for (const node_t* child : children_)
      static_cast<const element_t*>(child)->write(out, indent + 2, namespace_id_, trim, pretty);
    indent_line();
  } else {
    buffer.clear();
    escape_into(buffer, own_text, false);
    out << '>' << buffer;
    if (!own_cdata.empty()) write_cdata(out, own_cdata);
  }
  out << "</";
  if (!prefix.empty()) out << prefix << ':';
  out << name() << '>';
  end_line();
}

std::string document_t::write_text(bool trim, bool pretty) const {
  std::ostringstream out;
  if (root_) root_->write(out, 0, 0, trim, pretty);
  return std::move(out).str();
}

void document_t::write_file(const std::string& path, bool trim, bool pretty) const {
  // Build the whole text first: a document that cannot be written must not cost the old file.
  std::string text = write_text(trim, pretty);
  std::string disk;
  disk.reserve(text.size() + text.size() / 16);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t line_feed = text.find('\n', start);
    if (line_feed == std::string::npos) line_feed = text.size();
    disk.append(text, start, line_feed - start);
    if (line_feed == text.size()) break;
    if (line_feed == 0 || text[line_feed - 1] != '\r') disk += '\r';
    disk += '\n';
    start = line_feed + 1;
  }
  plat::file_save_t file;
  if (!file.open(path)) throw exception_t("error opening file '%s' for writing", path.c_str());
  if (!file.write(disk) || !file.commit()) throw exception_t("error writing file '%s'", path.c_str());
}

}  // namespace ox::lxml
