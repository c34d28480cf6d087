#include "pdflib/pdflib.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "shared/fs/fs.h"

namespace orvek::pdflib {

namespace {

// Runs body and turns the library's exceptions into an Error.
template <typename F>
auto Guard(F body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

void OpenQuietly(QPDF& pdf, const stdfs::path& path) {
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(true);
    pdf.processFile(path.c_str());
}

// One source file open for copying pages out of it.
struct Source {
    std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
    std::vector<QPDFPageObjectHelper> pages;
    std::unique_ptr<QPDFAcroFormDocumentHelper> form;  // only when the file has a form
    std::set<QPDFObjGen> copied;                       // pages already copied once
};

// Opens a source with errors a user can act on: missing file, password, damage.
Result<std::unique_ptr<Source>> OpenSource(const stdfs::path& path) {
    std::error_code ec;
    if (!stdfs::is_regular_file(path, ec)) {
        return Fail("файл не найден: " + path.string(), ErrorKind::NotFound);
    }
    auto src = std::make_unique<Source>();
    try {
        OpenQuietly(*src->pdf, path);
        src->pages = QPDFPageDocumentHelper(*src->pdf).getAllPages();
        if (src->pdf->getRoot().hasKey("/AcroForm")) {
            src->form = std::make_unique<QPDFAcroFormDocumentHelper>(*src->pdf);
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) {
            return Fail(path.string() + ": файл защищён паролем", ErrorKind::WrongPassword);
        }
        return Wrapped(path.string() + ": файл повреждён или это не PDF",
                       Error(e.getMessageDetail()));
    } catch (const std::exception& e) {
        return Wrapped(path.string() + ": файл повреждён или это не PDF", Error(e.what()));
    }
    return src;
}

// Gives the top-level fields among fresh a name not used yet, so a repeated page's fields
// stay separate from those of its first copy instead of sharing one value.
void RenameRepeatedFields(QPDF& dest, const std::set<QPDFObjGen>& fresh,
                          std::set<std::string>& names) {
    for (const auto& og : fresh) {
        QPDFObjectHandle field = dest.getObjectByObjGen(og);
        if (!field.isDictionary() || field.hasKey("/Parent")) continue;
        QPDFObjectHandle t = field.getKey("/T");
        if (!t.isString()) continue;
        std::string base = t.getUTF8Value();
        std::string name;
        for (int n = 2;; ++n) {
            name = fmt::format("{}_{}", base, n);
            if (names.insert(name).second) break;
        }
        field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    }
}

// Writes through a temporary file beside out, so out is whole or untouched.
template <typename Configure>
Status WriteAtomically(QPDF& pdf, const stdfs::path& out, Configure configure) {
    auto tmp = fs::MakeTempFile("." + out.filename().string() + ".", ".tmp",
                                out.parent_path().empty() ? "." : out.parent_path());
    if (!tmp) return Fail(tmp.error());
    try {
        QPDFWriter w(pdf, tmp->c_str());
        configure(w);
        w.write();
    } catch (...) {
        std::error_code ec;
        stdfs::remove(*tmp, ec);
        throw;
    }
    std::error_code ec;
    stdfs::rename(*tmp, out, ec);
    if (ec) {
        stdfs::remove(*tmp, ec);
        return Fail(Error::FromStd("rename " + out.string(), ec));
    }
    return {};
}

// Key under which two streams count as the same: the dictionary without its length, and
// the stream's bytes as stored.
std::string StreamKey(QPDFObjectHandle s) {
    QPDFObjectHandle dict = s.getDict().shallowCopy();
    dict.removeKey("/Length");
    auto raw = s.getRawStreamData();
    return dict.unparse() + '\0' +
           std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

// Points every page's image and content references at the first of identical streams; the
// writer then leaves the copies out.
void ShareIdenticalStreams(QPDF& pdf) {
    std::map<std::string, QPDFObjectHandle> seen;
    auto canonical = [&](QPDFObjectHandle s) {
        auto [it, fresh] = seen.try_emplace(StreamKey(s), s);
        return fresh ? s : it->second;
    };
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle dict = page.getObjectHandle();
        QPDFObjectHandle res = dict.getKey("/Resources");
        if (res.isDictionary() && res.getKey("/XObject").isDictionary()) {
            QPDFObjectHandle xobjects = res.getKey("/XObject");
            for (const auto& key : xobjects.getKeys()) {
                QPDFObjectHandle x = xobjects.getKey(key);
                if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
                    xobjects.replaceKey(key, canonical(x));
                }
            }
        }
        QPDFObjectHandle contents = dict.getKey("/Contents");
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
    return Guard([&]() -> Result<int> {
        QPDF pdf;
        OpenQuietly(pdf, path);
        return static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    });
}

Status BuildFromJpegs(const std::vector<JpegPage>& pages, const stdfs::path& out) {
    return Guard([&]() -> Status {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper doc(pdf);
        for (const auto& p : pages) {
            if (p.width <= 0 || p.height <= 0) return Fail("pdf: пустое изображение страницы");
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
            image.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 >>"));
            image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(p.width));
            image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(p.height));
            image.getDict().replaceKey(
                "/ColorSpace", QPDFObjectHandle::newName(p.gray ? "/DeviceGray" : "/DeviceRGB"));
            image.replaceStreamData(p.bytes, QPDFObjectHandle::newName("/DCTDecode"),
                                    QPDFObjectHandle::newNull());

            std::string w = std::to_string(p.width), h = std::to_string(p.height);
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

Status Optimize(const stdfs::path& in, const stdfs::path& out) {
    // Best compression for what the optimiser writes; the setting is process-wide.
    static std::once_flag level;
    std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
    return Guard([&]() -> Status {
        QPDF pdf;
        OpenQuietly(pdf, in);
        ShareIdenticalStreams(pdf);
        return WriteAtomically(pdf, out, [](QPDFWriter& w) {
            w.setObjectStreamMode(qpdf_o_generate);
            w.setStreamDataMode(qpdf_s_compress);
            w.setRecompressFlate(true);
        });
    });
}

namespace {

// Copies pages into one new file. A ref with page 0 stands for every page of its source.
Status Merge(const std::vector<PageRef>& refs, const stdfs::path& out) {
    return Guard([&]() -> Status {
        // Sources stay open until the write: copied streams are read from them then.
        std::map<stdfs::path, std::unique_ptr<Source>> sources;
        QPDF dest;
        dest.emptyPDF();
        dest.setSuppressWarnings(true);
        QPDFPageDocumentHelper doc(dest);
        std::unique_ptr<QPDFAcroFormDocumentHelper> form;
        std::set<std::string> fieldNames;

        auto copy = [&](Source& src, QPDFPageObjectHelper page) {
            bool repeat = !src.copied.insert(page.getObjectHandle().getObjGen()).second;
            if (repeat) page = page.shallowCopyPage();
            doc.addPage(page, false);
            if (!src.form) return;
            if (!form) form = std::make_unique<QPDFAcroFormDocumentHelper>(dest);
            std::set<QPDFObjGen> fresh;
            form->fixCopiedAnnotations(dest.getAllPages().back(), page.getObjectHandle(), *src.form,
                                       &fresh);
            if (repeat) {
                RenameRepeatedFields(dest, fresh, fieldNames);
                return;
            }
            for (const auto& og : fresh) {
                QPDFObjectHandle f = dest.getObjectByObjGen(og);
                if (f.isDictionary() && !f.hasKey("/Parent") && f.getKey("/T").isString()) {
                    fieldNames.insert(f.getKey("/T").getUTF8Value());
                }
            }
        };

        for (const auto& ref : refs) {
            auto& src = sources[ref.source];
            if (!src) {
                auto opened = OpenSource(ref.source);
                if (!opened) return Fail(opened.error());
                src = std::move(*opened);
            }
            int count = static_cast<int>(src->pages.size());
            if (ref.page == 0) {
                for (auto& page : src->pages) copy(*src, page);
                continue;
            }
            if (ref.page < 1 || ref.page > count) {
                return Fail(fmt::format("{}: нет страницы {} (всего страниц: {})",
                                        ref.source.string(), ref.page, count));
            }
            copy(*src, src->pages[ref.page - 1]);
        }
        if (dest.getAllPages().empty()) return Fail("нет страниц для записи");
        return WriteAtomically(dest, out, [](QPDFWriter&) {});
    });
}

}  // namespace

Status MergePages(const std::vector<PageRef>& pages, const stdfs::path& out) {
    for (const auto& ref : pages) {
        if (ref.page < 1) return Fail(fmt::format("неверный номер страницы: {}", ref.page));
    }
    return Merge(pages, out);
}

Status MergeFiles(const std::vector<stdfs::path>& inputs, const stdfs::path& out) {
    std::vector<PageRef> refs;
    for (const auto& in : inputs) refs.push_back({in, 0});
    return Merge(refs, out);
}

}  // namespace orvek::pdflib
