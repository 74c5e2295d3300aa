/*
 * Gives the exception base its out-of-line destructor and builds or rewrites exception messages.
 */
#include "Exceptions.h"

namespace rtl {

Exception::~Exception() = default;

void AssertFailed(const char* message, const char* file, int line) {
  std::string m = (message && *message) ? message : "Assertion failed";
  std::string f = file ? file : "";
  // Keeps only the file name: "src/a/Foo.cpp" becomes "Foo.cpp".
  if (auto p = f.find_last_of('/'); p != std::string::npos) f.erase(0, p + 1);
  throw EAssertionFailed(m + " (" + f + ", line " + std::to_string(line) + ")");
}

std::string ExceptionMessage(std::exception_ptr e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
}

void RethrowNamingImageFile(const std::string& path) {
  try {
    // Only an rtl::Exception gets the file prefixed; any other exception matches no handler and
    // leaves unchanged.
    throw;
  } catch (Exception& e) {
    if (e.Message().find(path) == std::string::npos)
      e.SetMessage("Cannot read image file \"" + path + "\". " + e.Message());
    throw;
  }
}

}  // namespace rtl
