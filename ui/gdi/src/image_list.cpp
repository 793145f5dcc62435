/*
 * Wraps a Win32 image list of square 32-bit images, filled from bitmap files, and remembers each
 * file's index by name so that a repeated name loads nothing.
 */
#include "gdi/image_list.h"

#include "gdi/hdc.h"

namespace gdi {

image_list_t::image_list_t(bool masked, int size) : masked_(masked) {
  list_ = ImageList_Create(size, size, masked ? ILC_COLOR32 | ILC_MASK : ILC_COLOR32, 8, 3);
}

image_list_t::~image_list_t() {
  if (list_) ImageList_Destroy(list_);
}

int image_list_t::add(const std::string& image_name, const std::string& mask_name) {
  if (!list_) return -1;
  auto found = indexes_.find(image_name);
  // The image name alone is the key: a repeated name returns its first index, whatever mask_name
  // says.
  if (found != indexes_.end()) return found->second;
  // The list keeps copies, so the loaded bitmaps go when this returns.
  const bitmap_t image(image_name, LR_LOADFROMFILE);
  int index;
  if (masked_) {
    const bitmap_t mask(mask_name, LR_LOADFROMFILE);
    index = ImageList_Add(list_, image.handle(), mask.handle());
  } else {
    index = ImageList_Add(list_, image.handle(), nullptr);
  }
  indexes_.emplace(image_name, index);
  ++count_;
  return index;
}

}  // namespace gdi
