/*
 * Gives the bridge access to a stored library of stamps, signatures, QR codes and drawn marks,
 * checking input here and leaving the database work to the store. Calls that need the library take
 * their own shared pointer from CurrentLibrary, which also retries a database that was locked, so
 * Shutdown can drop the member while a call is still running. Without a library, lists come back
 * empty, while calls that read or change an entry fail with a fixed message. New codes and marks
 * are drawn completely before anything is stored.
 */
#include "services/stamper.h"
#include "services/dialogs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "bridge/shell.h"
#include "image/image.h"
#include "services/context.h"
#include "shared/fs/fs.h"
#include "shared/strings/strings.h"
#include "shared/utf8/utf8.h"
#include "stamps/marks/marks.h"
#include "stamps/qr/qr.h"
#include "stamps/watermark/watermark.h"

namespace orvek {

namespace {

constexpr const char* kNotOpen = "база данных не инициализирована";
// Also the answer when a mark cannot be created, not just a QR code.
constexpr const char* kNoLibraryForQR = "база данных штампов недоступна";
constexpr int kQRSize = 320;
// Used when the caller gives no positive size.
constexpr int kQRStampSize = 256;
// Counted in bytes of UTF-8: 40 Latin letters fit, but only 20 Cyrillic ones at two bytes each.
constexpr size_t kQRStampNameBytes = 40;

std::string Trimmed(std::string_view s) {
    return std::string(utf8::Trim(s));
}

// The bytes of a picture file for the library. Only PNG and JPEG are taken, by their first
// bytes: placing anything else on a document would fail much later.
Result<std::string> ReadPicture(std::string_view path) {
    std::string p = Trimmed(path);
    if (p.empty()) return Fail("файл не выбран");
    auto bytes = fs::ReadFile(p);
    if (!bytes) return Fail(bytes.error());
    if (image::Sniff(*bytes) == image::Format::Unknown) {
        return Fail("файл не является изображением PNG или JPEG");
    }
    return std::move(*bytes);
}

// The clash message of each flat table.
const char* ClashFormat(store::Flat table) {
    // OtherStamps leaves the switch for the last return, which also covers a value outside the
    // list. With no default branch, a compiler can warn when a new table is added without its
    // message.
    switch (table) {
        case store::Flat::Stamps:
            return "печать с именем {} уже есть";
        case store::Flat::Signatures:
            return "подпись с именем {} уже есть";
        case store::Flat::OtherStamps:
            break;
    }
    return "другой штамп с именем {} уже есть";
}

// Takes the result whole, so that a store call can be passed straight in; a failure goes through
// with its error unchanged.
Result<std::string> Base64Of(Result<std::string> bytes) {
    if (!bytes) return Fail(bytes.error());
    return strings::Base64(*bytes);
}

// The member pointer lets one function serve the lists that take no argument. A null library is a
// success with no entries, but a query that fails on an open library is still an error.
template <typename T>
Result<std::vector<T>> ListOrEmpty(const std::shared_ptr<store::Library>& db,
                                   Result<std::vector<T>> (store::Library::*list)()) {
    if (!db) return std::vector<T>{};
    return ((*db).*list)();
}

}  // namespace

// No failure here is fatal: the reason is kept in dbError_ and the object goes on without a
// library. If the path itself is unknown, dbPath_ stays empty, which also rules out later
// attempts.
Stamper::Stamper(Context& ctx) : ctx_(ctx) {
    auto path = ctx_.Locations().StampsDB();
    if (!path) {
        dbError_ = path.error().Text();
        std::fprintf(stderr, "paths: %s\n", dbError_.c_str());
        return;
    }
    std::error_code ec;
    // A later retry uses this path again, so it is made independent of the working directory. If
    // that fails, the path is used as given.
    auto abs = std::filesystem::absolute(*path, ec);
    dbPath_ = (ec ? *path : abs).string();
    std::lock_guard lk(dbMu_);
    OpenLibraryLocked();
}

// The caller must hold dbMu_. There is nothing to do when the library is open, after shut-down,
// after a failure that waiting cannot cure, or without a path.
void Stamper::OpenLibraryLocked() const {
    if (db_ || closed_ || !retry_ || dbPath_.empty()) return;
    // Calls that come together while it is locked try once, not each in turn.
    const auto now = std::chrono::steady_clock::now();
    // The zero time means that no attempt was made yet. It needs its own test, because a steady
    // clock may count from system start, and soon after that even the first attempt would look too
    // recent.
    if (triedAt_ != std::chrono::steady_clock::time_point{} && now - triedAt_ < store::kWait) {
        return;
    }
    triedAt_ = now;
    auto db = store::Open(dbPath_);
    if (!db) {
        dbError_ = db.error().Text();
        // A file that another program has locked opens once the lock goes; others stay off.
        retry_ = db.error().Is(ErrorKind::Busy);
        std::fprintf(stderr, "db: %s\n", dbError_.c_str());
        return;
    }
    db_ = std::move(*db);
    // An earlier attempt may have left its message, which no longer holds.
    dbError_.clear();
    // A read-only library is still kept and used; only the preparation of the marks' section is
    // left out, since that has to write.
    if (db_->ReadOnly()) {
        std::fprintf(stderr, "db: %s: %s\n", store::kReadOnly, db_->Warning().c_str());
        return;
    }
    // The drawn marks' section goes beside the seeded ones; without it the rest still works.
    if (auto marks = db_->PrepareMarks(); !marks) {
        std::fprintf(stderr, "marks: %s\n", marks.error().Text().c_str());
    }
}

Stamper::~Stamper() = default;

// The copy keeps the library alive after the lock is released, so database work runs outside
// dbMu_. A call may open the library on its way, and null means that there is none for now.
std::shared_ptr<store::Library> Stamper::CurrentLibrary() const {
    std::lock_guard lk(dbMu_);
    OpenLibraryLocked();
    return db_;
}

void Stamper::Shutdown() {
    {
        // Both changes are made under one lock: without closed_, the next call would find db_
        // empty and open the library again. Calls already holding a pointer finish with it, and
        // the library goes with the last of them.
        std::lock_guard lk(dbMu_);
        db_.reset();
        closed_ = true;
    }
    // The document is swapped out under its lock, but its files are removed after the lock is
    // released, so a slow disk holds nobody up.
    WorkingDocument old;
    {
        std::lock_guard lk(docMu_);
        // The generation moves on instead of starting again: if it was 7, the empty document gets
        // 8, and a number noted earlier cannot match it.
        old = std::exchange(doc_, WorkingDocument{.Generation = doc_.Generation + 1});
    }
    old.RemoveTemporaries();
}

// ---- sections ------------------------------------------------------------------------------

bool Stamper::DatabaseOK() {
    // Asking may itself open the library, so the answer can change from false to true once a lock
    // on the file has gone.
    return CurrentLibrary() != nullptr;
}

Result<std::vector<store::Section>> Stamper::ListSections() {
    return ListOrEmpty(CurrentLibrary(), &store::Library::ListSections);
}

Status Stamper::CreateSection(std::string name, std::string itemType) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    // The new id is used only to detect failure; the caller learns no more than success.
    auto id = db->CreateSection(name, itemType);
    if (!id) return Fail(id.error());
    return {};
}

Status Stamper::RenameSection(int64_t id, std::string name) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->RenameSection(id, name);
}

Status Stamper::DeleteSection(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteSection(id);
}

// Takes an argument, so it cannot go through ListOrEmpty and repeats its rule for a missing
// library.
Result<std::vector<store::Item>> Stamper::ListSectionItems(int64_t sectionID) {
    auto db = CurrentLibrary();
    if (!db) return std::vector<store::Item>{};
    return db->ListSectionItems(sectionID);
}

Status Stamper::AddSectionItem(int64_t sectionID, std::string name, std::string imagePath) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    // The name is checked before the picture, so a blank name fails without reading the file.
    std::string n = Trimmed(name);
    if (n.empty()) return Fail("введите название");
    auto bytes = ReadPicture(imagePath);
    if (!bytes) return Fail(bytes.error());
    return db->AddSectionItem(sectionID, n, *bytes);
}

Status Stamper::DeleteSectionItem(int64_t sectionID, std::string name) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteSectionItem(sectionID, name);
}

Result<std::string> Stamper::SectionItemImageBase64(int64_t itemID) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    // The store returns a record here, not plain bytes, which is why Base64Of is not used.
    auto image = db->SectionItemImage(itemID);
    if (!image) return Fail(image.error());
    return strings::Base64(image->Bytes);
}

// ---- flat tables ---------------------------------------------------------------------------

Result<std::vector<store::Item>> Stamper::ListStamps() {
    return ListOrEmpty(CurrentLibrary(), &store::Library::ListStamps);
}
Result<std::vector<store::Item>> Stamper::ListSignatures() {
    return ListOrEmpty(CurrentLibrary(), &store::Library::ListSignatures);
}
Result<std::vector<store::Item>> Stamper::ListOtherStamps() {
    return ListOrEmpty(CurrentLibrary(), &store::Library::ListOtherStamps);
}

Status Stamper::AddFlat(store::Flat table, std::string_view name, std::string_view imagePath) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    std::string n = Trimmed(name);
    if (n.empty()) return Fail("введите название");
    auto bytes = ReadPicture(imagePath);
    if (!bytes) return Fail(bytes.error());
    auto st = db->AddFlat(table, n, *bytes);
    // Only a name clash is reworded. The kind is set again on the new error, so callers can still
    // tell a clash from other failures, which pass through as they are.
    if (!st && st.error().Is(ErrorKind::Unique)) {
        // The text is picked at run time, so fmt cannot check it while compiling: each clash
        // message must keep exactly one placeholder.
        return Fail(fmt::format(fmt::runtime(ClashFormat(table)), utf8::Quote(n)),
                    ErrorKind::Unique);
    }
    return st;
}

Status Stamper::AddStamp(std::string name, std::string imagePath) {
    return AddFlat(store::Flat::Stamps, name, imagePath);
}
Status Stamper::AddSignature(std::string name, std::string imagePath) {
    return AddFlat(store::Flat::Signatures, name, imagePath);
}
Status Stamper::AddOtherStamp(std::string name, std::string imagePath) {
    return AddFlat(store::Flat::OtherStamps, name, imagePath);
}

Status Stamper::DeleteStamp(std::string name) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteStamp(name);
}
Status Stamper::DeleteSignature(std::string name) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteSignature(name);
}
Status Stamper::DeleteOtherStamp(std::string name) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteOtherStamp(name);
}

Result<std::string> Stamper::StampImageBase64(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return Base64Of(db->StampImage(id));
}
Result<std::string> Stamper::SignatureImageBase64(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return Base64Of(db->SignatureImage(id));
}
Result<std::string> Stamper::OtherStampImageBase64(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return Base64Of(db->OtherStampImage(id));
}

// ---- QR codes ------------------------------------------------------------------------------

Result<std::vector<store::QRItem>> Stamper::ListQRCodes() {
    return ListOrEmpty(CurrentLibrary(), &store::Library::ListQR);
}

Result<std::string> Stamper::QRCodeImageBase64(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return Base64Of(db->QRImage(id));
}

Status Stamper::DeleteQRCode(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    return db->DeleteQR(id);
}

Result<int64_t> Stamper::CreateQR(std::string kind, qr::Form form) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNoLibraryForQR);
    auto built = qr::BuildQRContent(kind, form);
    if (!built) return Fail(built.error());
    std::string payload = Trimmed(*built);
    // A form can build without error and still leave nothing but blanks; this keeps such a code
    // out of the library.
    if (payload.empty()) return Fail("заполните поля QR-кода");
    auto png = qr::EncodePNG(payload, kQRSize);
    if (!png) return Fail(png.error());
    // The trimmed text is both encoded and stored, so the record says exactly what the picture
    // holds.
    auto id = db->AddQR(qr::QRDisplayName(kind, form, payload), kind, payload, *png);
    // Past this point the code is saved. The result of the log call is dropped, so trouble with
    // the log cannot turn a saved code into a failure.
    if (!id) return Fail(id.error());
    (void)ctx_.Log({.Module = "stamps", .Operation = "qr", .Status = "ok", .Note = kind});
    return *id;
}

// Stores the code among the other stamps, not in the QR list, so it can be used like any stamp
// there.
Result<QRStampResult> Stamper::CreateQRStamp(std::string content, int size) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNoLibraryForQR);
    std::string text = Trimmed(content);
    if (text.empty()) return Fail("укажите содержимое QR-кода");
    auto png = qr::EncodePNG(text, size > 0 ? size : kQRStampSize);
    if (!png) return Fail(png.error());

    const std::string base = "QR: " + qr::CutBytes(text, kQRStampNameBytes);
    std::string name = base;
    // If the names cannot be read, the plain name is tried and the store decides whether to take
    // it.
    if (auto taken = db->ListOtherStamps()) {
        auto isTaken = [&](const std::string& n) {
            return std::any_of(taken->begin(), taken->end(),
                               [&](const store::Item& i) { return i.Name == n; });
        };
        // Numbering starts at 2: with "QR: abc" taken the name becomes "QR: abc (2)", and with
        // that taken too, "QR: abc (3)". The list is finite, so a free number is always found.
        for (int n = 2; isTaken(name); ++n) name = fmt::format("{} ({})", base, n);
    }
    if (auto st = db->AddOtherStamp(name, *png); !st) return Fail(st.error());
    // Adding reports only success, so the id is looked up by the exact name just stored.
    auto id = db->OtherStampByName(name);
    if (!id) return Fail(id.error());
    (void)ctx_.Log({.Module = "stamps", .Operation = "qr", .Status = "ok", .Note = text});
    return QRStampResult{.ID = *id, .Name = name};
}

Result<std::string> Stamper::ExportQRPng(int64_t id) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNotOpen);
    // The picture is fetched before the dialog opens, so an unknown id fails without asking the
    // user for a place.
    auto png = db->QRImage(id);
    if (!png) return Fail(png.error());
    return dialogs::SaveBytes(ctx_, dialogs::Purpose::SaveQR, *png, "stamps", "qr-export");
}

// ---- office marks --------------------------------------------------------------------------

std::vector<MarkTemplate> Stamper::MarkTemplates() {
    // Needs no library. The sheet count stays blank when there is no document or it has no pages,
    // so the user fills it in.
    std::string sheets;
    if (auto meta = GetDocumentMeta(); meta && meta->Pages > 0)
        sheets = std::to_string(meta->Pages);
    std::vector<MarkTemplate> out;
    for (const auto& t : marks::Templates()) {
        MarkTemplate m{.Kind = t.Kind, .Title = t.Title};
        for (const auto& f : t.Fields) {
            // Only the date and the sheet count are filled in beforehand, by field name: a
            // document of 12 pages gives "12". The other fields start empty.
            std::string value = f.Name == marks::kDate     ? marks::Today()
                                : f.Name == marks::kSheets ? sheets
                                                           : std::string();
            m.Fields.push_back({.Name = f.Name, .Label = f.Label, .Value = value});
        }
        out.push_back(std::move(m));
    }
    return out;
}

Result<store::MarkItem> Stamper::CreateMark(std::string kind, qr::Form form) {
    auto db = CurrentLibrary();
    if (!db) return Fail(kNoLibraryForQR);
    // From here on only the checked fields are used, so the drawing, the display name and the
    // stored values agree.
    auto fields = marks::Checked(kind, form);
    if (!fields) return Fail(fields.error());
    // Drawing needs a font file on disk, so a missing font ends the call before anything is drawn
    // or stored.
    auto font = watermark::EnsureUnicodeFont(FontDir());
    if (!font) return Fail(font.error());
    auto drawn = marks::Draw(kind, *fields, font->File);
    if (!drawn) return Fail(drawn.error());
    std::string name = marks::DisplayName(kind, *fields);
    // The field values are kept as JSON beside both renderings, the PNG and the PDF.
    auto item = db->AddMark(name, kind, nlohmann::json(*fields).dump(), drawn->PNG, drawn->PDF);
    if (!item) return Fail(item.error());
    (void)ctx_.Log({.Module = "stamps", .Operation = "mark", .Status = "ok", .Note = item->Name});
    return *item;
}

}  // namespace orvek
