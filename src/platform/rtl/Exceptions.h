#pragma once
// The exception family of the run-time library: every error the system raises derives
// from rtl::Exception, whose message can be changed on the way up (callers prepend context).
#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
public:
  explicit Exception(std::string message = {}) : FMessage(std::move(message)) {}
  ~Exception() override;
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

private:
  std::string FMessage;
};

// Base may be qualified (rtl::Exception) when declared in another namespace.
#define RTL_DECLARE_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                          \
    using RtlBase_ = Base;                                            \
                                                                      \
  public:                                                             \
    using RtlBase_::RtlBase_;                                         \
    const char* ClassName() const noexcept override { return #Name; } \
  }

RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RTL_DECLARE_EXCEPTION(EInvalidPointer, Exception);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EArgumentException, Exception);
RTL_DECLARE_EXCEPTION(ERangeError, Exception);
RTL_DECLARE_EXCEPTION(EOSError, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);
RTL_DECLARE_EXCEPTION(EInOutError, Exception);   // a file that cannot be created or written
RTL_DECLARE_EXCEPTION(EResNotFound, Exception);  // "Resource %s not found"

// Raises EAssertionFailed "<message> (<file>, line <n>)"; never aborts.
[[noreturn]] void AssertFailed(const char* message, const char* file, int line);

// The message of any exception; for a non-std one a fixed text.
std::string ExceptionMessage(std::exception_ptr e);

// Inside a catch block of a picture's read: rethrows the exception in flight with the file in
// its message, "Cannot read image file "<path>". <message>", unless the message names the file
// already; any other exception (out of memory) goes on as it is.
[[noreturn]] void RethrowNamingImageFile(const std::string& path);

}  // namespace rtl

// Precondition check that throws rtl::EAssertionFailed, in every build type.
#define RTL_ASSERT(cond, msg)                                    \
  do {                                                           \
    if (!(cond)) ::rtl::AssertFailed((msg), __FILE__, __LINE__); \
  } while (0)
