// Pieces shared by the files of this module; not part of its interface.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdflib/pdflib.h"
#include "shared/fs/fs.h"

namespace orvek::pdflib::internal {

inline std::string_view Bytes(const std::shared_ptr<Buffer>& b) {
    return {reinterpret_cast<const char*>(b->getBuffer()), b->getSize()};
}

// Key under which two streams may be the same: the dictionary without its length, and the
// size and hash of the stream's bytes as stored. Only the hash is kept, not the bytes, so the
// pictures of a large document are not held in memory twice.
inline std::string StreamKey(QPDFObjectHandle s) {
    QPDFObjectHandle dict = s.getDict().shallowCopy();
    dict.removeKey("/Length");
    auto raw = s.getRawStreamData();
    return dict.unparse() + '\0' + std::to_string(raw->getSize()) + ':' +
           std::to_string(std::hash<std::string_view>{}(Bytes(raw)));
}

// Takes qpdf's output into a file descriptor through a buffer. Every write is checked and
// the first failure kept, so a full disk gives an error instead of a short file. It never
// throws: qpdf finishes its pipelines from destructors, where an exception would abort.
class FileSink final : public Pipeline {
  public:
    FileSink(int fd, stdfs::path path)
        : Pipeline("output", nullptr), fd_(fd), path_(std::move(path)) {}

    void write(unsigned char const* data, size_t len) override {
        if (failure_) return;
        buffer_.append(reinterpret_cast<const char*>(data), len);
        if (buffer_.size() >= kChunk) Flush();
    }
    void finish() override { Flush(); }

    const std::optional<Error>& Failure() const { return failure_; }

  private:
    static constexpr size_t kChunk = 1 << 16;

    void Flush() {
        if (!failure_ && !buffer_.empty()) {
            if (auto st = fs::WriteAll(fd_, buffer_, path_); !st) failure_ = st.error();
        }
        buffer_.clear();
    }

    int fd_;
    stdfs::path path_;
    std::string buffer_;
    std::optional<Error> failure_;
};

// Writes through a temporary file beside out, so out is whole or untouched: the data is
// flushed to disk and the file closed without error before it is renamed over out (which may
// be the source itself).
template <typename Configure>
Status WriteAtomically(QPDF& pdf, const stdfs::path& out, Configure configure) {
    auto tmp = fs::MakeTempFile("." + out.filename().string() + ".", ".tmp",
                                out.parent_path().empty() ? "." : out.parent_path());
    if (!tmp) return Fail(tmp.error());
    struct Remove {
        stdfs::path Path;
        ~Remove() {
            if (!Path.empty()) ::unlink(Path.c_str());
        }
    } remove{*tmp};
    fs::Fd fd(::open(tmp->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.Valid()) return Fail(Error::FromErrno("запись " + out.string(), errno));
    FileSink sink(fd.Get(), out);
    {
        QPDFWriter w(pdf);
        w.setOutputPipeline(&sink);
        configure(w);
        w.write();
    }
    sink.finish();
    if (sink.Failure()) return Fail(*sink.Failure());
    if (::fsync(fd.Get()) != 0) return Fail(Error::FromErrno("запись " + out.string(), errno));
    if (::close(fd.Release()) != 0) return Fail(Error::FromErrno("запись " + out.string(), errno));
    if (::rename(tmp->c_str(), out.c_str()) != 0) {
        return Fail(Error::FromErrno("rename " + out.string(), errno));
    }
    remove.Path.clear();
    return {};
}

// "path: inner", the form of every error about a source file.
Error SourceError(const stdfs::path& path, const Error& inner);

// "path: файл повреждён или это не PDF: detail".
Error Damaged(const stdfs::path& path, std::string_view detail);

// The password the user gave in this run that opens path, or "" (the file is not protected,
// opens without one, or none of them fits).
std::string RememberedPassword(const stdfs::path& path);

// An affine map in the file's row-vector convention: (x, y) goes to
// (A x + C y + E, B x + D y + F).
struct Matrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    // This map followed by next.
    Matrix Then(const Matrix& next) const {
        return {A * next.A + B * next.C,          A * next.B + B * next.D,
                C * next.A + D * next.C,          C * next.B + D * next.D,
                E * next.A + F * next.C + next.E, E * next.B + F * next.D + next.F};
    }
    // The box holding the corners of b mapped by this.
    Box Map(const Box& b) const {
        Box out{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (double x : {b.Llx, b.Urx}) {
            for (double y : {b.Lly, b.Ury}) {
                const double tx = A * x + C * y + E, ty = B * x + D * y + F;
                out = {std::min(out.Llx, tx), std::min(out.Lly, ty), std::max(out.Urx, tx),
                       std::max(out.Ury, ty)};
            }
        }
        return out;
    }
    // An upper bound of how far a unit length can be stretched.
    double Stretch() const { return std::hypot(A, B) + std::hypot(C, D); }
};

// A /Matrix or cm operand array; the identity when it is not one.
inline Matrix MatrixOf(QPDFObjectHandle m) {
    if (!m.isMatrix()) return {};
    auto x = m.getArrayAsMatrix();
    return {x.a, x.b, x.c, x.d, x.e, x.f};
}

// Opens path into pdf, repairing what the library can, with errors a user can act on: a
// missing path or a folder is "файл не найден" (NotFound), a pipe or device is refused
// before it can block, an unreadable file gives the system's reason, a file that the password
// (tried as user and as owner password) does not open is wrongPassword (WrongPassword), and
// anything else is Damaged.
Status OpenPdf(QPDF& pdf, const stdfs::path& path, const std::string& password = {},
               std::string_view wrongPassword = "файл защищён паролем");

// Cuts from the page's content what is drawn wholly outside keep (a box in the page's default
// user space), keeping whatever it cannot bound with certainty, and drops from the page's own
// copy of its resources the pictures and fonts no longer drawn. A page whose content does not
// read cleanly is left as it is.
void DropOutside(QPDF& pdf, QPDFPageObjectHelper& page, const Box& keep);

}  // namespace orvek::pdflib::internal
