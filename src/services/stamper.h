// Stamper: the bound object of the stamps module.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "operations/stamp.h"
#include "shared/error/error.h"
#include "stamps/placement/placement.h"
#include "stamps/qr/qr.h"
#include "stamps/scan/scan.h"
#include "stamps/store/store.h"
#include "stamps/watermark/watermark.h"
#include "stamps/workdoc/workdoc.h"

namespace orvek {

class Context;

// A QR picture made from free text and stored among the other marks.
struct QRStampResult {
    int64_t ID = 0;  // the other_stamps row
    std::string Name;
};

// A field of an office mark's form with the value it starts with.
struct MarkField {
    std::string Name;
    std::string Label;
    std::string Value;
};

// An office mark the program draws, with its form.
struct MarkTemplate {
    std::string Kind;
    std::string Title;
    std::vector<MarkField> Fields;
};

class Stamper {
  public:
    // Opens the stamp library beside the executable; on failure keeps the error text, says it
    // on standard error and works without a library for the whole run.
    explicit Stamper(Context& ctx);
    ~Stamper();
    Stamper(const Stamper&) = delete;
    Stamper& operator=(const Stamper&) = delete;

    const std::string& DBPath() const { return dbPath_; }
    const std::string& DBError() const { return dbError_; }

    // ---- bound methods: the library ----
    // While the library is closed the List… methods give an empty list and every other one
    // fails with "база данных не инициализирована". Pictures are taken only when their first
    // bytes say PNG or JPEG.
    bool DatabaseOK();
    Result<std::vector<store::Section>> ListSections();
    Status CreateSection(std::string name, std::string itemType);
    Status RenameSection(int64_t id, std::string name);
    Status DeleteSection(int64_t id);
    Result<std::vector<store::Item>> ListSectionItems(int64_t sectionID);
    Status AddSectionItem(int64_t sectionID, std::string name, std::string imagePath);
    Status DeleteSectionItem(int64_t sectionID, std::string name);
    Result<std::string> SectionItemImageBase64(int64_t itemID);
    Result<std::vector<store::Item>> ListStamps();
    Result<std::vector<store::Item>> ListSignatures();
    Result<std::vector<store::Item>> ListOtherStamps();
    Status AddStamp(std::string name, std::string imagePath);
    Status AddSignature(std::string name, std::string imagePath);
    Status AddOtherStamp(std::string name, std::string imagePath);
    Status DeleteStamp(std::string name);
    Status DeleteSignature(std::string name);
    Status DeleteOtherStamp(std::string name);
    Result<std::string> StampImageBase64(int64_t id);
    Result<std::string> SignatureImageBase64(int64_t id);
    Result<std::string> OtherStampImageBase64(int64_t id);
    Result<std::vector<store::QRItem>> ListQRCodes();
    Result<std::string> QRCodeImageBase64(int64_t id);
    Status DeleteQRCode(int64_t id);

    // ---- bound methods: QR codes ----
    // A 320-pixel QR code of a builder kind from its form, stored with its display name;
    // returns the qr_codes id.
    Result<int64_t> CreateQR(std::string kind, qr::Form form);
    // A QR picture of free text (256 pixels when size is 0 or less) stored among the other
    // marks as "QR: …", " (2)", " (3)" … after it when the name is taken.
    Result<QRStampResult> CreateQRStamp(std::string content, int size);
    // Saves the stored PNG where the save dialog says (".png" added when missing); "" when
    // the dialog is cancelled.
    Result<std::string> ExportQRPng(int64_t id);

    // ---- bound methods: office marks ----
    // The marks of the section «Отметки» with their forms: the date filled with today, the
    // sheet count with the working document's pages.
    std::vector<MarkTemplate> MarkTemplates();
    // Draws a mark from its form and stores it in «Отметки» as a vector form with its
    // picture; returns the new item.
    Result<store::MarkItem> CreateMark(std::string kind, qr::Form form);

    // ---- bound methods: the working document ----
    // Opens a PDF or DOCX (through the office suite) as the working document; pages that are
    // not all A4 portrait are rebuilt as A4 pictures first. A failed load keeps the previous
    // document as it was.
    Result<workdoc::DocumentMeta> LoadDocument(std::string path);
    std::optional<workdoc::DocumentMeta> GetDocumentMeta();
    // Base64 PNG of a page (from 0) of the active PDF at 96 dpi, turned portrait when its
    // preview is, then by quarterTurns clockwise.
    Result<std::string> PagePreviewBase64(int index, int quarterTurns);
    std::string InstructionText();
    Result<std::string> DialogOpenDocument();
    Result<std::string> DialogOpenImage();
    Result<std::string> DialogSavePDF();

    // ---- bound methods: placing and saving ----
    // The page frame and the starting sizes of marks, the ones ApplyDocument stamps with.
    placement::Defaults PlacementDefaults();
    // Burns the payload's pictures into a copy of the active PDF kept in memory; a failure
    // keeps the previous result.
    Status ApplyDocument(placement::ApplyPayload payload);
    bool HasResult();
    // Saves the result where the save dialog says: mode "" or "normal" as a PDF (made A4
    // when it is not), "scan" as pictures with the scan options.
    // Both keep the protection of a protected PDF unless removeProtection; a cancelled dialog
    // gives an empty output.
    Result<ops::Saved> SaveResult(std::string mode, scan::Options scanOptions,
                                  bool removeProtection);

    // ---- bound methods: watermarks ----
    // Writes a watermarked copy of the active PDF (replacing the previous copy only on
    // success) and gives that page of it as Base64 PNG at 96 dpi.
    Result<std::string> PreviewTextWatermark(std::string text, watermark::Settings settings,
                                             int index);
    Result<std::string> PreviewImageWatermark(std::string imagePath, watermark::Settings settings,
                                              int index);
    Result<std::string> WatermarkPreviewPageBase64(int index);
    // Copies the watermarked copy where the save dialog says; "" when cancelled.
    Result<ops::Saved> SaveWatermarked(bool removeProtection);
    // The one-step forms: ask where, then write the watermarked active PDF there.
    Result<std::string> AddTextWatermark(std::string text, watermark::Settings settings);
    Result<std::string> AddImageWatermark(std::string imagePath, watermark::Settings settings);

    // Closes the library and deletes the working document's temporary copies.
    void Shutdown();

  private:
    // The working document: the file the user opened and the temporary PDFs made from it.
    struct WorkingDocument {
        std::string DocPath;
        std::string DocKind;  // "pdf" or "docx"
        std::string ConvertedPDF;
        std::string NormalizedPDF;
        std::string WatermarkedPDF;
        std::optional<workdoc::DocumentMeta> Meta;
        std::string ResultPDF;
        std::vector<workdoc::PageMeta> ResultPages;  // each page's shown size in ResultPDF
        uint64_t Generation = 0;                     // changes with every load

        // The PDF placement and previews work on.
        std::string ActivePDF() const;
        // Deletes the temporary PDFs.
        void RemoveTemporaries() const;
    };

    // Writes the watermarked active PDF of the document now loaded into a new temporary file
    // and makes it the watermarked copy; gives that page of it.
    Result<std::string> PreviewWatermark(
        std::string_view prefix, int index,
        const std::function<Status(const std::string& source, const std::string& target)>& mark);
    // Asks where and writes the active PDF there with the request's watermark.
    Result<std::string> WatermarkInto(ops::WatermarkRequest request);
    std::string FontDir() const;

    // The bytes of a library picture by kind and id.
    Result<std::string> Picture(std::string_view kind, int64_t id);

    // The open library or nullptr; a copy keeps it alive through a call that overlaps
    // Shutdown.
    std::shared_ptr<store::Library> CurrentLibrary() const;
    // Opens the library unless it is open or shut down (dbMu_ held): one locked by another
    // program at start opens on a later call.
    void OpenLibraryLocked() const;
    Status AddFlat(store::Flat table, std::string_view name, std::string_view imagePath);

    Context& ctx_;
    std::string dbPath_;
    mutable std::string dbError_;
    mutable std::mutex dbMu_;  // over db_, dbError_ and closed_
    mutable std::shared_ptr<store::Library> db_;
    bool closed_ = false;
    mutable bool retry_ = true;  // false once opening failed for a cause other than a lock
    mutable std::chrono::steady_clock::time_point triedAt_{};  // the last opening tried
    mutable std::mutex docMu_;  // over doc_; the work itself runs outside it
    WorkingDocument doc_;
};

}  // namespace orvek
