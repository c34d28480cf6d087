/*
 * Drives App alone and behind Services against a temporary folder that stands for the program's
 * own, so that settings, log and runtime files all land there. The fixture hands App a launcher
 * that only records and an empty resource tree, which keeps the real file manager and the OCR
 * engine out of the tests. Settings and path opening are tried on an App that was never started;
 * the log and a real update check need Startup first. The update tests talk to an HTTP server on
 * the loopback address that runs on its own thread.
 */
#include "services/app.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "services/services.h"
#include "support/fake_shell.h"
#include "support/services_harness.h"
#include "support/testutil.h"

namespace orvek {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Notes each request as "folder <path>" or "item <path>" in call order, so a test can compare the
// whole list, an empty one included.
struct FakeLauncher : filemanager::Launcher {
    std::vector<std::string> Calls;
    void ShowFolder(const std::string& f) override { Calls.push_back("folder " + f); }
    void ShowItem(const std::string& f) override { Calls.push_back("item " + f); }
};

using test::FakeShell;

// GoogleTest builds a new fixture for each test, so no settings file or log is carried from one to
// the next. An App made in a test body dies before these members, which it needs because its
// config holds a plain pointer to the resource tree and it keeps a reference to the context.
class AppTest : public ::testing::Test {
  protected:
    // Gives a new config by value, so a test may change its UpdateURL freely. The launcher is
    // shared with the fixture, which is how a test sees the calls after App has taken the config.
    AppConfig Config() {
        AppConfig c;
        c.Launcher = launcher;
        c.Resources = &empty;
        return c;
    }
    TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this initialiser
    // reads the folder's path.
    Context ctx{paths::Locations(dir.Path())};
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    resources::Tree empty;
};

TEST_F(AppTest, SettingsRoundTripWithExactBytes) {
    App app(ctx, Config());
    auto none = app.LoadUISettings();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Theme, "");

    // Blanks round the theme are trimmed before it is checked and stored, so "  ocean \n" is
    // written as "ocean". The file is indented by two spaces and has no newline at the end.
    ASSERT_TRUE(app.SaveUISettings("  ocean \n"));
    auto path = dir / "settings.json";
    EXPECT_EQ(ReadText(path), "{\n  \"theme\": \"ocean\"\n}");
    EXPECT_EQ(test::ModeOf(path), 0644u);
    EXPECT_EQ(app.LoadUISettings()->Theme, "ocean");

    // An empty file counts as no settings, not as broken JSON.
    WriteText(path, "");
    EXPECT_EQ(app.LoadUISettings()->Theme, "");
    // Loading does not hold the theme against the list of known ones: "dark" is returned here,
    // though saving it is refused further down.
    WriteText(path, R"({"theme":"dark","other":1})");
    EXPECT_EQ(app.LoadUISettings()->Theme, "dark");
    // The parser takes "n" as the start of null and stops at the "o", hence byte 2 in the message.
    WriteText(path, "not json");
    auto bad = app.LoadUISettings();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().Text(), "settings.json: не JSON (ошибка в байте 2)");

    // A settings path that is a folder cannot be read or written.
    stdfs::remove(path);
    stdfs::create_directory(path);
    EXPECT_FALSE(app.LoadUISettings());
    EXPECT_FALSE(app.SaveUISettings("light"));
    stdfs::remove(path);

    // Only the page's themes are stored; anything else leaves the file as it was.
    ASSERT_TRUE(app.SaveUISettings("ember"));
    // A theme that can be loaded but not saved, a wrong letter case, a very long text, and "light"
    // followed by a zero byte. The explicit length 7 keeps that zero byte and the "x" in the
    // string; without it the value would be plain "light" and be accepted.
    for (std::string odd : {std::string("dark"), std::string("Ocean"), std::string(100000, 'x'),
                            std::string("light\0x", 7)}) {
        // Only the size is printed on failure, since one of the values has 100000 characters.
        auto r = app.SaveUISettings(odd);
        ASSERT_FALSE(r) << odd.size();
        EXPECT_EQ(r.error().Text(), "неизвестная тема оформления");
    }
    EXPECT_EQ(app.LoadUISettings()->Theme, "ember");

    // The compression mode is stored beside the theme; each save keeps the other.
    EXPECT_EQ(app.LoadCompressKeepText(), false);
    ASSERT_TRUE(app.SaveCompressKeepText(true));
    // The JSON library keeps object keys sorted, so compressKeepText comes before theme although
    // it was saved later.
    EXPECT_EQ(ReadText(path), "{\n  \"compressKeepText\": true,\n  \"theme\": \"ember\"\n}");
    ASSERT_TRUE(app.SaveUISettings("light"));
    EXPECT_EQ(app.LoadCompressKeepText(), true);
    EXPECT_EQ(app.LoadUISettings()->Theme, "light");
    ASSERT_TRUE(app.SaveCompressKeepText(false));
    // A Result equals a plain value only when it holds one, so a read error would not pass for
    // false here.
    EXPECT_EQ(app.LoadCompressKeepText(), false);
    EXPECT_EQ(app.LoadUISettings()->Theme, "light");
}

TEST_F(AppTest, OpenInExplorerPicksFolderOrSelectedFile) {
    App app(ctx, Config());
    WriteText(dir / "a.pdf", "x");
    // A directory is opened itself, other absolute paths are shown as an item, and a file that is
    // gone still goes to the launcher. In the last case the length 11 keeps the zero byte inside
    // the string; read as a C string it would end at a.pdf, which exists.
    struct {
        std::string arg;
        std::string call;  // empty: nothing started
    } cases[] = {
        {"   ", ""},
        {"", ""},
        {" " + dir.Path().string() + " ", "folder " + dir.Path().string()},
        {(dir / "a.pdf").string(), "item " + (dir / "a.pdf").string()},
        {(dir / "gone.pdf").string(), "item " + (dir / "gone.pdf").string()},
        // Nothing but absolute paths reaches the file manager.
        {"https://example.org/", ""},
        {"file://" + dir.Path().string(), ""},
        {"javascript:alert(1)", ""},
        {"--version/x", ""},
        {"a.pdf", ""},
        {dir.Path().string() + std::string("/a.pdf\0.txt", 11), ""},
    };
    for (const auto& c : cases) {
        launcher->Calls.clear();
        // A refused path is still a success for the caller; only the launcher's list tells the two
        // outcomes apart.
        EXPECT_TRUE(app.OpenInExplorer(c.arg));
        if (c.call.empty()) {
            EXPECT_TRUE(launcher->Calls.empty()) << c.arg;
        } else {
            EXPECT_EQ(launcher->Calls, std::vector<std::string>{c.call});
        }
    }
}

TEST_F(AppTest, StartupSizesWindowForwardsDropsAndOpensLog) {
    // The expected sizes are nine tenths of the first screen whose flag is true, rounded down, but
    // at least 1024x640. So 2561x1441 gives 2304.9 and 1296.9, cut to 2304x1296, while 1000x700
    // gives 900x630 and is raised to the minimum. With no flagged screen the window is left alone.
    struct {
        std::vector<bridge::Screen> screens;
        std::vector<std::string> expect;
    } cases[] = {
        {{{1000, 700, true}}, {"size 1024x640", "center"}},
        {{{1920, 1080, true}}, {"size 1728x972", "center"}},
        {{{800, 600, false}, {2561, 1441, true}, {1000, 700, true}}, {"size 2304x1296", "center"}},
        {{{1920, 1080, false}}, {}},
        {{}, {}},
    };
    for (auto& c : cases) {
        FakeShell shell;
        shell.ScreenList = c.screens;
        App app(ctx, Config());
        app.Startup(&shell);
        EXPECT_EQ(shell.Window, c.expect);
        // Closes the log, which the next case opens again in the same folder.
        app.Shutdown();
    }

    FakeShell shell;
    auto services = Services::Create(paths::Locations(dir.Path()), Config());
    services.Startup(&shell);
    // Start-up must have registered a drop handler; calling an empty std::function would throw.
    ASSERT_TRUE(shell.Drop);
    shell.Drop({"/x/a.pdf", "/y/б.docx"});
    ASSERT_EQ(shell.EmittedEvents.size(), 1u);
    EXPECT_EQ(shell.EmittedEvents[0].first, "files-dropped");
    EXPECT_EQ(shell.EmittedEvents[0].second, nlohmann::json({"/x/a.pdf", "/y/б.docx"}));

    // Both paths are known after start-up even though the empty tree put no engine there.
    EXPECT_EQ(services.AppService->TesseractExe(), (dir / "runtime/tesseract/tesseract").string());
    EXPECT_EQ(services.AppService->TessdataDir(), (dir / "runtime/tesseract/tessdata").string());
    EXPECT_FALSE(services.AppService->OCROK());  // the empty tree has no engine
    // A zero-byte file is enough: the check asks whether the engine's file is there, at the time
    // of the call, and not whether it works.
    WriteText(dir / "runtime/tesseract/tesseract", "");
    EXPECT_TRUE(services.AppService->OCROK());

    ASSERT_TRUE(services.AppService->LogOperation(
        "ocr", "recognize", std::vector<std::string>{"/s.png"}, "", "ok", "rus+eng"));
    auto list = services.AppService->ListOperations(0);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // Goes through the entry's JSON conversion, so the key names are tested along with the values.
    nlohmann::json j = (*list)[0];
    EXPECT_EQ(j["module"], "ocr");
    EXPECT_EQ(j["sources"], nlohmann::json({"/s.png"}));
    EXPECT_EQ(j["note"], "rus+eng");
    EXPECT_TRUE(j.contains("id") && j.contains("ts") && j.contains("output") &&
                j.contains("status"));

    auto rp = services.AppService->GetRuntimePaths();
    EXPECT_EQ(rp.ExeDir, dir.Path().string());
    EXPECT_EQ(rp.DataDir, dir.Path().string());
    EXPECT_EQ(rp.DBPath, (dir / "stamps.db").string());
    // An empty error beside the path means that the stamp library opened.
    EXPECT_EQ(rp.DBError, "");

    services.AppService->SecondLaunch();
    // The list holds just these two entries because start-up found no screen to size the window
    // to. The window is restored before it is shown.
    EXPECT_EQ(shell.Window, (std::vector<std::string>{"unminimise", "show"}));

    // Asked for before Shutdown, which removes the folder.
    auto compressDir = services.PDFToolsService->CompressDir();
    EXPECT_TRUE(stdfs::is_directory(compressDir));
    services.Shutdown();
    EXPECT_FALSE(stdfs::exists(compressDir));
    EXPECT_TRUE(services.AppService->ListOperations(0)->empty());  // log closed
}

TEST_F(AppTest, StartupRemovesWhatKilledRunsLeftInTheTemporaryFolder) {
    TempDir tmp;
    // Points the temporary folder at one of the test's own, so that the clean-up cannot touch the
    // machine's real one. It must come before start-up.
    test::ScopedEnv env("TMPDIR", tmp.Path().string());
    for (auto name :
         {"pdfcomp_out_0123456789ab", "ocr_pdf_0123456789ab", "pdf_rotate_0123456789ab.pdf",
          "pdf_split_fedcba987654", "someone_else_0123456789ab"}) {
        stdfs::path p = tmp / name;
        // One leftover is a file and the rest are folders, because the clean-up has to deal with
        // both.
        if (p.extension() == ".pdf") {
            WriteText(p, "%PDF-");
        } else {
            stdfs::create_directory(p);
        }
        if (std::string(name) == "pdf_split_fedcba987654") continue;  // fresh: in use
        timeval old[2] = {};
        // Moves access and modification time back by two days, 172800 seconds. It has to follow
        // the creation, which sets them to now.
        old[0].tv_sec = old[1].tv_sec = ::time(nullptr) - 2 * 24 * 3600;
        ASSERT_EQ(::utimes(p.c_str(), old), 0);
    }
    FakeShell shell;
    auto services = test::StartServices(dir, empty, shell);
    // Listed before Shutdown, so that whatever is missing was removed by start-up.
    auto left = test::Names(tmp.Path());
    services.Shutdown();
    EXPECT_TRUE(std::find(left.begin(), left.end(), "pdf_split_fedcba987654") != left.end());
    // As old as the removed ones and with the same kind of ending, but its prefix is not one the
    // program uses, so it stays.
    EXPECT_TRUE(std::find(left.begin(), left.end(), "someone_else_0123456789ab") != left.end());
    for (auto gone :
         {"pdfcomp_out_0123456789ab", "ocr_pdf_0123456789ab", "pdf_rotate_0123456789ab.pdf"}) {
        EXPECT_TRUE(std::find(left.begin(), left.end(), gone) == left.end()) << gone;
    }
}

TEST_F(AppTest, UnopenableLogAndRuntimeFolderAreSilentlySurvived) {
    stdfs::create_directory(dir / "oplog.db");  // a folder where the log should be
    WriteText(dir / "runtime", "a file in the way");
    App app(ctx, Config());
    // Capturing must begin before Startup, which writes its problems to standard error.
    testing::internal::CaptureStderr();
    app.Startup(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("runtime dir: "), std::string::npos) << err;
    EXPECT_NE(err.find("oplog open: "), std::string::npos) << err;
    // Without a log, recording and clearing still succeed and listing gives nothing, so a broken
    // log does not make the work itself fail.
    EXPECT_TRUE(app.LogOperation("pdftools", "merge", std::nullopt, "/o.pdf", "ok", ""));
    EXPECT_TRUE(app.ListOperations(200)->empty());
    EXPECT_TRUE(app.ClearOperations());
    // The runtime folder could not be made, so there is no engine path to give.
    EXPECT_EQ(app.TesseractExe(), "");
    EXPECT_FALSE(app.OCROK());
    EXPECT_EQ(app.AppVersion(), "1.0.0");
}

// A local stand-in for the update service.
class UpdateServer {
  public:
    // The port is chosen by the system and stored before the thread starts, so URL() needs no
    // lock. The loop at the end holds the caller back until the server is running. The handler
    // runs on a server thread, not on the test's.
    explicit UpdateServer(std::function<void(const httplib::Request&, httplib::Response&)> h) {
        http_.Get("/api/v1/update/check", std::move(h));
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~UpdateServer() {
        // Stopping makes the listening call return; without it the join would wait for ever.
        http_.stop();
        thread_.join();
    }
    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(AppTest, CheckUpdateAgainstLocalService) {
    {
        App app(ctx, Config());  // before start-up: no client, no request
        auto info = app.CheckUpdate();
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->Newer);
        EXPECT_EQ(info->LatestVersion, "1.0.0");
    }
    struct Case {
        const char* Name;
        int Status;
        std::string Body;
        bool Ok;
        // A leading "~" means that only the start of the error text is compared, for messages
        // whose end comes from the JSON library or depends on where the body was cut.
        std::string Expect;  // JSON of the info, or the error text
    };
    // For an error status the service's code is preferred, with its message in brackets if there
    // is one; without a code the HTTP status is shown. Unknown keys are ignored and missing ones
    // become empty. The last body has over 1100000 bytes against a limit of 1048576, so it is cut
    // inside a string and no longer parses.
    const Case cases[] = {
        {"newer", 200,
         R"({"newer":true,"latest_version":"1.2.0","changelog":"Исправления","download_url":"https://x/y","extra":5})",
         true,
         R"({"newer":true,"latest_version":"1.2.0","changelog":"Исправления","download_url":"https://x/y"})"},
        {"not newer, keys missing", 200, R"({"newer":false})", true,
         R"({"newer":false,"latest_version":"","changelog":"","download_url":""})"},
        {"envelope with code", 400,
         R"({"error":"unknown product","code":"bad_product","server_time":"t"})", false,
         "проверка обновлений: bad_product (unknown product)"},
        {"envelope with code only", 429, R"({"code":"rate_limited"})", false,
         "проверка обновлений: rate_limited"},
        {"envelope without code", 503, R"({"error":"down"})", false,
         "проверка обновлений: 503 Service Unavailable"},
        {"error page", 500, "<html>oops</html>", false,
         "проверка обновлений: 500 Internal Server Error"},
        {"undecodable body", 200, "{not json", false,
         "проверка обновлений: не JSON (ошибка в байте 3)"},
        {"wrong type", 200, R"({"newer":"yes"})", false,
         "~проверка обновлений: [json.exception.type_error"},
        {"over 1 MiB is cut", 200,
         R"({"newer":true,"changelog":")" + std::string(1100000, 'a') + R"("})", false,
         "~проверка обновлений: не JSON (ошибка в байте "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string query;
        UpdateServer srv([&](const httplib::Request& req, httplib::Response& res) {
            // Joins both parameters into one text; with any other number of them it becomes "?",
            // so an extra parameter would fail the test too.
            query = req.params.size() == 2
                        ? req.get_param_value("product") + "/" + req.get_param_value("version")
                        : "?";
            res.status = c.Status;
            res.set_content(c.Body, "application/json");
        });
        auto cfg = Config();
        cfg.UpdateURL = srv.URL();
        App app(ctx, std::move(cfg));
        // Makes the update client; without it CheckUpdate would answer without a request, as in
        // the block above.
        app.Startup(nullptr);
        auto info = app.CheckUpdate();
        // Checked in the failing cases as well, which shows that their errors come from an answer
        // and not from a request that was never sent.
        EXPECT_EQ(query, "orvektoolkit/1.0.0");
        ASSERT_EQ(info.has_value(), c.Ok) << (info ? "" : info.error().Text());
        if (c.Ok) {
            // Compared as parsed JSON, so the order of the keys does not matter.
            EXPECT_EQ(nlohmann::json(*info), nlohmann::json::parse(c.Expect));
        } else if (c.Expect[0] == '~') {
            EXPECT_TRUE(info.error().Text().starts_with(c.Expect.substr(1))) << info.error().Text();
        } else {
            EXPECT_EQ(info.error().Text(), c.Expect);
        }
    }
}

TEST_F(AppTest, CheckUpdateReportsRefusedConnection) {
    // Take a free port, then let it go: nobody listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks bind for a free one; getsockname then reads back which it
    // was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    auto cfg = Config();
    cfg.UpdateURL = "http://127.0.0.1:" + std::to_string(port);
    App app(ctx, std::move(cfg));
    app.Startup(nullptr);
    auto info = app.CheckUpdate();
    ASSERT_FALSE(info);
    // Only the prefix is fixed; the rest is the network layer's own wording.
    EXPECT_TRUE(info.error().Text().starts_with("проверка обновлений: ")) << info.error().Text();
}

}  // namespace
}  // namespace orvek
