/*
 * Implements the assignment protocol: Assign hands a non-null source to its AssignTo, whose base
 * version raises the conversion error, so only pairs some override handles succeed.
 */
#include "Classes.h"

#include "Exceptions.h"

namespace rtl {

TObject::~TObject() = default;

void TPersistent::Assign(const TPersistent* source) {
  if (source)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  std::string from = source ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + from + " to a " + ClassName() + ".");
}

}  // namespace rtl
