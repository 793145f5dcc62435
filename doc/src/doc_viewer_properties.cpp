// The "Page Properties" dialog over the page background.
#include "doc/viewer_properties.h"

#include "doc/viewer.h"
#include "fun/event.h"
#include "fun/manager.h"
#include "lwin/color_ctl.h"
#include "ox/dlg/dialog.h"
#include "ox/lyt/layout.h"

namespace doc {

// Lets the user edit a page's background color, image and drawing style in a modal dialog, and
// stores the choices only when it closes with OK. The image names come from a call into media.dll,
// and a successful import refills the list through the same fill, with the imported name selected.
// The style list governs the image list and the import button, enabling them only for the two
// image styles.
void image_list_box_t::fill(const std::string& selected) {
  try {
    fun::event_t event;
    fun::execute("@DLL:media.dll:get_image_list", event);
    for (const auto& [name, value] : event.results) add_entry(name, ox::dlg::value_t(0), name == selected, false);
    init();
  } catch (...) {
  }
}

bool image_list_box_t::validate() {
  store();
  // A disabled list passes without a selection, so style None needs no image. Once the list is
  // enabled, an empty label fails.
  if (!control_ || !IsWindowEnabled(control_)) return true;
  return !get_selected_label().empty();
}

void style_list_box_t::on_command(int notification) {
  if (notification != 1) return;  // CBN_SELCHANGE
  store();
  const int style = get_selected_value().as_int();
  for (ox::dlg::item_t* item : dependents_) item->enable(style == 1 || style == 2);
}

void style_list_box_t::init() {
  ox::dlg::dropdown_list_box_t::init();
  // Acts as if the user had just changed the selection, so the dependents start out matching the
  // stored style.
  on_command(1);
}

void import_button_t::on_command(int) {
  try {
    fun::event_t event;
    event.environment["image_only"] = "true";
    fun::execute("@DLL:media.dll:media_import", event);
    if (event.result && list_) {
      list_->clear();
      list_->fill(event.environment["media"]);
    }
  } catch (...) {
  }
}

void show_page_properties(viewer_t* viewer) {
  if (!viewer) return;
  page_background_t background(viewer->root());
  ox::dlg::dialog_t dialog(false);
  auto* swatch = new lwin::color_ctl_t(background.color, -1);
  auto* images = new image_list_box_t;
  images->fill(background.image);
  auto* import = new import_button_t(images);
  // The style list takes pointers to the image list and the button, so both must exist before it.
  auto* style = new style_list_box_t({images, import});
  const char* names[] = {"None", "Stretch Image", "Tile Image"};
  // The index is also the stored value: "Tile Image" is 2 here, in draw_style and in the test in
  // on_command. Reordering the names would change what stored pages mean.
  for (int i = 0; i < 3; ++i) style->add_entry(names[i], ox::dlg::value_t(i), background.draw_style == i, false);

  ox::lyt::builder_t b;
  {
    ox::lyt::column_scope_t column(b, nullptr, 7, 7, 7, 7, 4, 0);
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::static_text_t("Color"), 40, 14, 0, 0, 0, 0, 0);
      b.insert(swatch, 40, 14, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::static_text_t("Style"), 40, 14, 0, 0, 0, 0, 0);
      b.insert(style, 120, 14, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::column_scope_t group(b, new ox::dlg::group_box_t("Image"), 7, 12, 7, 7, 4, 0);
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(images, 120, 14, 0, 0, 0, 0, 0);
      b.insert(import, 50, 14, 0, 0, 0, 0, 0);
    }
    {
      ox::lyt::row_scope_t row(b, nullptr, 0, 0, 0, 0, 4, 0);
      b.insert(new ox::dlg::ok_button_t, 50, 14, 0, 0, 0, 0, 0);
      b.insert(new ox::dlg::cancel_button_t, 50, 14, 0, 0, 0, 0, 0);
    }
  }
  ox::dlg::render_t render(b, dialog);
  if (dialog.show_modal(viewer->hwnd(), "Page Properties", false) != IDOK) return;
  background.color = swatch->color_;
  background.image = images->get_selected_label();
  background.draw_style = style->get_selected_value().as_int();
  // Stored before the rendered page is dropped, so the repaint that follows works from the new
  // background.
  background.store();
  viewer->drop_rendered_page();
  InvalidateRect(viewer->hwnd(), nullptr, TRUE);
}

}  // namespace doc
