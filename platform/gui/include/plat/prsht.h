// Property sheets: a modal frame with a tab per page, each page a child dialog created from an
// in-memory template, OK / Cancel / Apply, and the page notifications. Numbers are the real Win32
// values.
#pragma once

#include "plat/commctrl.h"
#include "plat/dialog.h"

struct PROPSHEETPAGEA;
using LPPROPSHEETPAGEA = PROPSHEETPAGEA*;
using LPCPROPSHEETPAGEA = const PROPSHEETPAGEA*;
using LPFNPSPCALLBACKA = UINT (*)(HWND, UINT, LPPROPSHEETPAGEA);
using PFNPROPSHEETCALLBACK = int (*)(HWND, UINT, LPARAM);
OX_DECLARE_HANDLE(HPROPSHEETPAGE);

// A page as callers describe it. Sizes follow the 32-bit layout's meaning, not its width: any
// dwSize is accepted.
struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCSTR pszTemplate;
    LPCDLGTEMPLATEA pResource;  // with PSP_DLGINDIRECT
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;  // the tab's label with PSP_USETITLE, else the template's caption
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
  LPCSTR pszHeaderTitle;
  LPCSTR pszHeaderSubTitle;
  HANDLE hActCtx;
};

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEA ppsp;  // with PSH_PROPSHEETPAGE
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCSTR pszbmHeader;
  };
};
using LPCPROPSHEETHEADERA = const PROPSHEETHEADERA*;

// What the sheet sends its pages through WM_NOTIFY.
struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;  // PSN_APPLY: TRUE when the sheet closes (OK), FALSE for Apply
};
using LPPSHNOTIFY = PSHNOTIFY*;

// page flags
inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x0001;
inline constexpr DWORD PSP_USEHICON = 0x0002;
inline constexpr DWORD PSP_USEICONID = 0x0004;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSP_RTLREADING = 0x0010;
inline constexpr DWORD PSP_HASHELP = 0x0020;
inline constexpr DWORD PSP_USEREFPARENT = 0x0040;
inline constexpr DWORD PSP_USECALLBACK = 0x0080;
inline constexpr DWORD PSP_PREMATURE = 0x0400;  // created when the sheet opens, not on first view

// sheet flags
inline constexpr DWORD PSH_DEFAULT = 0x0000;
inline constexpr DWORD PSH_PROPTITLE = 0x0001;
inline constexpr DWORD PSH_USEHICON = 0x0002;
inline constexpr DWORD PSH_USEICONID = 0x0004;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x0008;
inline constexpr DWORD PSH_WIZARDHASFINISH = 0x0010;
inline constexpr DWORD PSH_WIZARD = 0x0020;
inline constexpr DWORD PSH_USEPSTARTPAGE = 0x0040;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x0080;
inline constexpr DWORD PSH_USECALLBACK = 0x0100;
inline constexpr DWORD PSH_HASHELP = 0x0200;
inline constexpr DWORD PSH_MODELESS = 0x0400;

inline constexpr UINT MAXPROPPAGES = 100;

// notifications (WM_NOTIFY codes) and their answers through DWLP_MSGRESULT
inline constexpr UINT PSN_FIRST = 0u - 200u;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;  // answer TRUE keeps the page
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;               // keeps the sheet open on that page
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;  // keeps the sheet open on its page

// messages to the sheet
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
// lParam: the MSG; TRUE when the sheet handled it (page keys, then dialog navigation).
inline constexpr UINT PSM_ISDIALOGMESSAGE = WM_USER + 117;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr UINT PSM_HWNDTOINDEX = WM_USER + 129;

inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;

// the sheet's own controls
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int IDC_TABCONTROL = 0x3020;

// Runs a modal sheet. Returns 1 when closed with OK, or closed otherwise after a successful Apply;
// 0 when cancelled; -1 when the sheet cannot be built (pages not from in-memory templates, a
// malformed template, more than MAXPROPPAGES pages, a modeless or wizard sheet, a page that cannot
// be created).
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);
