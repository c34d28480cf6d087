// Our one layer over the PDF manipulation library: building, optimising and reading PDF
// structure. No other module includes the library's headers; its exceptions become errors here.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/error/error.h"

namespace orvek::pdflib {

namespace stdfs = std::filesystem;

// One page's picture: the bytes of a baseline or progressive JPEG file.
struct JpegPage {
    std::string Bytes;
    int Width = 0;   // pixels
    int Height = 0;  // pixels
    bool Gray = false;
    // Size of the page in points, the picture filling it; 0: as many points as pixels.
    double PageWidthPt = 0;
    double PageHeightPt = 0;
};

// Number of pages, with damaged files repaired where the library can.
Result<int> PageCount(const stdfs::path& pdf);

// Writes a new PDF with one page per picture, in order: each page of the size given (or as
// large in points as its picture in pixels), the picture filling it.
Status BuildFromJpegs(const std::vector<JpegPage>& pages, const stdfs::path& out);

// Rewrites a PDF smaller: object streams, streams recompressed, identical image and content
// streams shared, unreferenced objects dropped. Damaged input is repaired where possible.
// bookmarksFrom, when given, is the document in was made from page for page: its bookmarks
// are given to the pages made of theirs (a source that cannot be read gives none).
Status Optimize(const stdfs::path& in, const stdfs::path& out,
                const stdfs::path& bookmarksFrom = {});

// Errors about a source read "path: what", with the what wrapped inside: "файл не найден"
// (NotFound), "файл защищён паролем" (WrongPassword), "файл повреждён или это не PDF: …",
// "нет страницы N (всего страниц: M)". Results are written to a temporary file beside the
// target and renamed into place, so a failed call leaves no partial output.

// One page of a source file; page is 1-based.
struct PageRef {
    stdfs::path Source;
    int Page = 0;
};

// Writes the given pages, in order, as one new PDF. A page may come several times and from
// any number of sources; each occurrence is its own page with its own annotations, and form
// fields keep working (a repeated page's fields get distinct names). Each source is read once.
// When a source or page is at fault and failedRef is given, it receives that ref's index.
Status MergePages(const std::vector<PageRef>& pages, const stdfs::path& out,
                  std::size_t* failedRef = nullptr);

// Writes all pages of the inputs, file after file, as one new PDF.
Status MergeFiles(const std::vector<stdfs::path>& inputs, const stdfs::path& out);

// Page selection texts: "7" is one page, "2-5" the pages 2 to 5 and "5-2" the same pages
// backwards; white space around numbers is ignored. Resolves them in order, repeats kept,
// against a document of count pages. Errors: "неверный выбор страниц: "…"" and
// "страница N вне документа (всего страниц: M)".
Result<std::vector<int>> SelectPages(const std::vector<std::string>& selection, int count);

// Writes the selected pages of in, in selection order with repeats, as a new PDF.
Status CollectPages(const stdfs::path& in, const std::vector<std::string>& selection,
                    const stdfs::path& out);

// One piece of a split: its pages (1-based, in order) and its file.
struct Piece {
    std::vector<int> Pages;
    stdfs::path Out;
};

// Writes each piece from one reading of in, in order; stops at the first error, pieces
// written before it stay.
Status SplitInto(const stdfs::path& in, const std::vector<Piece>& pieces);

// Writes a copy of in in which each selected page (every page for an empty selection) turns
// by angle degrees clockwise from its present rotation. angle must be a multiple of 90.
Status RotatePages(const stdfs::path& in, int angle, const std::vector<std::string>& selection,
                   const stdfs::path& out);

// The same with an angle per page number (multiples of 90); pages not named stay as they are.
Status RotatePages(const stdfs::path& in, const std::map<int, int>& angles, const stdfs::path& out);

// Options of the picture-only compression.
struct ImageShrink {
    // Resolution (pixels per inch) wanted for pictures on a page of that size in points.
    std::function<double(double widthPt, double heightPt)> PageDpi;
    int Quality = 65;  // JPEG quality 1..100
    // Called after each page's pictures are done (page is 1-based).
    std::function<void(int page, int total)> Progress;
};

// Rewrites in to out with its pictures made smaller and everything else kept: text, fonts,
// drawings, links, bookmarks, annotations and form fields. A picture larger than the largest
// size at which it is drawn needs at the page's resolution is resampled down; 8-bit grey and
// colour pictures are stored as JPEG when that is smaller. Other pictures (masks, 1-bit
// scans, CMYK, indexed colours, 16 bits, JBIG2, JPEG 2000) stay as they are, and so do
// pictures drawn nowhere or only inside patterns, Type 3 glyphs and soft masks, and all of
// them when PageDpi is not set. The file is written with object streams, streams recompressed
// and identical streams stored once.
Status ShrinkImages(const stdfs::path& in, const stdfs::path& out, const ImageShrink& opts);

// ---- password protection ----
// Passwords are UTF-8 text; one holding a NUL is refused. Errors about a source read as
// above; a password that opens a file neither as user nor as owner password gives
// "path: неверный пароль" (WrongPassword).

// What a reader without the owner password may do with an encrypted file. Modifying,
// annotating, filling forms and assembling are always denied.
struct Permissions {
    bool Print = true;  // printing at full quality
    bool Copy = true;   // copying and extracting text and pictures
};

// Writes in to out encrypted with AES-256 (revision 6 of the standard security handler).
// An empty user password lets anyone open the file under the permissions; an empty owner
// password means the user password. A source that is encrypted already is refused with
// "path: файл уже защищён паролем", so that restrictions cannot be replaced without their
// owner password.
Status Encrypt(const stdfs::path& in, const stdfs::path& out, const std::string& userPassword,
               const std::string& ownerPassword, Permissions permissions);

// Writes in to out without encryption, opened with password as user or owner password. A
// source that is not encrypted is refused with "path: файл не защищён паролем".
Status Decrypt(const stdfs::path& in, const stdfs::path& out, const std::string& password);

// Whether the file has an encryption dictionary, read without a password: a file that needs
// one gives the "файл защищён паролем" error (WrongPassword); a missing or unreadable file and
// a damaged one give their errors.
Result<bool> IsEncrypted(const stdfs::path& path);

// The encryption of a file as stored, read with password.
struct EncryptionInfo {
    bool Encrypted = false;
    int R = 0;                   // revision of the security handler
    int V = 0;                   // version of the algorithm
    unsigned P = 0;              // permission bits as stored (32 of them)
    bool AES256 = false;         // streams and strings with AES-256
    bool OwnerPassword = false;  // password matched the owner password
};
Result<EncryptionInfo> ReadEncryption(const stdfs::path& path, const std::string& password);

// What became of the protection of a result's sources.
enum class Protection {
    None,     // no source is protected
    Kept,     // the result is protected as its source is
    Removed,  // the result was asked for without protection
    Mixed,    // the sources are not all protected with one password: the result is not
};

// Gives written, a file just made from sources (opened with the passwords the user gave in
// this run), the protection of its sources: the same encryption and permissions, opened by
// the same user and owner passwords. A source encrypted with RC4 or a 40-bit key and opened
// with its owner password gives AES-256 instead, with the same passwords and permissions;
// opened with the user password only, its own encryption is copied. With remove, or sources
// protected with different passwords (or not all protected), written is left or made without
// protection. written is replaced only by a copy that opens with the password; on failure
// it stays as it was.
Result<Protection> KeepProtection(const std::vector<stdfs::path>& sources,
                                  const stdfs::path& written, bool remove = false);

}  // namespace orvek::pdflib

namespace orvek::pdflib {

// ---- pages from pictures, page boxes ----

// One picture for a page of its own. Either Jpeg holds a JPEG file, stored byte for byte, or
// Color holds 8-bit samples (grey or RGB by its size, rows from the top) that are stored
// losslessly, with Alpha (one byte a pixel, may be empty) as the picture's soft mask.
struct PicturePage {
    int Width = 0;  // pixels as stored
    int Height = 0;
    std::string Jpeg;
    int Components = 3;         // of the JPEG: 1 grey, 3 colour, 4 CMYK
    int BitsPerComponent = 8;   // of the JPEG
    bool InvertedCmyk = false;  // CMYK stored inverted, as Adobe writes it
    std::string Color;
    std::string Alpha;
    // EXIF orientation 1..8 (others count as 1): how the stored picture is turned or
    // mirrored to be shown. The page takes the shown size, one point a pixel.
    int Orientation = 1;
    // For a page of its own: the page's size in points, the picture as shown fitted inside it
    // with its aspect ratio kept and centred; 0: one point a pixel.
    double PageWidthPt = 0;
    double PageHeightPt = 0;
    // Kept free on every side of such a page; the picture fits within the rest.
    double MarginPt = 0;
};

// Writes a new PDF with one page per picture, in order, each picture filling its page.
Status BuildFromPictures(const std::vector<PicturePage>& pages, const stdfs::path& out);

// A rectangle in points: lower left and upper right corner.
struct Box {
    double Llx = 0, Lly = 0, Urx = 0, Ury = 0;
    bool operator==(const Box&) const = default;
};

struct PageGeometry {
    // The shown page: the visible box (crop box within the media box), width and height
    // exchanged for pages turned by 90 or 270 degrees.
    double Width = 0;
    double Height = 0;
    Box MediaBox;
    Box CropBox;     // the media box when the page has none
    int Rotate = 0;  // 0, 90, 180 or 270
};

// Every page's geometry, inherited values included. Errors about the source as above.
Result<std::vector<PageGeometry>> PageGeometries(const stdfs::path& pdf);

// Reads a rectangle as a PDF writes one, "[llx lly urx ury]", corners put in order.
Result<Box> ParseBox(std::string_view text);

// Writes a copy of in in which each selected page (1-based; all for an empty list) has its
// media box and crop box set to shown, a rectangle in points on the page as shown (origin at
// the bottom left of its visible box, its rotation applied), clipped to that box. Content
// outside stays in the file but is not shown, unless dropOutside: then text, pictures, forms
// and paths drawn wholly outside the new box are cut from the page's content, and pictures and
// fonts it no longer draws leave the file (what cannot be placed with certainty is kept). A
// rectangle that misses a page is refused.
Status SetPageBoxes(const stdfs::path& in, const std::vector<int>& pages, const Box& shown,
                    const stdfs::path& out, bool dropOutside = false);

// ---- marks over pages ----

// A picture, or the first page of a PDF drawn as a whole, over a page's content, placed on
// the page as shown (its rotation applied). The same picture or PDF on several marks or pages
// is stored once.
struct Mark {
    std::shared_ptr<const PicturePage> Picture;
    std::shared_ptr<const stdfs::path> Form;  // when there is no picture
    double X = 0;                             // centre, in points right of the shown page's centre
    double Y = 0;                             // centre, in points above it
    double Angle = 0;                         // degrees, counter-clockwise as shown
    double Scale = 1;  // points per pixel of the picture as shown, or per point of the form
    double Opacity = 1;
    // Blended by multiplying: the white paper of a scanned picture lets the page show.
    bool Multiply = false;
};

// Writes a copy of in whose pages are all A4 portrait (595 x 842 points, no rotation), kept
// vector: a page that is not already so is drawn, as it is shown (its crop box, turned by its
// rotation), as a form scaled to fit and centred, after a clockwise quarter turn where turn
// (by 0-based page) says so; its links and fields follow it. Text stays text. Pages already A4
// portrait are kept as they are. Errors: "в документе нет страниц", the reader's and writer's.
Status PlaceOnA4(const stdfs::path& in, const std::vector<bool>& turn, const stdfs::path& out);

// Writes a copy of in in which each page named in turns (1-based) first turns clockwise by its
// angle (a multiple of 90) from its present rotation, and each page named in marks then gets
// its marks drawn over its content, later ones over earlier ones, transparency kept. The
// page's own content is closed off first, so a graphics state it leaves behind cannot move
// them.
Status StampPages(const stdfs::path& in, const std::map<int, int>& turns,
                  const std::map<int, std::vector<Mark>>& marks, const stdfs::path& out);
// The same, giving the bytes of the copy instead of writing it, for a result kept in memory
// until it is saved.
Result<std::string> StampPagesToMemory(const stdfs::path& in, const std::map<int, int>& turns,
                                       const std::map<int, std::vector<Mark>>& marks);

// Vector drawing over a page as shown. Content draws in a space Width x Height units over the
// shown page from its top-left corner, y growing downwards; in it "/MaskN gs" (N from 0)
// applies Masks[N], a luminosity soft mask drawn in the same space: the drawing shows where
// the mask is white and not where it is black or draws nothing.
struct Overlay {
    double Width = 0;
    double Height = 0;
    std::string Content;
    std::vector<std::string> Masks;
};

// Writes a copy of in in which each page named in overlays (1-based) has its overlay drawn
// over its content, which is closed off first; the other pages are kept as they are.
Status OverlayPages(const stdfs::path& in, const std::map<int, Overlay>& overlays,
                    const stdfs::path& out);

}  // namespace orvek::pdflib
