/*
 * Drives the stamp library through its public calls and compares the answers, error texts and
 * stored rows with tables of expected values. A test takes a path in a temporary folder, may first
 * lay down a file of an older layout with plain SQL, opens the library on it and then looks at the
 * result through the library or through a second SQLite connection. Upgrade on opening is checked
 * by opening the same path again, with the earlier library let go first where the file must be at
 * rest. Helpers that return values record a failure without stopping the test, so tests assert
 * wherever a later line depends on the result.
 */
#include "stamps/store/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "image/image.h"
#include "support/testutil.h"

namespace orvek::store {
namespace {

using test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Picture-like bytes with a NUL and bytes that are not UTF-8, so text handling would show.
std::string Bytes(std::string_view tag) {
    // The length is passed because a string built from the pointer alone would end at the NUL,
    // after 8 bytes. The literal holds 11: the 8 before the NUL, the NUL itself and two bytes that
    // are not UTF-8. The tag after them tells one picture from another, so Bytes("k") is 12 bytes
    // long. Changing the literal means counting it again.
    return std::string("\x89PNG\r\n\x1a\n\0\xff\xfe", 11) + std::string(tag);
}

// A second connection to look at (or prepare) a file the way the library does not.
sqlite::Database Raw(const stdfs::path& path) {
    auto db = sqlite::Database::Open(path.string());
    EXPECT_TRUE(db) << db.error().Text();
    return std::move(*db);
}

// Returns nothing because a googletest ASSERT returns from the function it stands in and needs it
// to be void. A failed statement therefore ends this helper, not the calling test, which goes on
// with its next line.
void Exec(sqlite::Database& db, const std::string& sql) {
    auto st = db.Exec(sql);
    ASSERT_TRUE(st) << sql << ": " << st.error().Text();
}

// Every row of a query, each column as text (NULL as "<null>").
Rows Query(sqlite::Database& db, const std::string& sql) {
    // Uses the SQLite handle directly. The pointer starts as null and stays null when the
    // statement does not compile; finalizing null does nothing, so the owner below needs no
    // special case for a failed query.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> st(raw, &sqlite3_finalize);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db.Handle());
    Rows out;
    while (rc == SQLITE_OK && sqlite3_step(st.get()) == SQLITE_ROW) {
        std::vector<std::string> r;
        for (int c = 0; c < sqlite3_column_count(st.get()); ++c) {
            // SQLite turns the value into text, so a count of 1 compares as "1" and a flag as "0"
            // or "1". The pointer is null for an SQL NULL and lives only until the next step,
            // which is why the text is copied into the row here. An empty text stays "" and is
            // thus told apart from "<null>".
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), c));
            r.push_back(text == nullptr ? "<null>" : text);
        }
        out.push_back(std::move(r));
    }
    return out;
}

// A table name cannot be a bound parameter in SQLite, so it is joined into the statement and has
// to be one of the known table names. The name and the picture are bound, the picture as a blob,
// which keeps its NUL and non-text bytes as they are.
void InsertFlat(sqlite::Database& db, const std::string& table, const std::string& name,
                const std::string& image) {
    auto st = db.Prepare("INSERT INTO " + table + " (name, image_data) VALUES (?, ?)");
    ASSERT_TRUE(st);
    st->Bind(1, name).BindBlob(2, image);
    ASSERT_TRUE(st->Run());
}

// The flat tables as the earliest files had them, with nothing else.
void MakeFlatOnlyFile(const stdfs::path& path) {
    // Creates no sections tables, so an opening of this file has to make them and then move the
    // flat rows. The statements have no IF NOT EXISTS: calling this twice on one path, or after
    // the library has opened it, fails.
    auto db = Raw(path);
    for (const char* t : {"stamps", "signatures", "other_stamps"}) {
        Exec(db, std::string("CREATE TABLE ") + t +
                     " (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, "
                     "image_data BLOB NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    }
}

// Sections as they were before the builtin column.
void MakeOldSectionsFile(const stdfs::path& path) {
    // Has neither builtin nor kind, which makes both columns the work of the opening under test.
    // The item type here defaults to 'signature', and sort orders are whatever the test inserts.
    auto db = Raw(path);
    Exec(db,
         "CREATE TABLE sections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, "
         "item_type TEXT NOT NULL DEFAULT 'signature', sort_order INTEGER NOT NULL DEFAULT 0, "
         "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
    // The pair of section and name is unique, not the name alone, so two sections may hold items
    // of the same name. The cascade in the foreign key acts only on a connection that has foreign
    // keys switched on; by default SQLite leaves them off.
    Exec(db,
         "CREATE TABLE section_items (id INTEGER PRIMARY KEY AUTOINCREMENT, section_id INTEGER "
         "NOT NULL, name TEXT NOT NULL, image_data BLOB NOT NULL, created_at TIMESTAMP DEFAULT "
         "CURRENT_TIMESTAMP, UNIQUE(section_id, name), FOREIGN KEY(section_id) REFERENCES "
         "sections(id) ON DELETE CASCADE)");
}

// Gives null when opening fails, so a caller asserts the pointer before using it. The error text
// after the check is evaluated only on failure, which keeps error() from being called on a
// successful result; the other helpers count on the same.
std::unique_ptr<Library> OpenOK(const stdfs::path& path) {
    auto lib = Open(path);
    EXPECT_TRUE(lib) << lib.error().Text();
    return lib ? std::move(*lib) : nullptr;
}

// Keeps the library's order, by sort order and then name. Tests that index the result or take its
// back() depend on this: the seeded sections stand first and a newly created one last.
std::vector<Section> Sections(Library& lib) {
    auto s = lib.ListSections();
    EXPECT_TRUE(s) << s.error().Text();
    return s ? *s : std::vector<Section>{};
}

// The names come in the library's name order. An id with no section is expected to give an empty
// list and no error, which the test of deleted sections uses to see that the items are gone.
std::vector<std::string> ItemNames(Library& lib, int64_t section) {
    std::vector<std::string> out;
    auto items = lib.ListSectionItems(section);
    EXPECT_TRUE(items) << items.error().Text();
    if (items) {
        for (const auto& i : *items) out.push_back(i.Name);
    }
    return out;
}

// Name, type, sort order and builtin flag of every section, ids left out.
struct Shape {
    std::string Name;
    std::string Type;
    int Order;
    bool Builtin;
    bool operator==(const Shape&) const = default;
};
// Lets googletest print a mismatch readably; it looks the operator up by the type's namespace, so
// it has to stay beside Shape. The flag prints as 0 or 1.
std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << "{" << s.Name << ", " << s.Type << ", " << s.Order << ", " << s.Builtin << "}";
}
// The result is compared as a whole vector, so one check covers the number of sections, their
// order and the four values of each.
std::vector<Shape> Shapes(Library& lib) {
    std::vector<Shape> out;
    for (const auto& s : Sections(lib)) {
        out.push_back({s.Name, s.ItemType, s.SortOrder, s.Builtin});
    }
    return out;
}

// What a fresh library is seeded with. The sort orders 0 and 1 are why the first section added to
// a fresh library is expected at 2 in the tests below.
const std::vector<Shape> kBuiltins = {{"Печать", "stamp", 0, true},
                                      {"Подпись", "signature", 1, true}};

// Googletest makes a new fixture object for each test, so each has its own folder and no file is
// shared. The folder outlives the locals of the test body, hence a library declared there is
// destroyed before the folder is. Path() names a file without creating it.
class StoreTest : public ::testing::Test {
  protected:
    stdfs::path Path() const { return dir / "stamps.db"; }
    TempDir dir;
};

// ---- schema and opening --------------------------------------------------------------------

TEST_F(StoreTest, NewFileGetsTheSixTablesAndTheTwoBuiltins) {
    auto path = dir / "a" / "b" / "stamps.db";  // folders made on the way
    auto lib = OpenOK(path);
    ASSERT_TRUE(lib);
    EXPECT_EQ(Shapes(*lib), kBuiltins);
    EXPECT_EQ(Sections(*lib)[0].Kind, "seal");
    EXPECT_EQ(Sections(*lib)[1].Kind, "signature");

    auto db = Raw(path);
    // The filter hides sqlite_sequence, which SQLite makes by itself for AUTOINCREMENT keys.
    // Ordering by rowid shows the order of creation, so moving a CREATE statement changes this
    // result. The table of mark forms is absent because it comes only when marks are prepared.
    EXPECT_EQ(Query(db,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY rowid"),
              (Rows{{"sections"},
                    {"section_items"},
                    {"stamps"},
                    {"signatures"},
                    {"other_stamps"},
                    {"qr_codes"}}));
    // name, type, not null, default, primary key
    const std::string cols =
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info";
    // Rows follow the order of the columns. A default is reported as SQL text, so the string
    // default keeps its quotes and CURRENT_TIMESTAMP has none. The builtin column stands before
    // created_at here, while a column added to an existing table goes to the end, so SQL over
    // these tables should name its columns and not count on their positions.
    EXPECT_EQ(Query(db, cols + "('sections')"),
              (Rows{{"id", "INTEGER", "0", "<null>", "1"},
                    {"name", "TEXT", "1", "<null>", "0"},
                    {"item_type", "TEXT", "1", "'signature'", "0"},
                    {"sort_order", "INTEGER", "1", "0", "0"},
                    {"builtin", "INTEGER", "1", "0", "0"},
                    {"created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"},
                    {"kind", "TEXT", "1", "'signature'", "0"}}));
    EXPECT_EQ(Query(db, cols + "('section_items')"),
              (Rows{{"id", "INTEGER", "0", "<null>", "1"},
                    {"section_id", "INTEGER", "1", "<null>", "0"},
                    {"name", "TEXT", "1", "<null>", "0"},
                    {"image_data", "BLOB", "1", "<null>", "0"},
                    {"created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"},
                    {"kind", "TEXT", "1", "'signature'", "0"}}));
    for (const char* flat : {"stamps", "signatures", "other_stamps"}) {
        EXPECT_EQ(Query(db, cols + "('" + flat + "')"),
                  (Rows{{"id", "INTEGER", "0", "<null>", "1"},
                        {"name", "TEXT", "1", "<null>", "0"},
                        {"image_data", "BLOB", "1", "<null>", "0"},
                        {"created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"}}))
            << flat;
    }
    // Only the picture is required. The texts may be NULL and no name is unique, so two codes may
    // share a name; the test of QR codes relies on the first when it inserts a row with a picture
    // alone.
    EXPECT_EQ(Query(db, cols + "('qr_codes')"),
              (Rows{{"id", "INTEGER", "0", "<null>", "1"},
                    {"name", "TEXT", "0", "<null>", "0"},
                    {"kind", "TEXT", "0", "<null>", "0"},
                    {"content", "TEXT", "0", "<null>", "0"},
                    {"image_data", "BLOB", "1", "<null>", "0"},
                    {"created_at", "TIMESTAMP", "0", "CURRENT_TIMESTAMP", "0"}}));
    EXPECT_EQ(Query(db,
                    "SELECT \"table\", \"from\", \"to\", on_delete FROM "
                    "pragma_foreign_key_list('section_items')"),
              (Rows{{"sections", "section_id", "id", "CASCADE"}}));
    // Only the indexes the UNIQUE constraints imply.
    EXPECT_EQ(Query(db,
                    "SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY "
                    "tbl_name, name"),
              (Rows{{"other_stamps", "<null>"},
                    {"section_items", "<null>"},
                    {"sections", "<null>"},
                    {"signatures", "<null>"},
                    {"stamps", "<null>"}}));
}

TEST_F(StoreTest, OpeningTwiceChangesNothing) {
    int64_t id = 0;
    {
        auto lib = OpenOK(Path());
        ASSERT_TRUE(lib);
        auto created = lib->CreateSection("Договоры", "stamp");
        ASSERT_TRUE(created);
        id = *created;
        // This item keeps the section alive. With no item in it the library would count as empty,
        // and the next opening would remove the user's section, as the test of empty libraries
        // shows.
        ASSERT_TRUE(lib->AddSectionItem(id, "Круглая", Bytes("1")));
    }
    // The lambda ends the raw connection before the library opens again, leaving just the rows.
    // The ids are part of the snapshot, so a section that was deleted and made again under the
    // same name would show as a change.
    auto before = [&] {
        auto db = Raw(Path());
        return Query(db, "SELECT id, name, item_type, sort_order, builtin FROM sections");
    }();
    for (int i = 0; i < 2; ++i) {
        auto lib = OpenOK(Path());
        ASSERT_TRUE(lib);
        EXPECT_EQ(ItemNames(*lib, id), std::vector<std::string>{"Круглая"});
    }
    auto db = Raw(Path());
    EXPECT_EQ(Query(db, "SELECT id, name, item_type, sort_order, builtin FROM sections"), before);
    // A second opening has to notice that the column is there: SQLite refuses to add a column of a
    // name the table already has.
    EXPECT_EQ(Query(db,
                    "SELECT COUNT(*) FROM pragma_table_info('sections') WHERE name = "
                    "'builtin'"),
              (Rows{{"1"}}));
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM section_items"), (Rows{{"1"}}));
}

TEST_F(StoreTest, OlderSectionsGetTheBuiltinColumnAndNoSeed) {
    MakeOldSectionsFile(Path());
    {
        auto db = Raw(Path());
        // The first row of a new table gets id 1, which the item below uses as its section. The
        // item also stops the opening from treating the library as empty and removing this
        // section.
        Exec(db, "INSERT INTO sections (name, item_type, sort_order) VALUES ('Мои', 'stamp', 3)");
        Exec(db, "INSERT INTO section_items (section_id, name, image_data) VALUES (1, 'a', x'01')");
    }
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    EXPECT_EQ(Shapes(*lib), (std::vector<Shape>{{"Мои", "stamp", 3, false}}));
    EXPECT_EQ(ItemNames(*lib, 1), std::vector<std::string>{"a"});
    // Built-ins made later are told apart by the new column.
    ASSERT_TRUE(lib->CreateSection("Новый", "stamp"));
    // A new section goes one past the highest sort order and not to the number of sections: with a
    // single section at 3, the next one gets 4.
    EXPECT_EQ(Shapes(*lib),
              (std::vector<Shape>{{"Мои", "stamp", 3, false}, {"Новый", "stamp", 4, false}}));
}

TEST_F(StoreTest, MigratesFlatTablesIntoSectionsOnce) {
    // Which flat tables hold rows, and the sections they must turn into.
    struct {
        // An empty flat table makes no section and takes no number. With stamps and other stamps
        // filled, «Другие штампы» gets 1, while with all three filled it gets 2. The sections made
        // here are not built-in, and since they exist the seeded pair does not appear.
        bool stamps, signatures, others;
        std::vector<Shape> sections;
    } cases[] = {
        {true,
         true,
         true,
         {{"Печати", "stamp", 0, false},
          {"Подписи", "signature", 1, false},
          {"Другие штампы", "signature", 2, false}}},
        {true,
         false,
         true,
         {{"Печати", "stamp", 0, false}, {"Другие штампы", "signature", 1, false}}},
        {false, true, false, {{"Подписи", "signature", 0, false}}},
        {false, false, true, {{"Другие штампы", "signature", 0, false}}},
    };
    for (const auto& c : cases) {
        // Declared ahead of the library, so it is destroyed after it, at the end of each pass. A
        // fresh folder also keeps one case's rows out of the next.
        TempDir d;
        auto path = d / "stamps.db";
        MakeFlatOnlyFile(path);
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> rows;
        if (c.stamps) rows["Печати"] = {{"Круглая", Bytes("k")}, {"Бухгалтерия", Bytes("b")}};
        if (c.signatures) rows["Подписи"] = {{"Директор", Bytes("d")}, {"Бухгалтер", Bytes("b")}};
        // The second row has a picture of zero bytes, which the NOT NULL column accepts. It has to
        // move like the others and read back as empty, so a migration that skips empty pictures
        // would fail the count below.
        if (c.others) rows["Другие штампы"] = {{"Копия верна", Bytes("c")}, {"QR: x", ""}};
        {
            auto db = Raw(path);
            const std::map<std::string, std::string> tables = {
                {"Печати", "stamps"}, {"Подписи", "signatures"}, {"Другие штампы", "other_stamps"}};
            for (const auto& [section, list] : rows) {
                for (const auto& [name, image] : list) {
                    InsertFlat(db, tables.at(section), name, image);
                }
            }
        }

        auto lib = OpenOK(path);
        ASSERT_TRUE(lib);
        EXPECT_EQ(Shapes(*lib), c.sections);
        for (const auto& s : Sections(*lib)) {
            // Sorting the pairs orders them by the bytes of the name, the same order SQLite's
            // default collation gives, so both lists can be walked by one index. "QR: x" comes
            // before "Копия верна" because ASCII bytes are lower than those of Cyrillic letters. A
            // section the case does not expect makes at() throw.
            auto expected = rows.at(s.Name);
            std::sort(expected.begin(), expected.end());
            auto items = lib->ListSectionItems(s.ID);
            ASSERT_TRUE(items);
            ASSERT_EQ(items->size(), expected.size()) << s.Name;
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ((*items)[i].Name, expected[i].first);
                // Seals of the flat table were placed as signatures; its QR pictures are kept
                // as such.
                EXPECT_EQ((*items)[i].Kind, expected[i].first == "QR: x" ? "qr" : "signature");
                auto image = lib->SectionItemImage((*items)[i].ID);
                ASSERT_TRUE(image);
                EXPECT_EQ(image->Bytes, expected[i].second);
                EXPECT_EQ(image->ItemType, s.ItemType);
            }
        }
        // The flat tables keep their rows.
        size_t flatRows = 0;
        // Moving copies the rows and does not take them away: with all three tables filled, 2 + 2
        // + 2 rows must still be listed from the flat tables after the sections hold them too.
        for (auto l : {lib->ListStamps(), lib->ListSignatures(), lib->ListOtherStamps()}) {
            ASSERT_TRUE(l);
            flatRows += l->size();
        }
        size_t all = 0;
        for (const auto& [section, list] : rows) all += list.size();
        EXPECT_EQ(flatRows, all);

        // While any item is left, migration does not come back for what was removed.
        auto first = Sections(*lib).front();
        // The first section starts with two items in each case, so one is left after the deletion
        // and the library is not empty. The flat row of the deleted name is still there, so a
        // migration that ran again would bring the item back and the last count would be 2 instead
        // of 1.
        auto names = ItemNames(*lib, first.ID);
        ASSERT_TRUE(lib->DeleteSectionItem(first.ID, names.front()));
        // Let go explicitly, because the assignment below opens the new library before it would
        // destroy the old one, and both would then be on the file at once.
        lib.reset();
        lib = OpenOK(path);
        ASSERT_TRUE(lib);
        EXPECT_EQ(Shapes(*lib), c.sections);
        EXPECT_EQ(ItemNames(*lib, first.ID).size(), names.size() - 1);
    }
}

// Sections and items as they were before kinds were stored, with the flat tables beside them.
void MakeFileBeforeKinds(const stdfs::path& path) {
    MakeOldSectionsFile(path);
    MakeFlatOnlyFile(path);
    auto db = Raw(path);
    // Leaves a file that has the builtin column but no kind, so the opening has to work the kinds
    // out from what is there. The two makers create different tables and can therefore run on one
    // path.
    Exec(db, "ALTER TABLE sections ADD COLUMN builtin INTEGER NOT NULL DEFAULT 0");
}

// The cases show that neither type nor name alone settles a kind. «Печать организации» and «Печати
// ООО» are both of type "stamp"; the first has the builtin flag and becomes "seal", the second
// lacks it and becomes "signature".
TEST_F(StoreTest, AnOlderFileGetsTheKindsItsPicturesHad) {
    MakeFileBeforeKinds(Path());
    struct {
        std::string section, type;
        int builtin;
        std::vector<std::string> items;
        std::string kind;                    // of the section
        std::vector<std::string> itemKinds;  // in item name order
    } cases[] = {
        {"Печать", "stamp", 1, {"Круглая"}, "seal", {"seal"}},
        // The seeded seal section renamed through the library before that was refused.
        {"Печать организации", "stamp", 1, {"Угловая"}, "seal", {"seal"}},
        {"Подпись", "signature", 1, {"Директор"}, "signature", {"signature"}},
        {"Отметки", "signature", 1, {"Копия верна"}, "mark", {"mark"}},
        // A user's section is no seal section whatever its type.
        {"Печати ООО", "stamp", 0, {"Овальная"}, "signature", {"signature"}},
        // A QR picture moved from the flat table of other marks; one named alike by hand is not.
        {"Другие штампы",
         "signature",
         0,
         {"QR: https://example.org", "QR: самодельный"},
         "signature",
         {"qr", "signature"}},
    };
    {
        auto db = Raw(Path());
        // Gives the sections sort orders 0 to 5 in the order of the table, so the listing comes
        // back in that order and sections[i] can be checked against cases[i].
        int order = 0;
        for (const auto& c : cases) {
            auto st = db.Prepare(
                "INSERT INTO sections (name, item_type, sort_order, builtin) VALUES (?, ?, ?, ?)");
            ASSERT_TRUE(st);
            st->Bind(1, c.section)
                .Bind(2, c.type)
                .Bind(3, int64_t{order++})
                .Bind(4, int64_t{c.builtin});
            ASSERT_TRUE(st->Run());
            // Read before the items go in, since each insert on this connection changes the last
            // row id.
            int64_t id = db.LastInsertRowid();
            for (const auto& item : c.items) {
                auto add = db.Prepare(
                    "INSERT INTO section_items (section_id, name, image_data) VALUES (?, ?, ?)");
                ASSERT_TRUE(add);
                add->Bind(1, id).Bind(2, item).BindBlob(3, Bytes(item));
                ASSERT_TRUE(add->Run());
            }
        }
        // This row equals the section item of the same name in both name and picture, as a moved
        // row would. The next one shares its name with the item in «Отметки» but not its picture,
        // and that item has to stay a mark. The item counts checked below also show that neither
        // row is moved into a section again.
        InsertFlat(db, "other_stamps", "QR: https://example.org", Bytes("QR: https://example.org"));
        InsertFlat(db, "other_stamps", "Копия верна", Bytes("другая"));
    }
    for (int open = 0; open < 2; ++open) {  // the second open finds them and changes nothing
        auto lib = OpenOK(Path());
        ASSERT_TRUE(lib);
        auto sections = Sections(*lib);
        ASSERT_EQ(sections.size(), std::size(cases));
        for (size_t i = 0; i < sections.size(); ++i) {
            const auto& c = cases[i];
            EXPECT_EQ(sections[i].Name, c.section);
            EXPECT_EQ(sections[i].Kind, c.kind) << c.section;
            auto items = lib->ListSectionItems(sections[i].ID);
            ASSERT_TRUE(items);
            ASSERT_EQ(items->size(), c.itemKinds.size()) << c.section;
            // Goes by position in name order. In «Другие штампы» the name with the web address
            // comes first, as its Latin letter sorts below the Cyrillic one, so "qr" is expected
            // before "signature".
            for (size_t k = 0; k < items->size(); ++k) {
                EXPECT_EQ((*items)[k].Kind, c.itemKinds[k]) << (*items)[k].Name;
            }
        }
        // Waits for the second pass because the added item would break the item counts that both
        // passes check.
        if (open == 1) {
            // The file keeps working: a new picture takes its section's kind.
            ASSERT_TRUE(lib->AddSectionItem(sections[0].ID, "Новая", Bytes("n")));
            auto items = lib->ListSectionItems(sections[0].ID);
            ASSERT_TRUE(items);
            ASSERT_EQ(items->size(), 2u);
            for (const auto& item : *items) EXPECT_EQ(item.Kind, "seal") << item.Name;
        }
    }

    // Before the builtin column the seal section was known by its name alone.
    TempDir older;
    MakeOldSectionsFile(older / "stamps.db");
    {
        auto db = Raw(older / "stamps.db");
        Exec(db,
             "INSERT INTO sections (name, item_type, sort_order) VALUES ('Печать', 'stamp', 0), "
             "('Печати', 'stamp', 1)");
        Exec(db, "INSERT INTO section_items (section_id, name, image_data) VALUES (1, 'a', x'01')");
    }
    auto lib = OpenOK(older / "stamps.db");
    ASSERT_TRUE(lib);
    // With no builtin column to go by, the exact name decides: «Печать» becomes a seal section,
    // while «Печати», one letter away and also of type "stamp", does not. The single item keeps
    // the library from being emptied on opening.
    auto sections = Sections(*lib);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].Kind, "seal");
    EXPECT_EQ(sections[1].Kind, "signature");
    EXPECT_EQ(lib->ListSectionItems(1)->front().Kind, "seal");
}

// An older file with sections (before the builtin column) and filled flat tables: the column
// is added, an existing section of the migration's name is reused, names already in it are
// skipped, and no built-ins come since sections exist.
TEST_F(StoreTest, MigrationReusesASectionOfThatName) {
    MakeOldSectionsFile(Path());
    MakeFlatOnlyFile(Path());
    {
        auto db = Raw(Path());
        Exec(db,
             "INSERT INTO sections (name, item_type, sort_order) VALUES ('Печати', 'stamp', 7)");
        InsertFlat(db, "stamps", "Круглая", Bytes("k"));
        InsertFlat(db, "signatures", "Директор", Bytes("d"));
    }
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    // The reused section keeps its own 7, yet «Подписи» gets 1 and not 0 or 8: the migration
    // counts the place of the stamps table although it made no new section for it. That puts
    // «Подписи» first in the listing.
    EXPECT_EQ(Shapes(*lib), (std::vector<Shape>{{"Подписи", "signature", 1, false},
                                                {"Печати", "stamp", 7, false}}));
    auto db = Raw(Path());
    // Ordering by item id shows the order in which rows were moved, stamps before signatures, and
    // the join shows that the stamp went into the section that existed before.
    EXPECT_EQ(Query(db,
                    "SELECT s.name, i.name FROM section_items i JOIN sections s ON s.id = "
                    "i.section_id ORDER BY i.id"),
              (Rows{{"Печати", "Круглая"}, {"Подписи", "Директор"}}));
}

TEST_F(StoreTest, EmptyLibraryLosesUserSectionsButKeepsBuiltins) {
    struct {
        std::string name;
        bool withItem;  // one user section holds an item
        bool dropBuiltins;
        std::vector<Shape> after;
    } cases[] = {
        {"empty user sections go", false, false, kBuiltins},
        {"a library with an item keeps them all",
         true,
         false,
         {{"Печать", "stamp", 0, true},
          {"Подпись", "signature", 1, true},
          {"Пустой", "signature", 2, false},
          {"Полный", "stamp", 3, false}}},
        // With every section gone the seed comes back.
        {"only user sections", false, true, kBuiltins},
    };
    for (const auto& c : cases) {
        TempDir d;
        auto path = d / "stamps.db";
        {
            auto lib = OpenOK(path);
            ASSERT_TRUE(lib);
            ASSERT_TRUE(lib->CreateSection("Пустой", "signature"));
            auto full = lib->CreateSection("Полный", "stamp");
            ASSERT_TRUE(full);
            if (c.withItem) {
                ASSERT_TRUE(lib->AddSectionItem(*full, "Круглая", Bytes("1")));
            }
        }
        // Done with plain SQL because the library refuses to delete a built-in section. At the
        // next opening the table holds two empty user sections; they have to be removed before the
        // check for an empty table, or the seed would not come.
        if (c.dropBuiltins) {
            auto db = Raw(path);
            Exec(db, "DELETE FROM sections WHERE builtin = 1");
        }
        auto lib = OpenOK(path);
        ASSERT_TRUE(lib);
        EXPECT_EQ(Shapes(*lib), c.after) << c.name;
    }
}

TEST_F(StoreTest, OpenFailures) {
    // A plain file stands where the folder should be, so the folder cannot be made. Only the
    // prefix is compared, as the rest of the text comes from the system.
    test::WriteText(dir / "file", "x");
    auto r = Open(dir / "file" / "stamps.db");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Text().starts_with("каталог базы: ")) << r.error().Text();

    // Long enough to be read as a database header but without SQLite's signature. Such a file
    // fails to open, unlike a real library with a damaged page, which the next test expects to
    // open for reading.
    test::WriteText(dir / "junk.db", std::string(4096, 'j'));
    r = Open(dir / "junk.db");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("not a database"), std::string::npos) << r.error().Text();
}

TEST_F(StoreTest, ADamagedFileOpensForReadingOnlyAndSaysSo) {
    {
        auto lib = Open(Path());
        ASSERT_TRUE(lib);
        ASSERT_TRUE((*lib)->AddStamp("Круглая", Bytes("seal")));
        EXPECT_FALSE((*lib)->ReadOnly());
        EXPECT_EQ((*lib)->Warning(), "");
    }
    // The page of the section items' table loses its kind, as a torn write would leave it.
    int64_t page = 0;
    {
        auto raw = Raw(Path());
        page = std::stoll(
            Query(raw, "SELECT rootpage FROM sqlite_master WHERE name = 'section_items'")[0][0]);
    }
    ASSERT_GT(page, 1);
    {
        // Opened for reading and writing because writing alone would cut the file to nothing. The
        // block closes the stream, so the byte is on disk before the snapshot below is read.
        std::fstream f(Path(), std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page 3 would start at byte 8192 with its default page
        // size of 4096. The first byte of a table's root page tells its type. Page 1 starts with
        // the file header instead, hence the check above that the page is a later one.
        f.seekp((page - 1) * 4096);
        f.put('\x01');
    }
    const std::string before = test::ReadText(Path());

    auto lib = Open(Path());
    ASSERT_TRUE(lib) << lib.error().Text();
    EXPECT_TRUE((*lib)->ReadOnly());
    EXPECT_TRUE((*lib)->Warning().starts_with("файл библиотеки повреждён")) << (*lib)->Warning();
    // What can be read is read; every change is refused and the file stays as it was.
    auto stamps = (*lib)->ListStamps();
    ASSERT_TRUE(stamps) << stamps.error().Text();
    const auto section = (*lib)->CreateSection("Новый", "stamp");
    std::vector<Error> refused;
    // Both calls run while the list is built, before the first check. The stamp named for deletion
    // does exist, so the refusal comes from the library being read-only and not from a missing
    // row.
    for (const Status& st : {(*lib)->AddStamp("Ещё", Bytes("x")), (*lib)->DeleteStamp("Круглая")}) {
        ASSERT_FALSE(st);
        refused.push_back(st.error());
    }
    ASSERT_FALSE(section);
    refused.push_back(section.error());
    for (const auto& e : refused) EXPECT_TRUE(e.Text().starts_with(kReadOnly)) << e.Text();
    // Closes the library before the comparison, so that anything written on closing would show as
    // well. The snapshot was taken after the damage, and an attempt to repair the file would
    // therefore also fail here.
    lib->reset();
    EXPECT_EQ(test::ReadText(Path()), before);
}

TEST_F(StoreTest, AnotherProgramsLockMakesACallWaitBrieflyThenGiveUp) {
    auto lib = Open(Path());
    ASSERT_TRUE(lib);
    auto other = Raw(Path());
    // Takes the write lock at once instead of at the first change. The row inserted next stays
    // inside this transaction and vanishes with the rollback.
    Exec(other, "BEGIN EXCLUSIVE");
    Exec(other, "INSERT INTO stamps (name, image_data) VALUES ('чужая', x'00')");
    auto add = (*lib)->AddStamp("Своя", Bytes("mine"));
    ASSERT_FALSE(add);
    EXPECT_TRUE(add.error().Is(ErrorKind::Busy)) << add.error().Text();
    // Locked at opening too: the error says it is a lock, so the caller may try again.
    auto second = Open(Path());
    // A lock is not to be mistaken for damage: the opening fails with Busy and does not give a
    // library for reading only.
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().Is(ErrorKind::Busy)) << second.error().Text();
    Exec(other, "ROLLBACK");
    // The library that was refused works again without being reopened, so a Busy answer leaves its
    // connection usable.
    EXPECT_TRUE((*lib)->AddStamp("Своя", Bytes("mine")));
    EXPECT_TRUE(Open(Path()));
}

TEST_F(StoreTest, PicturesTooLargeToPlaceAndOverlongNamesAreRefused) {
    auto lib = Open(Path());
    ASSERT_TRUE(lib) << lib.error().Text();
    // One side is a single pixel, which reaches the limit on the other side without a large
    // picture in memory. The two formats check that the size is found in JPEG as well as in PNG.
    auto png = [](int w, int h) { return *image::EncodePNG(image::Image::Filled(w, h)); };
    auto jpeg = [](int w, int h) { return *image::EncodeJPEG(image::Image::Filled(w, h), 50); };
    std::string letters200;
    // Each of these letters takes two bytes in UTF-8, so the name is 400 bytes long and is still
    // accepted. A limit counted in bytes would refuse it.
    for (int i = 0; i < 200; ++i) letters200 += "я";
    const std::string tooLarge = "изображение больше 12000 пикселей по стороне";
    struct Case {
        const char* Name;
        std::string ItemName, Image;
        std::string Error;  // a piece of it; empty: added
    };
    // The limits are inclusive: 200 letters and 12000 pixels pass, 201 and 12001 do not. The error
    // gives width before height, which the wide and the tall case tell apart.
    const Case cases[] = {
        {"the largest picture and the longest name", letters200, png(12000, 1), ""},
        {"a wider picture", "wide", png(12001, 1), tooLarge + " (12001 × 1)"},
        {"a taller JPEG", "tall", jpeg(1, 12001), tooLarge + " (1 × 12001)"},
        {"a name of 201 letters", letters200 + "я", png(1, 1), "название длиннее 200 знаков"},
        {"a name of a megabyte", std::string(1 << 20, 'n'), png(1, 1),
         "название длиннее 200 знаков"},
    };
    auto section = (*lib)->CreateSection("Подписи 2", "signature");
    ASSERT_TRUE(section);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto inSection = (*lib)->AddSectionItem(*section, c.ItemName, c.Image);
        auto flat = (*lib)->AddStamp(c.ItemName, c.Image);
        if (c.Error.empty()) {
            EXPECT_TRUE(inSection) << inSection.error().Text();
            EXPECT_TRUE(flat) << flat.error().Text();
            continue;
        }
        // The whole text is compared for both ways of adding, so the flat table's refusal has to
        // come without the "stamp: " prefix that its insert errors carry.
        for (const Status* st : {&inSection, &flat}) {
            ASSERT_FALSE(*st);
            EXPECT_EQ(st->error().Text(), c.Error);
            EXPECT_TRUE(st->error().Is(ErrorKind::BadArgument));
        }
    }
    auto items = (*lib)->ListSectionItems(*section);
    ASSERT_TRUE(items);
    // Just the first case was stored; the four refused pictures left no row behind.
    EXPECT_EQ(items->size(), 1u);
}

// ---- sections ------------------------------------------------------------------------------

TEST_F(StoreTest, CreateSectionTrimsNormalisesAndGoesLast) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    struct {
        // The name is trimmed, including the no-break and the ideographic space, but the type is
        // compared as given. "Stamp" and "stamp " are therefore not "stamp" and are stored as
        // "signature" without an error.
        std::string name, type, storedName, storedType;
    } cases[] = {
        {"  Договоры \t", "stamp", "Договоры", "stamp"},
        {"\u00a0Счета\u3000", "signature", "Счета", "signature"},
        {"Акты", "печать", "Акты", "signature"},
        {"Письма", "", "Письма", "signature"},
        {"Справки", "Stamp", "Справки", "signature"},
        {"Прочее", "stamp ", "Прочее", "signature"},
    };
    // The seeded sections hold 0 and 1. Each pass adds one section, so the expected order runs
    // from 2 to 7.
    int order = 2;
    for (const auto& c : cases) {
        auto id = lib->CreateSection(c.name, c.type);
        ASSERT_TRUE(id) << id.error().Text();
        auto all = Sections(*lib);
        auto it = std::find_if(all.begin(), all.end(), [&](auto& s) { return s.ID == *id; });
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->Name, c.storedName);
        EXPECT_EQ(it->ItemType, c.storedType);
        EXPECT_EQ(it->SortOrder, order++);
        EXPECT_FALSE(it->Builtin);
    }
}

TEST_F(StoreTest, SectionNamesAreChecked) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->CreateSection("Договоры", "stamp"));
    // Stored with quotes and a backslash so that the clash below shows how a name is quoted in an
    // error: inside the outer quotes, each quote and each backslash gets a backslash before it.
    auto quoted = lib->CreateSection("Отдел \"А\\Б\"", "stamp");
    ASSERT_TRUE(quoted);
    struct {
        std::string name, error;
    } cases[] = {
        {"", "введите название раздела"},
        {" \t\u00a0", "введите название раздела"},
        {" Договоры ", "раздел \"Договоры\" уже есть"},
        {"Печать", "раздел \"Печать\" уже есть"},
        {"Отдел \"А\\Б\"", "раздел \"Отдел \\\"А\\\\Б\\\"\" уже есть"},
    };
    for (const auto& c : cases) {
        auto r = lib->CreateSection(c.name, "stamp");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().Text(), c.error);
    }
    // Two seeded sections and the two created above; none of the refused names was stored. "
    // Договоры " counts as a clash because the name is trimmed before it is compared.
    EXPECT_EQ(Sections(*lib).size(), 4u);
}

TEST_F(StoreTest, RenameSection) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    auto id = lib->CreateSection("Договоры", "stamp");
    ASSERT_TRUE(id);

    EXPECT_TRUE(lib->RenameSection(*id, "Договоры"));  // its own name
    ASSERT_TRUE(lib->RenameSection(*id, "  Акты "));
    struct {
        int64_t id;
        std::string name, error;
    } cases[] = {
        {*id, "  ", "введите название"},
        {*id, "Подпись", "раздел \"Подпись\" уже есть"},
        {*id + 100, "Новое", "раздел не найден"},
    };
    for (const auto& c : cases) {
        auto r = lib->RenameSection(c.id, c.name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().Text(), c.error);
    }
    auto all = Sections(*lib);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].Name, "Акты");
    EXPECT_EQ(all[2].ID, *id);
}

TEST_F(StoreTest, BuiltinSectionsStayAsSeeded) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    ASSERT_TRUE(lib->PrepareMarks());
    auto before = Sections(*lib);
    ASSERT_EQ(before.size(), 3u);
    for (const auto& section : before) {
        ASSERT_TRUE(section.Builtin) << section.Name;
        // Gives each section an item, so that a deletion which removed items before refusing would
        // show at the end of the test.
        ASSERT_TRUE(lib->AddSectionItem(section.ID, "Образец", Bytes("1")));
        const std::string renaming =
            "встроенный раздел «" + section.Name + "» нельзя переименовать";
        // The four calls run in order as the array is filled, and their answers are checked
        // afterwards. Even renaming to the same name is refused here, though a user's section
        // accepts it.
        struct {
            Status result;
            std::string error;
        } cases[] = {
            {lib->RenameSection(section.ID, "Другое"), renaming},
            {lib->RenameSection(section.ID, section.Name), renaming},
            {lib->RenameSection(section.ID, "Подпись"), renaming},  // refused before the clash
            {lib->DeleteSection(section.ID),
             "встроенный раздел «" + section.Name + "» нельзя удалить"},
        };
        for (const auto& c : cases) {
            ASSERT_FALSE(c.result) << c.error;
            EXPECT_EQ(c.result.error().Text(), c.error);
        }
    }
    // Compares whole sections, with ids and kinds, so a section deleted and seeded again under a
    // new id would not pass.
    EXPECT_EQ(Sections(*lib), before);
    for (const auto& section : before) {
        EXPECT_EQ(ItemNames(*lib, section.ID), std::vector<std::string>{"Образец"});
    }
}

TEST_F(StoreTest, DeletingASectionDeletesItsItems) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    auto gone = lib->CreateSection("Уходит", "stamp");
    auto stays = lib->CreateSection("Остаётся", "stamp");
    ASSERT_TRUE(gone && stays);
    for (const char* n : {"а", "б"}) {
        // The same names go into both sections, so a deletion that matched items by name instead
        // of by section would also empty the one that stays.
        ASSERT_TRUE(lib->AddSectionItem(*gone, n, Bytes(n)));
        ASSERT_TRUE(lib->AddSectionItem(*stays, n, Bytes(n)));
    }
    ASSERT_TRUE(lib->DeleteSection(*gone));
    EXPECT_TRUE(ItemNames(*lib, *gone).empty());
    EXPECT_EQ(ItemNames(*lib, *stays), (std::vector<std::string>{"а", "б"}));
    auto db = Raw(Path());
    // Counted in the file as well, because the library could list no items while orphaned rows
    // remained.
    EXPECT_EQ(
        Query(db, "SELECT COUNT(*) FROM section_items WHERE section_id = " + std::to_string(*gone)),
        (Rows{{"0"}}));

    auto again = lib->DeleteSection(*gone);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Text(), "раздел не найден");
}

// ---- items ---------------------------------------------------------------------------------

TEST_F(StoreTest, SectionItems) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    auto all = Sections(*lib);
    int64_t stamp = all[0].ID, signature = all[1].ID;

    ASSERT_TRUE(lib->AddSectionItem(stamp, " Круглая ", Bytes("stamp")));
    ASSERT_TRUE(lib->AddSectionItem(stamp, "Бухгалтерия", Bytes("b")));
    ASSERT_TRUE(lib->AddSectionItem(signature, "Круглая", Bytes("signature")));  // other section
    EXPECT_EQ(ItemNames(*lib, stamp), (std::vector<std::string>{"Бухгалтерия", "Круглая"}));

    struct {
        int64_t section;
        std::string name, error;
    } cases[] = {
        {stamp, "Круглая", "элемент \"Круглая\" уже есть в этом разделе"},
        {stamp, "\tКруглая", "элемент \"Круглая\" уже есть в этом разделе"},
        {stamp, "  ", "введите название"},
    };
    for (const auto& c : cases) {
        auto r = lib->AddSectionItem(c.section, c.name, Bytes("x"));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().Text(), c.error);
    }
    auto orphan = lib->AddSectionItem(signature + 100, "Сирота", Bytes("x"));
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().Text(), "раздел не найден");

    auto items = lib->ListSectionItems(stamp);
    ASSERT_TRUE(items);
    // Index 1 is "Круглая", as "Бухгалтерия" sorts before it. The other section has an item of the
    // same name with another picture, so the bytes and the type below show that the id led to the
    // right one.
    auto image = lib->SectionItemImage((*items)[1].ID);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Bytes, Bytes("stamp"));
    EXPECT_EQ(image->ItemType, "stamp");
    auto missing = lib->SectionItemImage(10'000);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));

    ASSERT_TRUE(lib->DeleteSectionItem(stamp, "Круглая"));
    EXPECT_EQ(ItemNames(*lib, stamp), std::vector<std::string>{"Бухгалтерия"});
    EXPECT_EQ(ItemNames(*lib, signature), std::vector<std::string>{"Круглая"});
    // Deletion needs both section and name to match. The first pair was deleted just above, and
    // the second names an item that exists only in the other section.
    for (auto [section, name] :
         {std::pair{stamp, "Круглая"}, std::pair{signature, "Бухгалтерия"}}) {
        auto r = lib->DeleteSectionItem(section, name);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), "элемент не найден");
    }
}

// ---- flat tables ---------------------------------------------------------------------------

TEST_F(StoreTest, FlatTables) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    struct {
        Flat table;
        // The table name also serves as the tag of the picture, so the bytes read back show which
        // table they came from.
        std::string prefix, missing, sql;
    } cases[] = {
        {Flat::Stamps, "stamp: ", "печать не найдена", "stamps"},
        {Flat::Signatures, "signature: ", "подпись не найдена", "signatures"},
        {Flat::OtherStamps, "other stamp: ", "другой штамп не найден", "other_stamps"},
    };
    for (const auto& c : cases) {
        // Added in reverse alphabetical order, so the listing checked below can only be right if
        // it is sorted by name and not by id.
        ASSERT_TRUE(lib->AddFlat(c.table, "Я", Bytes(c.sql)));
        ASSERT_TRUE(lib->AddFlat(c.table, "А", Bytes("a")));
        auto list = lib->ListFlat(c.table);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0].Name, "А");
        EXPECT_EQ((*list)[1].Name, "Я");
        auto image = lib->FlatImage(c.table, (*list)[1].ID);
        ASSERT_TRUE(image);
        EXPECT_EQ(*image, Bytes(c.sql));
        EXPECT_FALSE(lib->FlatImage(c.table, 10'000));

        auto clash = lib->AddFlat(c.table, "Я", Bytes("again"));
        ASSERT_FALSE(clash);
        EXPECT_TRUE(clash.error().Text().starts_with(c.prefix)) << clash.error().Text();
        // SQLite's own wording stays in the text after the prefix, while the kind lets a caller
        // recognise the clash without reading the text.
        EXPECT_NE(clash.error().Text().find("UNIQUE"), std::string::npos);
        EXPECT_TRUE(clash.error().Is(ErrorKind::Unique));

        ASSERT_TRUE(lib->DeleteFlat(c.table, "Я"));
        auto r = lib->DeleteFlat(c.table, "Я");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(), c.missing);
        auto db = Raw(Path());
        // typeof reports how the value is stored. A picture bound as text could still read back
        // with the same bytes, but it would show here as "text".
        EXPECT_EQ(Query(db, "SELECT name, typeof(image_data) FROM " + c.sql),
                  (Rows{{"А", "blob"}}));
    }
    // Relies on what the last pass of the loop left in the other stamps: "А" is there and "Я" has
    // been deleted.
    auto id = lib->OtherStampByName("А");
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, (*lib->ListOtherStamps())[0].ID);
    EXPECT_FALSE(lib->OtherStampByName("Я"));
}

// ---- QR codes ------------------------------------------------------------------------------

TEST_F(StoreTest, QRCodesNewestFirst) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    auto empty = lib->AddQR("n", "text", "c", "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "пустое изображение QR");

    auto first = lib->AddQR("Текст/URL: a", "text", "a", Bytes("1"));
    auto second = lib->AddQR("Wi-Fi: Офис", "wifi", "WIFI:T:WPA;S:Офис;P:;;", Bytes("2"));
    ASSERT_TRUE(first && second);
    {
        auto db = Raw(Path());
        // Leaves the three texts NULL, which the library reads back as "". It is inserted last and
        // is therefore expected first in the list.
        Exec(db, "INSERT INTO qr_codes (image_data) VALUES (x'00')");
    }
    auto list = lib->ListQR();
    ASSERT_TRUE(list);
    // Three rows: the refused empty picture was not stored. The stored time has a resolution of
    // one second and the inserts may share it, so the expected order needs something finer than
    // CreatedAt, such as the id.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].Name, "");
    EXPECT_EQ((*list)[0].Kind, "");
    EXPECT_EQ((*list)[1].ID, *second);
    EXPECT_EQ((*list)[1].Name, "Wi-Fi: Офис");
    EXPECT_EQ((*list)[1].Kind, "wifi");
    EXPECT_EQ((*list)[1].Content, "WIFI:T:WPA;S:Офис;P:;;");
    EXPECT_TRUE(
        std::regex_match((*list)[1].CreatedAt, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << (*list)[1].CreatedAt;
    EXPECT_EQ((*list)[2].ID, *first);

    auto png = lib->QRImage(*second);
    ASSERT_TRUE(png);
    EXPECT_EQ(*png, Bytes("2"));
    ASSERT_TRUE(lib->DeleteQR(*second));
    auto r = lib->DeleteQR(*second);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "QR-код не найден");
    EXPECT_FALSE(lib->QRImage(*second));
}

// ---- drawn marks ---------------------------------------------------------------------------

TEST_F(StoreTest, TheMarksSectionIsAddedOnceBesideTheSeededOnes) {
    {
        auto lib = OpenOK(Path());
        ASSERT_TRUE(lib);
        auto id = lib->PrepareMarks();
        ASSERT_TRUE(id) << id.error().Text();
        auto again = lib->PrepareMarks();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *id);
        std::vector<Shape> want = kBuiltins;
        // Placed after the seeded pair with the builtin flag set. That flag is what keeps it
        // through the next opening, which removes the empty sections of users.
        want.push_back({"Отметки", "signature", 2, true});
        EXPECT_EQ(Shapes(*lib), want);
    }
    // An empty library keeps it on the next open, as it keeps the seeded two.
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    EXPECT_EQ(Shapes(*lib).back(), (Shape{"Отметки", "signature", 2, true}));

    // A section of that name the user made is taken as it is.
    TempDir other;
    auto mine = OpenOK(other / "stamps.db");
    ASSERT_TRUE(mine);
    auto made = mine->CreateSection("Отметки", "stamp");
    ASSERT_TRUE(made);
    auto id = mine->PrepareMarks();
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, *made);
    // The user's type and the missing builtin flag stay as they were, and no second section
    // appears; the kind is the one thing that changes.
    EXPECT_EQ(Shapes(*mine).back(), (Shape{"Отметки", "stamp", 2, false}));
    // It holds the marks from now on.
    EXPECT_EQ(Sections(*mine).back().Kind, "mark");
}

TEST_F(StoreTest, MarksKeepTheirFormBesideThePictureUntilDeleted) {
    auto lib = OpenOK(Path());
    ASSERT_TRUE(lib);
    std::vector<MarkItem> added;
    // The same name is passed three times with spaces around it, and the suffixes start at (2) on
    // the trimmed name. The picture is built from the text of the form, so each mark's two parts
    // can be matched later.
    for (const char* pdf : {"%PDF-1 first", "%PDF-1 second", "%PDF-1 third"}) {
        auto m =
            lib->AddMark(" Копия верна — Иванов ", "copy", R"({"name":"Иванов"})", Bytes(pdf), pdf);
        ASSERT_TRUE(m) << m.error().Text();
        added.push_back(*m);
    }
    EXPECT_EQ(added[0].Name, "Копия верна — Иванов");
    EXPECT_EQ(added[1].Name, "Копия верна — Иванов (2)");
    EXPECT_EQ(added[2].Name, "Копия верна — Иванов (3)");
    const int64_t section = added[0].SectionID;
    EXPECT_EQ(Sections(*lib).back().ID, section);
    auto image = lib->SectionItemImage(added[1].ID);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Bytes, Bytes("%PDF-1 second"));
    EXPECT_EQ(lib->MarkForm(added[1].ID), "%PDF-1 second");

    // A picture added by hand to the same section has no form; it is a mark all the same.
    ASSERT_TRUE(lib->AddSectionItem(section, "Картинка", Bytes("pic")));
    auto items = lib->ListSectionItems(section);
    ASSERT_TRUE(items);
    for (const auto& i : *items) {
        EXPECT_EQ(i.Kind, "mark") << i.Name;
        if (i.Name == "Картинка") {
            EXPECT_EQ(lib->MarkForm(i.ID), "");
        }
    }

    // The picture is required even when a form is given, because the item in the section is the
    // picture and the form only goes with it.
    auto empty = lib->AddMark("Пусто", "copy", "{}", "", "%PDF");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().Text(), "пустое изображение отметки");

    // Deleting an item takes its form with it; the built-in section itself stays.
    auto db = Raw(Path());
    ASSERT_TRUE(lib->DeleteSectionItem(section, "Копия верна — Иванов"));
    // Three forms less one. The name deleted is that of the first mark without a suffix, so the
    // marks with (2) and (3) keep their forms. Asking for the form of the deleted item gives ""
    // and no error.
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM mark_forms"), (Rows{{"2"}}));
    EXPECT_EQ(lib->MarkForm(added[0].ID), "");
    auto kept = lib->DeleteSection(section);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().Text(), "встроенный раздел «Отметки» нельзя удалить");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM mark_forms"), (Rows{{"2"}}));

    // A section of that name the user made before holds the marks but stays the user's:
    // deleting it takes the forms along, and the next mark brings the built-in one back.
    TempDir other;
    auto mine = OpenOK(other / "stamps.db");
    ASSERT_TRUE(mine);
    auto made = mine->CreateSection("Отметки", "signature");
    ASSERT_TRUE(made);
    ASSERT_TRUE(mine->AddMark("Копия верна", "copy", "{}", Bytes("c"), "%PDF-1 c"));
    auto otherDb = Raw(other / "stamps.db");
    // A new library has no such table; adding the first mark creates it along with the section,
    // or, as here, beside a section that exists already.
    EXPECT_EQ(Query(otherDb, "SELECT COUNT(*) FROM mark_forms"), (Rows{{"1"}}));
    ASSERT_TRUE(mine->DeleteSection(*made));
    EXPECT_EQ(Query(otherDb, "SELECT COUNT(*) FROM mark_forms"), (Rows{{"0"}}));
    // The section went while the library stayed open, so AddMark has to look for it on each call
    // and not remember an id. The new one is built-in and takes order 2 again, as the highest left
    // is 1.
    auto back = mine->AddMark("Утверждаю", "approved", "{}", Bytes("b"), "%PDF-1 b");
    ASSERT_TRUE(back);
    EXPECT_EQ(Shapes(*mine).back(), (Shape{"Отметки", "signature", 2, true}));
    EXPECT_EQ(ItemNames(*mine, back->SectionID), (std::vector<std::string>{"Утверждаю"}));
}

}  // namespace
}  // namespace orvek::store
