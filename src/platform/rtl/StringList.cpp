/*
 * Holds an ordered list of string and object-pointer pairs. When FSorted is set, the list is kept
 * in order by binary search, and FDuplicates decides what happens to equal strings. FCaseSensitive
 * drives Compare, which Find, IndexOf, IndexOfName and Sort all use. FOwnsObjects decides whether
 * Delete, Clear and the destructor delete the attached objects. Text, delimited and comma forms
 * convert the whole list to and from a single string. All parsing goes through AddObject, so a
 * sorted list stays sorted and keeps its duplicate rule.
 */
#include "StringList.h"

#include <algorithm>

#include "Exceptions.h"
#include "Streams.h"
#include "SysUtils.h"

namespace rtl {

// Clear deletes the attached objects when the list owns them.
TStringList::~TStringList() { Clear(); }

TStringList::TStringList(const TStringList& other) { *this = other; }

TStringList& TStringList::operator=(const TStringList& other) {
  if (this == &other) return *this;
  Clear();
  FSorted = other.FSorted;
  FCaseSensitive = other.FCaseSensitive;
  FDuplicates = other.FDuplicates;
  FDelimiter = other.FDelimiter;
  FQuoteChar = other.FQuoteChar;
  FStrictDelimiter = other.FStrictDelimiter;
  FOwnsObjects = false;  // a copy never owns the other list's objects
  // The copy shares the object pointers but, with FOwnsObjects false, never deletes them.
  for (auto& it : other.FItems) FItems.push_back({it.s, it.obj});
  return *this;
}

void TStringList::CheckIndex(int i) const {
  if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

void TStringList::FreeObject(Item& it) {
  if (FOwnsObjects) delete it.obj;
  it.obj = nullptr;
}

const std::string& TStringList::Get(int i) const {
  CheckIndex(i);
  return FItems[static_cast<size_t>(i)].s;
}

void TStringList::Put(int i, const std::string& s) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(i);
  FItems[static_cast<size_t>(i)].s = s;
}

TObject* TStringList::Objects(int i) const {
  CheckIndex(i);
  return FItems[static_cast<size_t>(i)].obj;
}

void TStringList::PutObject(int i, TObject* obj) {
  CheckIndex(i);
  FItems[static_cast<size_t>(i)].obj = obj;
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? a.compare(b) : CompareText(a, b);
}

int TStringList::AddObject(const std::string& s, TObject* obj) {
  int index = Count();
  // An unsorted list appends. A sorted one inserts at the index Find returns, which is the
  // insertion point when no equal string exists.
  if (FSorted) {
    if (Find(s, index)) {
      // dupIgnore keeps the existing entry and returns its index. It deletes the passed object
      // when the list owns objects, unless that object is already the entry's own.
      if (FDuplicates == dupIgnore) {
        if (FOwnsObjects && obj != FItems[static_cast<size_t>(index)].obj) delete obj;
        return index;
      }
      if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  FItems.insert(FItems.begin() + index, Item{s, obj});
  return index;
}

void TStringList::Insert(int i, const std::string& s) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  if (i < 0 || i > Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
  FItems.insert(FItems.begin() + i, Item{s, nullptr});
}

void TStringList::Delete(int i) {
  CheckIndex(i);
  FreeObject(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
}

void TStringList::Clear() {
  for (auto& it : FItems) FreeObject(it);
  FItems.clear();
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
}

int TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int i;
    return Find(s, i) ? i : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(FItems[static_cast<size_t>(i)].s, s) == 0) return i;
  return -1;
}

// Binary search that leaves index at the first position whose string is not less than s. For
// example, in "a","c" a search for "b" ends with index 1 and returns false.
bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(FItems[static_cast<size_t>(mid)].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept the search stops at the first equal string it hits. With dupAccept it
        // keeps going left, so index is the first of the equal strings, and AddObject puts a new
        // duplicate in front of them.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  // A stable sort keeps equal strings in their previous relative order.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.s, b.s) < 0; });
}

void TStringList::CustomSort(int (*compare)(const TStringList&, int, int)) {
  // Sort a permutation so the comparison sees the list as it is.
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(FItems.size());
  for (int i : order) sorted.push_back(FItems[static_cast<size_t>(i)]);
  FItems.swap(sorted);
}

void TStringList::SetSorted(bool v) {
  // Switching sorting off leaves the current order as it is.
  if (v && !FSorted) Sort();
  FSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
  FCaseSensitive = v;
  // The new comparison may order strings differently, so a sorted list is sorted again.
  if (FSorted) Sort();
}

std::string TStringList::Names(int i) const {
  const std::string& s = Get(i);
  // The name is the text before the first '='. A line without '=' has an empty name and an empty
  // value.
  auto p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int i) const {
  const std::string& s = Get(i);
  auto p = s.find('=');
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  // A linear search even in a sorted list, because the list is ordered by whole lines. Lines
  // without '=' never match.
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].s;
    auto p = s.find('=');
    if (p != std::string::npos && Compare(std::string_view(s).substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, const std::string& value) {
  int i = IndexOfName(name);
  // An empty value removes the name's line, if there is one. Otherwise an existing line is
  // replaced in place, and a new one goes through Add.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + value;
  if (i < 0)
    Add(line);
  else
    FItems[static_cast<size_t>(i)].s = line;
}

std::string TStringList::Text() const {
  std::string out;
  for (auto& it : FItems) {
    out += it.s;
    // Every line, the last included, ends with '\n'.
    out += '\n';
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
    AddObject(std::string(text.substr(i, j - i)), nullptr);
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
}

std::string TStringList::DelimitedText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<size_t>(i)].s;
    // A single empty item is quoted so that the result is not empty text. An item is also quoted
    // when it holds the quote character, the delimiter, or (unless strict) a character at or below
    // space.
    bool quote = s.empty() && Count() == 1;
    for (char c : s)
      if (c == FQuoteChar || c == FDelimiter || (!FStrictDelimiter && static_cast<unsigned char>(c) <= ' '))
        quote = true;
    if (i) out += FDelimiter;
    if (quote) {
      out += FQuoteChar;
      for (char c : s) {
        // Quote characters inside the item are doubled: a"b becomes "a""b".
        if (c == FQuoteChar) out += FQuoteChar;
        out += c;
      }
      out += FQuoteChar;
    } else {
      out += s;
    }
  }
  return out;
}

void TStringList::SetDelimitedText(std::string_view text) {
  Clear();
  auto isSep = [&](char c) {
    // Unless strict, any character at or below space except NUL also ends an unquoted item, and
    // skipBlanks steps over such characters around delimiters. For example, "a b" gives "a" and
    // "b".
    return c == FDelimiter || (!FStrictDelimiter && c != 0 && static_cast<unsigned char>(c) <= ' ');
  };
  size_t i = 0;
  auto skipBlanks = [&] {
    if (!FStrictDelimiter)
      while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ' && text[i] != FDelimiter) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == FQuoteChar) {
      ++i;
      while (i < text.size()) {
        if (text[i] == FQuoteChar) {
          // A doubled quote character inside quotes stands for one quote character; a single one
          // closes the item.
          if (i + 1 < text.size() && text[i + 1] == FQuoteChar) {
            item += FQuoteChar;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && !isSep(text[i])) item += text[i++];
    }
    AddObject(item, nullptr);
    skipBlanks();
    // Only one delimiter is consumed per item, so each further delimiter adds an empty item. For
    // example, "a,," gives "a", "" and "".
    if (i < text.size() && text[i] == FDelimiter) {
      ++i;
      skipBlanks();
      if (i >= text.size()) AddObject(std::string(), nullptr);  // trailing delimiter: empty last item
    }
  }
}

std::string TStringList::CommaText() const {
  // Works on a copy so that this list's own delimiter settings stay untouched. The copy does not
  // own objects, so destroying it deletes none.
  TStringList t(*this);
  t.FDelimiter = ',';
  t.FQuoteChar = '"';
  t.FStrictDelimiter = false;
  return t.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  // Saves the delimiter settings and restores them after parsing with the comma defaults.
  char d = FDelimiter, q = FQuoteChar;
  bool strict = FStrictDelimiter;
  FDelimiter = ',';
  FQuoteChar = '"';
  FStrictDelimiter = false;
  SetDelimitedText(text);
  FDelimiter = d;
  FQuoteChar = q;
  FStrictDelimiter = strict;
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TMemoryStream m;
  m.LoadFromFile(fileName);
  std::string_view text(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  // A leading UTF-8 byte order mark is dropped so that it does not become part of the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  SetText(text);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  // Written with LF line ends and no byte order mark.
  std::string t = Text();
  f.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStringList::Assign(const TPersistent* source) {
  if (auto* other = dynamic_cast<const TStringList*>(source)) {
    if (other == this) return;
    Clear();
    // A list that owns objects takes only the strings, so no object ends up owned by two lists. A
    // sorted target is sorted again after the copy.
    for (auto& it : other->FItems) FItems.push_back({it.s, FOwnsObjects ? nullptr : it.obj});
    if (FSorted) Sort();
    return;
  }
  TPersistent::Assign(source);
}

void TStringList::AddStrings(const TStringList& other) {
  // Each string goes through AddObject, so the sorted order and duplicate rule apply, and owning
  // lists get no objects.
  for (auto& it : other.FItems) AddObject(it.s, FOwnsObjects ? nullptr : it.obj);
}

std::vector<std::string> TStringList::ToVector() const {
  std::vector<std::string> v;
  v.reserve(FItems.size());
  for (auto& it : FItems) v.push_back(it.s);
  return v;
}

}  // namespace rtl
