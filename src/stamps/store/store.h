// The stamp library: one SQLite file of named sections with their pictures, the three flat
// tables of the older layout and the QR codes, with the upgrade of older files on opening.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"
#include "shared/sqlite/sqlite.h"

namespace orvek::store {

namespace stdfs = std::filesystem;

struct Section {
    int64_t ID = 0;
    std::string Name;
    std::string ItemType;  // "stamp" or "signature"
    int SortOrder = 0;
    bool Builtin = false;  // seeded by the library: never renamed or deleted
    std::string Kind;      // what its pictures are (kSeal…); the kind of an item added to it
    bool operator==(const Section&) const = default;
};

// A section item or a row of a flat table.
struct Item {
    int64_t ID = 0;
    std::string Name;
    std::string Kind;  // of a section item (kSeal…); "" for a row of a flat table
    bool operator==(const Item&) const = default;
};

// A saved QR code; texts stored as NULL read as "". CreatedAt is SQLite's UTC
// "YYYY-MM-DD HH:MM:SS".
struct QRItem {
    int64_t ID = 0;
    std::string Name;
    std::string Kind;
    std::string Content;
    std::string CreatedAt;
};

// The stored bytes of a section item and the type of its section.
struct ItemImage {
    std::string Bytes;
    std::string ItemType;
};

// The three tables of the older layout, in the order they are created and migrated.
enum class Flat { Stamps, Signatures, OtherStamps };

// The two section types.
inline constexpr std::string_view kStampType = "stamp";
inline constexpr std::string_view kSignatureType = "signature";

// The built-in section of the office marks the program draws (stamps/marks).
inline constexpr std::string_view kMarksSection = "Отметки";

// What a library picture is, stored with every section and item so that no rule hangs on a
// display name: a seal is placed at its fixed size, every other kind in a box of the user's.
inline constexpr std::string_view kSeal = "seal";
inline constexpr std::string_view kSignature = "signature";
inline constexpr std::string_view kMark = "mark";  // an office mark (drawn or added by hand)
inline constexpr std::string_view kQR = "qr";      // a QR picture kept among the marks

// A drawn mark stored in the marks section.
struct MarkItem {
    int64_t SectionID = 0;
    int64_t ID = 0;  // its section item
    std::string Name;
};

// The longest name kept, in letters, and the largest picture side: a larger picture could
// never be placed (a mark is drawn from it whole).
inline constexpr size_t kMaxNameLetters = 200;
inline constexpr int kMaxPictureSide = 12000;

// Whether a name and picture may go into the library: "название длиннее 200 знаков",
// "изображение больше 12000 пикселей по стороне (W × H)". A PDF or bytes that are no picture
// pass (they are refused where they are read).
Status CheckNewItem(std::string_view name, std::string_view image);

// Error text of an image looked up by an id that has no row.
inline constexpr const char* kNoRows = "запись не найдена";

// The open library: one connection; each operation holds it alone from its first statement
// to its last, so results are read whole before anything else runs on it.
class Library {
  public:
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Ordered by sort order, then name.
    Result<std::vector<Section>> ListSections();
    // Trims the name ("введите название раздела"); a type other than "stamp" or
    // "signature" is stored as "signature"; the section goes last. Returns the new id.
    // Clash: "раздел %q уже есть".
    Result<int64_t> CreateSection(std::string_view name, std::string_view itemType);
    // Trims the name ("введите название"); "раздел %q уже есть", "раздел не найден", and a
    // built-in section refuses ("встроенный раздел «…» нельзя переименовать").
    Status RenameSection(int64_t id, std::string_view name);
    // Deletes the section with its items; "раздел не найден", and a built-in section refuses
    // ("встроенный раздел «…» нельзя удалить").
    Status DeleteSection(int64_t id);

    // Items of one section, ordered by name.
    Result<std::vector<Item>> ListSectionItems(int64_t sectionID);
    // Trims the name ("введите название"); "элемент %q уже есть в этом разделе". The item
    // takes the kind of its section.
    Status AddSectionItem(int64_t sectionID, std::string_view name, std::string_view image);
    // By section and name; "элемент не найден".
    Status DeleteSectionItem(int64_t sectionID, std::string_view name);
    Result<ItemImage> SectionItemImage(int64_t itemID);

    // The flat tables: listing by name, the picture of a row, adding (every error wrapped as
    // "stamp: %w", "signature: %w" or "other stamp: %w", a clash keeping ErrorKind::Unique)
    // and deleting by name ("печать не найдена", "подпись не найдена",
    // "другой штамп не найден").
    Result<std::vector<Item>> ListFlat(Flat table);
    Result<std::string> FlatImage(Flat table, int64_t id);
    Status AddFlat(Flat table, std::string_view name, std::string_view image);
    Status DeleteFlat(Flat table, std::string_view name);

    Result<std::vector<Item>> ListStamps() { return ListFlat(Flat::Stamps); }
    Result<std::vector<Item>> ListSignatures() { return ListFlat(Flat::Signatures); }
    Result<std::vector<Item>> ListOtherStamps() { return ListFlat(Flat::OtherStamps); }
    Result<std::string> StampImage(int64_t id) { return FlatImage(Flat::Stamps, id); }
    Result<std::string> SignatureImage(int64_t id) { return FlatImage(Flat::Signatures, id); }
    Result<std::string> OtherStampImage(int64_t id) { return FlatImage(Flat::OtherStamps, id); }
    Status AddStamp(std::string_view name, std::string_view image) {
        return AddFlat(Flat::Stamps, name, image);
    }
    Status AddSignature(std::string_view name, std::string_view image) {
        return AddFlat(Flat::Signatures, name, image);
    }
    Status AddOtherStamp(std::string_view name, std::string_view image) {
        return AddFlat(Flat::OtherStamps, name, image);
    }
    Status DeleteStamp(std::string_view name) { return DeleteFlat(Flat::Stamps, name); }
    Status DeleteSignature(std::string_view name) { return DeleteFlat(Flat::Signatures, name); }
    Status DeleteOtherStamp(std::string_view name) { return DeleteFlat(Flat::OtherStamps, name); }
    // Id of the other_stamps row of that name.
    Result<int64_t> OtherStampByName(std::string_view name);

    // Refuses empty bytes ("пустое изображение QR"); an insert error reads "qr: %w".
    Result<int64_t> AddQR(std::string_view name, std::string_view kind, std::string_view content,
                          std::string_view png);
    // Newest first.
    Result<std::vector<QRItem>> ListQR();
    Result<std::string> QRImage(int64_t id);
    // "QR-код не найден".
    Status DeleteQR(int64_t id);

    // Adds the built-in section «Отметки» after the others when there is none of that name,
    // and the table that keeps the marks' vector forms beside their pictures. Gives the
    // section's id.
    Result<int64_t> PrepareMarks();
    // Stores a drawn mark in «Отметки» (prepared first): the PNG as its item's picture, the
    // one-page PDF as its form. A name already in the section gets " (2)", " (3)"… after it.
    Result<MarkItem> AddMark(std::string_view name, std::string_view kind, std::string_view fields,
                             std::string_view png, std::string_view pdf);
    // The PDF form of a section item; "" for an item that is a picture only.
    Result<std::string> MarkForm(int64_t itemID);

    // Opened only for reading: its folder or file cannot be written, or the file is damaged.
    // Every change is then refused with kReadOnly.
    bool ReadOnly() const { return readOnly_; }
    // Why, in Russian, or "" when the library can be changed.
    const std::string& Warning() const { return warning_; }

  private:
    friend Result<std::unique_ptr<Library>> Open(const stdfs::path& path);
    Result<int64_t> PrepareMarksLocked();
    explicit Library(sqlite::Database db) : db_(std::move(db)) {}
    // The connection for one operation, or nothing once kWait has passed: no call waits
    // longer than that behind another.
    std::unique_lock<std::timed_mutex> Hold();
    Status Writable() const;

    std::timed_mutex mu_;
    sqlite::Database db_;
    bool readOnly_ = false;
    std::string warning_;
};

// What a change of a library opened for reading only answers.
inline constexpr const char* kReadOnly = "Библиотека доступна только для чтения";

// How long a call waits for the library, behind another call of this program or another
// program's lock, before it gives up (ErrorKind::Busy).
inline constexpr std::chrono::milliseconds kWait{1000};

// Opens (creating when missing) the library at path: its folder is made ("каталог базы: %w"),
// the tables are created, older files get the builtin column and the kind columns (filled from
// what decided a picture's kind before: the built-in seal section, «Отметки», the QR pictures
// of the flat table of other marks), the flat tables move into sections once, sections of an
// entirely empty library that the user made are removed, and an empty sections table gets
// the built-in "Печать" and "Подпись".
Result<std::unique_ptr<Library>> Open(const stdfs::path& path);

}  // namespace orvek::store
