// Stamper: the bound object of the stamps module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/error/error.h"
#include "stamps/store/store.h"

namespace orvek {

class Context;

// A QR picture made from free text and stored among the other marks.
struct QRStampResult {
    int64_t ID = 0;  // the other_stamps row
    std::string Name;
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
    // A 320-pixel QR code of a builder kind from its form (a JSON object of texts), stored
    // with its display name; returns the qr_codes id.
    Result<int64_t> CreateQR(std::string kind, std::string form);
    // A QR picture of free text (256 pixels when size is 0 or less) stored among the other
    // marks as "QR: …", " (2)", " (3)" … after it when the name is taken.
    Result<QRStampResult> CreateQRStamp(std::string content, int size);
    // Saves the stored PNG where the save dialog says (".png" added when missing); "" when
    // the dialog is cancelled.
    Result<std::string> ExportQRPng(int64_t id);

    // Closes the library and deletes the working document's temporary copies.
    void Shutdown();

  private:
    // The open library or nullptr; a copy keeps it alive through a call that overlaps
    // Shutdown.
    std::shared_ptr<store::Library> CurrentLibrary() const;
    Status AddFlat(store::Flat table, std::string_view name, std::string_view imagePath);

    Context& ctx_;
    std::string dbPath_;
    std::string dbError_;
    mutable std::mutex dbMu_;  // over db_ only
    std::shared_ptr<store::Library> db_;
};

// JSON of the records this object hands to the page.
void to_json(nlohmann::json& j, const QRStampResult& v);

}  // namespace orvek

namespace orvek::store {
void to_json(nlohmann::json& j, const Section& v);
void to_json(nlohmann::json& j, const Item& v);
void to_json(nlohmann::json& j, const QRItem& v);
}  // namespace orvek::store
