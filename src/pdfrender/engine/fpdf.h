// Declarations of the PDFium C functions the engine process calls. The library ships
// without headers, so we keep our own; signatures follow PDFium's public C interface.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Gives the engine C-linkage access to PDFium through opaque handles. A document is opened over a
// block-reading callback and yields pages; a page is either drawn into a bitmap or opened as a
// text page that is queried by character index. Each handle has its own release call, and children
// are released before their parent. Signatures and struct layouts must match the library binary,
// since the compiler cannot check them against it.
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;
typedef unsigned short FPDF_WCHAR;

struct FS_SIZEF {
    float width;
    float height;
};

// Error codes of FPDF_GetLastError.
enum : unsigned long {
    FPDF_ERR_SUCCESS = 0,
    FPDF_ERR_UNKNOWN = 1,
    FPDF_ERR_FILE = 2,
    FPDF_ERR_FORMAT = 3,
    FPDF_ERR_PASSWORD = 4,
    FPDF_ERR_SECURITY = 5,
    FPDF_ERR_PAGE = 6,
};

// Rendering flags and bitmap formats.
enum : int {
    FPDF_ANNOT = 0x01,
    FPDF_REVERSE_BYTE_ORDER = 0x10,
};
enum : int {
    FPDFBitmap_BGRA = 4,
};

// The form-fill interface. We set only the version and leave every callback empty; the
// padding covers the callbacks of every interface version so the library never reads
// past the end of our zeroed block.
struct FPDF_FORMFILLINFO {
    int version;
    void* callbacks[64];
};

void FPDF_InitLibrary();
void FPDF_DestroyLibrary();
// Read this right after the failing call, since a later call may overwrite the code.
unsigned long FPDF_GetLastError();

struct FPDF_FILEACCESS {
    unsigned long m_FileLen;
    // Returns nonzero only when all size bytes were delivered; a short read counts as failure.
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* pBuf, unsigned long size);
    void* m_Param;
};
// The library keeps reading through pFileAccess, so the struct and its m_Param target must outlive
// the document.
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* pFileAccess, FPDF_BYTESTRING password);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
// Sizes are in points, 1/72 inch: 612 points at 150 dpi give 612 * 150 / 72 = 1275 pixels.
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
FPDF_BOOL FPDFPage_HasTransparency(FPDF_PAGE page);

// With a non-null first_scan the bitmap draws into the caller's memory, which must outlive it and
// is not freed by FPDFBitmap_Destroy.
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                              FPDF_DWORD color);
// A negative start_y selects a band: -500 with the full size_y puts page row 500 on the bitmap's
// first row.
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                           int size_y, int rotate, int flags);

FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document,
                                                FPDF_FORMFILLINFO* form_info);
void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE handle);
void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE handle);
void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE handle);
void FPDF_FFLDraw(FPDF_FORMHANDLE handle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x,
                  int start_y, int size_x, int size_y, int rotate, int flags);

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
// result needs count + 1 units; the returned number includes the terminating zero, so 5 units of
// text return 6.
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top,
                           double* right, double* bottom);
int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right,
                            double bottom, unsigned short* buffer, int buflen);
// The order is left, right, bottom, top, unlike FPDFText_GetRect; swapped pointers would still
// compile.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right,
                              double* bottom, double* top);
int FPDFText_IsGenerated(FPDF_TEXTPAGE text_page, int index);
unsigned long FPDFText_GetFontInfo(FPDF_TEXTPAGE text_page, int index, void* buffer,
                                   unsigned long buflen, int* flags);
int FPDFText_GetFontWeight(FPDF_TEXTPAGE text_page, int index);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
int FPDFText_HasUnicodeMapError(FPDF_TEXTPAGE text_page, int index);
// In radians, negative on failure.
float FPDFText_GetCharAngle(FPDF_TEXTPAGE text_page, int index);
FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y);

}  // extern "C"
