// The numbered option table and its save/restore stack.
#include <algorithm>
#include <array>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"

namespace imaging {

namespace {
struct TOptionStack {
  std::array<std::vector<int32_t>, 8> FStack;
  int32_t FPosition = -1;
};
struct OptionState {
  std::vector<int32_t*> table;
  TOptionStack stack;
};
OptionState& State() {
  thread_local OptionState s;
  return s;
}
}  // namespace

bool RegisterOption(int32_t optionId, int32_t* variable) {
  RTL_ASSERT(variable != nullptr, "Option variable expected");
  std::vector<int32_t*>& t = State().table;
  if (t.empty()) t.resize(256, nullptr);
  if (optionId < 0) return false;
  if (static_cast<size_t>(optionId) >= t.size()) t.resize(static_cast<size_t>(optionId) + 256, nullptr);
  t[static_cast<size_t>(optionId)] = variable;
  return true;
}

namespace {
int32_t* Entry(int32_t optionId) {
  const std::vector<int32_t*>& t = State().table;
  if (optionId < 0 || static_cast<size_t>(optionId) >= t.size()) return nullptr;
  return t[static_cast<size_t>(optionId)];
}
}  // namespace

bool SetOption(int32_t optionId, int32_t value) {
  int32_t* e = Entry(optionId);
  if (!e) return false;
  *e = CheckOptionValue(optionId, value);
  return true;
}

int32_t GetOption(int32_t optionId) {
  int32_t* e = Entry(optionId);
  return e ? *e : InvalidOption;
}

int32_t CheckOptionValue(int32_t optionId, int32_t value) {
  switch (optionId) {
    case OptColorReductionMask:
      return std::clamp(value, 0, 255);
    case OptLoadOverrideFormat:
    case OptSaveOverrideFormat:
      return IsImageFormatValid(static_cast<TImageFormat>(value)) ? value : 0;
    case OptMipMapFilter:
      return std::clamp(value, 0, 9);
    default:
      return value;
  }
}

bool PushOptions() {
  OptionState& s = State();
  if (s.stack.FPosition >= 7) return false;
  ++s.stack.FPosition;
  std::vector<int32_t>& snap = s.stack.FStack[static_cast<size_t>(s.stack.FPosition)];
  snap.assign(s.table.size(), 0);
  for (size_t i = 0; i < s.table.size(); ++i)
    if (s.table[i]) snap[i] = *s.table[i];
  return true;
}

bool PopOptions() {
  OptionState& s = State();
  if (s.stack.FPosition < 0) return false;
  const std::vector<int32_t>& snap = s.stack.FStack[static_cast<size_t>(s.stack.FPosition)];
  s.table.resize(snap.size(), nullptr);
  for (size_t i = 0; i < s.table.size(); ++i)
    if (s.table[i]) *s.table[i] = snap[i];
  --s.stack.FPosition;
  return true;
}

int32_t OptionTableLength() { return static_cast<int32_t>(State().table.size()); }

void ClearOptions() {
  OptionState& s = State();
  s.table.clear();
  s.stack = TOptionStack{};
}

}  // namespace imaging
