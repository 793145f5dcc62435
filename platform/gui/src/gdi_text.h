// Private text services shared by GDI and GDI+: the per-thread pango context with fixed font
// options (so extents do not depend on the surface drawn on) and fonts from LOGFONTA.
#pragma once

#include "gdi_internal.h"

#include <pango/pangocairo.h>

#include <string>

namespace plat::gdi {

PangoContext* text_context();
// The family an alias names, or null when the face is no alias.
const char* alias_of(const char* face);
// A font description of the LOGFONTA at the given device scale (pixels per logical unit).
PangoFontDescription* describe_font(const LOGFONTA& log, double scale);
PangoLayout* make_layout(const LOGFONTA& log, double scale, const std::string& text);

}  // namespace plat::gdi
