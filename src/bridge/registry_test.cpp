/*
 * Binds the methods of one probe object to a registry and checks what calls by name with JSON
 * arguments give back. The fixture binds every probe method in SetUp, and most tests go through
 * the blocking CallNow and look at the Reply, which carries a value or an error text with a kind.
 * One test uses the callback form, Call, to check that slow methods do not delay a fast one. The
 * bindings get the address of the fixture's own probe.
 */
#include "bridge/registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace orvek::bridge {
namespace {

struct Point {
    std::string Name;
    int64_t X = 0;
};

// A record that lacks a field keeps the member's default: {"name":"b"} reads as X = 0, which Shift
// by 10 turns into 10.
void from_json(const json& j, Point& p) {
    detail::Field(j, "name", p.Name, false);
    detail::Field(j, "x", p.X, false);
}
void to_json(json& j, const Point& p) {
    j = {{"name", p.Name}, {"x", p.X}};
}

// A stand-in bound object with one method per kind of signature.
struct Probe {
    std::string Echo(std::string s) { return s; }
    int64_t Sum(std::vector<int64_t> v) {
        int64_t t = 0;
        for (auto x : v) t += x;
        return t;
    }
    double Half(double d) { return d / 2; }
    bool Not(bool b) { return !b; }
    std::string Join(std::vector<std::string> parts, std::string sep) {
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
        return out;
    }
    std::vector<Point> Shift(std::vector<Point> pts, int dx) {
        for (auto& p : pts) p.X += dx;
        return pts;
    }
    Status Check(std::string s) {
        if (s.empty()) return Fail("пусто");
        return {};
    }
    Result<std::string> Open(std::string path) {
        if (path == "bad") return Wrapped("не удалось открыть файл", Error("нет такого файла"));
        return "opened " + path;
    }
    // Two layers with different meanings: the Result says whether the call failed, the optional
    // whether there is a record. An empty optional resolves as JSON null and not as a reply
    // without a value.
    Result<std::optional<Point>> Maybe(bool have) {
        if (!have) return std::optional<Point>{};
        return std::optional<Point>(Point{"p", 1});
    }
    // Returns its argument untouched, so the table can tell null from [] on the way in and out. A
    // plain list parameter, as in Sum, takes null as an empty list instead.
    std::optional<std::vector<std::string>> Sources(std::optional<std::vector<std::string>> s) {
        return s;
    }
    // Returns nothing, so the flag is the proof that the call ran; ContractTable reads it after
    // the loop.
    void StartJob() { Started = true; }
    // Sleeps longer than the 1000 ms the concurrency test allows the fast call, so a fast call
    // queued behind this one would miss that limit.
    std::string Slow() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return "slow";
    }
    std::string Fast() { return "fast"; }
    std::string Throws() { throw std::runtime_error("library failure"); }
    // The bytes FF and FE do not occur in valid UTF-8, so this result cannot go into JSON text as
    // it is.
    std::string Bytes() { return std::string("/tmp/\xff\xfe.pdf"); }

    std::atomic<bool> Started{false};
};

class RegistryTest : public ::testing::Test {
  protected:
    // Runs before each test on a fresh fixture. The method name given here is the one callers use
    // and the one error texts repeat, as in "Probe.Join: …".
    void SetUp() override {
        Bind(reg, "Probe", "Echo", &probe, &Probe::Echo);
        Bind(reg, "Probe", "Sum", &probe, &Probe::Sum);
        Bind(reg, "Probe", "Half", &probe, &Probe::Half);
        Bind(reg, "Probe", "Not", &probe, &Probe::Not);
        Bind(reg, "Probe", "Join", &probe, &Probe::Join);
        Bind(reg, "Probe", "Shift", &probe, &Probe::Shift);
        Bind(reg, "Probe", "Check", &probe, &Probe::Check);
        Bind(reg, "Probe", "Open", &probe, &Probe::Open);
        Bind(reg, "Probe", "Maybe", &probe, &Probe::Maybe);
        Bind(reg, "Probe", "Sources", &probe, &Probe::Sources);
        Bind(reg, "Probe", "StartJob", &probe, &Probe::StartJob);
        Bind(reg, "Probe", "Slow", &probe, &Probe::Slow);
        Bind(reg, "Probe", "Fast", &probe, &Probe::Fast);
        Bind(reg, "Probe", "Throws", &probe, &Probe::Throws);
        Bind(reg, "Probe", "Bytes", &probe, &Probe::Bytes);
    }
    Reply Call(const std::string& method, json args) { return reg.CallNow("Probe", method, args); }
    Registry reg;
    Probe probe;
};

struct Case {
    const char* Name;
    const char* Method;
    const char* Args;  // JSON
    bool Ok;
    const char* Value;      // JSON of the resolved value; nullptr: resolves with no value
    const char* ErrorText;  // exact rejection text, or a fragment when it starts with '~'
};

// Rows that differ in one detail pin down the conversion rules: 1.0 is accepted for an integer
// while 1.5 is refused, and a null list is empty for Sum but stays null for Sources. Argument and
// element numbers in the error texts count from 1.
TEST_F(RegistryTest, ContractTable) {
    const Case cases[] = {
        {"text", "Echo", R"(["привет"])", true, R"("привет")", nullptr},
        {"list of integers", "Sum", "[[1,2,3]]", true, "6", nullptr},
        {"integral double is an integer", "Sum", "[[1.0,2]]", true, "3", nullptr},
        {"null list is empty", "Sum", "[null]", true, "0", nullptr},
        {"floating point", "Half", "[3]", true, "1.5", nullptr},
        {"boolean", "Not", "[false]", true, "true", nullptr},
        {"list of text", "Join", R"([["a","b"],"-"])", true, R"("a-b")", nullptr},
        {"list of records", "Shift", R"([[{"name":"a","x":1},{"name":"b"}],10])", true,
         R"([{"name":"a","x":11},{"name":"b","x":10}])", nullptr},
        {"error-only ok", "Check", R"(["x"])", true, nullptr, nullptr},
        {"error-only fails", "Check", R"([""])", false, nullptr, "пусто"},
        {"wrapped error", "Open", R"(["bad"])", false, nullptr,
         "не удалось открыть файл: нет такого файла"},
        {"result", "Open", R"(["a.pdf"])", true, R"("opened a.pdf")", nullptr},
        {"missing record is null", "Maybe", "[false]", true, "null", nullptr},
        {"record", "Maybe", "[true]", true, R"({"name":"p","x":1})", nullptr},
        {"null list stays null", "Sources", "[null]", true, "null", nullptr},
        {"empty list stays empty", "Sources", "[[]]", true, "[]", nullptr},
        {"no result", "StartJob", "[]", true, nullptr, nullptr},
        {"too few arguments", "Join", R"([["a"]])", false, nullptr,
         "Probe.Join: ожидается аргументов: 2, получено: 1"},
        {"too many arguments", "Echo", R"(["a","b"])", false, nullptr,
         "Probe.Echo: ожидается аргументов: 1, получено: 2"},
        {"text for integer list", "Sum", R"(["1"])", false, nullptr,
         "Probe.Sum: аргумент 1: ожидался список, получен текст"},
        {"fraction for integer", "Sum", "[[1.5]]", false, nullptr,
         "Probe.Sum: аргумент 1: элемент 1: ожидалось целое число, получено дробное число"},
        {"number for text", "Echo", "[5]", false, nullptr,
         "Probe.Echo: аргумент 1: ожидался текст, получено целое число"},
        {"number for boolean", "Not", "[1]", false, nullptr,
         "Probe.Not: аргумент 1: ожидалось логическое значение, получено целое число"},
        {"record field of wrong type", "Shift", R"([[{"name":5}],0])", false, nullptr,
         "~Probe.Shift: аргумент 1: элемент 1: поле «name»: ожидался текст, получено целое число"},
        {"arguments not a list", "Echo", R"({"a":1})", false, nullptr,
         "Probe.Echo: аргументы должны быть списком"},
        {"NUL in a path", "Echo", R"(["a.pdf\u0000.png"])", false, nullptr,
         "Probe.Echo: аргумент 1: в тексте есть нулевой символ"},
        {"NUL deep in a record", "Shift", R"([[{"name":"x\u0000"}],0])", false, nullptr,
         "Probe.Shift: аргумент 1: в тексте есть нулевой символ"},
        {"NUL in a key", "Join", R"([["a"],{"k\u0000":1}])", false, nullptr,
         "Probe.Join: аргумент 2: в тексте есть нулевой символ"},
        {"library exception", "Throws", "[]", false, nullptr, "Probe.Throws: library failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reply r = Call(c.Method, json::parse(c.Args));
        // Stops the whole table on a mismatch, because the branches below read the value or the
        // error text that belongs to the expected outcome.
        ASSERT_EQ(r.Ok, c.Ok) << r.ErrorText;
        if (c.Ok) {
            // No value and JSON null are different results: StartJob gives the first, Maybe with
            // false the second.
            if (c.Value == nullptr) {
                EXPECT_FALSE(r.Value.has_value());
            } else {
                ASSERT_TRUE(r.Value.has_value());
                EXPECT_EQ(*r.Value, json::parse(c.Value));
            }
        } else if (c.ErrorText[0] == '~') {
            EXPECT_NE(r.ErrorText.find(c.ErrorText + 1), std::string::npos) << r.ErrorText;
        } else {
            EXPECT_EQ(r.ErrorText, c.ErrorText);
        }
    }
    EXPECT_TRUE(probe.Started);
}

// Splits rejections by origin: arguments that do not fit are "invalid-argument", an exception
// thrown by the method is "internal", and an error the method returns itself has an empty kind.
TEST_F(RegistryTest, RejectionsCarryTheirKind) {
    struct {
        const char* method;
        const char* args;
        const char* kind;
    } cases[] = {
        {"Echo", R"(["a","b"])", "invalid-argument"},
        {"Sum", "[[1.5]]", "invalid-argument"},
        {"Shift", R"([[{"x":"1"}],0])", "invalid-argument"},
        {"Echo", R"(["a\u0000"])", "invalid-argument"},
        {"Throws", "[]", "internal"},
        // The program's own words carry no kind: the page shows them as they are.
        {"Check", R"([""])", ""},
        {"Open", R"(["bad"])", ""},
    };
    for (const auto& c : cases) {
        Reply r = Call(c.method, json::parse(c.args));
        ASSERT_FALSE(r.Ok) << c.method;
        EXPECT_EQ(r.Kind, c.kind) << c.method << " " << r.ErrorText;
    }
    EXPECT_EQ(reg.CallNow("Nobody", "Echo", json::array()).Kind, "invalid-argument");
}

TEST_F(RegistryTest, UnknownObjectOrMethodIsRejected) {
    EXPECT_EQ(reg.CallNow("Nobody", "Echo", json::array()).ErrorText, "нет объекта Nobody");
    EXPECT_EQ(reg.CallNow("Probe", "Nothing", json::array()).ErrorText, "нет метода Probe.Nothing");
}

TEST_F(RegistryTest, TextThatIsNotUTF8IsReplacedNotFatal) {
    Reply r = Call("Bytes", json::array());
    ASSERT_TRUE(r.Ok);
    std::string out = Dump(*r.Value);
    // Each of the two bad bytes becomes its own U+FFFD, which is EF BF BD in UTF-8; the rest of
    // the path comes through unchanged.
    EXPECT_EQ(out, "\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.pdf\"");
}

// Starts seven calls that sleep 1500 ms and then a fast one, which gets 1000 ms. Calls run one
// after another, or on fewer than eight threads, would leave the fast one waiting past that limit.
TEST_F(RegistryTest, SlowCallDoesNotHoldUpFastOne) {
    std::promise<std::string> slow, fast;
    auto slowF = slow.get_future();
    auto fastF = fast.get_future();
    // Several slow calls first, more than a small fixed pool would have threads for.
    std::vector<std::promise<void>> more(6);
    for (auto& p : more) {
        reg.Call("Probe", "Slow", json::array(), [&p](Reply) { p.set_value(); });
    }
    reg.Call("Probe", "Slow", json::array(),
             [&slow](Reply r) { slow.set_value(r.Value->get<std::string>()); });
    reg.Call("Probe", "Fast", json::array(),
             [&fast](Reply r) { fast.set_value(r.Value->get<std::string>()); });
    ASSERT_EQ(fastF.wait_for(std::chrono::milliseconds(1000)), std::future_status::ready)
        << "a fast call waited for slow ones";
    EXPECT_EQ(fastF.get(), "fast");
    EXPECT_EQ(slowF.get(), "slow");
    // Waits for every callback, since each one writes to a promise local to this test.
    for (auto& p : more) p.get_future().wait();
}

TEST_F(RegistryTest, ObjectsKeepDeclarationOrder) {
    Registry r;
    for (auto name : {"App", "PDFTools", "Stamper", "OCR", "Compare"}) r.DeclareObject(name);
    Bind(r, "App", "Echo", &probe, &Probe::Echo);
    // The order is not alphabetical, so a sorted container would fail here, and binding to the
    // declared "App" must neither move it nor list it twice.
    EXPECT_EQ(r.Objects(),
              (std::vector<std::string>{"App", "PDFTools", "Stamper", "OCR", "Compare"}));
}

}  // namespace
}  // namespace orvek::bridge
