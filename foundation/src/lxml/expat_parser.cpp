/*
 * Wraps an expat parser so that its C callbacks arrive as virtual calls and its failures as
 * errorcode_t exceptions. The static trampolines find the object through the user data and pass
 * each event on. If a handler throws, event_failed records the error and stops expat, and check
 * throws it again after the parse call has returned. parse_file and parse_string clear that record
 * first, then feed the text in pieces.
 */
#include "ox/xml/expat_parser.h"

#include "ox/errorcode.h"

#include <expat.h>

#include <cstddef>
#include <cstdio>
#include <memory_resource>
#include <memory>
#include <new>

namespace ox::xml {

namespace {
constexpr int piece_size = 4096;
}

struct expat_parser_t::trampolines_t {
  static expat_parser_t& self(void* data) { return *static_cast<expat_parser_t*>(data); }

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& p = self(data);
    p.guarded([&] {
      std::byte buffer[2048];
      // Small attribute lists fit in the stack buffer, and larger ones spill to the heap. The map
      // dies with this callback, so a handler must copy what it wants to keep.
      std::pmr::monotonic_buffer_resource arena(buffer, sizeof buffer);
      attribute_map_t map(&arena);
      for (const XML_Char** a = attributes; a && a[0]; a += 2) map.emplace(a[0], a[1]);
      p.start_element(name, map);
    });
  }
  static void end(void* data, const XML_Char* name) {
    auto& p = self(data);
    p.guarded([&] { p.end_element(name); });
  }
  static void characters(void* data, const XML_Char* text, int length) {
    auto& p = self(data);
    p.guarded([&] { p.character_data(std::string(text, static_cast<std::size_t>(length))); });
  }
  static void cdata_start(void* data) {
    auto& p = self(data);
    p.guarded([&] { p.start_cdata_section(); });
  }
  static void cdata_end(void* data) {
    auto& p = self(data);
    p.guarded([&] { p.end_cdata_section(); });
  }
};

expat_parser_t::expat_parser_t(bool namespaces)
    : parser_(namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr)) {
  if (!parser_) throw std::bad_alloc();
  // With triplets, a prefixed name arrives as URI, local name and prefix, joined by the separator
  // given above; without them the prefix would be lost.
  if (namespaces) XML_SetReturnNSTriplet(parser_, 1);
  // The pointer is stored as expat_parser_t*, so callbacks must cast back to exactly that type
  // before going to a derived class.
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &trampolines_t::start, &trampolines_t::end);
  XML_SetCharacterDataHandler(parser_, &trampolines_t::characters);
  XML_SetCdataSectionHandler(parser_, &trampolines_t::cdata_start, &trampolines_t::cdata_end);
}

expat_parser_t::~expat_parser_t() { XML_ParserFree(parser_); }

void expat_parser_t::start_element(const std::string&, const attribute_map_t&) {}
void expat_parser_t::end_element(const std::string&) {}
void expat_parser_t::character_data(const std::string&) {}
void expat_parser_t::start_cdata_section() {}
void expat_parser_t::end_cdata_section() {}

std::string expat_parser_t::position_text() const {
  return "line=" + std::to_string(line()) + " column=" + std::to_string(column());
}
long expat_parser_t::line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser_)); }
long expat_parser_t::column() const {
  return static_cast<long>(XML_GetCurrentColumnNumber(parser_));
}
long expat_parser_t::byte_index() const {
  return static_cast<long>(XML_GetCurrentByteIndex(parser_));
}

// Exceptions must not cross expat's C frames: an event's failure is recorded, the parser is
// stopped, and check() raises it once expat has returned.
void expat_parser_t::event_failed() {
  try {
    throw;
  } catch (const errorcode_t& e) {
    error_code_ = e.code();
    error_text_ = std::string(e.what()) + " " + position_text();
  } catch (const std::exception& e) {
    error_code_ = errorcode_t::xml_rethrow_exception;
    error_text_ = std::string(e.what()) + " " + position_text();
  } catch (...) {
    error_code_ = errorcode_t::xml_unknown_exception;
    error_text_ = "(unknown) " + position_text();
  }
  // XML_FALSE ends the parse for good instead of suspending it, so the running parse call returns
  // an error status.
  XML_StopParser(parser_, XML_FALSE);
}

void expat_parser_t::check(int status) {
  // A handler's own error comes first, since stopping the parser also makes status an error and
  // would hide the cause. The text is never empty after a failure, as the position is always
  // appended.
  if (!error_text_.empty()) throw errorcode_t(error_code_, error_text_);
  if (status == XML_STATUS_ERROR)
    throw errorcode_t(errorcode_t::xml_parse_error,
                      std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " " + position_text());
}

namespace {

// Turns whatever body throws into an errorcode_t. That type is caught first and passed on
// unchanged, so its code is kept.
template <class F>
void map_failures(F&& body) {
  try {
    body();
  } catch (const errorcode_t&) {
    throw;
  } catch (const std::exception& e) {
    throw errorcode_t(errorcode_t::xml_rethrow_exception, e.what());
  } catch (...) {
    throw errorcode_t(errorcode_t::xml_unknown_exception);
  }
}

struct file_closer_t {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void expat_parser_t::parse_file(const std::string& path) {
  error_code_ = 0;
  error_text_.clear();
  file_name_ = path;
  map_failures([&] {
    // Binary: expat itself turns CR LF into LF.
    std::unique_ptr<std::FILE, file_closer_t> file(std::fopen(path.c_str(), "rbe"));
    if (!file) throw errorcode_t(errorcode_t::xml_file_open, path);
    for (;;) {
      // Expat owns this buffer, and each XML_ParseBuffer call uses it up, so a new one is
      // requested for every read.
      void* buffer = XML_GetBuffer(parser_, piece_size);
      if (!buffer) throw errorcode_t(errorcode_t::xml_internal, "XML_GetBuffer");
      std::size_t got = std::fread(buffer, 1, piece_size, file.get());
      // A read of zero bytes is passed on as the final piece, which lets expat report a document
      // that ends too early.
      check(XML_ParseBuffer(parser_, static_cast<int>(got), got == 0));
      if (got == 0) break;
    }
  });
}

void expat_parser_t::parse_string(const std::string& text) {
  error_code_ = 0;
  error_text_.clear();
  file_name_.clear();
  map_failures([&] {
    // expat takes an int length; hand longer texts over in pieces.
    constexpr std::size_t step = 1u << 30;
    std::size_t done = 0;
    // The body runs at least once, so an empty text still reaches expat as a final piece and is
    // reported as an error. A text of 2^30 + 5 bytes goes in two calls, of 2^30 and 5 bytes, and
    // only the second is marked last.
    do {
      std::size_t n = std::min(step, text.size() - done);
      bool last = done + n == text.size();
      check(XML_Parse(parser_, text.data() + done, static_cast<int>(n), last));
      done += n;
    } while (done < text.size());
  });
}

}  // namespace ox::xml
