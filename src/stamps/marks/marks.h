// Office marks drawn by the program: «Копия верна», «Прошито и пронумеровано», «Входящий»,
// «Согласовано», «Утверждаю». Each is a one-page vector PDF (text stays text in an embedded
// Cyrillic font, blue ink) to burn into documents, with a PNG of it for the screen.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/error/error.h"

namespace orvek::marks {

namespace stdfs = std::filesystem;

// Field names of the forms.
inline constexpr std::string_view kPosition = "position";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kDate = "date";
inline constexpr std::string_view kOrg = "org";
inline constexpr std::string_view kNumber = "number";
inline constexpr std::string_view kSheets = "sheets";

struct Field {
    std::string Name;
    std::string Label;
};

struct Template {
    std::string Kind;  // "copy", "bound", "incoming", "agreed", "approved"
    std::string Title;
    std::vector<Field> Fields;
};

// The five templates in the order the library shows them.
const std::vector<Template>& Templates();
const Template* FindTemplate(std::string_view kind);

// A filled form: field name to text; a missing field reads as empty.
using Fields = std::map<std::string, std::string>;

// A whole number from 0 to 999 999 in Russian words, masculine ("один", "двадцать два",
// "одна тысяча сто один"); other numbers as digits.
std::string NumberWords(int n);
// The noun agreeing with n: one for 1, 21, 101…; few for 2–4, 22–24…; many for the rest and
// for 11–14.
std::string_view Agreeing(int n, std::string_view one, std::string_view few, std::string_view many);
// "7 (семь) листов".
std::string SheetsText(int n);

// Today as ДД.ММ.ГГГГ in local time.
std::string Today();

// The form's texts checked: a known kind, a date as ДД.ММ.ГГГГ (or empty), a sheet count from
// 1 to 9999; the texts trimmed with runs of white space made one space.
Result<Fields> Checked(std::string_view kind, const Fields& fields);

// "Копия верна — И. И. Иванов" and the like: the title with the mark's subject.
std::string DisplayName(std::string_view kind, const Fields& checked);

inline constexpr double kInkR = 0x1F / 255.0, kInkG = 0x3F / 255.0, kInkB = 0xA0 / 255.0;

struct Drawing {
    std::string PDF;  // one page exactly the mark's size
    std::string PNG;  // the same, transparent around the ink
    double WidthPt = 0;
    double HeightPt = 0;
};

// Draws the mark of a form (checked as above) in the TrueType font file, which needs Cyrillic
// letters.
Result<Drawing> Draw(std::string_view kind, const Fields& fields, const stdfs::path& fontFile);

}  // namespace orvek::marks
