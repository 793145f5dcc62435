// The version records and the command "version": the program's identifier and its report.
#include "app/commands.h"
#include "app/version_record.h"

#include "cmd/command.h"

#include "ox/crc32.h"
#include "ox/files.h"
#include "ox/text_file.h"
#include "plat/dialog.h"

namespace app {

namespace {

// Constant-initialised, so records of any file may link themselves during static initialisation.
version_record_t* head = nullptr;

class version_t : public cmd::command_t<HWND> {
public:
  void update(cmd::item_t& item, HWND) override {
    item.enable(true);
    item.check(false);
  }
  bool execute(cmd::item_t&, HWND window) override {
    const std::string question = "The applications unique version identifier is " +
                                 std::to_string(version_identifier()) +
                                 ". Would you like to create a detailed version report?";
    // "No" is the default button, so a hasty Enter writes no file.
    if (MessageBoxA(window, question.c_str(), "Version", MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) != IDYES)
      return true;
    std::string text;
    for (const std::string& header : version_headers()) text += header + "\n";
    const std::string path = ox::user_config_folder() + "version.txt";
    // The folder may not exist yet, and the write below needs it.
    ox::create_directories(ox::user_config_folder());
    if (ox::write_text_file(path, text))
      MessageBoxA(window, ("A detailed version report was written to '" + path + "'").c_str(), "Version", MB_OK);
    else
      MessageBoxA(window, ("The version report could not be written to '" + path + "'").c_str(), "Version",
                  MB_OK | MB_ICONWARNING);
    return true;
  }
};

const cmd::command_registrar_t<HWND> version_registrar("version", new version_t);

}  // namespace

// Puts the record at the front of the list: next takes the old head before the body replaces it.
// Records made in the order A, B, C are listed C, B, A.
version_record_t::version_record_t(const char* header_text) : header(header_text), next(head) { head = this; }

const version_record_t* version_records() { return head; }

// The list is built on the first call and then kept, so a record linked later is not in it. Call
// it only after static initialisation has ended.
const std::vector<std::string>& version_headers() {
  static const std::vector<std::string> headers = [] {
    std::vector<std::string> list;
    for (const version_record_t* r = head; r; r = r->next) list.emplace_back(r->header);
    return list;
  }();
  return headers;
}

// A CRC over the headers in list order, so the same headers linked in another order give another
// number.
std::uint32_t version_identifier() {
  ox::crc32_t crc;
  for (const std::string& header : version_headers()) {
    crc.update(header.data(), header.size());
    // The character '0', not a zero byte, closes each header. It keeps the boundaries in the sum:
    // "ab", "c" is fed as "ab0c0", but "a", "bc" as "a0bc0".
    crc.update(static_cast<std::uint8_t>('0'));
  }
  return crc.value();
}

}  // namespace app
