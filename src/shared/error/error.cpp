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

const std::string& Error::Subject() const {
    for (const Error* e = this; e != nullptr; e = e->inner_.get()) {
        if (!e->subject_.empty()) return e->subject_;
    }
    return subject_;
}

Error Error::Wrap(std::string_view outer, const Error& inner) {
    Error e(std::string(outer) + ": " + inner.text_);
    e.inner_ = std::make_shared<const Error>(inner);
    return e;
}

Error Error::FromErrno(std::string_view what, int err) {
    std::string text(what);
    if (!text.empty()) text += ": ";
    // A full disk is the one failure an office user can mend, so it is said plainly.
    text += err == ENOSPC || err == EDQUOT ? "на диске не хватает места" : std::strerror(err);
    return Error(std::move(text), err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other);
}

Error Error::FromStd(std::string_view what, const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return FromErrno(what, ec.value());
    }
    std::string text(what);
    if (!text.empty()) text += ": ";
    return Error(text + ec.message());
}

}  // namespace orvek
