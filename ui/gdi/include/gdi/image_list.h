// Toolbar image lists filled by image name from the image folders: each name is loaded once and
// keeps its index.
#pragma once

#include "plat/commctrl.h"

#include <map>
#include <string>

namespace gdi {

class image_list_t {
public:
  // Square images of `size` pixels, 32-bit colour, with a mask per image when masked.
  image_list_t(bool masked, int size);
  ~image_list_t();
  image_list_t(const image_list_t&) = delete;
  image_list_t& operator=(const image_list_t&) = delete;

  // The index of the name's first image, adding the bitmap (a strip adds several images) on the
  // name's first use; the mask is read only for masked lists. -1 when there is no list or the
  // bitmap did not load, and that -1 stays with the name.
  int add(const std::string& image_name, const std::string& mask_name);

  HIMAGELIST handle() const { return list_; }
  int count() const { return count_; }  // names added, including those that failed
  bool masked() const { return masked_; }

private:
  HIMAGELIST list_ = nullptr;
  std::map<std::string, int> indexes_;
  int count_ = 0;
  bool masked_;
};

}  // namespace gdi
