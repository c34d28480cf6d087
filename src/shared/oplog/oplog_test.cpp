/*
 * Runs the log against real SQLite files in temporary folders. The tests cover the order and
 * limits of a listing, ids after clearing, the round trip of sources and the messages of a log
 * that cannot be opened. Make builds the entries, and since List answers newest first, index 0 is
 * the entry appended last.
 */
#include "shared/oplog/oplog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "support/testutil.h"

namespace orvek::oplog {
namespace {

using test::TempDir;

// TS stays 0, so Append stamps the entry with the current time, and sources left out stay nullopt,
// which is not the same as an empty list.
Entry Make(const std::string& op, std::optional<std::vector<std::string>> sources = std::nullopt) {
    Entry e;
    e.Module = "pdftools";
    e.Operation = op;
    e.Sources = std::move(sources);
    e.Output = "/tmp/out.pdf";
    e.Status = "ok";
    return e;
}

TEST(Oplog, ListsNewestFirstWithLimits) {
    TempDir t;
    auto log = Log::Open((t / "oplog.db").string());
    ASSERT_TRUE(log) << log.error().Text();
    // 205 entries are five more than the default limit, so the cases below can tell 200 (default
    // used) from 205 (all rows).
    for (int i = 0; i < 205; ++i) ASSERT_TRUE(log->Append(Make("op" + std::to_string(i))));
    struct {
        int64_t limit;
        size_t count;
    } cases[] = {{0, 200}, {-5, 200}, {3, 3}, {1000, 205}};
    for (auto c : cases) {
        auto list = log->List(c.limit);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), c.count) << "limit " << c.limit;
    }
    auto three = log->List(3);
    // Ids start at 1 while the names start at op0, so the last entry, op204, has id 205.
    EXPECT_EQ((*three)[0].ID, 205);
    EXPECT_EQ((*three)[0].Operation, "op204");
    EXPECT_EQ((*three)[2].ID, 203);
}

TEST(Oplog, IdsContinueAfterClearing) {
    TempDir t;
    auto log = Log::Open((t / "oplog.db").string());
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->Append(Make("a")));
    ASSERT_TRUE(log->Append(Make("b")));
    ASSERT_TRUE(log->Clear());
    EXPECT_TRUE(log->List(0)->empty());
    ASSERT_TRUE(log->Append(Make("c")));
    // Ids 1 and 2 were used before Clear, and the next one is 3 although the table was empty.
    EXPECT_EQ(log->List(0)->at(0).ID, 3);
}

TEST(Oplog, SourcesKeepNullEmptyAndOrder) {
    TempDir t;
    auto path = (t / "oplog.db").string();
    auto log = Log::Open(path);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->Append(Make("none")));
    ASSERT_TRUE(log->Append(Make("empty", std::vector<std::string>{})));
    ASSERT_TRUE(log->Append(Make("two", std::vector<std::string>{"/a b/ф.pdf", "/c\".pdf"})));
    Entry stamped = Make("stamped");
    stamped.TS = 1700000000;
    ASSERT_TRUE(log->Append(stamped));
    auto before = std::time(nullptr);
    auto list = log->List(0);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].TS, 1700000000);
    EXPECT_EQ((*list)[1].Sources, (std::vector<std::string>{"/a b/ф.pdf", "/c\".pdf"}));
    EXPECT_EQ((*list)[2].Sources, std::vector<std::string>{});
    EXPECT_FALSE((*list)[3].Sources.has_value());
    EXPECT_LE(std::abs((*list)[3].TS - before), 5);

    // What is stored, column by column, and a damaged value read back as null.
    auto db = sqlite::Database::Open(path);
    ASSERT_TRUE(db);
    auto st = db->Prepare("SELECT sources_json FROM operations ORDER BY id");
    ASSERT_TRUE(st);
    std::vector<std::string> raw;
    while (*st->Step()) raw.push_back(st->Text(0));
    EXPECT_EQ(raw[0], "null");
    EXPECT_EQ(raw[1], "[]");
    ASSERT_TRUE(db->Exec("UPDATE operations SET sources_json = '[broken' WHERE id = 3"));
    // Id 3 is the entry with two sources; among four rows listed newest first it stands at index
    // 1.
    EXPECT_FALSE(log->List(0)->at(1).Sources.has_value());
}

TEST(Oplog, UnopenableLogIsAnError) {
    TempDir t;
    EXPECT_FALSE(Log::Open(t.Path().string()));  // a folder
    test::WriteText(t / "junk.db", std::string(4096, 'x'));
    // The junk file can be written, so it passes the access checks and the refusal comes from
    // SQLite, whose own words must survive in the message.
    auto junk = Log::Open((t / "junk.db").string());
    ASSERT_FALSE(junk);
    EXPECT_NE(junk.error().Text().find("not a database"), std::string::npos) << junk.error().Text();
    EXPECT_FALSE(Log::Open((t / "missing" / "oplog.db").string()));
    // Every failure says the log is off, in the user's words.
    for (const auto& path : {t.Path(), t / "junk.db", t / "missing" / "oplog.db"}) {
        auto r = Log::Open(path.string());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().Text().starts_with("Журнал операций недоступен")) << r.error().Text();
    }
    // A folder that cannot be written (the system's administrator writes anywhere).
    if (::geteuid() != 0) {
        stdfs::create_directory(t / "locked");
        stdfs::permissions(t / "locked", stdfs::perms::owner_read | stdfs::perms::owner_exec);
        auto r = Log::Open((t / "locked" / "oplog.db").string());
        // Rights are restored before the assertions, because a failed ASSERT returns from the test
        // at once and would leave the folder locked.
        stdfs::permissions(t / "locked", stdfs::perms::owner_all);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().Text(),
                  "Журнал операций недоступен: папка или файл журнала недоступны для записи");
    }
}

}  // namespace
}  // namespace orvek::oplog
