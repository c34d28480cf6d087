/*
 * Pins down the page protocol: which messages count as calls, which parse failures keep their own
 * text, how replies look as JSON and which content type a name gets. Tables of cases share one
 * loop where many inputs need the same check, and the input is streamed into the failure message.
 * Replies are compared as dumped text, so those checks depend on nlohmann ordering object keys
 * alphabetically and on the exact wording of the errors.
 */
#include "bridge/envelope.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvek::bridge {
namespace {

TEST(Envelope, ReadsOnlyWellFormedCalls) {
    struct {
        const char* msg;
        bool ok;
        // Not compared in the rejected rows, because the loop moves on as soon as there is no
        // call.
        json args;  // what the call carries when ok
    } cases[] = {
        {R"({"object":"App","method":"AppVersion","args":[1,"a"]})", true, json::array({1, "a"})},
        {R"({"object":"App","method":"AppVersion"})", true, json::array()},
        {R"({"kind":"call","object":"A","method":"M","args":null})", true, nullptr},
        {R"({"object":"App"})", false, {}},
        {R"({"method":"AppVersion"})", false, {}},
        {R"({"object":1,"method":"AppVersion"})", false, {}},
        {R"({"object":"App","method":["x"]})", false, {}},
        {R"([["App","AppVersion"]])", false, {}},
        {R"("App.AppVersion")", false, {}},
    };
    // The verdict is asserted first: a wrong one ends the test, and an expected refusal skips the
    // rest, so Args is read only from a call that exists.
    for (const auto& c : cases) {
        auto call = ReadCall(json::parse(c.msg));
        ASSERT_EQ(call.has_value(), c.ok) << c.msg;
        if (!call) continue;
        EXPECT_EQ(call->Args, c.args) << c.msg;
    }
    // The table compares only the arguments; this call checks that the two names land in the right
    // members and are not swapped.
    auto call = ReadCall(json::parse(R"({"object":"PDFTools","method":"SplitPDF","args":[]})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->Object, "PDFTools");
    EXPECT_EQ(call->Method, "SplitPDF");
    // With exceptions turned off, json::parse returns a discarded value instead of throwing. It is
    // not an object, so ReadCall must answer nothing.
    EXPECT_FALSE(ReadCall(json::parse("not json", nullptr, false)));
}

TEST(Envelope, ParsesMessagesUpToTheDepthLimit) {
    // Builds balanced nesting of exactly the given depth: nest(2, '[', ']') gives "[[]]".
    auto nest = [](int depth, char open, char close) {
        return std::string(static_cast<size_t>(depth), open) +
               std::string(static_cast<size_t>(depth), close);
    };
    // The limit is tested from both sides: kMaxDepth levels parse and one more is refused. The
    // object around kMaxDepth lists is itself a level, so it reaches kMaxDepth + 1 and shows that
    // braces and brackets count together. Broken and empty text must give kNotACall rather than a
    // depth error.
    struct {
        std::string text;
        const char* error;  // nullptr: parsed
    } cases[] = {
        {nest(kMaxDepth, '[', ']'), nullptr},
        {nest(kMaxDepth + 1, '[', ']'), kTooDeep},
        {nest(100000, '[', ']'), kTooDeep},
        {"{\"a\":" + nest(kMaxDepth, '[', ']') + "}", kTooDeep},
        // Brackets inside strings, escaped quotes included, do not count.
        {"[\"" + nest(2000, '[', ']') + "\\\"[[[\"]", nullptr},
        {"{broken", kNotACall},
        {"", kNotACall},
    };
    // Failure messages show only the first 40 characters, since the deepest case is 200,000
    // characters long.
    for (const auto& c : cases) {
        auto r = ParseMessage(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(r) << c.text.substr(0, 40);
        } else {
            // Stops here if parsing succeeded, because the next line reads an error that would not
            // exist.
            ASSERT_FALSE(r) << c.text.substr(0, 40);
            EXPECT_EQ(r.error().Text(), c.error);
        }
    }
}

// The first replies are filled in by hand and test Envelope alone. The later ones come from
// Rejection, so they also pin how an Error's subject, kind and named values become keys.
TEST(Envelope, ResultNothingOrError) {
    EXPECT_EQ(Envelope({.Ok = true, .Value = json("1.0.0"), .ErrorText = {}}).dump(),
              R"({"result":"1.0.0"})");
    // A null result is still a result, unlike no value at all.
    EXPECT_EQ(Envelope({.Ok = true, .Value = json(nullptr), .ErrorText = {}}).dump(),
              R"({"result":null})");
    // With no value the answer is an empty object, so the page can tell it from a result that is
    // null.
    EXPECT_EQ(Envelope({.Ok = true, .Value = std::nullopt, .ErrorText = {}}).dump(), "{}");
    // File, Kind and the other optional members are empty here, so only "error" may appear.
    EXPECT_EQ(Envelope({.Ok = false, .Value = std::nullopt, .ErrorText = "файл не найден"}).dump(),
              R"({"error":"файл не найден"})");
    // A protected file names itself so that the page can ask for its password.
    EXPECT_EQ(
        Envelope(Rejection(Error::Wrap(
                     "сжатие", Error("нужен пароль", ErrorKind::WrongPassword).About("/d/a.pdf"))))
            .dump(),
        R"({"error":"сжатие: нужен пароль","file":"/d/a.pdf","kind":"needs-password","needsPassword":"/d/a.pdf"})");
    // Any failure about one file names it apart from its text.
    EXPECT_EQ(
        Envelope(
            Rejection(Error::Wrap("не удалось открыть PDF", Error("повреждён")).About("/d/b.pdf")))
            .dump(),
        R"({"error":"не удалось открыть PDF: повреждён","file":"/d/b.pdf"})");
    // A wrong password typed for an unlocking step is not a question for the page.
    EXPECT_EQ(Envelope(Rejection(Error("Неверный пароль", ErrorKind::WrongPassword))).dump(),
              R"({"error":"Неверный пароль","kind":"wrong-password"})");
    // Kinds and named values travel for the page to word; a full disk is one.
    EXPECT_EQ(
        Envelope(
            Rejection(
                Error::Wrap("сохранение", Error::FromErrno("write", ENOSPC)).About("/d/c.pdf")))
            .dump(),
        R"({"error":"сохранение: write: на диске не хватает места","file":"/d/c.pdf","kind":"no-space"})");
    // This error is about no file, so "file" and "needsPassword" must be left out, and the named
    // values stay texts, "7" and not 7.
    EXPECT_EQ(
        Envelope(Rejection(Error("страница вне документа", ErrorKind::BadArgument)
                               .With("page", "7")
                               .With("pages", "3")))
            .dump(),
        R"({"error":"страница вне документа","kind":"invalid-argument","params":{"page":"7","pages":"3"}})");
}

// Covers the two ways to the generic type: a name without a dot, such as "LICENSE", and a last
// ending that the table lacks, such as ".gz".
TEST(Envelope, ContentTypesByEnding) {
    struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/index-4f2a.js", "text/javascript; charset=utf-8"},
        {"assets/worker.mjs", "text/javascript; charset=utf-8"},
        {"assets/index.css", "text/css; charset=utf-8"},
        {"brand-logo.png", "image/png"},
        {"favicon.ico", "image/x-icon"},
        {"assets/inter-cyrillic-400-normal.woff2", "font/woff2"},
        {"fonts/x.ttf", "font/ttf"},
        {"orvek-tools-logo.svg", "image/svg+xml"},
        {"LICENSE", "application/octet-stream"},
        {"assets.v2/readme", "application/octet-stream"},  // a dot in a folder is no ending
        {"archive.tar.gz", "application/octet-stream"},
    };
    // ContentType returns a string_view, so the comparison is by characters and not by address.
    for (const auto& c : cases) EXPECT_EQ(ContentType(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace orvek::bridge
