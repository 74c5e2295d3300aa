#pragma once
// TStringList: an ordered list of UTF-8 strings with optional objects, sorting,
// name=value pairs and the comma/delimited text forms of the class library.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  const char* ClassName() const override { return "TStringList"; }

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int i) const { return Get(i); }
  const std::string& Get(int i) const;  // EListError "List index out of bounds (%d)"
  void Put(int i, const std::string& s);
  TObject* Objects(int i) const;
  void PutObject(int i, TObject* obj);

  int Add(const std::string& s) { return AddObject(s, nullptr); }
  int AddObject(const std::string& s, TObject* obj);
  void Insert(int i, const std::string& s);
  void Delete(int i);
  void Clear();
  void Exchange(int a, int b);
  int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  bool Find(std::string_view s, int& index) const;  // sorted lists: binary search
  void Sort();
  void CustomSort(int (*compare)(const TStringList&, int, int));

  bool Sorted() const { return FSorted; }
  void SetSorted(bool v);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool v);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool v) { FOwnsObjects = v; }

  // Name=Value pairs
  std::string Names(int i) const;
  std::string ValueFromIndex(int i) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, const std::string& value);  // empty value deletes

  // Lines joined with "\n" (each line ends with it); SetText splits on LF, CRLF and CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Items separated by commas (and blanks unless quoted with '"').
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char d) { FDelimiter = d; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char q) { FQuoteChar = q; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void Assign(const TPersistent* source) override;
  void AddStrings(const TStringList& other);
  std::vector<std::string> ToVector() const;

private:
  struct Item {
    std::string s;
    TObject* obj = nullptr;
  };
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int i) const;
  void FreeObject(Item& it);

  std::vector<Item> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  bool FStrictDelimiter = false;
  TDuplicates FDuplicates = dupIgnore;
  char FDelimiter = ',';
  char FQuoteChar = '"';
};

}  // namespace rtl
