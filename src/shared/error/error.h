// Error values shared by every module: a user-facing text, an optional kind that callers can
// test without matching strings, and the wrapped inner error ("outer: inner").
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvek {

// Kinds that callers branch on. Most errors are Kind::Other and only carry text.
enum class ErrorKind {
    Other,
    NotFound,       // a file or record that is not there
    WrongPassword,  // a PDF that needs another password
    Unique,         // a UNIQUE constraint clash
    Cancelled,
    BadArgument,  // a bridge call with the wrong arguments
};

class Error {
  public:
    Error() = default;
    explicit Error(std::string text, ErrorKind kind = ErrorKind::Other)
        : text_(std::move(text)), kind_(kind) {}

    // Text of this error including every wrapped inner error.
    const std::string& Text() const { return text_; }
    const char* what() const { return text_.c_str(); }

    // Kind of this error or, when it is Other, of the nearest wrapped error that has one.
    ErrorKind Kind() const;
    bool Is(ErrorKind k) const { return Kind() == k; }

    // The wrapped error, or nullptr.
    const Error* Inner() const { return inner_.get(); }

    // The file this error is about (set where a file could not be opened), or of the nearest
    // wrapped error that names one; "" when none does.
    const std::string& Subject() const;
    Error About(std::string path) && {
        subject_ = std::move(path);
        return std::move(*this);
    }

    // "outer: inner", keeping inner reachable.
    static Error Wrap(std::string_view outer, const Error& inner);

    // An operating-system error: "what: strerror" with NotFound for ENOENT; a full disk is
    // said in Russian.
    static Error FromErrno(std::string_view what, int err);
    static Error FromStd(std::string_view what, const std::error_code& ec);

  private:
    std::string text_;
    ErrorKind kind_ = ErrorKind::Other;
    std::string subject_;
    std::shared_ptr<const Error> inner_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that only can fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, ErrorKind kind = ErrorKind::Other) {
    return std::unexpected<Error>(Error(std::move(text), kind));
}
inline std::unexpected<Error> Fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> Wrapped(std::string_view outer, const Error& inner) {
    return std::unexpected<Error>(Error::Wrap(outer, inner));
}

}  // namespace orvek
