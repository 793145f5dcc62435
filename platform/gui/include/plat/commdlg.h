// Common dialogs: open and save, folder browser, print and page setup, built from the layer's
// own dialogs and answerable from the test kit. They browse the real file system; paths are
// native. The printer is the layer's PDF printer: its output file is the device names' port.
#pragma once

#include "plat/base.h"
#include "plat/com_memory.h"
#include "plat/dialog.h"
#include "plat/wnd_system.h"

#include <functional>
#include <string>

// ---- errors ------------------------------------------------------------------------------------

// The reason the last common dialog of this thread returned FALSE; 0 after a cancel.
DWORD CommDlgExtendedError();

inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD PDERR_RETDEFFAILURE = 0x1003;
inline constexpr DWORD PDERR_CREATEICFAILURE = 0x100A;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// ---- open and save -----------------------------------------------------------------------------

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // "description\0pattern[;pattern]\0...\0\0"
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; the chosen filter on return
  LPSTR lpstrFile;     // initial name in, chosen path(s) out
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// Run modally; TRUE when the user chose. The chosen path, or with OFN_ALLOWMULTISELECT and
// several names "folder\0name\0name\0\0", goes to lpstrFile; a result longer than nMaxFile
// returns FALSE with FNERR_BUFFERTOOSMALL and the needed size in the buffer's first two bytes.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);

// ---- folder browser ----------------------------------------------------------------------------

struct SHITEMID {
  USHORT cb;  // including itself
  BYTE abID[1];
};
// An item-id list of this layer holds one item: the folder's absolute path. It comes from the
// task allocator and is freed with CoTaskMemFree (or ILFree).
struct ITEMIDLIST {
  SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // null: the whole file system
  LPSTR pszDisplayName;        // MAX_PATH characters: the chosen folder's own name
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOA = BROWSEINFOA*;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;

// Callback messages, and messages the callback sends to the browser window.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSTATUSTEXTA = 0x0400 + 100;
inline constexpr UINT BFFM_ENABLEOK = 0x0400 + 101;
inline constexpr UINT BFFM_SETSELECTIONA = 0x0400 + 102;  // wParam TRUE: lParam is a path

PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA info);
// The path into `path` (MAX_PATH characters); FALSE, with an empty text, when it does not fit.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path);
PIDLIST_ABSOLUTE ILCreateFromPathA(LPCSTR path);
void ILFree(PIDLIST_ABSOLUTE list);

// ---- printing ----------------------------------------------------------------------------------

inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;

// The fields the system reads and writes; the layer allocates it with its own dmSize.
struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;  // tenths of a millimetre
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;  // dots per inch when positive
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
};
using LPDEVMODEA = DEVMODEA*;

inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr short DMORIENT_PORTRAIT = 1;
inline constexpr short DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1;
inline constexpr short DMPAPER_LEGAL = 5;
inline constexpr short DMPAPER_A3 = 8;
inline constexpr short DMPAPER_A4 = 9;
inline constexpr short DMPAPER_A5 = 11;

// Offsets in characters from the start of the block to NUL-ended texts.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;  // the PDF file the printer writes
  WORD wDefault;
};
using LPDEVNAMES = DEVNAMES*;
inline constexpr WORD DN_DEFAULTPRN = 0x0001;

using LPPRINTHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using LPSETUPHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // DEVMODEA; made by the dialog when null, freed by the caller
  HGLOBAL hDevNames;  // DEVNAMES; likewise
  HDC hDC;            // with PD_RETURNDC: the printer's DC, deleted by the caller
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
using LPPRINTDLGA = PRINTDLGA*;
using PRINTDLG = PRINTDLGA;

inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_PRINTTOFILE = 0x00000020;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;

BOOL PrintDlgA(LPPRINTDLGA pd);
inline BOOL PrintDlg(LPPRINTDLGA pd) { return PrintDlgA(pd); }

using LPPAGESETUPHOOK = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using LPPAGEPAINTHOOK = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct PAGESETUPDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  DWORD Flags;
  POINT ptPaperSize;  // in the units of the flags, orientation applied
  RECT rtMinMargin;
  RECT rtMargin;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPAGESETUPHOOK lpfnPageSetupHook;
  LPPAGEPAINTHOOK lpfnPagePaintHook;
  LPCSTR lpPageSetupTemplateName;
  HGLOBAL hPageSetupTemplate;
};
using LPPAGESETUPDLGA = PAGESETUPDLGA*;
using PAGESETUPDLG = PAGESETUPDLGA;

inline constexpr DWORD PSD_DEFAULTMINMARGINS = 0x00000000;
inline constexpr DWORD PSD_MINMARGINS = 0x00000001;
inline constexpr DWORD PSD_MARGINS = 0x00000002;
inline constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
inline constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
inline constexpr DWORD PSD_DISABLEMARGINS = 0x00000010;
inline constexpr DWORD PSD_DISABLEORIENTATION = 0x00000100;
inline constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;
inline constexpr DWORD PSD_DISABLEPAPER = 0x00000200;

BOOL PageSetupDlgA(LPPAGESETUPDLGA psd);
inline BOOL PageSetupDlg(LPPAGESETUPDLGA psd) { return PageSetupDlgA(psd); }

// ---- driving the dialogs from the test kit -----------------------------------------------------

namespace plat::commdlg {

// Request kinds the dialogs announce to the test kit; the caption is the dialog's title and the
// text the folder it shows (file and folder dialogs) or the output file (print).
inline constexpr const char* kind_open = "open_file";
inline constexpr const char* kind_save = "save_file";
inline constexpr const char* kind_folder = "folder";
inline constexpr const char* kind_print = "print";
inline constexpr const char* kind_page_setup = "page_setup";

// Control identifiers, for tests that play the user.
enum : int {
  id_folder = 1101,     // the folder shown (file and folder dialogs)
  id_up = 1102,         // to the parent folder
  id_list = 1103,       // folders and files
  id_file_name = 1104,  // the name typed (file dialogs), the path chosen (folder browser)
  id_filter = 1105,     // the filter list
  id_output = 1110,     // the print dialog's output file
  id_copies = 1111,
  id_paper = 1120,      // page setup
  id_portrait = 1121,
  id_landscape = 1122,
  id_margin_left = 1123,
  id_margin_top = 1124,
  id_margin_right = 1125,
  id_margin_bottom = 1126,
};

// An answer that types `text` into the dialog's main box (file names, a folder path, the
// output file; empty leaves the box as it is) and presses OK. When the dialog refuses (a
// message box answered otherwise, a name that does not exist), it is cancelled, so the caller
// sees FALSE. `before` runs first, with the dialog window, to set anything else.
wnd::modal_answer_t accept(std::string text, std::function<void(HWND)> before = nullptr);
wnd::modal_answer_t cancel();

}  // namespace plat::commdlg
