/*
 * Converts text between UTF-8 and UTF-16 behind the Windows conversion calls. Every accepted code
 * page is treated as UTF-8; the choice affects just which flags and default character arguments
 * are allowed. Both directions check the arguments, build the whole result in a string and copy it
 * out only if it fits. Failures return 0 with the last error set.
 */
#include "plat/base.h"
#include "plat/text.h"

#include <algorithm>
#include <string>

namespace {

bool code_page_ok(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP || code_page == CP_UTF8;
}

// The flags a code page takes: CP_UTF8 only the one that asks for failure on invalid input.
bool flags_ok(UINT code_page, DWORD flags, DWORD known, DWORD utf8) {
  // Flags outside the known set are refused for every code page.
  if (flags & ~known) return false;
  return code_page != CP_UTF8 || (flags & ~utf8) == 0;
}

int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Decodes one UTF-8 sequence at text[i]; advances i; false for a malformed sequence (i moves by one).
bool decode_utf8(const unsigned char* text, std::size_t size, std::size_t& i, char32_t& out) {
  unsigned char c = text[i];
  int extra;
  char32_t cp;
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  }
  // The lead byte's high bits give the number of bytes that follow. E2 82 AC starts with cp 2,
  // grows to 0x82 and ends as 0x20AC.
  if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
  else {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= size || (text[i + k] & 0xC0) != 0x80) {
      // Skips just the lead byte, so the byte that broke the sequence is decoded afresh: E2 41
      // gives one error and then "A".
      ++i;
      return false;
    }
    cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  // Smallest value allowed per count of following bytes. It refuses overlong forms such as C0 80,
  // which would decode to 0.
  static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += extra + 1;
  out = cp;
  return true;
}

// Fills out when it has room; returns the count written or needed, or 0 with the last error set.
int finish(const std::u16string& result, LPWSTR wide, int wide_size) {
  int needed = static_cast<int>(result.size());
  // A size of 0 asks for the needed count and writes nothing.
  if (wide_size == 0) return needed;
  if (needed > wide_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(result.begin(), result.end(), wide);
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wide_size) {
  if (!code_page_ok(code_page) || !text || length == 0 || length < -1 || wide_size < 0 || (wide_size > 0 && !wide))
    return fail(ERROR_INVALID_PARAMETER);
  constexpr DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if (!flags_ok(code_page, flags, known, MB_ERR_INVALID_CHARS) ||
      (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
    return fail(ERROR_INVALID_FLAGS);
  // With -1 the terminator is converted and counted too, so "ab" needs 3. An explicit length gets
  // no terminator added.
  std::size_t size = length == -1 ? std::char_traits<char>::length(text) + 1 : static_cast<std::size_t>(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::u16string result;
  result.reserve(size);
  for (std::size_t i = 0; i < size;) {
    char32_t cp;
    if (!decode_utf8(bytes, size, i, cp)) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (cp >> 10));
      result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
  }
  return finish(result, wide, wide_size);
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR default_char, BOOL* used_default_char) {
  // UTF-8 takes no default character, as on the system.
  if (!code_page_ok(code_page) || !wide || length == 0 || length < -1 || size < 0 || (size > 0 && !text) ||
      (code_page == CP_UTF8 && (default_char || used_default_char)))
    return fail(ERROR_INVALID_PARAMETER);
  constexpr DWORD known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK |
                          WC_NO_BEST_FIT_CHARS;
  if (!flags_ok(code_page, flags, known, WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
  if (used_default_char) *used_default_char = FALSE;
  std::size_t count = length == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<std::size_t>(length);
  std::string result;
  // Three bytes per unit is the most UTF-8 needs here, as a surrogate pair takes four for two
  // units.
  result.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // Joins the pair, D83D DE00 becoming U+1F600; the extra step of i skips the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Half of a pair on its own has no UTF-8 form.
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      if (used_default_char) *used_default_char = TRUE;
      // Can be set only for code pages other than CP_UTF8, given the check above. Just its first
      // byte is used; without it U+FFFD is written.
      if (default_char) {
        result += *default_char;
        continue;
      }
      cp = 0xFFFD;
    }
    plat::append_utf8(result, cp);
  }
  int needed = static_cast<int>(result.size());
  if (size == 0) return needed;
  // Nothing is copied when the result does not fit, not even a part.
  if (needed > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(result.begin(), result.end(), text);
  return needed;
}
