#include "pdflib/pdflib.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <map>
#include <mutex>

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

}  // namespace orvek::pdflib
