/*
 * Opens PDF files through qpdf and writes new ones: merged, split, collected, rotated,
 * recompressed, or built from JPEG pictures. A source passes through OpenPdf, which turns each way
 * of failing into an error naming the file, and then mostly through OpenSource, which also lists
 * its pages and form. Assembler copies pages from such sources into one new document, carrying
 * form fields and bookmarks along. The copied streams are read from the sources only when the
 * result is written, so sources must stay open until then. Output goes through WriteAtomically,
 * and exceptions from the library are turned into a returned error before they reach a caller.
 */
#include "pdflib/pdflib.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "pdflib/internal.h"
#include "shared/fs/fs.h"
#include "shared/passwords/passwords.h"

namespace orvek::pdflib {

namespace internal {

// The path goes in twice: as the start of the message, and through About as the file the error
// concerns.
Error SourceError(const stdfs::path& path, const Error& inner) {
    return Error::Wrap(path.string(), inner).About(path.string());
}

// The fixed text comes first and the library's detail last, so callers and tests can rely on how
// the message begins.
Error Damaged(const stdfs::path& path, std::string_view detail) {
    return SourceError(path,
                       Error::Wrap("файл повреждён или это не PDF", Error(std::string(detail))));
}

// Tries each candidate on a QPDF object of its own and returns the first that opens the file. An
// empty result means that none did, and OpenPdf then opens the file without a password, so that
// the usual error is reported from there.
std::string RememberedPassword(const stdfs::path& path) {
    auto candidates = passwords::Candidates(path.string());
    if (candidates.empty()) return {};
    for (const auto& candidate : candidates) {
        try {
            QPDF probe;
            probe.setSuppressWarnings(true);
            probe.setAttemptRecovery(true);
            probe.processFile(path.c_str(), candidate.c_str());
            return candidate;
        } catch (const QPDFExc& e) {
            // Any failure but a wrong password would repeat with the next candidate, so the search
            // ends here and OpenPdf reports the cause.
            if (e.getErrorCode() != qpdf_e_password) return {};
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

Status OpenPdf(QPDF& pdf, const stdfs::path& path, const std::string& password,
               std::string_view wrongPassword) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. A directory is
    // reported as not found, like a path that cannot be examined.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return Fail(SourceError(path, Error("файл не найден", ErrorKind::NotFound)));
    }
    // Opening a pipe would wait for a writer; a device would be read without end.
    if (!S_ISREG(st.st_mode)) return Fail(Damaged(path, fs::kNotAFile));
    // The library reports an unreadable file as damage; the system says what it is. The file
    // opened here is the one the library reads: a source is opened once.
    fs::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // errno has to be read before another call can change it.
    if (!fd.Valid()) return Fail(Error::FromErrno(path.string(), errno));
    // A password given by the caller wins; remembered ones are tried only when it is empty.
    std::string chosen = password.empty() ? RememberedPassword(path) : password;
    try {
        FILE* file = ::fdopen(fd.Get(), "rb");
        // The descriptor is released only after fdopen has succeeded. Releasing it earlier would
        // leave it without an owner when fdopen fails.
        if (file == nullptr) return Fail(Error::FromErrno(path.string(), errno));
        (void)fd.Release();
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        // The library closes the file when pdf goes.
        pdf.processFile(path.c_str(), file, true, chosen.empty() ? nullptr : chosen.c_str());
    } catch (const QPDFExc& e) {
        // QPDFExc derives from std::exception, so its handler has to come first. The separate
        // error kind lets a caller tell a password problem from damage.
        if (e.getErrorCode() == qpdf_e_password) {
            return Fail(
                SourceError(path, Error(std::string(wrongPassword), ErrorKind::WrongPassword)));
        }
        return Fail(Damaged(path, e.getMessageDetail()));
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
    return {};
}

}  // namespace internal

namespace {

// Runs body and turns the library's exceptions into an Error.
template <typename F>
auto Guard(F body) -> decltype(body()) {
    // The result has the type of body itself, which is why the lambdas passed here spell out their
    // return type. An error that body returns passes through unchanged; only exceptions are
    // converted.
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

using internal::Bytes;
using internal::Damaged;
using internal::OpenPdf;
using internal::SourceError;
using internal::StreamKey;
using internal::WriteAtomically;

// One source file open for copying pages out of it.
struct Source {
    stdfs::path Path;
    // Declared before Pages and Form because both refer to this document. Members are destroyed in
    // reverse order, so the document goes last.
    std::unique_ptr<QPDF> Pdf = std::make_unique<QPDF>();
    std::vector<QPDFPageObjectHelper> Pages;
    std::unique_ptr<QPDFAcroFormDocumentHelper> Form;  // only when the file has a form
};

// Opens a source and reads its pages and form.
Result<std::unique_ptr<Source>> OpenSource(const stdfs::path& path) {
    // The object lives on the heap and keeps its address when its pointer is moved. Assembler
    // relies on this, as it uses the address as a key.
    auto src = std::make_unique<Source>();
    src->Path = path;
    if (auto st = OpenPdf(*src->Pdf, path); !st) return Fail(st.error());
    try {
        // Walking the page tree can fail in a file that opened without complaint, so this also
        // counts as damage to the source.
        src->Pages = QPDFPageDocumentHelper(*src->Pdf).getAllPages();
        if (src->Pdf->getRoot().hasKey("/AcroForm")) {
            src->Form = std::make_unique<QPDFAcroFormDocumentHelper>(*src->Pdf);
        }
    } catch (const std::exception& e) {
        return Fail(Damaged(path, e.what()));
    }
    return src;
}

// Pages are numbered from 1 here, while Source::Pages is indexed from 0. Asking for page 2 of a
// one-page file gives "нет страницы 2 (всего страниц: 1)".
Status CheckPage(const Source& src, int page) {
    int count = static_cast<int>(src.Pages.size());
    if (page >= 1 && page <= count) return {};
    return Fail(SourceError(
        src.Path, Error(fmt::format("нет страницы {} (всего страниц: {})", page, count))));
}

// Builds one new document from pages of open sources.
// A bookmark kept for a copy: its title, where it points in the copy, what it holds.
struct Bookmark {
    QPDFObjectHandle Title;
    // An array for the new document: the copied page first, then the view.
    QPDFObjectHandle Dest;
    std::vector<Bookmark> Kids;
};

// The bookmarks of items whose pages were kept, pointing at the copies (placed: a source
// page to its first copy). An entry whose page went stays when something under it stayed,
// pointing where its first kept entry does.
std::vector<Bookmark> KeptBookmarks(std::vector<QPDFOutlineObjectHelper> items,
                                    const std::map<QPDFObjGen, QPDFObjectHandle>& placed,
                                    int depth = 0) {
    std::vector<Bookmark> out;
    // Bounds the recursion on deeply nested outlines. Levels 0 to 32 are read and anything below
    // is dropped.
    if (depth > 32) return out;
    for (auto& item : items) {
        Bookmark b;
        // The children come first because they decide whether an entry without a page of its own
        // survives. With only page 3 taken, a chapter on page 1 that has a section on page 3 stays
        // and leads to page 3.
        b.Kids = KeptBookmarks(item.getKids(), placed, depth + 1);
        QPDFObjectHandle page = item.getDestPage();
        // An entry need not lead to a page at all, so the lookup is made only for a dictionary.
        auto at = page.isDictionary() ? placed.find(page.getObjGen()) : placed.end();
        if (at != placed.end()) {
            b.Dest = QPDFObjectHandle::newArray();
            b.Dest.appendItem(at->second);
            QPDFObjectHandle dest = item.getDest();
            // Element 0 is the page in the source, which the copy above replaces, so the view
            // starts at element 1. A destination without a view shows the whole page.
            if (dest.isArray() && dest.getArrayNItems() > 1) {
                // The view (/XYZ left top zoom, /Fit, …): names and numbers, copied by value.
                for (int i = 1; i < dest.getArrayNItems(); ++i) {
                    b.Dest.appendItem(QPDFObjectHandle::parse(dest.getArrayItem(i).unparse()));
                }
            } else {
                b.Dest.appendItem(QPDFObjectHandle::newName("/Fit"));
            }
        } else if (b.Kids.empty()) {
            continue;
        } else {
            // Each kept child already has a destination, its own or one taken from further down,
            // so the first one can be used directly.
            b.Dest = b.Kids.front().Dest;
        }
        QPDFObjectHandle title = item.getObjectHandle().getKey("/Title");
        // The string's bytes are kept as they are, so a title retains its encoding. A missing
        // title becomes an empty one.
        b.Title = title.isString() ? QPDFObjectHandle::newString(title.getStringValue())
                                   : QPDFObjectHandle::newUnicodeString("");
        out.push_back(std::move(b));
    }
    return out;
}

// Writes bookmarks under parent (closed: a reader shows the first level).
void LinkBookmarks(QPDF& pdf, QPDFObjectHandle parent, const std::vector<Bookmark>& list) {
    // Works in two passes, since an entry's /Next refers to an entry that must exist first. Items
    // are indirect objects because parent, children and neighbours all refer to them.
    std::vector<QPDFObjectHandle> made;
    for (const auto& b : list) {
        QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", b.Title);
        item.replaceKey("/Parent", parent);
        item.replaceKey("/Dest", b.Dest);
        LinkBookmarks(pdf, item, b.Kids);
        made.push_back(item);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        if (i > 0) made[i].replaceKey("/Prev", made[i - 1]);
        if (i + 1 < made.size()) made[i].replaceKey("/Next", made[i + 1]);
    }
    // An entry without children gets no /First, /Last or /Count.
    if (made.empty()) return;
    parent.replaceKey("/First", made.front());
    parent.replaceKey("/Last", made.back());
    const auto n = static_cast<int>(made.size());
    // A positive count marks an open node and a negative one a closed node. With three top entries
    // the root gets 3, while an entry with two children gets -2. The root is recognised by its
    // /Type, so callers must set that before calling. Counting direct children is enough because
    // everything below the first level is closed.
    parent.replaceKey("/Count", QPDFObjectHandle::newInteger(
                                    parent.getKey("/Type").isNameAndEquals("/Outlines") ? n : -n));
}

// Collects page copies with Add and saves them with Write. It keeps the addresses of the sources
// as keys and reads their outlines and streams during Write, so each Source must outlive that
// call.
class Assembler {
  public:
    Assembler() {
        dest_.emptyPDF();
        dest_.setSuppressWarnings(true);
    }

    // Appends a copy of page (0-based) of src. A page already taken from the same source
    // goes in as a copy of its own, with annotations and fields of its own.
    Status Add(Source& src, int index) {
        try {
            AddPage(src, index);
        } catch (const std::exception& e) {
            return Fail(SourceError(src.Path,
                                    Error::Wrap("файл повреждён или это не PDF", Error(e.what()))));
        }
        return {};
    }

    // Lets Merge refuse a result without pages, which can happen when whole files are taken and
    // none of them has one.
    bool Empty() { return dest_.getAllPages().empty(); }

    // Writing reads the copied streams from the sources, so damage may only show here.
    Status Write(const stdfs::path& out) {
        try {
            // Has to wait until now: which bookmarks stay, and where they point, is known only
            // once all pages have been added.
            KeepBookmarks();
            return WriteAtomically(dest_, out, [](QPDFWriter&) {});
        } catch (const std::exception& e) {
            return Wrapped("не удалось записать PDF", Error(e.what()));
        }
    }

  private:
    void AddPage(Source& src, int index) {
        // The index is not checked here. Callers pass it through CheckPage or SelectPages, or
        // count within the source's own pages.
        QPDFPageObjectHelper page = src.Pages[static_cast<size_t>(index)];
        // Taken before the page may be replaced by its shallow copy, which is a new object with
        // another number. Bookmarks refer to the original.
        const QPDFObjGen original = page.getObjectHandle().getObjGen();
        // insert reports whether the page was new to this source. For the selection 3, 3 the
        // second insert fails and the page goes in as a copy.
        bool repeat = !taken_[&src].insert(original).second;
        if (repeat) page = page.shallowCopyPage();
        doc_.addPage(page, false);
        // This test must come before the emplace below, which creates the source's entry in
        // placed_. Later pages of the same source skip the block, so order_ names each source
        // once.
        if (!placed_.contains(&src)) {
            order_.push_back(&src);
            first_[&src] = dest_.getAllPages().back();
        }
        // emplace leaves an existing entry alone, so a bookmark leads to the first copy of a page
        // taken several times.
        placed_[&src].emplace(original, dest_.getAllPages().back());
        if (!src.Form) return;
        // Made when the first page from a source with a form arrives and then kept for all further
        // sources.
        if (!form_) form_ = std::make_unique<QPDFAcroFormDocumentHelper>(dest_);
        // Fields whose names are taken already get a new one ("name+1"), so a repeated
        // page's fields do not share their values with the first copy.
        form_->fixCopiedAnnotations(dest_.getAllPages().back(), page.getObjectHandle(), *src.Form);
    }

    // The sources' bookmarks of the pages taken; with pages of several files, each file's
    // under an entry named after it. A source whose outline cannot be read keeps none.
    void KeepBookmarks() {
        // Runs parallel to order_: a source without bookmarks adds an empty list, so that the
        // indexes below still match.
        std::vector<std::vector<Bookmark>> perSource;
        bool any = false;
        for (const Source* src : order_) {
            std::vector<Bookmark> kept;
            try {
                QPDFOutlineDocumentHelper outlines(*src->Pdf);
                if (outlines.hasOutlines()) {
                    kept = KeptBookmarks(outlines.getTopLevelOutlines(), placed_[src]);
                }
            } catch (const std::exception&) {
                kept.clear();
            }
            any = any || !kept.empty();
            perSource.push_back(std::move(kept));
        }
        // Without a single kept bookmark the result gets no outline, not even entries for the
        // files.
        if (!any) return;
        std::vector<Bookmark> top;
        if (order_.size() == 1) {
            top = std::move(perSource.front());
        } else {
            // Once any source has bookmarks, each source gets an entry here, including those that
            // have none. The title is the file name without its extension, so "report.pdf" is
            // listed as "report".
            for (size_t i = 0; i < order_.size(); ++i) {
                // The file's first page taken, shown whole.
                QPDFObjectHandle first = QPDFObjectHandle::newArray();
                first.appendItem(first_[order_[i]]);
                first.appendItem(QPDFObjectHandle::newName("/Fit"));
                top.push_back({QPDFObjectHandle::newUnicodeString(order_[i]->Path.stem().string()),
                               first, std::move(perSource[i])});
            }
        }
        QPDFObjectHandle root = dest_.makeIndirectObject(QPDFObjectHandle::newDictionary());
        // LinkBookmarks reads this key to tell the root from an ordinary entry, so it is set
        // first.
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        LinkBookmarks(dest_, root, top);
        dest_.getRoot().replaceKey("/Outlines", root);
    }

    // Declared before doc_, which is constructed from it.
    QPDF dest_;
    QPDFPageDocumentHelper doc_{dest_};
    std::unique_ptr<QPDFAcroFormDocumentHelper> form_;
    // Object numbers are unique only within one file, hence a separate set for each source.
    std::map<const Source*, std::set<QPDFObjGen>> taken_;
    std::vector<const Source*> order_;  // sources in the order of their first page taken
    std::map<const Source*, std::map<QPDFObjGen, QPDFObjectHandle>> placed_;
    std::map<const Source*, QPDFObjectHandle> first_;  // each source's first copy
};

// Points every page's image and content references at the first of identical streams; the
// writer then leaves the copies out.
void ShareIdenticalStreams(QPDF& pdf) {
    // Maps a key to the distinct streams found with it. Two streams with the same key but
    // different bytes both stay in the list, and later ones are compared with each of them.
    std::map<std::string, std::vector<QPDFObjectHandle>> seen;
    auto canonical = [&](QPDFObjectHandle s) {
        auto& same = seen[StreamKey(s)];
        for (auto& first : same) {
            // The same object reached again, as with a logo used on several pages, needs no
            // reading of its data.
            if (first.getObjGen() == s.getObjGen()) return first;
            // Equal hashes: the bytes decide.
            if (Bytes(first.getRawStreamData()) == Bytes(s.getRawStreamData())) return first;
        }
        same.push_back(s);
        return s;
    };
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle dict = page.getObjectHandle();
        QPDFObjectHandle res = dict.getKey("/Resources");
        if (res.isDictionary() && res.getKey("/XObject").isDictionary()) {
            QPDFObjectHandle xobjects = res.getKey("/XObject");
            // getKeys returns a copy of the names, so entries can be replaced during the loop.
            // Form XObjects are left alone, and images inside them are not visited.
            for (const auto& key : xobjects.getKeys()) {
                QPDFObjectHandle x = xobjects.getKey(key);
                if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                    xobjects.replaceKey(key, canonical(x));
                }
            }
        }
        QPDFObjectHandle contents = dict.getKey("/Contents");
        // A page's content may be one stream or an array of them. In an array each part is shared
        // separately, and the order of the parts stays the same.
        if (contents.isStream()) {
            dict.replaceKey("/Contents", canonical(contents));
        } else if (contents.isArray()) {
            for (int i = 0; i < contents.getArrayNItems(); ++i) {
                QPDFObjectHandle c = contents.getArrayItem(i);
                if (c.isStream()) contents.setArrayItem(i, canonical(c));
            }
        }
    }
}

}  // namespace

Result<int> PageCount(const stdfs::path& path) {
    auto src = OpenSource(path);
    if (!src) return Fail(src.error());
    return static_cast<int>((*src)->Pages.size());
}

namespace {

// A length in points as PDF writes it: at most three decimals, no trailing zeros.
std::string PdfNumber(double v) {
    // Fixed notation avoids exponents, which PDF does not allow. 841.89 becomes "841.890" and then
    // "841.89"; 100 becomes "100.000", where the zeros go only as far as the point, and then
    // "100".
    std::string s = fmt::format("{:.3f}", v);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

// Makes one page for each JPEG, with the picture filling the page. The data is stored as it came,
// so nothing is decoded or compressed a second time. One picture without a positive size fails the
// whole call before anything is written.
Status BuildFromJpegs(const std::vector<JpegPage>& pages, const stdfs::path& out) {
    return Guard([&]() -> Status {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper doc(pdf);
        for (const auto& p : pages) {
            if (p.Width <= 0 || p.Height <= 0) return Fail("pdf: пустое изображение страницы");
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            image.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 >>"));
            image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(p.Width));
            image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(p.Height));
            // Width, height and colour space are taken from the caller and not read from the JPEG,
            // so they must agree with it.
            image.getDict().replaceKey(
                "/ColorSpace", QPDFObjectHandle::newName(p.Gray ? "/DeviceGray" : "/DeviceRGB"));
            image.replaceStreamData(p.Bytes, QPDFObjectHandle::newName("/DCTDecode"),
                                    QPDFObjectHandle::newNull());

            // Both sides must be given for the size to count. Otherwise a pixel becomes a point,
            // and an 800 x 600 picture gets a page of 800 x 600 points.
            bool sized = p.PageWidthPt > 0 && p.PageHeightPt > 0;
            std::string w = sized ? PdfNumber(p.PageWidthPt) : std::to_string(p.Width);
            std::string h = sized ? PdfNumber(p.PageHeightPt) : std::to_string(p.Height);
            // An image is drawn into the unit square, so scaling by the page's width and height
            // makes it cover the page. If the proportions differ, the picture is stretched.
            QPDFObjectHandle content =
                QPDFObjectHandle::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q");
            QPDFObjectHandle page = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] >>"));
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", image);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/Contents", content);
            doc.addPage(QPDFPageObjectHelper(page), false);
        }
        return WriteAtomically(pdf, out, [](QPDFWriter& w) {
            w.setObjectStreamMode(qpdf_o_generate);
            w.setCompressStreams(true);
        });
    });
}

namespace {

// Gives to's pages the bookmarks of from's pages of the same number.
void CopyBookmarks(const stdfs::path& fromPath, QPDF& to) {
    QPDF from;
    // Bookmarks are an extra here: if their file cannot be opened, the document is written without
    // them.
    if (!OpenPdf(from, fromPath)) return;
    try {
        QPDFOutlineDocumentHelper outlines(from);
        if (!outlines.hasOutlines()) return;
        auto fromPages = QPDFPageDocumentHelper(from).getAllPages();
        auto toPages = QPDFPageDocumentHelper(to).getAllPages();
        std::map<QPDFObjGen, QPDFObjectHandle> placed;
        // Pages are paired by position, up to the end of the shorter document. KeptBookmarks then
        // drops entries for pages beyond that, as it does for pages that were not taken.
        for (size_t i = 0; i < fromPages.size() && i < toPages.size(); ++i) {
            placed.emplace(fromPages[i].getObjectHandle().getObjGen(),
                           toPages[i].getObjectHandle());
        }
        auto kept = KeptBookmarks(outlines.getTopLevelOutlines(), placed);
        // Returning here leaves any outline that the target already has in place.
        if (kept.empty()) return;
        QPDFObjectHandle root = to.makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        LinkBookmarks(to, root, kept);
        to.getRoot().replaceKey("/Outlines", root);
    } catch (const std::exception&) {
        // A damaged outline costs the bookmarks, not the document.
    }
}

}  // namespace

Status Optimize(const stdfs::path& in, const stdfs::path& out, const stdfs::path& bookmarksFrom) {
    // Best compression for what the optimiser writes; the setting is process-wide.
    static std::once_flag level;
    std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
    return Guard([&]() -> Status {
        QPDF pdf;
        if (auto st = OpenPdf(pdf, in); !st) return st;
        ShareIdenticalStreams(pdf);
        if (!bookmarksFrom.empty()) CopyBookmarks(bookmarksFrom, pdf);
        return WriteAtomically(pdf, out, [](QPDFWriter& w) {
            w.setObjectStreamMode(qpdf_o_generate);
            w.setStreamDataMode(qpdf_s_compress);
            // Without this, streams that are already Flate-compressed would be copied as they are
            // and the higher level would not reach them.
            w.setRecompressFlate(true);
        });
    });
}

namespace {

// Copies pages into one new file. A ref with page 0 stands for every page of its source.
Status Merge(const std::vector<PageRef>& refs, const stdfs::path& out, std::size_t* failedRef) {
    return Guard([&]() -> Status {
        // Sources stay open until the write: copied streams are read from them then.
        std::map<stdfs::path, std::unique_ptr<Source>> sources;
        // Declared after sources, so it is destroyed before them.
        Assembler result;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const auto& ref = refs[i];
            auto& src = sources[ref.Source];
            // A path that occurs several times is opened once, and the Assembler then sees one
            // source. This is what lets it recognise repeated pages and keep one set of bookmarks
            // per file.
            if (!src) {
                auto opened = OpenSource(ref.Source);
                if (!opened) {
                    if (failedRef) *failedRef = i;
                    return Fail(opened.error());
                }
                src = std::move(*opened);
            }
            // Page 0 becomes the range from 1 to the page count; for a source without pages the
            // loop does not run. Any other number is a range of one page, checked first because
            // Add does not check it.
            int first = ref.Page == 0 ? 1 : ref.Page;
            int last = ref.Page == 0 ? static_cast<int>(src->Pages.size()) : ref.Page;
            Status ok = ref.Page == 0 ? Status{} : CheckPage(*src, ref.Page);
            for (int p = first; ok && p <= last; ++p) ok = result.Add(*src, p - 1);
            if (!ok) {
                if (failedRef) *failedRef = i;
                return ok;
            }
        }
        // failedRef is left alone here and when writing fails, as neither belongs to a single ref.
        if (result.Empty()) return Fail("нет страниц для записи");
        return result.Write(out);
    });
}

Result<std::unique_ptr<Source>> OpenForEdit(const stdfs::path& in) {
    return Guard([&]() -> Result<std::unique_ptr<Source>> { return OpenSource(in); });
}

// The rotation value a page shows, inherited ones included, in 0..359.
int RotationOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    int v = r.isInteger() ? r.getIntValueAsInt() : 0;
    // The remainder of a negative number is negative in C++, so a full turn is added before the
    // second one: -90 gives 270, and 450 gives 90.
    return ((v % 360) + 360) % 360;
}

Status Rotate(Source& src, const std::map<int, int>& angles, const stdfs::path& out) {
    // All angles and page numbers are checked before the first page changes, so a refused request
    // leaves the open document as it was.
    for (const auto& [page, angle] : angles) {
        if (angle % 90 != 0) return Fail(fmt::format("недопустимый угол: {}", angle));
        if (auto ok = CheckPage(src, page); !ok) return ok;
    }
    for (const auto& [page, angle] : angles) {
        auto& p = src.Pages[static_cast<size_t>(page - 1)];
        // The angle is added to what the page already shows. A page at 270 turned by 180 ends at
        // 90, and one at 90 turned by -180 ends at 270.
        int turned = (RotationOf(p) + angle % 360 + 360) % 360;
        // Set on the page itself: an inherited value would otherwise still apply to it.
        p.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
    }
    return WriteAtomically(*src.Pdf, out, [](QPDFWriter&) {});
}

}  // namespace

Status MergePages(const std::vector<PageRef>& pages, const stdfs::path& out,
                  std::size_t* failedRef) {
    // Merge takes page 0 to mean the whole file, so it has to be refused here, where callers name
    // single pages. The check runs before any file is opened.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].Page < 1) {
            if (failedRef) *failedRef = i;
            return Fail(
                SourceError(pages[i].Source, Error(fmt::format("нет страницы {}", pages[i].Page))));
        }
    }
    return Merge(pages, out, failedRef);
}

Status MergeFiles(const std::vector<stdfs::path>& inputs, const stdfs::path& out) {
    std::vector<PageRef> refs;
    for (const auto& in : inputs) refs.push_back({in, 0});
    return Merge(refs, out, nullptr);
}

// Turns items such as "3", "1-4" or "5-2" into page numbers. Order and repeats are kept, and a
// falling range counts down: "5-2" gives 5, 4, 3, 2. One bad item fails the whole selection.
Result<std::vector<int>> SelectPages(const std::vector<std::string>& selection, int count) {
    auto number = [](std::string_view t, int& v) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        // The number must use up all the trimmed text, so "3x" is refused. A value too large for
        // int sets ec and is refused as well.
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return !t.empty() && ec == std::errc() && end == t.data() + t.size();
    };
    std::vector<int> pages;
    for (const auto& item : selection) {
        int first = 0, last = 0;
        // The search starts after the first visible character, so a leading minus belongs to the
        // number: "-3" is read as page -3 and reported as outside the document. For a blank item,
        // npos + 1 wraps to 0 and the item then fails as a number.
        auto dash = item.find('-', item.find_first_not_of(" \t") + 1);
        bool ok = dash == std::string::npos
                      ? number(item, first) && (last = first, true)
                      : number(std::string_view(item).substr(0, dash), first) &&
                            number(std::string_view(item).substr(dash + 1), last);
        if (!ok) return Fail(fmt::format("неверный выбор страниц: \"{}\"", item));
        // With both ends inside the document, everything between them is inside too.
        for (int p : {first, last}) {
            if (p < 1 || p > count) {
                return Fail(fmt::format("страница {} вне документа (всего страниц: {})", p, count));
            }
        }
        int step = first <= last ? 1 : -1;
        // The end is tested after the page is added, so the last page is included in either
        // direction and "4-4" gives one page.
        for (int p = first;; p += step) {
            pages.push_back(p);
            if (p == last) break;
        }
    }
    return pages;
}

Status CollectPages(const stdfs::path& in, const std::vector<std::string>& selection,
                    const stdfs::path& out) {
    auto src = OpenForEdit(in);
    if (!src) return Fail(src.error());
    auto pages = SelectPages(selection, static_cast<int>((*src)->Pages.size()));
    if (!pages) return Fail(pages.error());
    // An empty selection is an error here, whereas RotatePages takes it to mean all pages.
    if (pages->empty()) return Fail("нет страниц для записи");
    return Guard([&]() -> Status {
        Assembler result;
        for (int p : *pages) {
            if (auto ok = result.Add(**src, p - 1); !ok) return ok;
        }
        return result.Write(out);
    });
}

// Opens the source once and writes the pieces in turn. Each piece is checked just before it is
// built, so when a later one fails, the files of the earlier ones have already been written.
Status SplitInto(const stdfs::path& in, const std::vector<Piece>& pieces) {
    auto src = OpenForEdit(in);
    if (!src) return Fail(src.error());
    return Guard([&]() -> Status {
        for (const auto& piece : pieces) {
            if (piece.Pages.empty()) return Fail("нет страниц для записи");
            for (int p : piece.Pages) {
                if (auto ok = CheckPage(**src, p); !ok) return ok;
            }
            // A new Assembler for each piece: a page that appears in two pieces is a first copy in
            // both, and each file gets only the bookmarks of its own pages.
            Assembler result;
            for (int p : piece.Pages) {
                if (auto ok = result.Add(**src, p - 1); !ok) return ok;
            }
            if (auto ok = result.Write(piece.Out); !ok) return ok;
        }
        return Status{};
    });
}

Status RotatePages(const stdfs::path& in, int angle, const std::vector<std::string>& selection,
                   const stdfs::path& out) {
    // Checked before the file is opened, since with a source that has no pages Rotate would never
    // see the angle.
    if (angle % 90 != 0) return Fail(fmt::format("недопустимый угол: {}", angle));
    auto src = OpenForEdit(in);
    if (!src) return Fail(src.error());
    int count = static_cast<int>((*src)->Pages.size());
    std::map<int, int> angles;
    if (selection.empty()) {
        for (int p = 1; p <= count; ++p) angles[p] = angle;
    } else {
        auto pages = SelectPages(selection, count);
        if (!pages) return Fail(pages.error());
        // A page named twice still turns once.
        for (int p : *pages) angles[p] = angle;
    }
    return Guard([&]() -> Status { return Rotate(**src, angles, out); });
}

// Takes a separate angle for each page, numbered from 1. Pages not in the map keep their rotation
// but are still written, as the whole document is saved.
Status RotatePages(const stdfs::path& in, const std::map<int, int>& angles,
                   const stdfs::path& out) {
    auto src = OpenForEdit(in);
    if (!src) return Fail(src.error());
    return Guard([&]() -> Status { return Rotate(**src, angles, out); });
}

}  // namespace orvek::pdflib
