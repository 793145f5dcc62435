// The device-symbol draw functions: "device" draws nothing; "device_label" paints the label box
// in the device's colour with its text in black or white, whichever stands out.
#pragma once

#include "kiv/kiv.h"

namespace varnu {

// True when the colour's luminance (0.30 R + 0.59 G + 0.11 B) / 255 is below one half.
bool is_dark(COLORREF colour);

void draw_device(kiv::draw_if* drawing);
void draw_device_label(kiv::draw_if* drawing);

}  // namespace varnu
