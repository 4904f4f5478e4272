// Failure types of the run-time layer. Every failure carries the German
// message that the general error box shows to the user.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace rtl {

// Base of all failures that the program raises itself.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
};

// The machine cannot give the memory that an operation needs.
class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Zu wenig Arbeitsspeicher") {}
};

// A text that is not a number of the requested type.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// A file that cannot be created; `reason` is the system's description.
class EFCreateError : public Exception {
  public:
    EFCreateError(const std::string& path, const std::string& reason)
        : Exception("Datei \"" + path + "\" kann nicht erstellt werden. " + reason) {}
};

// A write to an open file failed.
class EWriteError : public Exception {
  public:
    EWriteError() : Exception("Stream-Schreibfehler") {}
};

// Runs call() and returns what it returns; a std::bad_alloc on the way
// leaves as EOutOfMemory, every other failure as it is. Costs nothing on the
// way through; noexcept when call() is.
template <class Call>
decltype(auto) MapOutOfMemory(Call&& call) noexcept(std::is_nothrow_invocable_v<Call&&>) {
    try {
        return std::forward<Call>(call)();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

// The user stopped the work before it was done.
class EAbort : public Exception {
  public:
    EAbort() : Exception("Berechnung abgebrochen") {}
};

// The caller asked for something outside a routine's range.
class EArgumentError : public Exception {
  public:
    using Exception::Exception;
};

} // namespace rtl
