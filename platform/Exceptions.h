// Failure types of the run-time layer. Every failure carries the German
// message that the general error box shows to the user.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace rtl {

// Base of all failures that the program raises itself. A failure with a
// fixed message keeps a pointer to its literal, so that making and copying it
// allocates nothing: it can be raised and passed on when memory has run out.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override {
        return literal_ != nullptr ? literal_ : message_.c_str();
    }
    // The message as a text of its own; allocates for long messages.
    std::string Message() const { return what(); }

  protected:
    // For the fixed messages of the derived types: `literal` must live as
    // long as the program (a string literal).
    struct Literal {
        const char* text;
    };
    explicit Exception(Literal literal) noexcept : literal_(literal.text) {}

  private:
    const char* literal_ = nullptr;
    std::string message_;
};

// The machine cannot give the memory that an operation needs. Making and
// copying it allocates nothing.
class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() noexcept : Exception(Literal{"Zu wenig Arbeitsspeicher"}) {}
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

// A write to an open file failed. Making and copying it allocates nothing.
class EWriteError : public Exception {
  public:
    EWriteError() noexcept : Exception(Literal{"Stream-Schreibfehler"}) {}
};

// A file to be written in place has too little room left on its disk for
// the whole output: refused before the first byte, the file as it was.
class EDiskFull : public Exception {
  public:
    EDiskFull(const std::string& path, unsigned long long needed, unsigned long long free)
        : Exception("Auf dem Datenträger ist nicht genug Platz für \"" + path + "\" (benötigt: " +
                    std::to_string(needed) + " Bytes, frei: " + std::to_string(free) +
                    " Bytes); die Datei bleibt unverändert") {}
};

// A write into a file written in place failed after its first byte: the
// earlier content is gone and the file holds only part of the new one.
class EIncompleteFile : public Exception {
  public:
    explicit EIncompleteFile(const std::string& path)
        : Exception("Stream-Schreibfehler. Die Datei \"" + path + "\" ist jetzt unvollständig") {}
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

// The user stopped the work before it was done. Making and copying it
// allocates nothing.
class EAbort : public Exception {
  public:
    EAbort() noexcept : Exception(Literal{"Berechnung abgebrochen"}) {}
};

// The caller asked for something outside a routine's range.
class EArgumentError : public Exception {
  public:
    using Exception::Exception;
};

} // namespace rtl
