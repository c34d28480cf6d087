// The engine's word table: words grouped into lines, and how sure the engine was of a page.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <tuple>

#include "ocr/internal.h"
#include "shared/strings/strings.h"

namespace orvek::ocr {

// Only a field that is a whole number counts: "12" and "+12" give 12, while "12.5", an empty field
// and a number too big for int give 0. The plus is cut off first because std::from_chars does not
// accept one.
int ToInt(std::string_view field) {
    std::string s = strings::Trim(field);
    std::string_view v = s;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    int n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return 0;
    return n;
}

namespace {

// A decimal number with its fraction cut off, 0 when it is not one.
int ToTruncated(std::string_view field) {
    std::string s = strings::Trim(field);
    if (s.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    // "96.73" becomes 96 and "-1" stays -1; with anything left after the number, as in "96%", the
    // result is 0.
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || d != d) return 0;
    // Casting a double that int cannot hold is undefined behaviour, so such values, infinities
    // included, stop here.
    if (d > 2e9 || d < -2e9) return 0;
    return static_cast<int>(d);
}

// The fields are views into line, so they must not outlive it. Empty fields are kept, which holds
// the column numbers steady: "a\t\tb" gives three.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            out.push_back(line.substr(start));
            return out;
        }
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace

// Words stay in table order. The text is put together afterwards from the indices in lines, so
// words of one line come out together even if the table has others between them.
PageWords ParseTSV(std::string_view tsv) {
    PageWords page;
    page.Words.reserve(64);
    using Key = std::tuple<int, int, int>;
    std::map<Key, size_t> lineOf;            // line key -> index in lines
    std::vector<std::vector<size_t>> lines;  // word indices per line, keys in first-seen order
    bool first = true;
    size_t pos = 0;
    // A last row without a newline is still read: nl becomes the size, and pos then goes past it
    // and ends the loop.
    while (pos <= tsv.size()) {
        size_t nl = tsv.find('\n', pos);
        if (nl == std::string_view::npos) nl = tsv.size();
        std::string_view line = tsv.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        bool isFirst = first;
        first = false;
        auto f = SplitTabs(line);
        if (f.size() < 12) continue;
        if (isFirst && f[0] == "level") continue;
        if (ToInt(f[0]) != 5) continue;
        std::string text = strings::Trim(f[11]);
        if (text.empty()) continue;
        Word w;
        w.X = ToInt(f[6]);
        w.Y = ToInt(f[7]);
        w.W = ToInt(f[8]);
        w.H = ToInt(f[9]);
        w.Conf = ToTruncated(f[10]);
        w.Text = std::move(text);
        // All three fields tell lines apart: (1, 1, 2) and (1, 2, 2) are two lines although the
        // last number is the same.
        Key key{ToInt(f[2]), ToInt(f[3]), ToInt(f[4])};
        auto [it, added] = lineOf.try_emplace(key, lines.size());
        if (added) lines.emplace_back();
        // The index is taken before the word is added, so the size is the place the word is about
        // to get.
        lines[it->second].push_back(page.Words.size());
        page.Words.push_back(std::move(w));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) page.Text += '\n';
        for (size_t j = 0; j < lines[i].size(); ++j) {
            if (j > 0) page.Text += ' ';
            page.Text += page.Words[lines[i][j]].Text;
        }
    }
    return page;
}

// The mean is weighted by word length: 8 bytes at 90 and 2 bytes at 40 give (720 + 80) / 10 = 80,
// once there is enough text to judge. A confidence below 0 counts as 0.
int ReadingConfidence(const PageWords& page) {
    long long weighted = 0, chars = 0;
    for (const auto& w : page.Words) {
        const long long n = static_cast<long long>(w.Text.size());
        weighted += n * std::clamp(w.Conf, 0, 100);
        chars += n;
    }
    // Sizes are in bytes: a Cyrillic letter counts twice, which only weights the mean.
    if (chars < kCharactersToJudge) return -1;
    return static_cast<int>(weighted / chars);
}

}  // namespace orvek::ocr
