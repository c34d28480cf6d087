// The PDFTools object: compression, the page organiser, split, extract and rotate, the page
// editor and the other tools, the dialogs these tools open, with the events of a compression run.
import * as runtime from '../runtime';
import { subscriber } from './events';

export type CompressLevel = 'recommended' | 'balanced' | 'maximum';

/** The outcome of one file of a compression run (sizes in KB). */
export interface CompressResult {
  input: string;
  output: string;
  origKb: number;
  finalKb: number;
  error?: string;
  /** The result is the source itself: it could not be made 5 % smaller. */
  unchanged?: boolean;
  /** Why a failed file failed, in a few words. */
  reason?: string;
  /** With a target size: the settings the run ended at, and whether the file fits. */
  reached?: string;
  fits?: boolean;
}

/** Choices of a run beyond the level and the extreme mode. */
export interface CompressOptions {
  level: string;
  extreme: boolean;
  keepText: boolean;
  /** 0: no target size. */
  targetMb: number;
}

export interface CompressProgress {
  index: number;
  percent: number;
  message: string;
}

export interface CompressDone {
  results: CompressResult[];
  error: string;
}

/** One page of the organiser: where it comes from, its file's group and colour, its picture. */
export interface PageCard {
  pdfPath: string;
  pageIndex: number;
  groupId: number;
  color: string;
  thumb: string;
}

/** A page as the merged export takes it. */
export type PageRef = Omit<PageCard, 'thumb'>;

export interface PageThumb {
  pageIndex: number;
  thumb: string;
}

// ---- compression ----

/** Starts a run; it reports through compress-progress and compress-done. */
export function startCompression(paths: string[], level: string, extreme: boolean): Promise<void> {
  return runtime.call<void>('PDFTools', 'StartCompression', paths, level, extreme);
}

/** Starts a run with the picture-only mode and a target size. */
export function startCompressionWith(paths: string[], options: CompressOptions): Promise<void> {
  return runtime.call<void>('PDFTools', 'StartCompressionWith', paths, options);
}

/** File sizes in KB, in the order of the paths. */
export function statPaths(paths: string[]): Promise<number[] | null> {
  return runtime.call<number[] | null>('PDFTools', 'StatPaths', paths);
}

/** Copies the results into a folder; the number copied. */
export function copyCompressedTo(outputs: string[], folder: string): Promise<number> {
  return runtime.call<number>('PDFTools', 'CopyCompressedTo', outputs, folder);
}

export function writeZipArchive(files: string[], names: string[], path: string): Promise<void> {
  return runtime.call<void>('PDFTools', 'WriteZipArchive', files, names, path);
}

export const onCompressProgress = subscriber<CompressProgress>('compress-progress');
export const onCompressDone = subscriber<CompressDone>('compress-done');

// ---- pages ----

/** Pages of the files as organiser cards; read defensively by the caller. */
export function loadPagesForOrganizer(paths: string[]): Promise<unknown> {
  return runtime.call<unknown>('PDFTools', 'LoadPagesForOrganizer', paths);
}

/** Starts the colours of newly loaded files from the first one again. */
export function resetOrganizerColorCounter(): Promise<void> {
  return runtime.call<void>('PDFTools', 'ResetOrganizerColorCounter');
}

export function exportMergedPdf(refs: PageRef[], path: string): Promise<void> {
  return runtime.call<void>('PDFTools', 'ExportMergedPDF', refs, path);
}

/** Merges the pages into a new temporary PDF; its path. */
export function exportMergedPdfToTemp(refs: PageRef[]): Promise<string> {
  return runtime.call<string>('PDFTools', 'ExportMergedPDFToTemp', refs);
}

/** Page thumbnails of one PDF; read defensively by the caller. */
export function loadPageThumbnails(path: string): Promise<unknown> {
  return runtime.call<unknown>('PDFTools', 'LoadPageThumbnails', path);
}

/** Splits after each 1-based page of points into files in the folder. */
export function splitAtPointsInto(path: string, points: number[], folder: string): Promise<void> {
  return runtime.call<void>('PDFTools', 'SplitAtPointsInto', path, points, folder);
}

/** Writes the 1-based pages into one file; the path written. */
export function extractSelectedInto(path: string, pages: number[], out: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'ExtractSelectedInto', path, pages, out);
}

/** Turns pages by the angles of a JSON object of page → degrees; the path written. */
export function rotatePerPageInto(path: string, anglesJson: string, out: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'RotatePerPageInto', path, anglesJson, out);
}

// ---- result files ----

/** Copies a finished temporary file to the chosen path; the path written. */
export function copyFileTo(source: string, target: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'CopyFileTo', source, target);
}

/** Copies every file of a temporary folder into the chosen folder; how many were copied. */
export function copyDirFilesTo(source: string, target: string): Promise<number> {
  return runtime.call<number>('PDFTools', 'CopyDirFilesTo', source, target);
}

// ---- dialogs (an empty answer or null means cancelled) ----

export function dialogOpenPdfs(): Promise<string[] | null> {
  return runtime.call<string[] | null>('PDFTools', 'DialogOpenPDFs');
}

export function dialogOpenPdfsOrganizer(): Promise<string[] | null> {
  return runtime.call<string[] | null>('PDFTools', 'DialogOpenPDFsOrganizer');
}

export function dialogOpenPdfEditor(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogOpenPDFEditor');
}

export function dialogPickFolder(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogPickFolder');
}

export function dialogPickSaveFolder(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogPickSaveFolder');
}

export function dialogSaveZip(suggested: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogSaveZip', suggested);
}

export function dialogSavePdf(suggested: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogSavePDF', suggested);
}

/** A save dialog starting in Downloads. */
export function dialogSavePdfDownloads(suggested: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogSavePdfDownloads', suggested);
}

// ---- password protection ----

/**
 * Encrypts a PDF into a file chosen in a save dialog; '' when the user cancelled. For a
 * password to open the file pass it as both passwords with both permissions; for restrictions
 * only, an empty user password and the password as owner password.
 */
export function encryptPdfTo(
  path: string,
  userPassword: string,
  ownerPassword: string,
  allowPrint: boolean,
  allowCopy: boolean,
): Promise<string> {
  return runtime.call<string>('PDFTools', 'EncryptPdfTo', path, userPassword, ownerPassword, allowPrint, allowCopy);
}

/** Removes the protection into a file chosen in a save dialog; '' when the user cancelled. */
export function decryptPdfTo(path: string, password: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'DecryptPdfTo', path, password);
}

/** Whether the PDF needs a password or carries restrictions; false for a damaged file. */
export function pdfIsEncrypted(path: string): Promise<boolean> {
  return runtime.call<boolean>('PDFTools', 'PdfIsEncrypted', path);
}

export function dialogOpenProtectPdf(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogOpenProtectPdf');
}

// ---- text export ----

/** Plain text of a PDF (pages separated by form feeds), DOCX or XLSX document. */
export function extractText(path: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'ExtractText', path);
}

/** Saves the text as it is to a ".txt" file chosen in a save dialog; '' when cancelled. */
export function saveText(text: string): Promise<string> {
  return runtime.call<string>('PDFTools', 'SaveText', text);
}

export function dialogOpenTextSource(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogOpenTextSource');
}

// ---- images, PDF pages as images, cropping ----

/** The picture a crop is drawn on: a PDF page at 140 dpi, or the image file itself. */
export interface CropPreview {
  /** The picture's file bytes in Base64, without a "data:" prefix (PNG for a PDF page). */
  imageBase64: string;
  /** Preview size in pixels (0 when a page picture's header cannot be read). */
  imgW: number;
  imgH: number;
  /** PDF: the page's size in points; image: its size in pixels. */
  pageWPt: number;
  pageHPt: number;
  /** PDF: page count; image: 1. */
  pages: number;
}

/** Builds one PDF, a page per image; the path of the new temporary "images.pdf". */
export function imagesToPdf(paths: string[]): Promise<string> {
  return runtime.call<string>('PDFTools', 'ImagesToPDF', paths);
}

/** Writes every page as "page-NNNN.png" or ".jpg" into a new temporary folder; its path. */
export function pdfToImages(path: string, format: string, dpi: number): Promise<string> {
  return runtime.call<string>('PDFTools', 'PDFToImages', path, format, dpi);
}

export function imageForCrop(path: string): Promise<CropPreview> {
  return runtime.call<CropPreview>('PDFTools', 'ImageForCrop', path);
}

/** The preview of one page (0-based; the index is clamped into the document). */
export function pageImageForCrop(path: string, index: number): Promise<CropPreview> {
  return runtime.call<CropPreview>('PDFTools', 'PageImageForCrop', path, index);
}

/** Asks where and saves the cut-out (preview pixels); "" when the dialog was cancelled. */
export function cropImageTo(path: string, x: number, y: number, w: number, h: number): Promise<string> {
  return runtime.call<string>('PDFTools', 'CropImageTo', path, x, y, w, h);
}

/** Asks where and saves the page (or all pages) cropped to the rectangle given in pixels of a
 * previewW x previewH preview of the page; "" when the dialog was cancelled. */
export function cropPdfTo(
  path: string,
  index: number,
  rect: { x: number; y: number; w: number; h: number },
  previewW: number,
  previewH: number,
  allPages: boolean,
): Promise<string> {
  return runtime.call<string>(
    'PDFTools',
    'CropPDFTo',
    path,
    index,
    rect.x,
    rect.y,
    rect.w,
    rect.h,
    previewW,
    previewH,
    allPages,
  );
}

export function dialogOpenImages(): Promise<string[] | null> {
  return runtime.call<string[] | null>('PDFTools', 'DialogOpenImages');
}

export function dialogOpenCropSource(): Promise<string> {
  return runtime.call<string>('PDFTools', 'DialogOpenCropSource');
}

/** Writes every page of source as one picture on an A4 sheet to output (".pdf" added when
 * missing); dpi is limited to 96..300 and quality to 50..95. */
export function scanFlattenPDF(
  source: string,
  output: string,
  dpi: number,
  quality: number,
  gray: boolean,
  grain: boolean,
): Promise<void> {
  return runtime.call<void>('PDFTools', 'ScanFlattenPDF', source, output, dpi, quality, gray, grain);
}

// ---- page editor ----

/** One edited page sent back for saving: its picture as a PNG, Base64 with or without a
 * "data:image/png;base64," prefix. */
export interface RasterPage {
  /** 0-based. */
  pageIndex: number;
  pngBase64: string;
}

/** Page count of the editor's working copy of source (every page a picture on A4). */
export function editorPageCount(source: string): Promise<number> {
  return runtime.call<number>('PDFTools', 'EditorPageCount', source);
}

/** A page (0-based) of the working copy as a PNG data URL; resolution in dpi, limited to
 * 48..240 (below 48: 96). The screen asks for 132, about 1091 x 1544 pixels. */
export function editorRenderPage(source: string, page: number, resolution: number): Promise<string> {
  return runtime.call<string>('PDFTools', 'EditorRenderPage', source, page, resolution);
}

/** Saves the working copy to output (".pdf" added when missing) with the pages sent replaced
 * by their pictures; pages not sent are kept as they are. */
export function editorSavePdf(source: string, pages: RasterPage[], output: string): Promise<void> {
  return runtime.call<void>('PDFTools', 'EditorSavePDF', source, pages, output);
}
