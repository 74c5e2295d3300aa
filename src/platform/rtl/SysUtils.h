#pragma once
// File-name and string helpers with the run-time library's semantics on "/" paths.
// Strings are UTF-8; case operations touch ASCII letters only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

constexpr char PathDelim = '/';

// "/a/b.txt" -> "b.txt"; the text after the last "/".
std::string ExtractFileName(std::string_view path);
// "/a/b.txt" -> "/a/" (with its trailing "/"); "" when there is no "/".
std::string ExtractFilePath(std::string_view path);
// "/a/b.txt" -> "/a"; the folder without its trailing "/" (the root stays "/").
std::string ExtractFileDir(std::string_view path);
// The extension with its dot: "a.jpg" -> ".jpg", "a." -> ".", "a" -> "", "/x.y/a" -> "".
std::string ExtractFileExt(std::string_view path);
// Replaces (or appends) the extension; ext includes its dot or is empty.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);  // ASCII case-insensitive, <0 / 0 / >0
bool SameText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Replace every occurrence (optionally ignoring ASCII case).
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          bool ignoreCase = false);
// 1-based position of sub in s, 0 when absent (as Pos).
int Pos(std::string_view sub, std::string_view s);
std::vector<std::string> SplitString(std::string_view s, char delim);

bool FileExists(std::string_view path);  // a file (not a folder) exists
bool DirectoryExists(std::string_view path);
bool ForceDirectories(std::string_view path);  // creates the folder and its parents
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view oldName, std::string_view newName);
int64_t FileSize(std::string_view path);  // -1 when missing

// The calling thread's last system error (errno) and its text.
int GetLastOSError();
std::string SysErrorMessage(int errorCode);

// UTF-8 <-> UTF-16 for the few places that need 16-bit units.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace rtl
