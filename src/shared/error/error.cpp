/*
 * Builds error values and answers questions about them by walking the chain of wrapped errors from
 * the outside in. Kind and Subject stop at the first error that has an answer, while Params
 * gathers from the whole chain. Wrap joins the texts at once but leaves kind, subject and
 * parameters on the inner error, so the walks are what make them visible from outside.
 */
#include "shared/error/error.h"

#include <cerrno>
#include <cstring>

namespace orvek {

ErrorKind Error::Kind() const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (e->kind_ != ErrorKind::Other) return e->kind_;
    }
    return ErrorKind::Other;
}

std::string_view KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Other:
            return "";
        case ErrorKind::NotFound:
            return "not-found";
        case ErrorKind::WrongPassword:
            return "wrong-password";
        case ErrorKind::Unique:
            return "exists";
        case ErrorKind::Cancelled:
            return "cancelled";
        case ErrorKind::BadArgument:
            return "invalid-argument";
        case ErrorKind::Damaged:
            return "damaged";
        case ErrorKind::Unsupported:
            return "unsupported";
        case ErrorKind::NoSpace:
            return "no-space";
        case ErrorKind::NoAccess:
            return "no-access";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::Internal:
            return "internal";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "";
}

std::vector<std::pair<std::string, std::string>> Error::Params() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        for (const auto& p : e->params_) {
            bool known = false;
            // The outermost value wins for a repeated key: with page=2 outside and page=5 inside,
            // only page=2 is returned.
            for (const auto& have : out) known = known || have.first == p.first;
            if (!known) out.push_back(p);
        }
    }
    return out;
}

const std::string& Error::Subject() const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (!e->subject_.empty()) return e->subject_;
    }
    // Empty at this point; returning the member avoids handing out a reference to a temporary.
    return subject_;
}

Error Error::Wrap(std::string_view outer, const Error& inner) {
    // inner.text_ already holds the texts below it, so one join gives the full "a: b: c".
    Error e(std::string(outer) + ": " + inner.text_);
    // The chain holds its own const copy, so the caller's error may go away, and copies of the
    // result share it.
    e.inner_ = std::make_shared<const Error>(inner);
    return e;
}

Error Error::FromErrno(std::string_view what, int err) {
    std::string text(what);
    if (!text.empty()) text += ": ";
    // A full disk is the one failure an office user can mend, so it is said plainly.
    text += err == ENOSPC || err == EDQUOT ? "на диске не хватает места" : std::strerror(err);
    ErrorKind kind = ErrorKind::Other;
    if (err == ENOENT || err == ENOTDIR) kind = ErrorKind::NotFound;
    if (err == ENOSPC || err == EDQUOT) kind = ErrorKind::NoSpace;
    if (err == EACCES || err == EPERM || err == EROFS) kind = ErrorKind::NoAccess;
    return Error(std::move(text), kind);
}

Error Error::FromStd(std::string_view what, const std::error_code& ec) {
    // On POSIX systems both categories carry errno numbers. Other categories number their errors
    // differently, so those keep just their message and the kind Other.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return FromErrno(what, ec.value());
    }
    std::string text(what);
    if (!text.empty()) text += ": ";
    return Error(text + ec.message());
}

}  // namespace orvek
