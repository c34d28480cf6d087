/*
 * Keeps a library of pictures in one SQLite file: sections with their items, three flat tables, QR
 * codes, and drawn marks with a PDF form beside the picture. Open prepares the connection, looks
 * for damage and missing write access, and then either hands out a read-only library or creates
 * the tables and upgrades older data in one transaction. The methods of Library share one
 * connection, so they take its mutex through Hold and give a busy error when the wait runs out.
 * Methods that add, rename or delete ask Writable before that. Failures travel back as Status or
 * Result values, with the kind of error telling a duplicate or a missing row from the rest.
 */
#include "stamps/store/store.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "image/image.h"
#include "shared/fs/fs.h"
#include "shared/utf8/utf8.h"

namespace orvek::store {

namespace {

// IF NOT EXISTS leaves a table of an older file as it is, so a new column written here does not
// reach such a file. That is why builtin and kind are also added by ALTER TABLE, in Open and
// AddKinds. The pair (section_id, name) is unique, so two sections may hold items of the same
// name.
constexpr std::array<const char*, 6> kCreateTables = {
    "CREATE TABLE IF NOT EXISTS sections ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT UNIQUE NOT NULL, "
    "item_type TEXT NOT NULL DEFAULT 'signature', "
    "sort_order INTEGER NOT NULL DEFAULT 0, "
    "builtin INTEGER NOT NULL DEFAULT 0, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "kind TEXT NOT NULL DEFAULT 'signature')",

    "CREATE TABLE IF NOT EXISTS section_items ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "section_id INTEGER NOT NULL, "
    "name TEXT NOT NULL, "
    "image_data BLOB NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "kind TEXT NOT NULL DEFAULT 'signature', "
    "UNIQUE(section_id, name), "
    "FOREIGN KEY(section_id) REFERENCES sections(id) ON DELETE CASCADE)",

    "CREATE TABLE IF NOT EXISTS stamps ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT UNIQUE NOT NULL, "
    "image_data BLOB NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS signatures ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT UNIQUE NOT NULL, "
    "image_data BLOB NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS other_stamps ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT UNIQUE NOT NULL, "
    "image_data BLOB NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS qr_codes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT, "
    "kind TEXT, "
    "content TEXT, "
    "image_data BLOB NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
};

// A call that waited kWait for the library in vain.
Error BusyError() {
    return Error("библиотека занята другой операцией или программой; попробуйте ещё раз",
                 ErrorKind::Busy);
}

// At most max bytes of text, not cutting a letter.
std::string CutLetters(std::string_view text, size_t max) {
    // A byte of the form 10xxxxxx continues a letter, so max steps back until it stands at the
    // start of one. With two-byte Cyrillic letters and max 3, byte 3 is the second half of the
    // second letter; max drops to 2 and one letter is kept. The ellipsis comes on top of max.
    if (text.size() <= max) return std::string(text);
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
    return std::string(text.substr(0, max)) + "…";
}

// Whether a section is built in is fixed in the text of the two statements and not bound, so their
// parameters are the same four in the same order and InsertSection can run either.
constexpr const char* kInsertSection =
    "INSERT INTO sections (name, item_type, sort_order, builtin, kind) VALUES (?, ?, ?, 0, ?)";
constexpr const char* kInsertBuiltinSection =
    "INSERT INTO sections (name, item_type, sort_order, builtin, kind) VALUES (?, ?, ?, 1, ?)";

// The built-in section of seals and the prefix of the QR pictures kept among other marks:
// before kinds were stored, these names were what told a seal and a QR picture apart, so the
// upgrade of an older file reads them once.
constexpr std::string_view kSealSection = "Печать";
constexpr std::string_view kQRStampPrefix = "QR: ";

// Every statement of one flat table, fixed text: only values are bound.
struct FlatTable {
    // kFlat fills these fields by position, and nearly all have the same type, so two swapped
    // strings would still compile. A field added or moved here needs the same change in the three
    // entries.
    const char* List;
    const char* Image;
    const char* Insert;
    const char* Delete;
    const char* Count;
    const char* All;
    const char* WrapText;     // prefix of every add error
    const char* Missing;      // no row of that name to delete
    const char* SectionName;  // where migration moves the rows
    std::string_view SectionType;
};

// Of uses the value of Flat as the index, so the entries must stand in the order of that enum.
constexpr std::array<FlatTable, 3> kFlat = {{
    {"SELECT id, name FROM stamps ORDER BY name", "SELECT image_data FROM stamps WHERE id = ?",
     "INSERT INTO stamps (name, image_data) VALUES (?, ?)", "DELETE FROM stamps WHERE name = ?",
     "SELECT COUNT(*) FROM stamps", "SELECT name, image_data FROM stamps ORDER BY name", "stamp",
     "печать не найдена", "Печати", kStampType},
    {"SELECT id, name FROM signatures ORDER BY name",
     "SELECT image_data FROM signatures WHERE id = ?",
     "INSERT INTO signatures (name, image_data) VALUES (?, ?)",
     "DELETE FROM signatures WHERE name = ?", "SELECT COUNT(*) FROM signatures",
     "SELECT name, image_data FROM signatures ORDER BY name", "signature", "подпись не найдена",
     "Подписи", kSignatureType},
    {"SELECT id, name FROM other_stamps ORDER BY name",
     "SELECT image_data FROM other_stamps WHERE id = ?",
     "INSERT INTO other_stamps (name, image_data) VALUES (?, ?)",
     "DELETE FROM other_stamps WHERE name = ?", "SELECT COUNT(*) FROM other_stamps",
     "SELECT name, image_data FROM other_stamps ORDER BY name", "other stamp",
     "другой штамп не найден", "Другие штампы", kSignatureType},
}};

// The index is not checked, so t must be a value that has an entry in kFlat.
const FlatTable& Of(Flat t) {
    return kFlat[static_cast<size_t>(t)];
}

// The single whole number the statement answers.
Result<int64_t> QueryInt(sqlite::Database& db, const char* sql) {
    auto st = db.Prepare(sql);
    if (!st) return Fail(st.error());
    auto row = st->Step();
    if (!row) return Fail(row.error());
    // COUNT and COALESCE(MAX(…)) answer one row even for an empty table; a plain SELECT that finds
    // nothing ends here.
    if (!*row) return Fail(kNoRows, ErrorKind::NotFound);
    return st->Int(0);
}

// Rows of "SELECT id, name …", with the parameter bound when given.
Result<std::vector<Item>> QueryItems(sqlite::Database& db, const char* sql,
                                     std::optional<int64_t> param = std::nullopt) {
    auto st = db.Prepare(sql);
    if (!st) return Fail(st.error());
    if (param) st->Bind(1, *param);
    std::vector<Item> out;
    for (;;) {
        // Step has three outcomes: an error, false at the end, and true with a row to read. The
        // other reading loops follow the same pattern. An error after some rows drops those
        // already read, so a caller gets the full list or none.
        auto row = st->Step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back({.ID = st->Int(0), .Name = st->Text(1)});
    }
}

// The BLOB of the first column for one id.
Result<std::string> QueryBlob(sqlite::Database& db, const char* sql, int64_t id) {
    auto st = db.Prepare(sql);
    if (!st) return Fail(st.error());
    st->Bind(1, id);
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) return Fail(kNoRows, ErrorKind::NotFound);
    return st->Blob(0);
}

// A failed count reads as an empty table.
int64_t CountOrZero(sqlite::Database& db, const char* sql) {
    auto n = QueryInt(db, sql);
    return n ? *n : 0;
}

// sql must be one of the two section inserts above, since the order of the bound values is fixed
// here. A name already in use comes back as the statement's error, which CreateSection turns into
// its own message.
Status InsertSection(sqlite::Database& db, const char* sql, std::string_view name,
                     std::string_view type, int64_t sortOrder, std::string_view kind) {
    auto st = db.Prepare(sql);
    if (!st) return Fail(st.error());
    st->Bind(1, name).Bind(2, type).Bind(3, sortOrder).Bind(4, kind);
    return st->Run();
}

// Runs an ALTER TABLE … ADD COLUMN; false when the column was there already.
Result<bool> AddColumn(sqlite::Database& db, const char* sql) {
    auto st = db.Exec(sql);
    if (st) return true;
    // SQLite has no IF NOT EXISTS for ADD COLUMN, so a column that is already there shows up as an
    // error, recognised by its text.
    if (st.error().Text().find("duplicate column name") != std::string::npos) return false;
    return Fail(st.error());
}

// Gives the rows of a file made before kinds were stored the kinds its pictures had: the
// built-in seal section holds seals, «Отметки» office marks, and a picture that came from
// the flat table of other marks as a QR picture is one; everything else is a signature.
Status AddKinds(sqlite::Database& db) {
    auto sections =
        AddColumn(db, "ALTER TABLE sections ADD COLUMN kind TEXT NOT NULL DEFAULT 'signature'");
    if (!sections) return Fail(sections.error());
    // Kinds are worked out just after the column is added. On later opens the stored kinds stand,
    // and running these updates again would overwrite them. Rows that neither update touches keep
    // the column's default, signature.
    if (*sections) {
        // The test of item_type keeps the built-in section of signatures out, which builtin <> 0
        // alone would let in.
        auto seal = db.Prepare(
            "UPDATE sections SET kind = ? WHERE item_type = ? AND (builtin <> 0 OR name = ?)");
        if (!seal) return Fail(seal.error());
        seal->Bind(1, kSeal).Bind(2, kStampType).Bind(3, kSealSection);
        if (auto st = seal->Run(); !st) return st;
        auto marks = db.Prepare("UPDATE sections SET kind = ? WHERE name = ?");
        if (!marks) return Fail(marks.error());
        marks->Bind(1, kMark).Bind(2, kMarksSection);
        if (auto st = marks->Run(); !st) return st;
    }
    auto items = AddColumn(
        db, "ALTER TABLE section_items ADD COLUMN kind TEXT NOT NULL DEFAULT 'signature'");
    if (!items) return Fail(items.error());
    // Items take the kind of their section, so the sections must have theirs before this point.
    if (*items) {
        if (auto st = db.Exec("UPDATE section_items SET kind = (SELECT s.kind FROM sections s "
                              "WHERE s.id = section_items.section_id)");
            !st) {
            return st;
        }
        // An item becomes a QR picture if it is still a signature, its name starts with the
        // prefix, and other_stamps has a row with the same name and the same bytes. The name alone
        // would not do, since a user can give such a name to an ordinary picture.
        auto qr = db.Prepare(
            "UPDATE section_items SET kind = ? WHERE kind = ? AND substr(name, 1, ?) = ? AND "
            "EXISTS (SELECT 1 FROM other_stamps o WHERE o.name = section_items.name AND "
            "o.image_data = section_items.image_data)");
        if (!qr) return Fail(qr.error());
        // substr counts letters while size() counts bytes. The two agree because the prefix is
        // plain ASCII, 4 either way; a prefix with Cyrillic letters would need a count of letters.
        qr->Bind(1, kQR)
            .Bind(2, kSignature)
            .Bind(3, static_cast<int64_t>(kQRStampPrefix.size()))
            .Bind(4, kQRStampPrefix);
        if (auto st = qr->Run(); !st) return st;
    }
    return {};
}

// Moves the rows of the flat tables into sections of their own, once: only while no section
// holds an item. Each table is read whole before its rows are written.
Status MigrateFlatTables(sqlite::Database& db) {
    auto items = QueryInt(db, "SELECT COUNT(*) FROM section_items");
    if (!items) return Fail(items.error());
    // The rows are copied and stay in their flat tables, so items in the sections are the sign
    // that the copy was made. Without this test a later open would start copying again.
    if (*items != 0) return {};
    int64_t sortOrder = 0;
    for (const FlatTable& t : kFlat) {
        // An empty table gets no section and takes no place in the order: with no stamps but some
        // signatures, the section for signatures gets sort order 0.
        if (CountOrZero(db, t.Count) == 0) continue;

        // 0 stands for "not found"; SQLite's automatic ids start at 1.
        int64_t sectionID = 0;
        {
            // Section names are unique, so a section that already has this name must be reused;
            // inserting another would fail the whole open. The block around the search ends the
            // statement before the writes begin.
            auto find = db.Prepare("SELECT id FROM sections WHERE name = ?");
            if (!find) return Fail(find.error());
            find->Bind(1, t.SectionName);
            auto row = find->Step();
            if (!row) return Fail(row.error());
            if (*row) sectionID = find->Int(0);
        }
        if (sectionID == 0) {
            // The new section is an ordinary one, which RenameSection and DeleteSection accept.
            if (auto st = InsertSection(db, kInsertSection, t.SectionName, t.SectionType, sortOrder,
                                        kSignature);
                !st) {
                return st;
            }
            sectionID = db.LastInsertRowid();
        }
        ++sortOrder;

        // Names and whole pictures of one table are held in memory here, so the reading statement
        // is gone before the first insert.
        std::vector<std::pair<std::string, std::string>> rows;
        {
            auto all = db.Prepare(t.All);
            if (!all) continue;
            bool failed = false;
            for (;;) {
                auto row = all->Step();
                // A table that fails while being read is passed over, with none of its rows
                // copied; the loop goes on with the next table and the open does not fail.
                if (!row) {
                    failed = true;
                    break;
                }
                if (!*row) break;
                rows.emplace_back(all->Text(0), all->Blob(1));
            }
            if (failed) continue;
        }
        // OR IGNORE skips a row that breaks the table's UNIQUE or NOT NULL rules, where a plain
        // INSERT would end the upgrade with an error.
        auto insert = db.Prepare(
            "INSERT OR IGNORE INTO section_items (section_id, name, image_data, kind) "
            "VALUES (?, ?, ?, ?)");
        if (!insert) return Fail(insert.error());
        for (const auto& [name, image] : rows) {
            // Of returns a reference into kFlat, so equal addresses mean the same table. The
            // prefix counts in the table of other stamps alone; a seal or signature with such a
            // name stays a signature in kind.
            bool qr = &t == &Of(Flat::OtherStamps) && name.starts_with(kQRStampPrefix);
            insert->Bind(1, sectionID)
                .Bind(2, name)
                .BindBlob(3, image)
                .Bind(4, qr ? kQR : kSignature);
            if (auto st = insert->Run(); !st) return st;
            // A statement that has run must be reset before it takes new values and runs again;
            // this lets one prepared insert serve the whole table.
            insert->Reset();
        }
    }
    return {};
}

// While nothing holds a picture, sections that a user made are dropped; built-ins stay.
Status CleanUpEmptyLibrary(sqlite::Database& db) {
    if (CountOrZero(db, "SELECT COUNT(*) FROM section_items") != 0) return {};
    // Rows in a flat table count as pictures too, so the sections stay while one of the three
    // tables has rows.
    for (const FlatTable& t : kFlat) {
        if (CountOrZero(db, t.Count) != 0) return {};
    }
    // No item is lost to the cascade here, as the count of items was zero. Once the user's
    // sections are gone the table may be empty, and then SeedBuiltins fills it.
    return db.Exec("DELETE FROM sections WHERE builtin = 0");
}

Status SeedBuiltins(sqlite::Database& db) {
    auto n = QueryInt(db, "SELECT COUNT(*) FROM sections");
    if (!n) return Fail(n.error());
    // One section of whatever origin stops the seeding. A file whose first sections were just made
    // by MigrateFlatTables therefore does not get the two built-in ones.
    if (*n != 0) return {};
    if (auto st = InsertSection(db, kInsertBuiltinSection, kSealSection, kStampType, 0, kSeal); !st)
        return st;
    return InsertSection(db, kInsertBuiltinSection, "Подпись", kSignatureType, 1, kSignature);
}

// One transaction around the upgrade, so a failed open leaves the file as it was and a half
// migration cannot stop the next open from migrating.
class Transaction {
  public:
    explicit Transaction(sqlite::Database& db) : db_(db) {}
    ~Transaction() {
        // Covers each early return between Begin and Commit. A destructor has no way to report a
        // failed rollback, so its result is dropped.
        if (open_) (void)db_.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Status Begin() {
        // IMMEDIATE takes the write lock at the start, so the wait for another program happens
        // here. A plain BEGIN would take it at the first write, in the middle of the work, where
        // SQLite may answer busy at once if the data read has changed since.
        auto st = db_.Exec("BEGIN IMMEDIATE");
        // After a failed BEGIN there is nothing to undo, and the destructor must not send a
        // ROLLBACK.
        open_ = st.has_value();
        return st;
    }
    Status Commit() {
        auto st = db_.Exec("COMMIT");
        // A failed COMMIT leaves open_ set, so the destructor still rolls back.
        if (st) open_ = false;
        return st;
    }

  private:
    // A reference and not a copy: the database must outlive the transaction for the rollback to
    // reach it.
    sqlite::Database& db_;
    bool open_ = false;
};

std::string Trimmed(std::string_view s) {
    return std::string(utf8::Trim(s));
}

// The library's own sections stay as seeded whatever the caller: refused with the message
// (its name in place of {}). An unknown id passes, for the statement to report.
Status RefuseBuiltin(sqlite::Database& db, int64_t id, const char* message) {
    auto st = db.Prepare("SELECT name FROM sections WHERE id = ? AND builtin <> 0");
    if (!st) return Fail(st.error());
    st->Bind(1, id);
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) return {};
    // The message is a parameter, so fmt can check it as a format when it runs but not when it is
    // compiled; a malformed one throws here.
    return Fail(fmt::format(fmt::runtime(message), st->Text(0)));
}

// Rows of "SELECT id, name, kind …" for one section.
Result<std::vector<Item>> QueryKindedItems(sqlite::Database& db, const char* sql,
                                           int64_t sectionID) {
    auto st = db.Prepare(sql);
    if (!st) return Fail(st.error());
    st->Bind(1, sectionID);
    std::vector<Item> out;
    for (;;) {
        auto row = st->Step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back({.ID = st->Int(0), .Name = st->Text(1), .Kind = st->Text(2)});
    }
}

}  // namespace

// Works on its arguments alone, without the database, so the adding methods call it before taking
// the lock and a refused picture keeps nobody waiting.
Status CheckNewItem(std::string_view name, std::string_view image) {
    // Counts the bytes that start a letter, skipping those of the form 10xxxxxx. A name of 200
    // Cyrillic letters takes 400 bytes and still passes.
    const auto letters = std::ranges::count_if(
        name, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (static_cast<size_t>(letters) > kMaxNameLetters) {
        return Fail(Error("название длиннее 200 знаков", ErrorKind::BadArgument));
    }
    // An item may be a PDF instead of a picture; the limit in pixels does not apply to it.
    if (image.starts_with("%PDF-")) return {};
    // The size is read from the picture's header, without decoding it.
    auto size = image::DecodeSize(image);
    // Data whose header gives no size is not refused here. A side of exactly kMaxPictureSide
    // passes, one pixel more does not.
    if (size && (size->Width > kMaxPictureSide || size->Height > kMaxPictureSide)) {
        return Fail(Error(fmt::format("изображение больше {} пикселей по стороне ({} × {})",
                                      kMaxPictureSide, size->Width, size->Height),
                          ErrorKind::BadArgument));
    }
    return {};
}

// ---- opening -------------------------------------------------------------------------------

namespace {

// Whether the library may change: its folder takes new files (the journal) and the file, when
// there, can be written.
bool CanWrite(const stdfs::path& file) {
    // access returns 0 when the right is there. The folder is asked first because SQLite puts its
    // journal beside the database, so a writable file in a closed folder is not enough.
    if (::access(file.parent_path().c_str(), W_OK) != 0) return false;
    return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0;
}

// What SQLite's quick check finds wrong with the file, "" when nothing. The file's pages are
// read whole, but not checked against the indexes, which would take much longer.
Result<std::string> Damage(sqlite::Database& db) {
    // The argument 1 makes the check stop at the first problem, which is enough to decide on
    // read-only and to word the warning.
    auto st = db.Prepare("PRAGMA quick_check(1)");
    if (!st) return Fail(st.error());
    auto row = st->Step();
    if (!row) {
        // A file damaged past reading says so here.
        if (row.error().Text().find("malformed") != std::string::npos) {
            return std::string("повреждена структура файла");
        }
        // Other failures, a busy file among them, say nothing about damage. They go back as
        // errors, so Open fails and does not call the file damaged.
        return Fail(row.error());
    }
    std::string said = *row ? st->Text(0) : std::string("ok");
    if (said == "ok") return std::string();
    // The text goes into a one-line warning for the user, so a long report is cut to 120 bytes.
    return CutLetters(said, 120);
}

}  // namespace

std::unique_lock<std::timed_mutex> Library::Hold() {
    // This constructor waits up to kWait and may return without the mutex, so callers must test
    // the lock before touching db_. The mutex holds back threads of this program; other programs
    // are waited for separately, through SQLite's busy timeout. It cannot be taken twice by one
    // thread, so a method that holds it must not call another that does.
    return std::unique_lock<std::timed_mutex>(mu_, kWait);
}

// Open sets both fields before it hands the library out, so they can be read without the lock. The
// warning, when there is one, follows the general message to tell the user the cause.
Status Library::Writable() const {
    if (!readOnly_) return {};
    return Fail(warning_.empty() ? std::string(kReadOnly)
                                 : std::string(kReadOnly) + ": " + warning_);
}

Result<std::unique_ptr<Library>> Open(const stdfs::path& path) {
    std::error_code ec;
    // A bare file name has an empty parent path, which would be useless to MakeDirs and CanWrite;
    // made absolute, it has a real folder.
    stdfs::path abs = stdfs::absolute(path, ec);
    if (ec) return Wrapped("каталог базы", Error::FromStd(path.string(), ec));
    if (auto st = fs::MakeDirs(abs.parent_path()); !st) return Wrapped("каталог базы", st.error());

    auto db = sqlite::Database::Open(abs.string());
    if (!db) return Fail(db.error());
    // Set before the first statement, so that even the reading of the schema below waits for
    // another program instead of failing at once.
    db->BusyTimeout(static_cast<int>(kWait.count()));
    // The cascade from a section to its items needs this on every connection.
    if (auto st = db->Exec("PRAGMA foreign_keys = ON"); !st) return Fail(st.error());
    // Reading the schema fails at once on a file that is not a database.
    if (auto st = db->Exec("SELECT COUNT(*) FROM sqlite_master"); !st) return Fail(st.error());

    // A file that cannot be written, or that is damaged, is read as it is: nothing is created
    // or upgraded in it, and every change is refused, rather than the library being off or a
    // damaged file taking writes.
    std::string warning;
    // Write access is asked first, so a file that cannot be written is not checked for damage, and
    // the warning names one cause.
    if (!CanWrite(abs)) {
        warning = "папка или файл библиотеки недоступны для записи";
    } else {
        auto damage = Damage(*db);
        if (!damage) return Fail(damage.error());
        if (!damage->empty()) warning = "файл библиотеки повреждён (" + *damage + ")";
    }
    if (!warning.empty()) {
        (void)db->Exec("PRAGMA query_only = ON");
        std::unique_ptr<Library> lib(new Library(std::move(*db)));
        lib->readOnly_ = true;
        lib->warning_ = std::move(warning);
        return lib;
    }

    // These statements run outside the transaction below and take effect one by one. If a later
    // one fails, the next open repeats them without harm, as existing tables are left alone.
    for (const char* sql : kCreateTables) {
        if (auto st = db->Exec(sql); !st) return Fail(st.error());
    }
    // Must come before AddKinds and CleanUpEmptyLibrary, which both read builtin. Sections of a
    // file without the column get 0 and count as the user's own. For a newer file the duplicate
    // column is the expected answer.
    if (auto st = db->Exec("ALTER TABLE sections ADD COLUMN builtin INTEGER NOT NULL DEFAULT 0");
        !st && st.error().Text().find("duplicate column name") == std::string::npos) {
        return Fail(st.error());
    }

    // Declared after db, so it is destroyed first: on an early return the rollback runs while the
    // database is still open.
    Transaction tx(*db);
    if (auto st = tx.Begin(); !st) return Fail(st.error());
    // The order counts. MigrateFlatTables writes into the kind columns that AddKinds adds, and
    // SeedBuiltins must come after the clean-up, because it acts on an empty table of sections
    // alone.
    if (auto st = AddKinds(*db); !st) return Fail(st.error());
    if (auto st = MigrateFlatTables(*db); !st) return Fail(st.error());
    if (auto st = CleanUpEmptyLibrary(*db); !st) return Fail(st.error());
    if (auto st = SeedBuiltins(*db); !st) return Fail(st.error());
    if (auto st = tx.Commit(); !st) return Fail(st.error());

    // tx still refers to *db here, but the commit has closed it, so its destructor does not touch
    // the database that was moved away.
    return std::unique_ptr<Library>(new Library(std::move(*db)));
}

// ---- sections ------------------------------------------------------------------------------

Result<std::vector<Section>> Library::ListSections() {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // Sections with equal sort_order are ordered by name. SQLite compares the bytes by default, so
    // capitals come before small letters.
    auto st = db_.Prepare(
        "SELECT id, name, item_type, sort_order, builtin, kind FROM sections "
        "ORDER BY sort_order, name");
    if (!st) return Fail(st.error());
    std::vector<Section> out;
    for (;;) {
        auto row = st->Step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back({.ID = st->Int(0),
                       .Name = st->Text(1),
                       .ItemType = st->Text(2),
                       .SortOrder = static_cast<int>(st->Int(3)),
                       .Builtin = st->Int(4) != 0,
                       .Kind = st->Text(5)});
    }
}

Result<int64_t> Library::CreateSection(std::string_view name, std::string_view itemType) {
    if (auto st = Writable(); !st) return Fail(st.error());
    std::string n = Trimmed(name);
    if (n.empty()) return Fail("введите название раздела");
    // An unknown or empty type is taken as the signature type and not refused.
    std::string_view type = itemType == kStampType ? kStampType : kSignatureType;

    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // MAX over an empty table is NULL, which becomes -1, so the first section gets 0. After the
    // built-in 0 and 1 the next one gets 2.
    auto last = QueryInt(db_, "SELECT COALESCE(MAX(sort_order), -1) FROM sections");
    if (!last) return Fail(last.error());
    if (auto st = InsertSection(db_, kInsertSection, n, type, *last + 1, kSignature); !st) {
        // The table's UNIQUE rule finds the duplicate, with no query beforehand; so no other
        // program can slip in the same name between a check and the insert.
        if (st.error().Is(ErrorKind::Unique)) {
            return Fail(fmt::format("раздел {} уже есть", utf8::Quote(n)), ErrorKind::Unique);
        }
        return Fail(st.error());
    }
    // The last row id belongs to the connection, so it must be read before the lock is released,
    // or another thread's insert could replace it.
    return db_.LastInsertRowid();
}

Status Library::RenameSection(int64_t id, std::string_view name) {
    if (auto st = Writable(); !st) return Fail(st.error());
    std::string n = Trimmed(name);
    if (n.empty()) return Fail("введите название");

    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // Asked first because the UPDATE below does not look at builtin and would rename such a
    // section as well.
    if (auto st = RefuseBuiltin(db_, id, "встроенный раздел «{}» нельзя переименовать"); !st) {
        return st;
    }
    auto st = db_.Prepare("UPDATE sections SET name = ? WHERE id = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, n).Bind(2, id);
    if (auto r = st->Run(); !r) {
        if (r.error().Is(ErrorKind::Unique)) {
            return Fail(fmt::format("раздел {} уже есть", utf8::Quote(n)), ErrorKind::Unique);
        }
        return r;
    }
    // SQLite counts the rows that matched, even if the value stayed the same. Giving a section its
    // present name is therefore a success, and 0 means there is no such id.
    if (db_.Changes() == 0) return Fail("раздел не найден", ErrorKind::NotFound);
    return {};
}

Status Library::DeleteSection(int64_t id) {
    if (auto st = Writable(); !st) return Fail(st.error());
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    if (auto st = RefuseBuiltin(db_, id, "встроенный раздел «{}» нельзя удалить"); !st) return st;
    auto st = db_.Prepare("DELETE FROM sections WHERE id = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, id);
    if (auto r = st->Run(); !r) return r;
    // Rows removed by the cascade are not counted here, so the number tells whether the section
    // itself was there.
    if (db_.Changes() == 0) return Fail("раздел не найден", ErrorKind::NotFound);
    return {};
}

// ---- section items -------------------------------------------------------------------------

Result<std::vector<Item>> Library::ListSectionItems(int64_t sectionID) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // An id without a section gives an empty list, not an error.
    return QueryKindedItems(
        db_, "SELECT id, name, kind FROM section_items WHERE section_id = ? ORDER BY name",
        sectionID);
}

Status Library::AddSectionItem(int64_t sectionID, std::string_view name, std::string_view image) {
    if (auto st = Writable(); !st) return Fail(st.error());
    std::string n = Trimmed(name);
    if (n.empty()) return Fail("введите название");
    if (auto st = CheckNewItem(n, image); !st) return st;

    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // Selecting from sections gives the item its section's kind without a second query. If the
    // section does not exist, nothing is selected and nothing inserted, so the check of Changes
    // below reports it in place of a foreign key error.
    auto st = db_.Prepare(
        "INSERT INTO section_items (section_id, name, image_data, kind) "
        "SELECT id, ?, ?, kind FROM sections WHERE id = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, n).BindBlob(2, image).Bind(3, sectionID);
    if (auto r = st->Run(); !r) {
        if (r.error().Is(ErrorKind::Unique)) {
            return Fail(fmt::format("элемент {} уже есть в этом разделе", utf8::Quote(n)),
                        ErrorKind::Unique);
        }
        return r;
    }
    if (db_.Changes() == 0) return Fail("раздел не найден", ErrorKind::NotFound);
    return {};
}

Status Library::DeleteSectionItem(int64_t sectionID, std::string_view name) {
    if (auto st = Writable(); !st) return Fail(st.error());
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // The name is compared as given, while AddSectionItem trims it before storing; pass the name
    // in the form ListSectionItems returned it.
    auto st = db_.Prepare("DELETE FROM section_items WHERE section_id = ? AND name = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, sectionID).Bind(2, name);
    if (auto r = st->Run(); !r) return r;
    if (db_.Changes() == 0) return Fail("элемент не найден", ErrorKind::NotFound);
    return {};
}

Result<ItemImage> Library::SectionItemImage(int64_t itemID) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // The item type is kept with the section, so the join fetches it in the same step as the
    // picture, and the two cannot come from different states of the file.
    auto st = db_.Prepare(
        "SELECT i.image_data, s.item_type FROM section_items i "
        "JOIN sections s ON s.id = i.section_id WHERE i.id = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, itemID);
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) return Fail(kNoRows, ErrorKind::NotFound);
    return ItemImage{.Bytes = st->Blob(0), .ItemType = st->Text(1)};
}

// ---- flat tables ---------------------------------------------------------------------------

Result<std::vector<Item>> Library::ListFlat(Flat table) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    return QueryItems(db_, Of(table).List);
}

Result<std::string> Library::FlatImage(Flat table, int64_t id) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    return QueryBlob(db_, Of(table).Image, id);
}

Status Library::AddFlat(Flat table, std::string_view name, std::string_view image) {
    if (auto st = Writable(); !st) return Fail(st.error());
    const FlatTable& t = Of(table);
    // The name is stored as given, without the trimming that section items get.
    if (auto st = CheckNewItem(name, image); !st) return st;
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    auto st = db_.Prepare(t.Insert);
    if (!st) return Wrapped(t.WrapText, st.error());
    st->Bind(1, name).BindBlob(2, image);
    // A duplicate name is caught by the table's UNIQUE rule and comes back under the table's
    // prefix, for example "stamp", with no message of its own as in AddSectionItem.
    if (auto r = st->Run(); !r) return Wrapped(t.WrapText, r.error());
    return {};
}

Status Library::DeleteFlat(Flat table, std::string_view name) {
    if (auto st = Writable(); !st) return Fail(st.error());
    const FlatTable& t = Of(table);
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    auto st = db_.Prepare(t.Delete);
    if (!st) return Fail(st.error());
    st->Bind(1, name);
    if (auto r = st->Run(); !r) return r;
    if (db_.Changes() == 0) return Fail(t.Missing, ErrorKind::NotFound);
    return {};
}

Result<int64_t> Library::OtherStampByName(std::string_view name) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    auto st = db_.Prepare("SELECT id FROM other_stamps WHERE name = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, name);
    // Names in this table are unique, so one step is enough.
    auto row = st->Step();
    if (!row) return Fail(row.error());
    if (!*row) return Fail(kNoRows, ErrorKind::NotFound);
    return st->Int(0);
}

// ---- QR codes ------------------------------------------------------------------------------

Result<int64_t> Library::AddQR(std::string_view name, std::string_view kind,
                               std::string_view content, std::string_view png) {
    if (auto st = Writable(); !st) return Fail(st.error());
    if (png.empty()) return Fail("пустое изображение QR");
    if (auto st = CheckNewItem(name, png); !st) return Fail(st.error());
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // Names of QR codes may repeat, since the table has no UNIQUE rule for them. The id returned
    // here is what QRImage and DeleteQR go by.
    auto st =
        db_.Prepare("INSERT INTO qr_codes (name, kind, content, image_data) VALUES (?, ?, ?, ?)");
    if (!st) return Wrapped("qr", st.error());
    st->Bind(1, name).Bind(2, kind).Bind(3, content).BindBlob(4, png);
    if (auto r = st->Run(); !r) return Wrapped("qr", r.error());
    return db_.LastInsertRowid();
}

Result<std::vector<QRItem>> Library::ListQR() {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // The text columns may be NULL in this table, and COALESCE turns that into an empty string.
    // Ids grow with each insert, so the newest code comes first. Pictures are left out to keep the
    // list small; QRImage reads them one at a time.
    auto st = db_.Prepare(
        "SELECT id, COALESCE(name, ''), COALESCE(kind, ''), COALESCE(content, ''), "
        "COALESCE(created_at, '') FROM qr_codes ORDER BY id DESC");
    if (!st) return Fail(st.error());
    std::vector<QRItem> out;
    for (;;) {
        auto row = st->Step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back({.ID = st->Int(0),
                       .Name = st->Text(1),
                       .Kind = st->Text(2),
                       .Content = st->Text(3),
                       .CreatedAt = st->Text(4)});
    }
}

Result<std::string> Library::QRImage(int64_t id) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    return QueryBlob(db_, "SELECT image_data FROM qr_codes WHERE id = ?", id);
}

Status Library::DeleteQR(int64_t id) {
    if (auto st = Writable(); !st) return Fail(st.error());
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    auto st = db_.Prepare("DELETE FROM qr_codes WHERE id = ?");
    if (!st) return Fail(st.error());
    st->Bind(1, id);
    if (auto r = st->Run(); !r) return r;
    if (db_.Changes() == 0) return Fail("QR-код не найден", ErrorKind::NotFound);
    return {};
}

// ---- drawn marks ---------------------------------------------------------------------------

Result<int64_t> Library::PrepareMarksLocked() {
    // item_id is both the key and the reference, so an item has at most one form, and deleting the
    // item deletes the form.
    if (auto st = db_.Exec("CREATE TABLE IF NOT EXISTS mark_forms ("
                           "item_id INTEGER PRIMARY KEY, "
                           "kind TEXT NOT NULL, "
                           "fields TEXT NOT NULL, "
                           "pdf_data BLOB NOT NULL, "
                           "FOREIGN KEY(item_id) REFERENCES section_items(id) ON DELETE CASCADE)");
        !st) {
        return Fail(st.error());
    }
    auto find = [&]() -> Result<int64_t> {
        auto st = db_.Prepare("SELECT id FROM sections WHERE name = ?");
        if (!st) return Fail(st.error());
        st->Bind(1, kMarksSection);
        auto row = st->Step();
        if (!row) return Fail(row.error());
        // 0 means no such section, as in MigrateFlatTables.
        return *row ? st->Int(0) : 0;
    };
    auto id = find();
    if (!id) return id;
    if (*id != 0) {
        // A section of that name made by hand holds the marks from now on.
        auto mark = db_.Prepare("UPDATE sections SET kind = ? WHERE id = ? AND kind <> ?");
        if (!mark) return Fail(mark.error());
        // The test kind <> ? skips the write when the section already has the right kind, as it
        // will on repeated calls.
        mark->Bind(1, kMark).Bind(2, *id).Bind(3, kMark);
        if (auto st = mark->Run(); !st) return Fail(st.error());
        return id;
    }
    auto last = QueryInt(db_, "SELECT COALESCE(MAX(sort_order), -1) FROM sections");
    if (!last) return Fail(last.error());
    // Made as a built-in section, so it cannot be renamed or deleted through Library. That matters
    // because it is found by name: after a rename the next call would create a second one.
    if (auto st = InsertSection(db_, kInsertBuiltinSection, kMarksSection, kSignatureType,
                                *last + 1, kMark);
        !st) {
        return Fail(st.error());
    }
    return db_.LastInsertRowid();
}

// The entry for callers without the lock. AddMark holds it already and calls PrepareMarksLocked
// directly, as locking the same mutex again would be undefined behaviour.
Result<int64_t> Library::PrepareMarks() {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    return PrepareMarksLocked();
}

Result<MarkItem> Library::AddMark(std::string_view name, std::string_view kind,
                                  std::string_view fields, std::string_view png,
                                  std::string_view pdf) {
    if (auto st = Writable(); !st) return Fail(st.error());
    std::string base = Trimmed(name);
    if (base.empty()) return Fail("введите название");
    if (png.empty() || pdf.empty()) return Fail("пустое изображение отметки");
    if (auto st = CheckNewItem(base, png); !st) return Fail(st.error());

    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    // Declared after the lock, so it is destroyed first: a rollback runs while other threads are
    // still kept out.
    Transaction tx(db_);
    if (auto st = tx.Begin(); !st) return Fail(st.error());
    // Runs inside the transaction, so a table or section made here for the first mark disappears
    // again if a later step fails.
    auto section = PrepareMarksLocked();
    if (!section) return Fail(section.error());
    // BEGIN IMMEDIATE already holds the write lock, so no other program can take a name between
    // this read and the insert.
    auto taken =
        QueryItems(db_, "SELECT id, name FROM section_items WHERE section_id = ?", *section);
    if (!taken) return Fail(taken.error());
    auto isTaken = [&](const std::string& n) {
        return std::any_of(taken->begin(), taken->end(),
                           [&](const Item& i) { return i.Name == n; });
    };
    MarkItem out{.SectionID = *section, .Name = base};
    // Numbering starts at 2, as the plain name counts as the first. With "X" and "X (2)" taken,
    // the new mark becomes "X (3)"; a gap left by a deleted mark is filled again. The caller
    // learns the final name from the result.
    for (int n = 2; isTaken(out.Name); ++n) out.Name = fmt::format("{} ({})", base, n);

    auto item = db_.Prepare(
        "INSERT INTO section_items (section_id, name, image_data, kind) VALUES (?, ?, ?, ?)");
    if (!item) return Fail(item.error());
    // Two kinds are stored for one mark: the item is filed as kMark, while the caller's kind goes
    // into the form below.
    item->Bind(1, *section).Bind(2, out.Name).BindBlob(3, png).Bind(4, kMark);
    if (auto st = item->Run(); !st) return Fail(st.error());
    // The form refers to this id, so the item must be inserted first; with foreign keys on, a form
    // without its item would be refused.
    out.ID = db_.LastInsertRowid();
    auto form =
        db_.Prepare("INSERT INTO mark_forms (item_id, kind, fields, pdf_data) VALUES (?, ?, ?, ?)");
    if (!form) return Fail(form.error());
    form->Bind(1, out.ID).Bind(2, kind).Bind(3, fields).BindBlob(4, pdf);
    if (auto st = form->Run(); !st) return Fail(st.error());
    // Until this point neither row is lasting, so the file gets the picture and its form together
    // or nothing at all.
    if (auto st = tx.Commit(); !st) return Fail(st.error());
    return out;
}

Result<std::string> Library::MarkForm(int64_t itemID) {
    auto lk = Hold();
    if (!lk) return Fail(BusyError());
    auto form = QueryBlob(db_, "SELECT pdf_data FROM mark_forms WHERE item_id = ?", itemID);
    // An ordinary picture has no form, and that is no failure: it gives an empty string, while
    // other errors pass through. AddMark refuses an empty PDF, so an empty answer cannot be
    // mistaken for a mark it stored.
    if (!form && form.error().Is(ErrorKind::NotFound)) return std::string();
    return form;
}

}  // namespace orvek::store
