/*
 * Checks the stamp library service by starting the program's services over a temporary data folder
 * and calling Stamper either directly or through a bridge registry, as the page does. The shared
 * fixture covers an open library: sections and their items, the flat tables, and QR codes that are
 * created, stored and exported. A second group builds its own setup, because there the library
 * must be junk, locked or without a known folder from the start. Results are checked from several
 * sides: reply values, exact error texts, the operation log, the recorded dialogs, and the
 * stamps.db file read through a second connection.
 */
#include "services/stamper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "image/image.h"
#include "services/services.h"
#include "shared/sqlite/sqlite.h"
#include "shared/strings/strings.h"
#include "support/services_harness.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using nlohmann::json;
using test::ReadText;
using test::TempDir;
using test::WriteText;

// A failed encoding is recorded as a non-fatal failure and an empty string is returned, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::string PNGBytes() {
    auto png = image::EncodePNG(image::Image::Filled(3, 2, 200, 0, 0, 255));
    EXPECT_TRUE(png);
    return png ? *png : std::string();
}

// Its bytes differ from those of PNGBytes, so a test that stores both can tell which row an image
// came back from.
std::string JPEGBytes() {
    auto jpeg = image::EncodeJPEG(image::Image::Filled(4, 4, 0, 0, 200, 255), 90);
    EXPECT_TRUE(jpeg);
    return jpeg ? *jpeg : std::string();
}

// Members are destroyed in reverse order of declaration, so the registry goes first, then the
// services, and the shell, the resource tree and the folders they were started with go last. Keep
// that order when adding members.
class StamperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The services must exist before Bind, and Bind must run before Call can reach a Stamper
        // method by name.
        services = test::StartServices(dataDir, empty, shell);
        services.Bind(registry);
    }
    // Shutdown runs while all the members are still alive, ahead of the destructors of the
    // services and of the data folder.
    void TearDown() override { services.StamperService->Shutdown(); }

    Stamper& stamper() { return *services.StamperService; }
    // Entries come newest first: index 0 is the last operation and back() is the earliest one.
    std::vector<json> Log() { return test::LogEntries(*services.AppService); }
    // Arguments are passed by position in a JSON array, so a braced list such as {id, "x"} becomes
    // [id, "x"]. Methods without arguments get the empty array by default.
    bridge::Reply Call(const std::string& method, const json& args = json::array()) {
        return registry.CallNow("Stamper", method, args);
    }
    // A picture file of the test's own.
    std::string File(const std::string& name, const std::string& bytes) {
        WriteText(work / name, bytes);
        return (work / name).string();
    }
    // Looks an id up by the exact stored name, so callers pass the trimmed form. When nothing
    // matches, the failure is recorded and 0 is returned, which lets the test run on to its later
    // checks.
    int64_t SectionID(const std::string& name) {
        auto all = stamper().ListSections();
        EXPECT_TRUE(all);
        for (const auto& s : *all) {
            if (s.Name == name) return s.ID;
        }
        ADD_FAILURE() << "no section " << name;
        return 0;
    }

    TempDir dataDir, work;
    resources::Tree empty;
    test::FakeShell shell;
    Services services;
    bridge::Registry registry;
};

// ---- the library through the bridge ----------------------------------------------------------

TEST_F(StamperTest, LibraryRecordsReachThePageWithTheirKeys) {
    auto paths = services.AppService->GetRuntimePaths();
    // The library sits directly in the data folder as stamps.db. Other tests rely on this path to
    // open the same file on their own.
    EXPECT_EQ(paths.DBPath, (dataDir / "stamps.db").string());
    EXPECT_EQ(paths.DBError, "");
    EXPECT_EQ(Call("DatabaseOK").Value, json(true));

    auto sections = Call("ListSections");
    ASSERT_TRUE(sections.Ok) << sections.ErrorText;
    ASSERT_TRUE(sections.Value);
    // The two seeded sections, then the drawn marks' one.
    ASSERT_EQ(sections.Value->size(), 3u);
    EXPECT_EQ((*sections.Value)[2]["name"], "Отметки");
    const json& first = (*sections.Value)[0];
    // The whole object is compared, so an added, missing or renamed key fails here. The id is
    // copied from the row itself because its value is not fixed; its type is checked separately
    // below.
    EXPECT_EQ(first, (json{{"id", first["id"]},
                           {"name", "Печать"},
                           {"itemType", "stamp"},
                           {"sortOrder", 0},
                           {"builtin", true},
                           {"kind", "seal"}}));
    EXPECT_TRUE(first["id"].is_number_integer());

    // Error-only methods resolve with no value; the id stays inside.
    auto created = Call("CreateSection", {"  Договоры ", "печать"});
    ASSERT_TRUE(created.Ok) << created.ErrorText;
    EXPECT_FALSE(created.Value);
    int64_t id = SectionID("Договоры");
    // Three sections hold the orders 0 to 2, so the new one gets sortOrder 3 and is listed at
    // index 3.
    auto section = (*Call("ListSections").Value)[3];
    EXPECT_EQ(section["itemType"], "signature");
    EXPECT_EQ(section["sortOrder"], 3);
    EXPECT_EQ(section["builtin"], false);
    EXPECT_EQ(section["kind"], "signature");

    std::string png = PNGBytes();
    ASSERT_TRUE(Call("AddSectionItem", {id, " Подпись директора ", File("sig.png", png)}).Ok);
    auto items = Call("ListSectionItems", {id});
    ASSERT_TRUE(items.Ok);
    ASSERT_EQ(items.Value->size(), 1u);
    const json& item = (*items.Value)[0];
    EXPECT_EQ(item,
              (json{{"id", item["id"]}, {"name", "Подпись директора"}, {"kind", "signature"}}));
    // The array is spelled out because a braced list with a single json value inside may be taken
    // as a copy of that value instead of a one-element array, depending on the compiler.
    auto image = Call("SectionItemImageBase64", json::array({item["id"]}));
    ASSERT_TRUE(image.Ok);
    // The reply is the Base64 of the very bytes written to sig.png, which shows that the picture
    // is stored as it was given and not encoded anew.
    EXPECT_EQ(image.Value, json(strings::Base64(png)));

    auto missing = Call("SectionItemImageBase64", {item["id"].get<int64_t>() + 100});
    EXPECT_FALSE(missing.Ok);
    // Library operations are not recorded in the operation log.
    EXPECT_TRUE(Log().empty());
}

// Each message must reach the caller word for word, with no prefix or wrapping added by the
// bridge.
TEST_F(StamperTest, SectionMessagesComeBackUnchanged) {
    ASSERT_TRUE(stamper().CreateSection("Договоры", "stamp"));
    int64_t id = SectionID("Договоры");
    ASSERT_TRUE(stamper().AddSectionItem(id, "Круглая", File("a.png", PNGBytes())));
    // The pictures named here are real PNG files, so the name is the sole reason for each
    // AddSectionItem refusal. An id of id + 50 stands for a section that does not exist. A blank
    // name has two wordings: creating a section asks for "название раздела", while renaming one or
    // adding an item asks for "название".
    struct {
        std::string method;
        json args;
        std::string error;
    } cases[] = {
        {"CreateSection", {"  ", "stamp"}, "введите название раздела"},
        {"CreateSection", {"Договоры", "stamp"}, "раздел \"Договоры\" уже есть"},
        {"RenameSection", {id, "Подпись"}, "раздел \"Подпись\" уже есть"},
        {"RenameSection", {id, ""}, "введите название"},
        {"RenameSection", {id + 50, "Акты"}, "раздел не найден"},
        {"DeleteSection", {id + 50}, "раздел не найден"},
        {"AddSectionItem",
         {id, "Круглая", File("b.png", PNGBytes())},
         "элемент \"Круглая\" уже есть в этом разделе"},
        {"AddSectionItem", {id, " ", File("c.png", PNGBytes())}, "введите название"},
        {"DeleteSectionItem", {id, "Квадратная"}, "элемент не найден"},
    };
    for (const auto& c : cases) {
        auto r = Call(c.method, c.args);
        EXPECT_FALSE(r.Ok) << c.method << c.args.dump();
        EXPECT_EQ(r.ErrorText, c.error) << c.method << c.args.dump();
    }
    // Renaming to its own name is no clash; deleting takes the items along.
    EXPECT_TRUE(Call("RenameSection", {id, "Договоры"}).Ok);
    ASSERT_TRUE(Call("DeleteSection", {id}).Ok);
    // Listing the items of a section that is gone gives an empty array, not an error.
    EXPECT_EQ(Call("ListSectionItems", {id}).Value, json::array());
}

// The loop takes name and id from the live list, so a further built-in section would be held to
// the same rule once the count above it is updated.
TEST_F(StamperTest, BuiltinSectionsCannotBeRenamedOrDeleted) {
    auto before = Call("ListSections");
    ASSERT_TRUE(before.Ok);
    ASSERT_EQ(before.Value->size(), 3u);
    for (const json& section : *before.Value) {
        ASSERT_EQ(section["builtin"], true) << section.dump();
        std::string name = section["name"];
        int64_t id = section["id"];
        // Renaming a built-in section to the name it already has is refused as well, whereas a
        // section made by the user accepts that as a harmless no-op.
        struct {
            std::string method;
            json args;
            std::string error;
        } cases[] = {
            {"RenameSection",
             {id, "Мои печати"},
             "встроенный раздел «" + name + "» нельзя переименовать"},
            {"RenameSection", {id, name}, "встроенный раздел «" + name + "» нельзя переименовать"},
            {"DeleteSection", {id}, "встроенный раздел «" + name + "» нельзя удалить"},
        };
        for (const auto& c : cases) {
            auto r = Call(c.method, c.args);
            EXPECT_FALSE(r.Ok) << c.method << c.args.dump();
            EXPECT_EQ(r.ErrorText, c.error) << c.method << c.args.dump();
        }
    }
    // Comparing the complete lists shows that the refused calls changed no name, order or flag.
    EXPECT_EQ(Call("ListSections").Value, before.Value);

    // Their items are the user's: added and deleted as in any section.
    int64_t seal = SectionID("Печать");
    ASSERT_TRUE(Call("AddSectionItem", {seal, "Круглая", File("seal.png", PNGBytes())}).Ok);
    ASSERT_TRUE(Call("DeleteSectionItem", {seal, "Круглая"}).Ok);
    EXPECT_EQ(Call("ListSectionItems", {seal}).Value, json::array());
}

// The kind is read in two places, on the item and on its section, and both must agree.
TEST_F(StamperTest, ItemsCarryTheKindOfTheirSection) {
    // The type "stamp" is chosen on purpose: the section must still report the kind "signature" in
    // the table below.
    ASSERT_TRUE(stamper().CreateSection("Печати ООО", "stamp"));
    std::string png = File("a.png", PNGBytes());
    // A section made by the user holds signatures whatever its type says; only the library's
    // seal section holds seals, and «Отметки» office marks.
    struct {
        std::string section, kind;
    } cases[] = {
        {"Печать", "seal"},
        {"Подпись", "signature"},
        {"Отметки", "mark"},
        {"Печати ООО", "signature"},
    };
    for (const auto& c : cases) {
        int64_t id = SectionID(c.section);
        // The same item name goes into four sections without a clash, because item names need to
        // be unique only within their section.
        ASSERT_TRUE(Call("AddSectionItem", {id, "Образец", png}).Ok) << c.section;
        auto items = Call("ListSectionItems", {id});
        ASSERT_TRUE(items.Ok && items.Value->size() == 1u) << c.section;
        EXPECT_EQ((*items.Value)[0]["kind"], c.kind) << c.section;
        auto sections = Call("ListSections");
        ASSERT_TRUE(sections.Ok);
        for (const json& s : *sections.Value) {
            if (s["id"] == id) {
                EXPECT_EQ(s["kind"], c.kind) << c.section;
            }
        }
    }
    auto missing = Call("AddSectionItem", {SectionID("Печать") + 100, "Образец", png});
    EXPECT_FALSE(missing.Ok);
    EXPECT_EQ(missing.ErrorText, "раздел не найден");
    // The rows of the flat tables have no kind.
    ASSERT_TRUE(Call("AddStamp", {"Круглая", png}).Ok);
    auto flat = Call("ListStamps");
    ASSERT_TRUE(flat.Ok && flat.Value->size() == 1u);
    EXPECT_FALSE((*flat.Value)[0].contains("kind"));
}

// Runs one scenario over three tables that differ in method names and messages. The same two names
// are used in each round, so a clash check reaching across tables would fail the second round.
TEST_F(StamperTest, FlatTables) {
    std::string png = PNGBytes(), jpeg = JPEGBytes();
    // In the clash texts the quotes inside the name are escaped with a backslash: the name Круглая
    // "М" appears in the message as "Круглая \"М\"".
    struct {
        std::string add, list, image, del, clash, missing;
    } cases[] = {
        {"AddStamp", "ListStamps", "StampImageBase64", "DeleteStamp",
         "печать с именем \"Круглая \\\"М\\\"\" уже есть", "печать не найдена"},
        {"AddSignature", "ListSignatures", "SignatureImageBase64", "DeleteSignature",
         "подпись с именем \"Круглая \\\"М\\\"\" уже есть", "подпись не найдена"},
        {"AddOtherStamp", "ListOtherStamps", "OtherStampImageBase64", "DeleteOtherStamp",
         "другой штамп с именем \"Круглая \\\"М\\\"\" уже есть", "другой штамп не найден"},
    };
    for (const auto& c : cases) {
        // The leading space and the trailing tab are trimmed, which is why the list shows the bare
        // name and why adding that bare name later is a clash.
        ASSERT_TRUE(Call(c.add, {" Круглая \"М\"\t", File("a.png", png)}).Ok) << c.add;
        ASSERT_TRUE(Call(c.add, {"Бланк", File("b.jpg", jpeg)}).Ok) << c.add;
        auto list = Call(c.list);
        ASSERT_TRUE(list.Ok);
        ASSERT_EQ(list.Value->size(), 2u);
        // "Бланк" is listed first although it was added second, so the rows do not come in the
        // order of insertion. The image checks that follow depend on this: index 0 is the JPEG and
        // index 1 the PNG.
        EXPECT_EQ((*list.Value)[0]["name"], "Бланк");
        EXPECT_EQ((*list.Value)[1]["name"], "Круглая \"М\"");
        EXPECT_EQ(Call(c.image, json::array({(*list.Value)[0]["id"]})).Value,
                  json(strings::Base64(jpeg)));
        EXPECT_EQ(Call(c.image, json::array({(*list.Value)[1]["id"]})).Value,
                  json(strings::Base64(png)));

        auto clash = Call(c.add, {"Круглая \"М\"", File("a.png", png)});
        EXPECT_EQ(clash.ErrorText, c.clash);
        EXPECT_EQ(Call(c.add, {"   ", File("a.png", png)}).ErrorText, "введите название");

        ASSERT_TRUE(Call(c.del, {"Бланк"}).Ok);
        // Deleting by a name that is no longer there is an error, not a silent success, and the
        // other row stays untouched.
        EXPECT_EQ(Call(c.del, {"Бланк"}).ErrorText, c.missing);
        EXPECT_EQ(Call(c.list).Value->size(), 1u);
    }
}

// The first bytes decide: a text renamed to .png is refused before it reaches the library.
TEST_F(StamperTest, OnlyPNGAndJPEGPicturesAreTaken) {
    int64_t id = SectionID("Печать");
    // The literals become std::string from a C string, which ends at the first zero byte, so
    // gif.png holds the seven bytes up to and including \x01. The empty file gets the same message
    // as the others.
    struct {
        std::string name, bytes, error;
    } cases[] = {
        {"renamed.png", "просто текст", "файл не является изображением PNG или JPEG"},
        {"empty.png", "", "файл не является изображением PNG или JPEG"},
        {"gif.png", "GIF89a\x01\x00\x01\x00", "файл не является изображением PNG или JPEG"},
        {"pdf.jpg", "%PDF-1.4\n", "файл не является изображением PNG или JPEG"},
    };
    for (const auto& c : cases) {
        std::string path = File(c.name, c.bytes);
        // The three flat tables and the sections must give the same verdict on the same file.
        for (const char* method : {"AddStamp", "AddSignature", "AddOtherStamp"}) {
            EXPECT_EQ(Call(method, {"Имя", path}).ErrorText, c.error) << method << c.name;
        }
        EXPECT_EQ(Call("AddSectionItem", {id, "Имя", path}).ErrorText, c.error) << c.name;
    }
    auto missing = Call("AddSectionItem", {id, "Имя", (work / "нет.png").string()});
    EXPECT_FALSE(missing.Ok);
    // Just the file name is looked for, so the rest of the message for an unreadable file may
    // change freely.
    EXPECT_NE(missing.ErrorText.find("нет.png"), std::string::npos) << missing.ErrorText;
    // A path made of blanks counts as no choice at all and has its own message, different from
    // that of a file that cannot be read.
    EXPECT_EQ(Call("AddStamp", {"Имя", "  "}).ErrorText, "файл не выбран");

    // None of the refused calls may have left a row behind, neither in the section nor in the flat
    // tables.
    EXPECT_EQ(Call("ListSectionItems", {id}).Value, json::array());
    for (const char* list : {"ListStamps", "ListSignatures", "ListOtherStamps"}) {
        EXPECT_EQ(Call(list).Value, json::array()) << list;
    }
    // Surrounding white space of the path is not part of it.
    EXPECT_TRUE(Call("AddSectionItem", {id, "Имя", " " + File("ok.jpg", JPEGBytes()) + "\n"}).Ok);
}

// ---- a library that did not open -------------------------------------------------------------

TEST(StamperClosedTest, ListsAreEmptyAndEverythingElseSaysSo) {
    TempDir dataDir;
    // The file exists but does not begin with the SQLite header, so opening it as a database
    // fails. The size gives enough content to notice below if it were replaced or rewritten.
    WriteText(dataDir / "stamps.db", std::string(4096, 'x'));
    resources::Tree empty;
    test::FakeShell shell;
    // The capture has to start before the services do, because the failure is printed to stderr
    // while they are starting.
    testing::internal::CaptureStderr();
    auto services = test::StartServices(dataDir, empty, shell);
    std::string err = testing::internal::GetCapturedStderr();
    bridge::Registry registry;
    services.Bind(registry);

    Stamper& stamper = *services.StamperService;
    EXPECT_FALSE(stamper.DatabaseOK());
    EXPECT_NE(stamper.DBError(), "");
    // The same text is seen in three places: on stderr with the prefix "db: ", from DBError, and
    // as DBError in the runtime paths that the page receives.
    EXPECT_NE(err.find("db: " + stamper.DBError() + "\n"), std::string::npos) << err;
    auto paths = services.AppService->GetRuntimePaths();
    EXPECT_EQ(paths.DBPath, (dataDir / "stamps.db").string());
    EXPECT_EQ(paths.DBError, stamper.DBError());

    // The five list methods succeed with an empty array and the others fail. The three that create
    // a code or mark, CreateQR, CreateQRStamp and CreateMark, use a different wording from the
    // rest. The paths to /nowhere.png show that the state of the library is checked before the
    // file, since otherwise a message about the file would come back.
    struct {
        std::string method;
        json args;
        std::string error;  // empty: an empty list
    } cases[] = {
        {"ListSections", json::array(), ""},
        {"ListSectionItems", {1}, ""},
        {"ListStamps", json::array(), ""},
        {"ListSignatures", json::array(), ""},
        {"ListOtherStamps", json::array(), ""},
        {"ListQRCodes", json::array(), ""},
        {"CreateSection", {"Договоры", "stamp"}, "база данных не инициализирована"},
        {"RenameSection", {1, "Акты"}, "база данных не инициализирована"},
        {"DeleteSection", {1}, "база данных не инициализирована"},
        {"AddSectionItem", {1, "a", "/nowhere.png"}, "база данных не инициализирована"},
        {"DeleteSectionItem", {1, "a"}, "база данных не инициализирована"},
        {"SectionItemImageBase64", {1}, "база данных не инициализирована"},
        {"AddStamp", {"a", "/nowhere.png"}, "база данных не инициализирована"},
        {"AddSignature", {"a", "/nowhere.png"}, "база данных не инициализирована"},
        {"AddOtherStamp", {"a", "/nowhere.png"}, "база данных не инициализирована"},
        {"DeleteStamp", {"a"}, "база данных не инициализирована"},
        {"DeleteSignature", {"a"}, "база данных не инициализирована"},
        {"DeleteOtherStamp", {"a"}, "база данных не инициализирована"},
        {"StampImageBase64", {1}, "база данных не инициализирована"},
        {"SignatureImageBase64", {1}, "база данных не инициализирована"},
        {"OtherStampImageBase64", {1}, "база данных не инициализирована"},
        {"QRCodeImageBase64", {1}, "база данных не инициализирована"},
        {"DeleteQRCode", {1}, "база данных не инициализирована"},
        {"ExportQRPng", {1}, "база данных не инициализирована"},
        {"CreateQR", {"text", R"({"content":"x"})"}, "база данных штампов недоступна"},
        {"CreateQRStamp", {"x", 0}, "база данных штампов недоступна"},
        {"CreateMark", {"copy", "{}"}, "база данных штампов недоступна"},
    };
    for (const auto& c : cases) {
        auto r = registry.CallNow("Stamper", c.method, c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(r.Ok) << c.method << ": " << r.ErrorText;
            EXPECT_EQ(r.Value, json::array()) << c.method;
        } else {
            EXPECT_FALSE(r.Ok) << c.method;
            EXPECT_EQ(r.ErrorText, c.error) << c.method;
        }
    }
    // ExportQRPng is among the calls above, so this shows that it fails before asking the user
    // where to save.
    EXPECT_TRUE(shell.AskedDialogs.empty());
    // Nothing tries again: the junk file is as it was.
    EXPECT_EQ(ReadText(dataDir / "stamps.db"), std::string(4096, 'x'));
}

TEST(StamperClosedTest, ALibraryLockedAtStartOpensOnALaterCall) {
    TempDir dataDir;
    resources::Tree empty;
    test::FakeShell shell;
    // Another program holds the library locked while the program starts.
    auto other = sqlite::Database::Open((dataDir / "stamps.db").string());
    ASSERT_TRUE(other);
    // Creating the table first puts a real database on disk. The exclusive transaction is then
    // left open, with a write in it, so that the other connection cannot use the file while the
    // services start.
    ASSERT_TRUE(other->Exec("CREATE TABLE held (x)"));
    ASSERT_TRUE(other->Exec("BEGIN EXCLUSIVE"));
    ASSERT_TRUE(other->Exec("INSERT INTO held VALUES (1)"));
    testing::internal::CaptureStderr();
    auto services = test::StartServices(dataDir, empty, shell);
    Stamper& stamper = *services.StamperService;
    EXPECT_FALSE(stamper.DatabaseOK());
    EXPECT_NE(stamper.DBError(), "");

    ASSERT_TRUE(other->Exec("COMMIT"));
    other->Close();
    // The next call after a short wait finds it free.
    std::this_thread::sleep_for(store::kWait + std::chrono::milliseconds(100));
    // This call itself makes the new attempt; nothing else is needed to reopen the library. On
    // success the earlier error text is cleared.
    EXPECT_TRUE(stamper.DatabaseOK());
    EXPECT_EQ(stamper.DBError(), "");
    auto sections = stamper.ListSections();
    ASSERT_TRUE(sections);
    EXPECT_FALSE(sections->empty());
    // Ends the capture begun before the start and drops its text, since this case does not check
    // what was printed.
    testing::internal::GetCapturedStderr();
    // Called by hand because this test has no fixture whose TearDown would do it.
    stamper.Shutdown();
    // Shut down, it stays closed.
    EXPECT_FALSE(stamper.DatabaseOK());
}

// Stamper is built straight from a Context here, because the failure lies in the locations and no
// data folder is needed. The error is printed with the prefix "paths: " instead of "db: ", and
// DBError gives it without a prefix.
TEST(StamperClosedTest, UnknownExecutableFolderIsSaid) {
    Context ctx(paths::Locations(std::unexpected(Error("папка программы неизвестна"))));
    testing::internal::CaptureStderr();
    Stamper stamper(ctx);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "paths: папка программы неизвестна\n");
    EXPECT_EQ(stamper.DBPath(), "");
    EXPECT_EQ(stamper.DBError(), "папка программы неизвестна");
    EXPECT_FALSE(stamper.DatabaseOK());
}

// ---- QR codes --------------------------------------------------------------------------------

TEST_F(StamperTest, CreateQRStoresTheCodeNewestFirst) {
    auto first = stamper().CreateQR("text", {{"content", "  https://example.org  "}});
    ASSERT_TRUE(first) << first.error().Text();
    // An empty auth becomes WPA, an empty password leaves "P:" with nothing after it, and the
    // unknown field "extra" is ignored. The semicolon separates fields in the Wi-Fi text, so the
    // one in the SSID is escaped in Content: "Офис;2" turns into "Офис\;2". The name shown to the
    // user keeps the plain form.
    auto second = stamper().CreateQR(
        "wifi", {{"ssid", "Офис;2"}, {"auth", ""}, {"password", ""}, {"extra", "ignored"}});
    ASSERT_TRUE(second) << second.error().Text();

    auto list = stamper().ListQRCodes();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].ID, *second);
    EXPECT_EQ((*list)[0].Name, "Wi-Fi: Офис;2");
    EXPECT_EQ((*list)[0].Kind, "wifi");
    EXPECT_EQ((*list)[0].Content, "WIFI:T:WPA;S:Офис\\;2;P:;;");
    EXPECT_EQ((*list)[1].ID, *first);
    EXPECT_EQ((*list)[1].Name, "Текст/URL: https://example.org");
    EXPECT_EQ((*list)[1].Content, "https://example.org");

    auto b64 = Call("QRCodeImageBase64", {*first});
    ASSERT_TRUE(b64.Ok);
    auto listed = Call("ListQRCodes");
    // Index 1 is the older code, the text one, because the list is newest first.
    const json& row = (*listed.Value)[1];
    EXPECT_EQ(row, (json{{"id", *first},
                         {"name", "Текст/URL: https://example.org"},
                         {"kind", "text"},
                         {"content", "https://example.org"},
                         {"createdAt", row["createdAt"]}}));
    // The time cannot be known beforehand, so it is compared with itself above and only its length
    // is checked here.
    EXPECT_EQ(row["createdAt"].get<std::string>().size(), 19u);

    // The stored picture is a 320-pixel square PNG.
    auto lib = store::Open(dataDir / "stamps.db");
    ASSERT_TRUE(lib);
    auto png = (*lib)->QRImage(*first);
    ASSERT_TRUE(png);
    EXPECT_EQ(image::Sniff(*png), image::Format::PNG);
    auto size = image::DecodeSize(*png);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (image::Size{320, 320}));
    EXPECT_EQ(b64.Value, json(strings::Base64(*png)));

    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["module"], "stamps");
    EXPECT_EQ(log[0]["operation"], "qr");
    // The note of a "qr" entry made by CreateQR is the kind of the code, not its content, so the
    // Wi-Fi network name does not get into the log.
    EXPECT_EQ(log[0]["note"], "wifi");
    EXPECT_EQ(log[0]["output"], "");
    EXPECT_EQ(log[0]["status"], "ok");
    EXPECT_EQ(log[1]["note"], "text");

    ASSERT_TRUE(Call("DeleteQRCode", {*second}).Ok);
    EXPECT_EQ(Call("DeleteQRCode", {*second}).ErrorText, "QR-код не найден");
    EXPECT_EQ(stamper().ListQRCodes()->size(), 1u);
}

// Covers forms with nothing filled in, unknown kinds and badly shaped forms. An empty string and
// "{}" count as unfilled, while JSON that does not parse, or has the wrong shape, is an invalid
// argument.
TEST_F(StamperTest, CreateQRRefusals) {
    // The form as a record, or as the JSON text older callers send.
    struct {
        std::string kind;
        json form;
        std::string error;
        // True when the error is matched as a part of the message and the reply must also carry
        // the kind "invalid-argument". A number as content shows the two routes: inside JSON text
        // it is reported as wrong form data, while in a record the message names the field and the
        // type received.
        bool partOnly;
    } cases[] = {
        {"text", "", "заполните поля QR-кода", false},
        {"text", "  {}  ", "заполните поля QR-кода", false},
        {"text", json::object(), "заполните поля QR-кода", false},
        {"text", R"({"content": "   "})", "заполните поля QR-кода", false},
        {"text", {{"content", "   "}}, "заполните поля QR-кода", false},
        {"url", {{"content", "x"}}, "неизвестный тип QR: url", false},
        {"contact", R"({"mode": "fax"})", "выберите тип контакта", false},
        {"text", R"({"content": 5})", "аргумент «form»: неверные данные формы: ", true},
        {"text", R"({"content": "x")", "аргумент «form»: неверные данные формы: ", true},
        {"text", R"(["content"])", "аргумент «form»: неверные данные формы: ", true},
        {"text",
         {{"content", 5}},
         "аргумент «form»: поле «content»: ожидался текст, получено целое число",
         true},
        {"text", json::array({"content"}), "аргумент «form»: ожидался объект, получен список",
         true},
    };
    for (const auto& c : cases) {
        auto r = Call("CreateQR", {c.kind, c.form});
        ASSERT_FALSE(r.Ok) << c.kind << " " << c.form;
        if (c.partOnly) {
            EXPECT_NE(r.ErrorText.find(c.error), std::string::npos) << r.ErrorText;
            EXPECT_EQ(r.Kind, "invalid-argument") << r.ErrorText;
        } else {
            EXPECT_EQ(r.ErrorText, c.error);
        }
    }
    EXPECT_TRUE(stamper().ListQRCodes()->empty());
    // A refused form leaves neither a stored code nor a log entry.
    EXPECT_TRUE(Log().empty());
}

// The name is built from the trimmed content with "QR: " in front. A taken name gets the next free
// number instead of an error, so "Счёт 5" made three times gives the plain name, then (2), then
// (3).
TEST_F(StamperTest, CreateQRStampNumbersTakenNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto r = stamper().CreateQRStamp("  Счёт 5 ", 0);
        ASSERT_TRUE(r) << r.error().Text();
        names.push_back(r->Name);
        auto id = Call("OtherStampImageBase64", {r->ID});
        EXPECT_TRUE(id.Ok) << "the id is the row's";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"QR: Счёт 5", "QR: Счёт 5 (2)", "QR: Счёт 5 (3)"}));
    auto rows = stamper().ListOtherStamps();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 3u);

    // The size asked for, 256 when none; a long text is cut on a whole character.
    std::string cyrillic;
    for (int i = 0; i < 25; ++i) cyrillic += "ж";  // 50 bytes
    // A size of 0 or below falls back to 256, while 100 is used as given. For the long text, each
    // "ж" takes two bytes in UTF-8, so the 40 bytes kept of the 50 are exactly 20 letters.
    struct {
        std::string content;
        int size, side;
        std::string name;
    } cases[] = {
        {"abc", 100, 100, "QR: abc"},
        {"def", -5, 256, "QR: def"},
        {cyrillic, 0, 256, "QR: " + cyrillic.substr(0, 40)},
    };
    for (const auto& c : cases) {
        auto r = stamper().CreateQRStamp(c.content, c.size);
        ASSERT_TRUE(r) << r.error().Text();
        EXPECT_EQ(r->Name, c.name);
        auto b64 = stamper().OtherStampImageBase64(r->ID);
        ASSERT_TRUE(b64);
        auto lib = store::Open(dataDir / "stamps.db");
        ASSERT_TRUE(lib);
        auto png = (*lib)->OtherStampImage(r->ID);
        ASSERT_TRUE(png);
        EXPECT_EQ(*b64, strings::Base64(*png));
        // The decoded size is compared without unwrapping it first; a picture that cannot be
        // decoded compares unequal and fails the check.
        EXPECT_EQ(image::DecodeSize(*png), (image::Size{c.side, c.side})) << c.content;
    }

    EXPECT_EQ(stamper().CreateQRStamp(" \t", 0).error().Text(), "укажите содержимое QR-кода");
    auto log = Log();
    // Three stamps with the same text and three from the table make six entries; the refused blank
    // text adds none. The last one in the list is the oldest, and its note is the trimmed content
    // without the "QR: " prefix.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back()["operation"], "qr");
    EXPECT_EQ(log.back()["note"], "Счёт 5");
}

TEST_F(StamperTest, ExportQRPngAsksWhereAndKeepsOrAddsTheExtension) {
    auto id = stamper().CreateQR("text", {{"content", "экспорт"}});
    ASSERT_TRUE(id);
    auto lib = store::Open(dataDir / "stamps.db");
    ASSERT_TRUE(lib);
    std::string png = *(*lib)->QRImage(*id);

    // An extension of .png is recognised in either letter case and kept. Otherwise .png is added
    // at the end and nothing is replaced, so "код.jpg" becomes "код.jpg.png".
    struct {
        std::string chosen, written;
    } cases[] = {
        {(work / "qr.PNG").string(), (work / "qr.PNG").string()},
        {(work / "код").string(), (work / "код.png").string()},
        {(work / "код.jpg").string(), (work / "код.jpg.png").string()},
        {"", ""},  // cancelled
    };
    for (const auto& c : cases) {
        // One answer is queued for the dialog that the next call opens. An empty list of paths
        // stands for a cancelled dialog.
        shell.Answers.push_back(c.chosen.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.chosen});
        auto r = stamper().ExportQRPng(*id);
        ASSERT_TRUE(r) << r.error().Text();
        // Cancelling is a success with an empty path, so callers must look at the path to know
        // whether a file was written.
        EXPECT_EQ(*r, c.written);
        if (!c.written.empty()) {
            EXPECT_EQ(ReadText(c.written), png);
            // The exported file is readable by everyone and writable by its owner.
            EXPECT_EQ(test::ModeOf(c.written), 0644u);
        }
    }
    // The order is by bytes: Latin "q" comes before Cyrillic letters, and "код.jpg.png" before
    // "код.png" because "j" is less than "p".
    EXPECT_EQ(test::Names(work.Path()),
              (std::vector<std::string>{"qr.PNG", "код.jpg.png", "код.png"}));

    ASSERT_EQ(shell.AskedDialogs.size(), 4u);
    const auto& asked = shell.AskedDialogs[0];
    EXPECT_EQ(asked.Kind, "saveFile");
    EXPECT_EQ(asked.Options.Title, "Сохранить QR (PNG)");
    EXPECT_EQ(asked.Options.DefaultName, "qr.png");
    ASSERT_EQ(asked.Options.Filters.size(), 1u);
    EXPECT_EQ(asked.Options.Filters[0].DisplayName, "PNG");
    EXPECT_EQ(asked.Options.Filters[0].Pattern, "*.png");

    // Three saves logged after the one creation; the cancel is not.
    auto log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["operation"], "qr-export");
    // The newest entry belongs to the third save, and it records the path with the added
    // extension, not the one the user chose.
    EXPECT_EQ(log[0]["output"], (work / "код.jpg.png").string());
    EXPECT_EQ(log[0]["note"], "");

    // An unknown code fails before any dialog.
    EXPECT_FALSE(stamper().ExportQRPng(*id + 100));
    // Still the four dialogs of the loop, the cancelled one included.
    EXPECT_EQ(shell.AskedDialogs.size(), 4u);
}

}  // namespace
}  // namespace orvek
