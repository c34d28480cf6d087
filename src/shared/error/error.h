// Error values shared by every module: a user-facing text, an optional kind that callers can
// test without matching strings, and the wrapped inner error ("outer: inner").
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvek {

// Kinds that callers branch on and the page words by; errors of the program's own words are
// Kind::Other and only carry text.
enum class ErrorKind {
    Other,
    NotFound,       // a file or record that is not there
    WrongPassword,  // a PDF that needs another password (needs one, when it names its file)
    Unique,         // a UNIQUE constraint clash
    Cancelled,
    BadArgument,  // a call with arguments of the wrong shape or value
    Damaged,      // a file that cannot be read as what it claims to be
    Unsupported,  // a kind of file or content the program does not handle
    NoSpace,      // the disk is full
    NoAccess,     // the system refused to read or write
    Busy,         // every engine is taken for longer than a caller waits
    Internal,     // a library failure that is none of the above
};

// The kind's name as the page receives it ("not-found", …); "" for Other.
std::string_view KindName(ErrorKind kind);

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

    // Named values the page may put in its sentence (a page number, a limit); the file goes
    // by About. Those of this error come before those of wrapped ones.
    Error With(std::string key, std::string value) && {
        params_.emplace_back(std::move(key), std::move(value));
        return std::move(*this);
    }
    std::vector<std::pair<std::string, std::string>> Params() const;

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
    std::vector<std::pair<std::string, std::string>> params_;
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
