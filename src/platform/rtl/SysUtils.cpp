/*
 * Path, string, file-system, error-text and UTF-8/UTF-16 helpers that work on "/"-separated paths
 * and treat case and blanks in ASCII terms only. Path functions are pure string operations, while
 * the file functions call POSIX stat, unlink, access and rename, or std::filesystem. Comparisons
 * return exactly -1, 0 or 1. The encoders replace bad input with U+FFFD instead of failing.
 */
#include "SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace rtl {

namespace {
// Bytes of 0x80 and above, including every byte of a multi-byte UTF-8 sequence, pass through
// unchanged, so case folding never corrupts UTF-8.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string ExtractFileName(std::string_view path) {
  auto p = path.find_last_of(PathDelim);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  auto p = path.find_last_of(PathDelim);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
  auto p = path.find_last_of(PathDelim);
  if (p == std::string_view::npos) return {};
  // A path like "/a" has its only "/" at index 0, so the folder is the root itself rather than an
  // empty string.
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

std::string ExtractFileExt(std::string_view path) {
  // Searching for either character means a dot inside a folder name is never taken: for "/x.y/a"
  // the last hit is the "/", so there is no extension.
  auto p = path.find_last_of("./");
  if (p == std::string_view::npos || path[p] != '.') return {};
  return std::string(path.substr(p));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  auto p = path.find_last_of("./");
  // With no extension, ext is appended, so "a" with ".txt" gives "a.txt".
  if (p == std::string_view::npos || path[p] != '.') return std::string(path) + std::string(ext);
  return std::string(path.substr(0, p)) + std::string(ext);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (s.empty() || s.back() != PathDelim) s += PathDelim;
  return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string s(path);
  if (!s.empty() && s.back() == PathDelim) s.pop_back();
  return s;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
    unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
    // Bytes are compared as unsigned after upper-casing, so non-ASCII bytes sort after all ASCII.
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  // The length test rejects unequal lengths before any byte is compared.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase) {
  // An empty search string would match at every position without advancing, so the input is
  // returned unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t i = 0;
  // Matches are taken left to right without overlap: replacing "aa" in "aaa" matches once at 0 and
  // then copies the last "a".
  while (i < s.size()) {
    bool match = i + from.size() <= s.size() &&
                 (ignoreCase ? SameText(s.substr(i, from.size()), from) : s.substr(i, from.size()) == from);
    if (match) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

int Pos(std::string_view sub, std::string_view s) {
  auto p = s.find(sub);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::vector<std::string> SplitString(std::string_view s, char delim) {
  std::vector<std::string> parts;
  size_t i = 0;
  // Each delimiter ends a part, so "" gives one empty part, "a,,b" gives "a", "", "b", and a
  // trailing delimiter adds an empty last part.
  for (;;) {
    size_t j = s.find(delim, i);
    if (j == std::string_view::npos) {
      parts.emplace_back(s.substr(i));
      return parts;
    }
    parts.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
}

bool FileExists(std::string_view path) {
  struct stat st {};
  // stat follows symbolic links, so a link counts by what it points to.
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  // Errors are ignored; the result comes from checking afterwards, so a folder that already
  // existed also reports true.
  std::filesystem::create_directories(std::string(path), ec);
  return DirectoryExists(path);
}

bool DeleteFile(std::string_view path) { return ::unlink(std::string(path).c_str()) == 0; }

bool RenameFile(std::string_view oldName, std::string_view newName) {
  // Never replaces an existing target: a rename must not destroy another file on the way.
  std::string o(oldName), n(newName);
  if (::access(n.c_str(), F_OK) == 0) return false;
  return ::rename(o.c_str(), n.c_str()) == 0;
}

int64_t FileSize(std::string_view path) {
  struct stat st {};
  // Only a failed stat gives -1; a folder still returns its stat size.
  if (::stat(std::string(path).c_str(), &st) != 0) return -1;
  return st.st_size;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    // The lead byte's high bits choose how many continuation bytes follow, and its remaining bits
    // start the code point.
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      extra = 3;
    } else {
      // A continuation byte or an invalid lead byte where a character should start becomes one
      // U+FFFD and consumes one byte.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the input or broken by a byte that is not 10xxxxxx fails
      // here.
      if (i + static_cast<size_t>(k) >= s.size()) {
        ok = false;
        break;
      }
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are examined again as possible starts
      // of characters.
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate followed by a low one is combined back into one code point and both units
    // are consumed.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    // The code point's size picks the 1-, 2-, 3- or 4-byte UTF-8 form.
    if (cp < 0x80)
      out += static_cast<char>(cp);
    else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// errno is per thread, so this reads the calling thread's last error and must be called before any
// other system call can overwrite it.
int GetLastOSError() { return errno; }

std::string SysErrorMessage(int errorCode) {
  char buf[256];
  // The GNU form returns the text, which may or may not be in buf.
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

}  // namespace rtl
