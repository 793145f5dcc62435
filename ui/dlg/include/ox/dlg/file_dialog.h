// Asking for files to open or save, or for a folder: the filter list given as description and
// pattern pairs, the initial name, and the chosen paths read back from the common dialog.
#pragma once

#include "plat/types.h"

#include <string>
#include <vector>

namespace ox {

class file_dialog_t {
public:
  struct spec_t {
    std::string description, pattern;
  };
  static constexpr std::size_t buffer_size = 5012;

  file_dialog_t(bool save, bool multi_select) : save_(save), multi_select_(multi_select) {}

  // Runs the common dialog; true when the user chose. The choice is then in file_name_, or with
  // multi-select appended to chosen_files_. Throws ox::exception_t when the initial name does
  // not fit the buffer.
  bool show(HWND owner);

  // Each description and pattern as its own NUL-ended text, the list ended by an empty text.
  // Texts are kept whole: a '#' or other character in a description never splits it.
  std::string filter_text() const;
  // The dialog's buffer primed with the initial file name; throws ox::exception_t when the name
  // does not fit, rather than cutting it.
  std::vector<char> initial_buffer() const;
  // The flags of the common dialog for this kind of request.
  unsigned flags() const;
  // Reads the buffer of a finished dialog: with multi-select, a folder followed by names (each
  // appended as folder/name) or one full path, appended to the chosen files; otherwise the file
  // name.
  void take_result(const std::vector<char>& buffer);

  bool save_;
  bool multi_select_;
  std::vector<spec_t> filters_;
  std::string file_name_;
  std::vector<std::string> chosen_files_;
  std::string initial_folder_;
  std::string default_extension_;
  std::string title_;
};

// Asks for a folder, starting at `start_folder`; true when one was chosen, which is then in
// `result` (left as it was otherwise).
bool browse_for_folder(std::string& result, HWND owner, const std::string& title, const std::string& start_folder);

}  // namespace ox
