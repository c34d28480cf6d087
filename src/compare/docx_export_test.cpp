/*
 * Tests the two Word exports by reading back the bytes they return. Rows come from fixture
 * documents that are diffed and given their paragraph data, or are built by hand. Each export is
 * written to a temporary directory, unzipped, parsed as XML and then boiled down with regular
 * expressions to plain text or table cells. Tracked changes are judged by resolving them in both
 * directions and comparing with the source documents' own text, so exact markup matters just where
 * a test searches for a piece of it. The last test passes the file through soffice and pdftotext,
 * and is skipped when soffice is not on PATH.
 */
#include "compare/compare.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "compare/rows.h"
#include "shared/process/process.h"
#include "support/testutil.h"
#include "support/testzip.h"

namespace orvek::compare {
namespace {

using test::TempDir;
using test::TestData;

// Fixed so that a revision's date can be matched as literal text; the table's heading shows local
// time and needs its date worked out at run time.
constexpr std::time_t kTime = 1769938200;  // 2026-02-01 09:30:00 UTC

// Rows of two fixture documents, formatted as the comparison service makes them.
struct Compared {
    // Kept beside the rows because Spelled turns them into the texts that resolving the changes
    // must give back.
    std::vector<extract::Para> A, B;
    std::vector<Row> Rows;
};

Compared CompareFixtures(const std::string& a, const std::string& b) {
    auto left = DocumentParas(TestData("compare/" + a).string());
    auto right = DocumentParas(TestData("compare/" + b).string());
    EXPECT_TRUE(left && right);
    // The diff sees plain text alone, so its rows are handed to AttachParaMeta together with both
    // paragraph lists before they are exported.
    Compared c{left->Paras, right->Paras, DiffTexts(left->Text, right->Text).Rows};
    AttachParaMeta(c.Rows, c.A, c.B);
    MarkFormFeedPageBreaks(c.Rows);
    return c;
}

// The last argument of XML_Parse marks the data as complete, so a part cut off inside an element
// fails too instead of waiting for more input.
bool WellFormed(const std::string& xml) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// The main part of a DOCX, after checking that every part is well-formed XML.
std::string DocumentXml(const std::string& docx, const stdfs::path& at) {
    // ReadZip works from a path, so the bytes go to disk first. The file stays there, and callers
    // may open it again for other parts, as the formatting test does for the styles.
    test::WriteText(at, docx);
    auto parts = test::ReadZip(at);
    for (const auto& [name, xml] : parts) EXPECT_TRUE(WellFormed(xml)) << name;
    return parts.at("word/document.xml");
}

// A document's text as the office suite has it: a paragraph a line, list markers as text
// followed by a tab, table rows as their cells joined by tabs.
std::string Spelled(const std::vector<extract::Para>& paras) {
    // Must spell text just as Resolved does: newlines between paragraphs with none at the end, and
    // a tab after the marker. A paragraph "X" numbered "2.1." gives "2.1.\tX".
    std::string out;
    for (size_t i = 0; i < paras.size(); ++i) {
        if (i > 0) out += '\n';
        if (!paras[i].NumText.empty()) out += paras[i].NumText + "\t";
        out += paras[i].Text;
    }
    return out;
}

// "&amp;" has to be replaced last: "&amp;lt;" stands for the text "&lt;", and with the ampersand
// done first it would be taken for an entity and end up as "<". Searching on from at + 1 keeps a
// character just produced from being read as the start of another entity.
std::string Unescaped(std::string s) {
    for (auto [entity, c] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1)) {
            s.replace(at, std::string_view(entity).size(), c);
        }
    }
    return s;
}

// The text left after accepting (or rejecting) every tracked change of a document.xml, one
// line a paragraph or table row (cells joined by tabs). A paragraph whose mark goes is joined
// to the next one, as a word processor does; a row marked as going is dropped.
std::string Resolved(const std::string& xml, bool accept) {
    // Groups: 1 the slash of a closing tag, 2 the name, 3 the attributes, 4 the slash of a
    // self-closed tag, 5 text between tags. The attributes match lazily so that the final slash is
    // left to group 4. Anything without the "w:" prefix, such as the XML declaration, falls into
    // group 5 and is ignored there, since no text element is open.
    static const std::regex kToken(R"(<(/?)(w:[A-Za-z]+)([^>]*?)(/?)>|([^<]+))");
    // The element whose content disappears: accepting drops deletions, rejecting drops insertions.
    // The other kind is left standing as ordinary text.
    const std::string goes = accept ? "w:del" : "w:ins";
    std::vector<std::string> lines, cells;
    // carry holds the text of paragraphs whose mark has gone until a paragraph that keeps its mark
    // completes the line.
    std::string para, carry;
    // Counters, not flags. A w:pPrChange holds the old properties in a w:pPr nested in the current
    // one, and a flag would already go off at the inner closing tag.
    int inGoing = 0, inParaProps = 0;
    bool inText = false, inRowProps = false, inCell = false, markGoes = false, rowGoes = false;
    auto endPara = [&] {
        // Each paragraph in a cell adds one entry to cells, so this reader expects one paragraph a
        // cell. The paragraph's own mark has no say here; a table row goes or stays as a whole
        // through rowGoes.
        if (inCell) {
            cells.push_back(carry + para);
        } else if (markGoes) {
            // "ab" with its mark going, followed by "cd" that keeps its mark, makes one line
            // "abcd". A paragraph removed in full adds an empty string and so leaves no line
            // behind.
            carry += para;
        } else {
            lines.push_back(carry + para);
            carry.clear();
        }
        // para and markGoes belong to one paragraph; left set, they would leak into the next one.
        para.clear();
        markGoes = false;
    };
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kToken);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[5].matched) {
            // Text counts inside w:t or w:delText alone, which leaves out white space between
            // tags, and just while no disappearing change is open.
            if (inText && inGoing == 0) para += Unescaped(m[5].str());
            continue;
        }
        const bool closing = m[1].length() > 0, empty = m[4].length() > 0;
        const std::string name = m[2], attrs = m[3];
        if (name == "w:ins" || name == "w:del") {
            // Tags of the change that stays are passed over, so its text is read like any other.
            if (name != goes) continue;
            if (inParaProps > 0 || inRowProps) {
                // A mark (empty, whether written <x/> or <x></x>) of a paragraph mark or row.
                if (!closing) (inRowProps ? rowGoes : markGoes) = true;
            } else if (!empty) {
                // Depth of open changes that disappear. Self-closed elements are kept out because
                // no closing tag would bring the count down again.
                inGoing += closing ? -1 : 1;
            }
        } else if (name == "w:pPr" && !empty) {
            inParaProps += closing ? -1 : 1;
        } else if (name == "w:t" || name == "w:delText") {
            // Both elements switch the same flag: on rejecting, the deleted words come back and
            // they are held in w:delText. On accepting, inGoing hides them.
            inText = !closing && !empty;
        } else if ((name == "w:tab" || name == "w:br") && inGoing == 0 && empty) {
            if (name == "w:tab") para += '\t';
            // A page break is no text, so it adds nothing; other breaks count as a newline within
            // the paragraph.
            if (name == "w:br" && attrs.find("page") == std::string::npos) para += '\n';
        } else if (name == "w:p" && (closing || empty)) {
            // A self-closed <w:p/> has no closing tag and must end the paragraph by itself, giving
            // an empty line.
            endPara();
        } else if (name == "w:trPr") {
            inRowProps = !closing && !empty;
        } else if (name == "w:tr" && !closing) {
            // Reset at the opening tag, because the row's properties, which may set rowGoes, come
            // before its cells.
            cells.clear();
            rowGoes = false;
        } else if (name == "w:tr") {
            std::string row;
            // Joined by tabs to match the text the extracted paragraphs have for a table row.
            for (size_t i = 0; i < cells.size(); ++i) row += (i ? "\t" : "") + cells[i];
            if (!rowGoes) lines.push_back(row);
        } else if (name == "w:tc") {
            inCell = !closing;
        }
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Texts of the table rows of a document.xml: every cell's text, changed words in brackets as
// [-struck-] and [+bold underlined+].
std::vector<std::vector<std::string>> TableCells(const std::string& xml) {
    // The lazy groups stop at the first closing tag, which suits a flat table without nested ones.
    // The dot does not match line breaks, so a row has to be written on one line. The blank in
    // "<w:t " keeps w:tab and w:tc from matching and calls for an attribute on the text element.
    static const std::regex kRow("<w:tr>(.*?)</w:tr>"), kCell("<w:tc>(.*?)</w:tc>"),
        kRun("<w:r>(<w:rPr>(.*?)</w:rPr>)?(.*?)</w:r>"), kText(R"(<w:t [^>]*>([^<]*)</w:t>)");
    std::vector<std::vector<std::string>> rows;
    for (std::sregex_iterator r(xml.begin(), xml.end(), kRow), end; r != end; ++r) {
        // A named copy, since the regex iterators point into the string they search and would
        // dangle on a temporary. The same holds for cell and body.
        const std::string row = (*r)[1];
        rows.emplace_back();
        for (std::sregex_iterator c(row.begin(), row.end(), kCell); c != end; ++c) {
            const std::string cell = (*c)[1];
            std::string text;
            for (std::sregex_iterator run(cell.begin(), cell.end(), kRun); run != end; ++run) {
                // A run without w:rPr leaves its group unmatched, which converts to an empty
                // string, so the run counts as unchanged text.
                const std::string props = (*run)[2], body = (*run)[3];
                std::string t;
                for (std::sregex_iterator x(body.begin(), body.end(), kText); x != end; ++x)
                    t += (*x)[1];
                // Strike and underline alone decide the brackets; colour and bold play no part.
                if (props.find("<w:strike/>") != std::string::npos) t = "[-" + t + "-]";
                if (props.find("<w:u ") != std::string::npos) t = "[+" + t + "+]";
                text += t;
            }
            rows.back().push_back(text);
        }
    }
    return rows;
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The <= lets the last entry be handled like the others: for "/bin:/usr/bin" (13 characters) b
    // runs 0, 5, 14 and then stops. An unset or empty PATH gives one empty entry, which e > b
    // skips.
    for (size_t b = 0; b <= dirs.size();) {
        size_t e = dirs.find(':', b);
        if (e == std::string::npos) e = dirs.size();
        if (e > b && access((dirs.substr(b, e - b) + "/" + name).c_str(), X_OK) == 0) return true;
        b = e + 1;
    }
    return false;
}

// The office suite's conversion of docx into format, in a private profile; the output file.
stdfs::path OfficeConvert(const stdfs::path& docx, const std::string& format,
                          const std::string& ext, const TempDir& dir) {
    // A profile inside the test's directory keeps the conversion apart from a suite already
    // running under the user's own profile.
    auto run = process::Run(
        {"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
         "--convert-to", format, "--outdir", (dir / ext).string(), docx.string()},
        {.Timeout = std::chrono::seconds(180)});
    EXPECT_TRUE(run) << (run ? "" : run.error().Text());
    // The suite names its output after the input's stem. A folder for each extension keeps a DOCX
    // saved again as DOCX from overwriting its source.
    stdfs::path out = dir / ext / (docx.stem().string() + "." + ext);
    EXPECT_TRUE(stdfs::exists(out)) << (run ? run->Out + run->Err : "");
    return out;
}

// ---- whole words -----------------------------------------------------------------------------

TEST(CompareDocxExport, ChangesGrowToWholeWords) {
    // Each case gives the segments of a character diff and what they must become. In the first,
    // "1" is equal but touches the changed digit, so it moves into both sides and 5 → 6 turns into
    // 15 → 16, while the space before it stops the growth. An equal word caught between two
    // changes is taken up whole: x/y, "ab", z gives "xabz" deleted and "yab" inserted. Where an
    // ending is only cut, the remaining stem still becomes an insertion.
    struct {
        const char* name;
        std::vector<Seg> in, want;
    } cases[] = {
        {"a digit inside a number",
         {{"Договор № 1", "eq"}, {"5", "del"}, {"6", "ins"}, {" от", "eq"}},
         {{"Договор № ", "eq"}, {"15", "del"}, {"16", "ins"}, {" от", "eq"}}},
        {"both ends of a word",
         {{"сумма 1", "eq"}, {"0", "del"}, {"2", "ins"}, {"0 000", "eq"}},
         {{"сумма ", "eq"}, {"100", "del"}, {"120", "ins"}, {" 000", "eq"}}},
        {"an ending added", {{"рубл", "eq"}, {"ей", "ins"}}, {{"рубл", "del"}, {"рублей", "ins"}}},
        {"ё inside a word",
         {{"расч", "eq"}, {"ё", "del"}, {"е", "ins"}, {"ты", "eq"}},
         {{"расчёты", "del"}, {"расчеты", "ins"}}},
        {"a whole word between spaces stays",
         {{"Договор ", "eq"}, {"новый ", "ins"}, {"поставки", "eq"}},
         {{"Договор ", "eq"}, {"новый ", "ins"}, {"поставки", "eq"}}},
        {"punctuation alone stays",
         {{"Итог", "eq"}, {",", "del"}, {".", "ins"}, {" конец", "eq"}},
         {{"Итог", "eq"}, {",", "del"}, {".", "ins"}, {" конец", "eq"}}},
        {"a used-up word joins two changes",
         {{"x", "del"}, {"y", "ins"}, {"ab", "eq"}, {"z", "del"}},
         {{"xabz", "del"}, {"yab", "ins"}}},
        {"signs end words",
         {{"№", "eq"}, {"5", "del"}, {"«", "eq"}},
         {{"№", "eq"}, {"5", "del"}, {"«", "eq"}}},
        {"a cut ending",
         {{"на февра", "eq"}, {"ль", "del"}, {".", "eq"}},
         {{"на ", "eq"}, {"февраль", "del"}, {"февра", "ins"}, {".", "eq"}}},
        {"nothing", {}, {}},
    };
    auto spell = [](const std::vector<Seg>& segs, const char* without) {
        std::string s;
        for (const auto& p : segs) {
            if (p.Op != without) s += p.Text;
        }
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seg> got = WholeWords(c.in);
        EXPECT_EQ(got, c.want);
        // Regrouping may move borders between segments but not alter either text: without
        // insertions the segments spell side A, without deletions side B.
        EXPECT_EQ(spell(got, "ins"), spell(c.in, "ins"));
        EXPECT_EQ(spell(got, "del"), spell(c.in, "del"));
    }
}

// ---- tracked changes -------------------------------------------------------------------------

TEST(CompareDocxExport, TrackedChangesAcceptToBAndRejectToA) {
    TempDir dir;
    // The contracts run in both directions, so what is an added paragraph or table row in one run
    // is a removed one in the other.
    for (auto [a, b] : {std::pair{"contract_a.docx", "contract_b.docx"},
                        std::pair{"lists_a.docx", "lists_b.docx"},
                        std::pair{"contract_b.docx", "contract_a.docx"}}) {
        SCOPED_TRACE(std::string(a) + " → " + b);
        Compared c = CompareFixtures(a, b);
        auto docx = TrackedChangesDocx(c.Rows, {.NameA = a, .NameB = b, .Time = kTime});
        ASSERT_TRUE(docx) << docx.error().Text();
        std::string xml = DocumentXml(*docx, dir / "out.docx");
        // Equal rows carry B's text, so getting A back exactly also relies on fixtures whose equal
        // rows agree to the letter.
        EXPECT_EQ(Resolved(xml, true), Spelled(c.B));
        EXPECT_EQ(Resolved(xml, false), Spelled(c.A));

        // Every revision by the program, at the given time, with an id of its own.
        static const std::regex kRevision(R"re(<w:(ins|del|pPrChange) w:id="(\d+)" ([^>]*?)/?>)re");
        std::set<std::string> ids;
        // count runs over all matches while the set merges repeated ids, so the two sizes differ
        // as soon as an id is used twice.
        size_t count = 0;
        for (std::sregex_iterator it(xml.begin(), xml.end(), kRevision), end; it != end;
             ++it, ++count) {
            ids.insert((*it)[2]);
            EXPECT_EQ((*it)[3], R"(w:author="Orvek Toolkit" w:date="2026-02-01T09:30:00Z")");
        }
        // Guards the check below, which would pass as 0 == 0 if the pattern matched nothing.
        EXPECT_GE(count, 2u);
        EXPECT_EQ(ids.size(), count);
    }
}

// Covers what Resolved throws away: styles, alignment, run formatting and indents. The pieces are
// matched as exact text, so a different order of elements or attributes fails here even if Word
// would read it the same way.
TEST(CompareDocxExport, TrackedChangesKeepTheFormatting) {
    TempDir dir;
    Compared c = CompareFixtures("contract_a.docx", "contract_b.docx");
    auto docx = TrackedChangesDocx(c.Rows, {.Time = kTime});
    ASSERT_TRUE(docx) << docx.error().Text();
    std::string xml = DocumentXml(*docx, dir / "out.docx");
    auto parts = test::ReadZip(dir / "out.docx");
    for (
        const char* piece : {
            // heading, centred, changed by whole words
            R"(<w:pPr><w:pStyle w:val="Heading1"/><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Договор поставки № </w:t></w:r><w:del )",
            R"(<w:delText xml:space="preserve">15</w:delText>)",
            R"(<w:t xml:space="preserve">16</w:t>)",
            // a bold run inside a changed paragraph keeps its weight
            R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Цена. </w:t></w:r>)",
            // list markers as text, indented by level
            R"(<w:ind w:left="1134" w:hanging="567"/>)",
            R"(<w:t xml:space="preserve">2.1.</w:t><w:tab/>)",
            // a removed paragraph goes with its mark, an added table row is inserted
            R"(<w:pPr><w:rPr><w:del )",
            R"(<w:delText xml:space="preserve">Этот абзац в новой редакции исключён.</w:delText>)",
            R"(<w:trPr><w:ins )",
            // page mark, italic run, right alignment
            R"(<w:pageBreakBefore/>)",
            R"(<w:r><w:rPr><w:i/></w:rPr><w:t xml:space="preserve">Подписи сторон</w:t></w:r>)",
            R"(<w:jc w:val="right"/>)",
        }) {
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    }
    // A w:pStyle reference takes effect only if the style is defined in styles.xml, and that part
    // in turn has to be declared in the content types.
    const std::string& styles = parts.at("word/styles.xml");
    EXPECT_NE(styles.find(R"(w:styleId="Heading2"><w:name w:val="heading 2"/>)"),
              std::string::npos);
    EXPECT_NE(parts.at("[Content_Types].xml").find("/word/styles.xml"), std::string::npos);
}

TEST(CompareDocxExport, TrackedChangesOfRowsThatChangeShape) {
    TempDir dir;
    // Derives the types from the texts alone: a side without text is "empty", otherwise "change".
    // Cells, marker, alignment and segments are left for each row below to set.
    auto row = [](std::string lt, std::string rt) {
        Row r;
        r.LeftText = std::move(lt);
        r.RightText = std::move(rt);
        r.LeftType = r.LeftText.empty() ? "empty" : "change";
        r.RightType = r.RightText.empty() ? "empty" : "change";
        return r;
    };
    // A table row that gains a cell, a paragraph that becomes a table row, a changed list
    // marker and alignment, text XML cannot hold as it is.
    Row wider = row("а\tб", "а\tб\tв");
    // The cells repeat the tab-separated pieces of the row's text; both forms have to agree for
    // the resolved text to match.
    wider.LeftCells = std::vector<std::string>{"а", "б"};
    wider.RightCells = std::vector<std::string>{"а", "б", "в"};
    // With cells on the right side alone, rejecting must give back a paragraph and accepting a
    // table row.
    Row intoTable = row("итого 5", "итого\t5");
    intoTable.RightCells = std::vector<std::string>{"итого", "5"};
    // U+0001 is not allowed in XML 1.0 and the byte FF never occurs in UTF-8. The expected text
    // drops the first and has U+FFFD in place of the second.
    Row renumbered = row("Срок & <цена>", "Срок & <цена> \x01\xff");
    renumbered.LeftNum = "а)";
    renumbered.RightNum = "б)";
    renumbered.LeftAlign = "center";
    // The segments have to spell both sides: the equal one is the whole left text, and with the
    // insertion added it is the right text.
    renumbered.Segs = std::vector<Seg>{{"Срок & <цена>", "eq"}, {" \x01\xff", "ins"}};
    std::vector<Row> rows = {wider, intoTable, renumbered};

    auto docx = TrackedChangesDocx(rows, {.Time = kTime});
    ASSERT_TRUE(docx) << docx.error().Text();
    std::string xml = DocumentXml(*docx, dir / "out.docx");
    EXPECT_EQ(Resolved(xml, true), "а\tб\tв\nитого\t5\nб)\tСрок & <цена> \uFFFD");
    EXPECT_EQ(Resolved(xml, false), "а\tб\nитого 5\nа)\tСрок & <цена>");
    EXPECT_NE(xml.find("Срок &amp; &lt;цена&gt;"), std::string::npos);
    EXPECT_EQ(xml.find('\x01'), std::string::npos);
    EXPECT_NE(xml.find(R"(<w:pPrChange )"), std::string::npos);  // the centring taken back
    // w:gridAfter counts the grid columns a row leaves unused at its end: three columns less two
    // cells gives 1.
    EXPECT_NE(xml.find(R"(<w:gridAfter w:val="1"/>)"), std::string::npos);

    // An empty comparison is still a document.
    auto none = TrackedChangesDocx({}, {.Time = kTime});
    ASSERT_TRUE(none);
    EXPECT_NE(DocumentXml(*none, dir / "none.docx").find("<w:body><w:p/><w:sectPr>"),
              std::string::npos);
}

// ---- the table of differences ------------------------------------------------------------------

TEST(CompareDocxExport, DifferencesTableOfTheContracts) {
    TempDir dir;
    Compared c = CompareFixtures("contract_a.docx", "contract_b.docx");
    auto docx = DifferencesTableDocx(
        c.Rows, {.NameA = "contract_a.docx", .NameB = "contract_b.docx", .Time = kTime});
    ASSERT_TRUE(docx) << docx.error().Text();
    std::string xml = DocumentXml(*docx, dir / "table.docx");

    // The numbers count differences, not rows of the comparison. Changes appear as whole words, so
    // 100 → 120 is bracketed in full while the equal " 000" stays outside. Table rows are shown
    // with " | " between their cells, and a row found on one side alone leaves the other cell
    // empty and carries no brackets.
    std::vector<std::vector<std::string>> want = {
        {"№", "Было (документ A)", "Стало (документ B)", "Тип"},
        {"1", "Договор поставки № [-15-]", "Договор поставки № [+16+]", "изменено"},
        {"2", "2. Срок поставки — [-10-] рабочих дней.", "2. Срок поставки — [+15+] рабочих дней.",
         "изменено"},
        {"3", "", "4. Разгрузка за счёт Покупателя.", "добавлено"},
        {"4", "Цена. Общая сумма договора составляет [-100-] 000 рублей.",
         "Цена. Общая сумма договора составляет [+120+] 000 рублей.", "изменено"},
        {"5", "Этот абзац в новой редакции исключён.", "", "удалено"},
        {"6", "Бумага А4 | [-100-] | 350", "Бумага А4 | [+120+] | 350", "изменено"},
        {"7", "", "Картридж | 2 | 5 100", "добавлено"},
        {"8", "1) Срок действия договора — [-один-] [-год-].",
         "1) Срок действия договора — [+два+] [+года+].", "изменено"},
    };
    EXPECT_EQ(TableCells(xml), want);
    for (const char* piece : {"Протокол разногласий", "contract_a.docx", "contract_b.docx",
                              "Различий: ", R"(<w:tblHeader/>)"}) {
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    }
    // The heading has the local date, so the expected one is computed the same way: at UTC−10 this
    // moment is still 31.01.2026.
    std::tm local{};
    localtime_r(&kTime, &local);
    char date[16];
    std::strftime(date, sizeof date, "%d.%m.%Y", &local);
    EXPECT_NE(xml.find(date), std::string::npos) << date;

    // The same document against itself: no table, a line saying so.
    Compared same = CompareFixtures("memo_a.docx", "memo_a.docx");
    auto empty = DifferencesTableDocx(same.Rows, {.Time = kTime});
    ASSERT_TRUE(empty);
    std::string emptyXml = DocumentXml(*empty, dir / "same.docx");
    EXPECT_EQ(emptyXml.find("<w:tbl>"), std::string::npos);
    EXPECT_NE(emptyXml.find("Различий нет."), std::string::npos);
}

// ---- in the office suite ---------------------------------------------------------------------

TEST(CompareDocxExport, OfficeSuiteReadsTheChanges) {
    // GTEST_SKIP returns from the test, so nothing below runs without the suite.
    if (!HaveProgram("soffice")) GTEST_SKIP() << "soffice (the office suite) is not installed";
    TempDir dir;
    Compared c = CompareFixtures("contract_a.docx", "contract_b.docx");
    auto tracked = TrackedChangesDocx(c.Rows, {.Time = kTime});
    ASSERT_TRUE(tracked);
    test::WriteText(dir / "changes.docx", *tracked);

    // As text and as PDF the document shows both the deleted and the inserted words.
    std::string text = test::ReadText(OfficeConvert(dir / "changes.docx", "txt:Text", "txt", dir));
    auto pdf = OfficeConvert(dir / "changes.docx", "pdf", "pdf", dir);
    auto pdfText = process::Run({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
    ASSERT_TRUE(pdfText);
    for (const std::string& shown : {text, pdfText->Out}) {
        for (const char* words : {"Этот абзац в новой редакции исключён.",
                                  "Разгрузка за счёт Покупателя.", "100", "120", "Картридж"}) {
            EXPECT_NE(shown.find(words), std::string::npos) << words << "\n" << shown;
        }
    }
    // Saved again by the suite, the changes are still listed under the program's name.
    auto resaved = OfficeConvert(dir / "changes.docx", "docx:MS Word 2007 XML", "docx", dir);
    // This markup was written by the suite, not by the exporter, so Resolved has to cope with its
    // spelling of empty elements and extra attributes.
    std::string xml = test::ReadZip(resaved).at("word/document.xml");
    // The blank after the name matters: without it "<w:delText" would satisfy the search as well.
    EXPECT_NE(xml.find("<w:del "), std::string::npos);
    EXPECT_NE(xml.find("<w:ins "), std::string::npos);
    EXPECT_NE(xml.find(R"(w:author="Orvek Toolkit")"), std::string::npos);
    // The same measure as for the direct export: the suite must have understood the changes well
    // enough to write both versions back unharmed.
    EXPECT_EQ(Resolved(xml, true), Spelled(c.B));
    EXPECT_EQ(Resolved(xml, false), Spelled(c.A));
}

}  // namespace
}  // namespace orvek::compare
