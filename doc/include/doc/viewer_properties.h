// The "Page Properties" dialog: the page background's colour, style and image.
#pragma once

#include <string>
#include <vector>

#include "ox/dlg/choices.h"

namespace doc {

class viewer_t;

// The media images to choose from; valid while enabled only with an image chosen.
class image_list_box_t : public ox::dlg::dropdown_list_box_t {
public:
  image_list_box_t() : ox::dlg::dropdown_list_box_t(-1) {}
  // Asks the media plug-in for its images; failures leave the list empty.
  void fill(const std::string& selected);
  bool validate() override;
};

// The background style; its dependents are enabled for the image styles only.
class style_list_box_t : public ox::dlg::dropdown_list_box_t {
public:
  explicit style_list_box_t(std::vector<ox::dlg::item_t*> dependents)
      : ox::dlg::dropdown_list_box_t(-1), dependents_(std::move(dependents)) {}
  void on_command(int notification) override;
  void init() override;

private:
  std::vector<ox::dlg::item_t*> dependents_;
};

// Imports an image through the media plug-in and refills the list with it chosen.
class import_button_t : public ox::dlg::button_t {
public:
  explicit import_button_t(image_list_box_t* list) : ox::dlg::button_t("Import", false, -1), list_(list) {}
  void on_command(int notification) override;

private:
  image_list_box_t* list_;
};

void show_page_properties(viewer_t* viewer);

}  // namespace doc
