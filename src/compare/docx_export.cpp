/*
 * Turns compared rows into Word files, either as one text with tracked changes or as a table
 * listing the differences. Both routes build WordprocessingML as strings, with RunXml and Esc
 * turning raw text into markup, and end in DocxBytes, which adds page setup and styles and zips
 * the parts in memory. For tracked changes, TrackedWriter first turns each row into blocks and
 * then joins neighbouring table rows into tables, drawing all revision ids from one counter.
 * Changed pieces first pass through WholeWords, so that both documents mark whole words rather
 * than fragments.
 */
#include "compare/compare.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "compare/rows.h"
#include "shared/utf8/utf8.h"

namespace orvek::compare {

namespace {

// Must agree with the page set up in DocxBytes: 11906 wide less two margins of 1134 gives 9638.
// The fixed column widths of the differences table add up to the same number.
constexpr int kTextWidth = 9638;  // twips between the margins of an A4 page
constexpr int kListIndent = 567;  // one list level, 1 cm
constexpr const char* kDelColor = "C00000";

// ---- XML pieces -----------------------------------------------------------------------------

// Character data and attribute values: the specials escaped; controls other than tab and line
// feed, which XML cannot hold, left out; invalid bytes as U+FFFD.
std::string Esc(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // The index moves on before the switch, because the escaped characters continue the loop
        // straight from there.
        utf8::Char c = utf8::DecodeAt(s, i);
        i += c.Size;
        switch (c.Code) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            default:
                break;
        }
        // A carriage return falls under the dropped controls too. U+FFFE and U+FFFF are left out
        // because XML 1.0 does not allow them even as escapes.
        char32_t cp = utf8::IsStray(c.Code) ? 0xFFFD : c.Code;
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0xFFFE || cp == 0xFFFF) continue;
        utf8::Append(out, cp);
    }
    return out;
}

// RunMap fills this by position with bold, italic and underline, so those three must stay first
// and in this order. A null Color writes no colour element.
struct Look {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    const char* Color = nullptr;
};

// The elements come in the order the WordprocessingML schema sets for run properties: bold,
// italic, strike, colour, underline. Keep to it when adding one.
std::string RunProps(const Look& l) {
    std::string p;
    if (l.Bold) p += "<w:b/>";
    if (l.Italic) p += "<w:i/>";
    if (l.Strike) p += "<w:strike/>";
    if (l.Color) p += fmt::format(R"(<w:color w:val="{}"/>)", l.Color);
    if (l.Underline) p += R"(<w:u w:val="single"/>)";
    return p.empty() ? p : "<w:rPr>" + p + "</w:rPr>";
}

// A run of text; tabs and line feeds become their elements, deleted text goes into w:delText.
// With asBars, a tab prints as " | " (cells of a table row quoted in one cell).
std::string RunXml(std::string_view text, const Look& look, bool deleted, bool asBars = false) {
    const char* tag = deleted ? "w:delText" : "w:t";
    std::string body;
    size_t start = 0;
    // Writes the text gathered since the last tab or line feed. Nothing is written for an empty
    // stretch, so two tabs in a row give two tab elements with no text element between them.
    auto flush = [&](size_t end) {
        if (end > start) {
            // Without the preserve attribute, spaces at the ends of a piece could be lost, and
            // pieces cut at a change often begin or end with one.
            body += fmt::format(R"(<{0} xml:space="preserve">{1}</{0}>)", tag,
                                Esc(text.substr(start, end - start)));
        }
    };
    // Going byte by byte is fine in UTF-8, as a tab or line feed byte never occurs inside a longer
    // character. "a\tb" becomes text "a", a tab element, text "b", all in one run.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\t' && text[i] != '\n') continue;
        flush(i);
        if (text[i] == '\n') {
            body += "<w:br/>";
        } else if (asBars) {
            body += fmt::format(R"(<{0} xml:space="preserve"> | </{0}>)", tag);
        } else {
            body += "<w:tab/>";
        }
        start = i + 1;
    }
    flush(text.size());
    // Empty text gives an empty string rather than an empty run, which lets Revisions::Wrap skip
    // the revision as well.
    return body.empty() ? body : "<w:r>" + RunProps(look) + body + "</w:r>";
}

std::string IsoUtc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Uses the machine's local time zone, unlike the revision dates, which are in UTC; near midnight
// the two can show different days.
std::string LocalDate(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:02}.{:02}.{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

enum class Rev { None, Ins, Del };

// Tracked-change markup: every revision gets the next id, all the same author and time.
class Revisions {
  public:
    // The author is escaped once here, since Attrs puts it into an attribute as it stands.
    explicit Revisions(const DocxMeta& meta)
        : author_(Esc(meta.Author)), date_(IsoUtc(meta.Time)) {}

    std::string Attrs() {
        // Every call uses up an id, so call it once for each element written and do not reuse the
        // string: two revisions would then share an id.
        return fmt::format(R"(w:id="{}" w:author="{}" w:date="{}")", next_++, author_, date_);
    }
    // The mark of a paragraph mark or table row: <w:ins …/>, <w:del …/> or nothing.
    std::string Mark(Rev rev) {
        if (rev == Rev::None) return {};
        return fmt::format("<{} {}/>", Tag(rev), Attrs());
    }
    // Runs as inserted or deleted.
    std::string Wrap(Rev rev, const std::string& runs) {
        // Empty runs come back unwrapped, so no revision element without content is written and no
        // id is spent.
        if (rev == Rev::None || runs.empty()) return runs;
        return fmt::format("<{0} {1}>{2}</{0}>", Tag(rev), Attrs(), runs);
    }

  private:
    static const char* Tag(Rev rev) { return rev == Rev::Ins ? "w:ins" : "w:del"; }

    std::string author_;
    std::string date_;
    int next_ = 1;
};

// ---- run formatting by position ----------------------------------------------------------------

struct Piece {
    std::string Text;
    Look L;
};

// The formatting of one side's text by byte offset, when its runs spell that text.
class RunMap {
  public:
    RunMap() = default;
    // Offsets mean something only if the runs, joined, equal the text byte for byte. Otherwise the
    // map stays empty and Cut returns plain text, so a mismatch costs formatting but never text.
    // Runs "Ab" in bold and "cd" give the spans 0 to 2 and 2 to 4.
    RunMap(const std::string& text, const std::optional<std::vector<FmtRun>>& runs) {
        if (!runs) return;
        std::string joined;
        for (const auto& r : *runs) joined += r.Text;
        if (joined != text) return;
        size_t at = 0;
        for (const auto& r : *runs) {
            if (!r.Text.empty())
                spans_.push_back({at, at + r.Text.size(), {r.Bold, r.Italic, r.Underline}});
            at += r.Text.size();
        }
    }

    // text, found at byte `from` of the side, cut where its runs change.
    std::vector<Piece> Cut(std::string_view text, size_t from) const {
        // With no spans the whole text comes back as one plain piece, even when it is empty.
        if (spans_.empty()) return {{std::string(text), {}}};
        std::vector<Piece> out;
        // Each span is intersected with the range asked for. With spans 0 to 2 in bold and 2 to 4
        // plain, "bc" from byte 1 gives "b" in bold and "c" plain. Bytes beyond the last span
        // would be dropped, so `from` and `text` must really lie within the mapped text.
        const size_t to = from + text.size();
        for (const auto& s : spans_) {
            size_t b = std::max(from, s.Begin), e = std::min(to, s.End);
            if (b < e) out.push_back({std::string(text.substr(b - from, e - b)), s.L});
        }
        return out;
    }

  private:
    struct Span {
        size_t Begin, End;
        Look L;
    };
    std::vector<Span> spans_;
};

// ---- whole words -------------------------------------------------------------------------------

// Letters and digits of any script; spaces, punctuation and signs end a word.
bool IsWordChar(char32_t c) {
    // The C function is asked only about ASCII, where its argument is within range.
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    if (utf8::IsStray(c) || utf8::IsSpace(c)) return false;
    if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;  // Latin-1 signs
    // Takes in general punctuation, arrows, mathematical and other symbols, and CJK punctuation.
    // Whatever is left counts as part of a word, combining accents included, so an accent is not
    // parted from its letter.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F)) return false;  // № too
    return true;
}

// ---- package -----------------------------------------------------------------------------------

struct ZipDiscard {
    // Runs only when packaging fails; after a successful close the pointer has been released.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// The bytes of a ZIP (Deflate) holding the parts in order.
Result<std::string> Package(const std::vector<std::pair<std::string, std::string>>& parts) {
    // The message is copied into a string before the return unwinds the archive and source that
    // own the error.
    auto failed = [](zip_error_t* e) {
        return Fail(fmt::format("не удалось собрать файл Word: {}", zip_error_strerror(e)));
    };
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer serves as the archive's file, so nothing touches the disk. It is
    // declared before the archive and therefore outlives it.
    std::unique_ptr<zip_source_t, SourceFree> src(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!src) return failed(&error);
    // On success the archive takes over the source's reference; on failure the reference stays
    // with src. That is why the extra one is taken only after this check.
    std::unique_ptr<zip_t, ZipDiscard> z(zip_open_from_source(src.get(), ZIP_TRUNCATE, &error));
    if (!z) return failed(&error);
    zip_source_keep(src.get());  // the archive drops its reference on closing; ours reads the bytes
    for (const auto& [name, data] : parts) {
        // The last argument, 0, tells libzip not to free the data, and it keeps only a pointer to
        // it. The bytes are read when the archive is closed, so the parts must stay alive and
        // unchanged until then.
        zip_source_t* s = zip_source_buffer(z.get(), data.data(), data.size(), 0);
        zip_int64_t at = s ? zip_file_add(z.get(), name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (at < 0) {
            // A source belongs to the archive only once it has been added; after a failed add it
            // is still ours to free.
            if (s) zip_source_free(s);
            return failed(zip_get_error(z.get()));
        }
        zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 0);
    }
    // Compression and writing happen here, not while adding. If closing fails, the archive still
    // exists and is discarded by its deleter.
    if (zip_close(z.get()) != 0) return failed(zip_get_error(z.get()));
    // A successful close has already freed the archive, so the deleter must not run on it.
    z.release();

    zip_source_t* s = src.get();
    if (zip_source_open(s) < 0) return failed(zip_source_error(s));
    // The size is found by seeking to the end; then the source is rewound for the read.
    zip_source_seek(s, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(s);
    zip_source_seek(s, 0, SEEK_SET);
    // A failed tell gives a negative size. It is clamped so that it does not turn into a huge
    // unsigned length, and reported after the source is closed.
    std::string out(static_cast<size_t>(std::max<zip_int64_t>(size, 0)), '\0');
    zip_int64_t got = zip_source_read(s, out.data(), out.size());
    zip_source_close(s);
    if (size < 0 || got != size) return failed(zip_source_error(s));
    return out;
}

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Normal text of the given size (half points) and heading styles Heading1..Heading9.
std::string StylesXml(int size) {
    // Sizes are in half points, so 24 means 12 pt and 22 means 11 pt. Every paragraph gets 120
    // twips (6 pt) of space after it by default, which CellPara switches off inside tables.
    std::string s = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:styles xmlns:w="{0}"><w:docDefaults><w:rPrDefault><w:rPr>)"
        R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/>)"
        R"(<w:sz w:val="{1}"/><w:szCs w:val="{1}"/><w:lang w:val="ru-RU" w:eastAsia="en-US" w:bidi="ar-SA"/>)"
        R"(</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
        R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>)"
        R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/>)"
        R"(<w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/>)"
        R"(</w:tblCellMar></w:tblPr></w:style>)",
        kW, size);
    for (int level = 1; level <= 9; ++level) {
        // The first three levels are 16, 14 and 13 pt; deeper ones keep the text size and differ
        // by bold and spacing. Outline levels count from zero, hence level - 1 below.
        int sz = level == 1 ? 32 : level == 2 ? 28 : level == 3 ? 26 : size;
        s += fmt::format(
            R"(<w:style w:type="paragraph" w:styleId="Heading{0}"><w:name w:val="heading {0}"/>)"
            R"(<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:uiPriority w:val="9"/><w:qFormat/>)"
            R"(<w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:outlineLvl w:val="{1}"/></w:pPr>)"
            R"(<w:rPr><w:b/><w:sz w:val="{2}"/><w:szCs w:val="{2}"/></w:rPr></w:style>)",
            level, level - 1, sz);
    }
    return s + "</w:styles>";
}

// The body goes in as it is, so it must already be escaped, well-formed block content. The section
// properties have to be the last child of the body; the margins of 1134 twips are 2 cm.
Result<std::string> DocxBytes(const std::string& body, int textSize) {
    std::string document = fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="{}"><w:body>{})"
        R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" )"
        R"(w:bottom="1134" w:left="1134" w:header="709" w:footer="709" w:gutter="0"/></w:sectPr>)"
        R"(</w:body></w:document>)",
        kW, body);
    // The parts refer to each other by name: the package relationships lead to the document, and
    // the document's own relationships lead to the styles. Renaming a part means changing its
    // content type and relationship as well, or the heading styles are no longer found.
    return Package({
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
         R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
         R"(</Relationships>)"},
        {"word/_rels/document.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
         R"(</Relationships>)"},
        {"word/document.xml", document},
        {"word/styles.xml", StylesXml(textSize)},
    });
}

// ---- tables ------------------------------------------------------------------------------------

struct TableRow {
    std::vector<std::string> Cells;  // each one or more paragraphs
    std::string Props;               // of the row: header mark, revision mark
    // The fill as six hex digits, or null for none. Only the pointer is kept, so give it a string
    // literal.
    const char* Shade = nullptr;
};

// Draws the grid from the widths, in twips, and fits each row to it. A shorter row leaves its
// remaining columns open, while cells beyond the last width are not written.
std::string TableXml(const std::vector<int>& widths, const std::vector<TableRow>& rows) {
    int total = 0;
    std::string grid;
    for (int w : widths) {
        total += w;
        grid += fmt::format(R"(<w:gridCol w:w="{}"/>)", w);
    }
    std::string out = fmt::format(
        R"(<w:tbl><w:tblPr><w:tblW w:w="{}" w:type="dxa"/><w:tblBorders>)"
        R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(<w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
        R"(</w:tblBorders><w:tblLayout w:type="fixed"/></w:tblPr><w:tblGrid>{}</w:tblGrid>)",
        total, grid);
    for (const auto& row : rows) {
        std::string props = row.Props;
        // Declares the columns a short row does not fill: 2 cells in a grid of 4 give the value 2.
        // It is put in front of Props because the schema wants the revision mark after such
        // properties.
        if (row.Cells.size() < widths.size()) {
            props = fmt::format(R"(<w:gridAfter w:val="{}"/>)", widths.size() - row.Cells.size()) +
                    props;
        }
        out += "<w:tr>";
        if (!props.empty()) out += "<w:trPr>" + props + "</w:trPr>";
        for (size_t i = 0; i < row.Cells.size() && i < widths.size(); ++i) {
            std::string shade =
                row.Shade
                    ? fmt::format(R"(<w:shd w:val="clear" w:color="auto" w:fill="{}"/>)", row.Shade)
                    : "";
            // Word requires a paragraph in every cell, so an empty one gets an empty paragraph.
            // The differences table relies on this for the missing side of an added or removed
            // row.
            out +=
                fmt::format(R"(<w:tc><w:tcPr><w:tcW w:w="{}" w:type="dxa"/>{}</w:tcPr>{}</w:tc>)",
                            widths[i], shade, row.Cells[i].empty() ? "<w:p/>" : row.Cells[i]);
        }
        out += "</w:tr>";
    }
    return out + "</w:tbl>";
}

// A paragraph of a table cell: no space after it.
std::string CellPara(const std::string& runs, const std::string& markProps = {}) {
    // The mark properties come after the spacing, as the schema orders them.
    return R"(<w:p><w:pPr><w:spacing w:after="0"/>)" + markProps + "</w:pPr>" + runs + "</w:p>";
}

// ---- the tracked-changes document -------------------------------------------------------------

// The text of the equal pieces and those of op: "del" spells the left side, "ins" the right.
std::string Spell(const std::vector<Seg>& segs, const std::string& op) {
    // Comparing the result with a side's own text tells whether byte offsets counted over the
    // pieces are valid in that side.
    std::string out;
    for (const auto& s : segs) {
        if (s.Op == "eq" || s.Op == op) out += s.Text;
    }
    return out;
}

// A changed row's pieces grown to whole words; without pieces, all of one text for the other.
std::vector<Seg> ChangedWords(const Row& r) {
    return WholeWords(r.Segs ? *r.Segs
                             : std::vector<Seg>{{r.LeftText, "del"}, {r.RightText, "ins"}});
}

// One side of a row.
struct Side {
    // The members refer into the row and copy nothing, so a Side must not outlive its Row or be
    // made from a temporary one.
    const std::string& Text;
    const std::optional<std::vector<FmtRun>>& Runs;
    const std::optional<std::vector<std::string>>& Cells;
    const std::string& Num;
    int Level;
    int Heading;
    const std::string& Align;

    bool IsTableRow() const { return Cells && !Cells->empty(); }
};

Side LeftOf(const Row& r) {
    return {r.LeftText,     r.LeftRuns,    r.LeftCells, r.LeftNum,
            r.LeftNumLevel, r.LeftHeading, r.LeftAlign};
}
Side RightOf(const Row& r) {
    return {r.RightText,     r.RightRuns,    r.RightCells, r.RightNum,
            r.RightNumLevel, r.RightHeading, r.RightAlign};
}

// Paragraph properties but the mark's: style, page mark, list indent, alignment.
std::string ParaProps(const Side& s, bool pageBreak) {
    // The order of the elements is the schema's: style, page break, indent, alignment. Callers
    // append the mark's properties or the property change after them, where the schema expects
    // those.
    std::string p;
    // Deeper headings are held at 9, the last heading style that StylesXml defines.
    if (s.Heading > 0) p += fmt::format(R"(<w:pStyle w:val="Heading{}"/>)", std::min(s.Heading, 9));
    if (pageBreak) p += "<w:pageBreakBefore/>";
    if (!s.Num.empty()) {
        // Level 0 gives a left indent of 567 with 567 hanging, so the marker starts at the margin
        // and the text 1 cm in; level 2 gives 1701. A negative level counts as 0.
        p += fmt::format(R"(<w:ind w:left="{}" w:hanging="{}"/>)",
                         kListIndent * (std::max(s.Level, 0) + 1), kListIndent);
    }
    // Other values, "left" and an empty one among them, write nothing and leave the default
    // alignment.
    if (s.Align == "center" || s.Align == "right") {
        p += fmt::format(R"(<w:jc w:val="{}"/>)", s.Align);
    } else if (s.Align == "justify") {
        p += R"(<w:jc w:val="both"/>)";
    }
    return p;
}

class TrackedWriter {
  public:
    // The options are kept by reference and must live as long as the writer.
    TrackedWriter(const DocxMeta& meta, const TextOptions& options)
        : rev_(meta), options_(options) {}

    std::string Body(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            // The empty sides are tested first: a row with one has text on the other side only, so
            // all of it is an insertion or a deletion.
            if (r.LeftType == "empty") {
                Whole(RightOf(r), Rev::Ins, r.PageBreak);
            } else if (r.RightType == "empty") {
                Whole(LeftOf(r), Rev::Del, r.PageBreak);
            } else if (r.LeftType == "change" || r.RightType == "change") {
                Changed(r);
            } else {
                // An unchanged row is written from the right side with no revision, so any
                // difference the comparison did not mark appears in its right-hand form.
                Whole(RightOf(r), Rev::None, r.PageBreak);
            }
        }
        std::string body;
        std::vector<TableRow> table;
        size_t cols = 0;
        // The widest row sets the number of columns. Rows of 3 and 2 cells make 3 columns of 9638
        // / 3 = 3212 twips, and TableXml pads the shorter row. Table rows have at least one cell,
        // so the division is never by zero.
        auto endTable = [&] {
            if (table.empty()) return;
            std::vector<int> widths(cols, kTextWidth / static_cast<int>(cols));
            body += TableXml(widths, table);
            table.clear();
            cols = 0;
        };
        // Rows that follow each other share one table until a paragraph comes between them. Their
        // contents are moved out here, so a writer produces one body only.
        for (auto& b : blocks_) {
            if (b.Row) {
                cols = std::max(cols, b.Row->Cells.size());
                table.push_back(std::move(*b.Row));
            } else {
                endTable();
                body += b.Para;
            }
        }
        // A table cannot end the body.
        if (!table.empty() || blocks_.empty()) {
            // With no blocks at all endTable does nothing, and the body is a single empty
            // paragraph.
            endTable();
            body += "<w:p/>";
        }
        return body;
    }

  private:
    struct Block {
        std::string Para;
        std::optional<TableRow> Row;
    };

    void PageBreakBeforeRow() {
        // The page mark in ParaProps is a paragraph property, which a table row cannot carry. The
        // break therefore gets its own paragraph, and as a paragraph block it also ends the table
        // so far.
        blocks_.push_back({R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)", std::nullopt});
    }

    // A side as it is, inserted or deleted.
    void Whole(const Side& s, Rev rev, bool pageBreak) {
        const bool del = rev == Rev::Del;
        if (s.IsTableRow()) {
            if (pageBreak) PageBreakBeforeRow();
            TableRow row;
            // An inserted or deleted row is marked at three levels: the row itself, each cell's
            // paragraph mark and the runs. Each takes its own id.
            row.Props = rev_.Mark(rev);
            for (const auto& cell : *s.Cells) {
                std::string mark = rev == Rev::None ? "" : "<w:rPr>" + rev_.Mark(rev) + "</w:rPr>";
                row.Cells.push_back(CellPara(rev_.Wrap(rev, RunXml(cell, {}, del)), mark));
            }
            blocks_.push_back({"", std::move(row)});
            return;
        }
        std::string runs;
        // The list marker is written as ordinary text followed by a tab, not as Word numbering,
        // and so it is part of the revision.
        if (!s.Num.empty()) runs += RunXml(s.Num + "\t", {}, del);
        for (const auto& p : RunMap(s.Text, s.Runs).Cut(s.Text, 0))
            runs += RunXml(p.Text, p.L, del);
        // Marks the end of the paragraph as well as its text. Without it, rejecting an insertion
        // or accepting a deletion would leave an empty paragraph behind.
        std::string mark = rev == Rev::None ? "" : "<w:rPr>" + rev_.Mark(rev) + "</w:rPr>";
        blocks_.push_back(
            {Para(ParaProps(s, pageBreak) + mark, rev_.Wrap(rev, runs)), std::nullopt});
    }

    void Changed(const Row& r) {
        const Side l = LeftOf(r), rt = RightOf(r);
        // Cells can be paired by position only when both sides have the same number of them.
        if (l.IsTableRow() && rt.IsTableRow() && l.Cells->size() == rt.Cells->size()) {
            if (r.PageBreak) PageBreakBeforeRow();
            TableRow row;
            for (size_t i = 0; i < l.Cells->size(); ++i) {
                // Each pair of cells is compared afresh, so no change runs across a cell border.
                // The empty run maps make the cell text plain.
                InlineSegs segs = DiffInline((*l.Cells)[i], (*rt.Cells)[i], options_);
                row.Cells.push_back(CellPara(SegRuns(WholeWords(segs.Merged), {}, {})));
            }
            blocks_.push_back({"", std::move(row)});
            return;
        }
        // Only one side is a table row, or the cell counts differ, so there is nothing to pair up:
        // the left side is deleted whole and the right side inserted whole.
        if (l.IsTableRow() || rt.IsTableRow()) {
            Whole(l, Rev::Del, r.PageBreak);
            Whole(rt, Rev::Ins, r.PageBreak);
            return;
        }
        std::string runs;
        // A marker that stayed the same is plain text. One that changed, say from "1." to "2.", is
        // a deletion followed by an insertion, each with its tab.
        if (l.Num == rt.Num) {
            if (!rt.Num.empty()) runs += RunXml(rt.Num + "\t", {}, false);
        } else {
            if (!l.Num.empty()) runs += rev_.Wrap(Rev::Del, RunXml(l.Num + "\t", {}, true));
            if (!rt.Num.empty()) runs += rev_.Wrap(Rev::Ins, RunXml(rt.Num + "\t", {}, false));
        }
        std::vector<Seg> segs = ChangedWords(r);
        // Pieces take the formatting of the runs they come from, where the pieces spell the side.
        RunMap leftRuns =
            Spell(segs, "del") == r.LeftText ? RunMap(r.LeftText, r.LeftRuns) : RunMap();
        // If the pieces do not spell the side, their offsets would point at the wrong bytes, so an
        // empty map is used and the text prints without run formatting.
        RunMap rightRuns =
            Spell(segs, "ins") == r.RightText ? RunMap(r.RightText, r.RightRuns) : RunMap();
        runs += SegRuns(segs, leftRuns, rightRuns);

        // The page mark is passed to both sides, so it never counts as a change of properties.
        std::string now = ParaProps(rt, r.PageBreak);
        std::string before = ParaProps(l, r.PageBreak);
        std::string props = now;
        if (before != now) {
            // The paragraph carries the new properties and records the old ones inside the change
            // element, which the schema puts last. Going from no alignment to centred gives the
            // centred setting plus a record with empty properties.
            props += fmt::format("<w:pPrChange {}><w:pPr>{}</w:pPr></w:pPrChange>", rev_.Attrs(),
                                 before);
        }
        blocks_.push_back({Para(props, runs), std::nullopt});
    }

    // Equal pieces as they are, deleted and inserted ones as revisions.
    std::string SegRuns(const std::vector<Seg>& segs, const RunMap& leftRuns,
                        const RunMap& rightRuns) {
        std::string out;
        // Byte offsets into each side's text: equal pieces advance both, deletions the left only,
        // insertions the right only. After "ab" equal, "c" deleted and "dd" inserted, the next
        // piece starts at 3 on the left and 4 on the right.
        size_t atLeft = 0, atRight = 0;
        for (const auto& s : segs) {
            const bool del = s.Op == "del";
            // Equal text takes its formatting from the right side, so a change of formatting alone
            // is not tracked.
            const RunMap& map = del ? leftRuns : rightRuns;
            std::string runs;
            for (const auto& p : map.Cut(s.Text, del ? atLeft : atRight))
                runs += RunXml(p.Text, p.L, del);
            if (s.Op != "ins") atLeft += s.Text.size();
            if (!del) atRight += s.Text.size();
            out += rev_.Wrap(s.Op == "eq" ? Rev::None : del ? Rev::Del : Rev::Ins, runs);
        }
        return out;
    }

    static std::string Para(const std::string& props, const std::string& runs) {
        return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + runs + "</w:p>";
    }

    // One counter serves the whole document, which keeps revision ids unique across paragraphs,
    // rows and property changes.
    Revisions rev_;
    const TextOptions& options_;
    std::vector<Block> blocks_;
};

// ---- the table of differences -----------------------------------------------------------------

const Look kStruck{.Strike = true, .Color = kDelColor};
// Both looks are ordinary formatting for the differences table, not revisions, so Word offers
// nothing to accept or reject there.
const Look kInserted{.Bold = true, .Underline = true};

// A side of a difference in one cell: its list marker, then its text (pieces "eq" and `op`)
// with the changed words marked.
std::string DiffCell(const std::string& num, const std::vector<Seg>& segs, const std::string& op,
                     const Look& changed) {
    std::string runs;
    if (!num.empty()) runs += RunXml(num + " ", {}, false);
    for (const auto& s : segs) {
        // Pieces of the other side are skipped, so one merged list can fill both columns. Tabs are
        // printed as bars to keep the cells of a quoted table row apart.
        if (s.Op == "eq" || s.Op == op)
            runs += RunXml(s.Text, s.Op == "eq" ? Look{} : changed, false, true);
    }
    return CellPara(runs);
}

}  // namespace

// Works on code points, in alternating blocks of equal text and change, and lets each change
// swallow the rest of the words it cuts into. Equal "big cat" followed by deleted "s" becomes
// equal "big ", deleted "cats", inserted "cat". Swallowed text goes to both sides of the change,
// so each side still spells the same text as before.
std::vector<Seg> WholeWords(const std::vector<Seg>& segs) {
    struct Block {
        bool Change = false;
        std::u32string Eq, Del, Ins;
    };
    std::vector<Block> blocks;
    for (const Seg& s : segs) {
        std::u32string t = utf8::Decode(s.Text);
        // An empty piece is skipped, or it could start a block and part two changes that belong
        // together.
        if (t.empty()) continue;
        bool change = s.Op != "eq";
        // Neighbouring deletions and insertions gather in one block, in whatever order they come;
        // each kind keeps its own order.
        if (blocks.empty() || blocks.back().Change != change) blocks.push_back({change});
        Block& b = blocks.back();
        (s.Op == "eq" ? b.Eq : s.Op == "del" ? b.Del : b.Ins) += t;
    }
    auto wordAt = [](const std::u32string& s, bool front) {
        return !s.empty() && IsWordChar(front ? s.front() : s.back());
    };
    // A change takes in the rest of every word it touches, from the equal text either side.
    for (size_t i = 0; i < blocks.size(); ++i) {
        Block& c = blocks[i];
        if (!c.Change) continue;
        // Growth needs a word character on both sides of the border. Inserting " new" after "cat"
        // starts with a space, so "cat" stays equal.
        if (i > 0 && wordAt(blocks[i - 1].Eq, false) &&
            (wordAt(c.Del, true) || wordAt(c.Ins, true))) {
            std::u32string& eq = blocks[i - 1].Eq;
            size_t k = eq.size();
            while (k > 0 && IsWordChar(eq[k - 1])) --k;
            c.Del.insert(0, eq, k);
            c.Ins.insert(0, eq, k);
            eq.resize(k);
        }
        // Checked after the growth to the left, which may have given an empty side its first text.
        // The equal text is shortened in place, so the next change sees only what is left of it.
        if (i + 1 < blocks.size() && wordAt(blocks[i + 1].Eq, true) &&
            (wordAt(c.Del, false) || wordAt(c.Ins, false))) {
            std::u32string& eq = blocks[i + 1].Eq;
            size_t k = 0;
            while (k < eq.size() && IsWordChar(eq[k])) ++k;
            c.Del += eq.substr(0, k);
            c.Ins += eq.substr(0, k);
            eq.erase(0, k);
        }
    }
    // Changes left side by side by a used-up equal piece become one.
    std::vector<Block> merged;
    for (auto& b : blocks) {
        // An equal block that its neighbours used up is dropped, and the changes around it then
        // meet and are joined. Otherwise one word could come out as several revisions.
        if (!b.Change && b.Eq.empty()) continue;
        if (b.Change && !merged.empty() && merged.back().Change) {
            merged.back().Del += b.Del;
            merged.back().Ins += b.Ins;
        } else {
            merged.push_back(std::move(b));
        }
    }
    std::vector<Seg> out;
    // Within a change the deletion always comes before the insertion, and an empty side gives no
    // piece.
    for (const auto& b : merged) {
        if (!b.Change) out.push_back({utf8::Encode(b.Eq), "eq"});
        if (!b.Del.empty()) out.push_back({utf8::Encode(b.Del), "del"});
        if (!b.Ins.empty()) out.push_back({utf8::Encode(b.Ins), "ins"});
    }
    return out;
}

// The options are needed again for comparing table cells pair by pair. A new writer is made for
// every call, so revision ids start from 1; the text size is 12 pt.
Result<std::string> TrackedChangesDocx(const std::vector<Row>& rows, const DocxMeta& meta,
                                       const TextOptions& options) {
    TrackedWriter w(meta, options);
    return DocxBytes(w.Body(rows), 24);
}

// Lists each added, removed or changed row under a heading and the names of both documents.
// Unchanged rows and those blank on both sides are passed over. The text size is 11 pt.
Result<std::string> DifferencesTableDocx(const std::vector<Row>& rows, const DocxMeta& meta) {
    auto para = [](const std::string& props, const std::string& runs) {
        return "<w:p><w:pPr>" + props + "</w:pPr>" + runs + "</w:p>";
    };
    auto labelled = [&](const std::string& label, const std::string& value) {
        return para("", RunXml(label, {}, false) + RunXml(value, {.Bold = true}, false));
    };

    std::vector<TableRow> table;
    auto header = [](const char* text) { return CellPara(RunXml(text, {.Bold = true}, false)); };
    // The header is row 0 of the same list and repeats at the top of each page. It also counts
    // towards table.size(), which the numbering and the total below rely on.
    table.push_back(
        {{header("№"), header("Было (документ A)"), header("Стало (документ B)"), header("Тип")},
         "<w:tblHeader/>",
         "E7E6E6"});
    for (const Row& r : rows) {
        // A change on either side is tested first; a null type means that the row holds no
        // difference.
        const char* type = r.LeftType == "change" || r.RightType == "change" ? "изменено"
                           : r.RightType == "add"                            ? "добавлено"
                           : r.LeftType == "del"                             ? "удалено"
                                                                             : nullptr;
        if (!type || (utf8::IsBlank(r.LeftText) && utf8::IsBlank(r.RightText))) continue;
        std::string before, after;
        // The whole text goes in as an equal piece, so a removed or added line prints plain; the
        // marked looks appear only in changed rows.
        if (r.LeftType == "del") before = DiffCell(r.LeftNum, {{r.LeftText, "eq"}}, "del", kStruck);
        if (r.RightType == "add")
            after = DiffCell(r.RightNum, {{r.RightText, "eq"}}, "ins", kInserted);
        if (r.LeftType == "change" || r.RightType == "change") {
            // The row's pieces show both sides alike; a side they do not spell (a difference
            // the options left out) shows its own pieces.
            std::vector<Seg> words = ChangedWords(r);
            auto side = [&](const std::string& text, const std::optional<std::vector<Seg>>& own,
                            const char* op) {
                // The shared pieces are used when they spell this side, or when the side has no
                // pieces of its own to fall back on.
                if (Spell(words, op) == text || !own) return words;
                return WholeWords(*own);
            };
            before = DiffCell(r.LeftNum, side(r.LeftText, r.LeftSegs, "del"), "del", kStruck);
            after = DiffCell(r.RightNum, side(r.RightText, r.RightSegs, "ins"), "ins", kInserted);
        }
        // The header is already in the list, so the first difference gets number 1, and skipped
        // rows leave no gaps.
        const std::string number = std::to_string(table.size());
        table.push_back({{CellPara(RunXml(number, {}, false)), before, after,
                          CellPara(RunXml(type, {}, false))}});
    }

    std::string body =
        para(R"(<w:pStyle w:val="Heading1"/>)", RunXml("Протокол разногласий", {}, false));
    body += labelled("Документ A (было): ", meta.NameA);
    body += labelled("Документ B (стало): ", meta.NameB);
    body += labelled("Дата сравнения: ", LocalDate(meta.Time));
    // Only the header is there, so a sentence takes the table's place.
    if (table.size() == 1) {
        body += para("", RunXml("Различий нет.", {}, false));
    } else {
        body += labelled("Различий: ", std::to_string(table.size() - 1));
        body += TableXml({567, 3827, 3827, 1417}, table);
        // As in the tracked document, a paragraph has to follow the table at the end of the body.
        body += "<w:p/>";
    }
    return DocxBytes(body, 22);
}

}  // namespace orvek::compare
