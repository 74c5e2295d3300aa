#pragma once
// TObject, TPersistent and the notification event of the class library's base unit.
#include <functional>
#include <string>

namespace rtl {

class TObject {
public:
  virtual ~TObject();
  virtual const char* ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TPersistent : public TObject {
public:
  const char* ClassName() const override { return "TPersistent"; }
  // Copies `source` into this object; unknown pairs are handed to source->AssignTo(this).
  virtual void Assign(const TPersistent* source);

protected:
  virtual void AssignTo(TPersistent* dest) const;
  // Raises EConvertError "Cannot assign a <source> to a <this>."
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

}  // namespace rtl
