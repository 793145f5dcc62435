// The printer choice shared by the print and page-setup dialogs: one PDF printer, its paper,
// orientation, copies and resolution in a DEVMODE block, its output file in a DEVNAMES block.
#include "commdlg_internal.h"

#include "plat/base.h"
#include "plat/shell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::commdlg {

namespace {

// Converts between printer_settings_t and the caller's DEVMODE and DEVNAMES blocks. read_settings
// starts from the defaults and takes over only values that are marked as set and usable, so null
// or short blocks still give complete settings. write_settings puts the values back, reusing a
// DEVMODE block that is large enough but building a new DEVNAMES block each time. It may replace
// the caller's handles, so older copies of them must not be used afterwards.
constexpr const char* driver_name = "pdf";
constexpr const char* device_name = "PDF printer";

std::string default_output() {
  std::string folder = shell_folder_path(CSIDL_PERSONAL);
  return join(folder.empty() ? std::string("/tmp") : folder, "print.pdf");
}

// A block of at least `size` bytes, reusing `block` when it is large enough.
bool ensure_block(HGLOBAL& block, std::size_t size) {
  if (block && GlobalSize(block) >= size) return true;
  // The old block is freed only once the new one exists, so a failure leaves the caller's handle
  // valid.
  HGLOBAL fresh = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!fresh) return false;
  if (block) GlobalFree(block);
  block = fresh;
  return true;
}

}  // namespace

const std::vector<paper_t>& papers() {
  static const std::vector<paper_t> list{
      {DMPAPER_A4, "A4", 210, 297},       {DMPAPER_A3, "A3", 297, 420},
      {DMPAPER_A5, "A5", 148, 210},       {DMPAPER_LETTER, "Letter", 215.9, 279.4},
      {DMPAPER_LEGAL, "Legal", 215.9, 355.6},
  };
  return list;
}

printer_settings_t read_settings(HGLOBAL dev_mode, HGLOBAL dev_names) {
  printer_settings_t s;
  if (dev_mode && GlobalSize(dev_mode) >= sizeof(DEVMODEA)) {
    if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(dev_mode))) {
      // A code that is not in papers() leaves the default paper.
      if (dm->dmFields & DM_PAPERSIZE)
        for (const auto& p : papers())
          if (p.code == dm->dmPaperSize) s.paper = p;
      // An explicit size comes after the paper code and wins over it. It is in tenths of a
      // millimetre: 1005 becomes 100.5 mm. Code 0 marks the paper as custom for write_settings.
      if ((dm->dmFields & DM_PAPERWIDTH) && (dm->dmFields & DM_PAPERLENGTH) && dm->dmPaperWidth > 0 &&
          dm->dmPaperLength > 0)
        s.paper = paper_t{0, "Custom", dm->dmPaperWidth / 10.0, dm->dmPaperLength / 10.0};
      if (dm->dmFields & DM_ORIENTATION) s.landscape = dm->dmOrientation == DMORIENT_LANDSCAPE;
      if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 0) s.copies = dm->dmCopies;
      if ((dm->dmFields & DM_PRINTQUALITY) && dm->dmPrintQuality > 0) s.dpi = dm->dmPrintQuality;
      GlobalUnlock(dev_mode);
    }
  }
  std::size_t size = dev_names ? GlobalSize(dev_names) : 0;
  if (size > sizeof(DEVNAMES)) {
    if (const auto* dn = static_cast<const DEVNAMES*>(GlobalLock(dev_names))) {
      const char* base = reinterpret_cast<const char*>(dn);
      // The offset must point past the header and inside the block, and strnlen stops at the
      // block's end if the text has no terminator.
      if (dn->wOutputOffset >= sizeof(DEVNAMES) && dn->wOutputOffset < size)
        s.output.assign(base + dn->wOutputOffset, strnlen(base + dn->wOutputOffset, size - dn->wOutputOffset));
      GlobalUnlock(dev_names);
    }
  }
  if (s.output.empty()) s.output = default_output();
  return s;
}

bool write_settings(const printer_settings_t& s, HGLOBAL& dev_mode, HGLOBAL& dev_names) {
  if (!ensure_block(dev_mode, sizeof(DEVMODEA))) return false;
  auto* dm = static_cast<DEVMODEA*>(GlobalLock(dev_mode));
  if (!dm) return false;
  std::memset(dm->dmDeviceName, 0, sizeof dm->dmDeviceName);
  std::memcpy(dm->dmDeviceName, device_name, std::strlen(device_name));
  dm->dmSize = sizeof(DEVMODEA);
  // Added to the flags already there, so the other fields of a reused block stay marked; a new
  // block starts from zero.
  dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY;
  dm->dmOrientation = s.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->dmPaperSize = s.paper.code;
  if (s.paper.code == 0) {
    dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    dm->dmPaperWidth = static_cast<short>(std::lround(s.paper.width_mm * 10));
    dm->dmPaperLength = static_cast<short>(std::lround(s.paper.height_mm * 10));
  } else {
    // A listed paper drops the explicit size flags; left set, they could make read_settings turn
    // the paper into a custom one.
    dm->dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
  }
  dm->dmCopies = static_cast<short>(std::clamp(s.copies, 1, 9999));
  dm->dmPrintQuality = static_cast<short>(std::clamp(s.dpi, 1, 9600));
  GlobalUnlock(dev_mode);

  // header, then driver, device and output texts
  std::string texts = std::string(driver_name) + '\0' + device_name + '\0' + s.output + '\0';
  std::size_t size = sizeof(DEVNAMES) + texts.size();
  if (size > 0xFFFF) return false;  // offsets are 16-bit
  HGLOBAL names = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!names) return false;
  auto* dn = static_cast<DEVNAMES*>(GlobalLock(names));
  dn->wDriverOffset = sizeof(DEVNAMES);
  // With an 8-byte header, "pdf" is at 8, "PDF printer" at 12 and the output at 24; the added 1
  // counts each terminating zero.
  dn->wDeviceOffset = static_cast<WORD>(sizeof(DEVNAMES) + std::strlen(driver_name) + 1);
  dn->wOutputOffset = static_cast<WORD>(dn->wDeviceOffset + std::strlen(device_name) + 1);
  dn->wDefault = DN_DEFAULTPRN;
  std::memcpy(reinterpret_cast<char*>(dn) + sizeof(DEVNAMES), texts.data(), texts.size());
  GlobalUnlock(names);
  if (dev_names) GlobalFree(dev_names);
  dev_names = names;
  return true;
}

std::string describe(const printer_settings_t& s) {
  return std::string(s.paper.name) + (s.landscape ? ", landscape" : ", portrait");
}

}  // namespace plat::commdlg
