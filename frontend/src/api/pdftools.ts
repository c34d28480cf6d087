// The PDFTools object: compression, the page organiser, split, extract and rotate, the page
// editor and the other tools, the dialogs these tools open, with the events of a compression run.
import {
  PDFTools,
  events,
  type CompressOptions,
  type PageAngles,
  type PageCard,
  type CropPreview,
  type EditedPage,
  type ImagesLayout,
  type SavedPDF,
} from './contract.gen';

export type {
  Protection,
  SavedPDF,
  PageAngles,
  CompressResult,
  CompressOptions,
  CompressProgress,
  CompressDone,
  PageCard,
  PageThumb,
  CropPreview,
  EditedPage,
  EditStroke,
  EditShape,
  ImagesLayout,
  ImagesPageSize,
  ImagesOrientation,
} from './contract.gen';

export type CompressLevel = 'recommended' | 'balanced' | 'maximum';

/** A page as the merged export takes it. */
export type PageRef = Omit<PageCard, 'thumb'>;

// ---- compression ----

/** Starts a run; it reports through compress-progress and compress-done. */
export function startCompression(paths: string[], level: string, extreme: boolean): Promise<void> {
  return PDFTools.startCompression(paths, level, extreme);
}

/** Starts a run with the picture-only mode and a target size. */
export function startCompressionWith(paths: string[], options: CompressOptions): Promise<void> {
  return PDFTools.startCompressionWith(paths, options);
}

/** File sizes in KB, in the order of the paths. */
export function statPaths(paths: string[]): Promise<number[] | null> {
  return PDFTools.statPaths(paths);
}

/** Copies the results into a folder; the number copied. */
export function copyCompressedTo(outputs: string[], folder: string): Promise<number> {
  return PDFTools.copyCompressedTo(outputs, folder);
}

export function writeZipArchive(files: string[], names: string[], path: string): Promise<void> {
  return PDFTools.writeZipArchive(files, names, path);
}

export const onCompressProgress = events.compressProgress;
export const onCompressDone = events.compressDone;

// ---- pages ----

/** Pages of the files as organiser cards; read defensively by the caller. */
export function loadPagesForOrganizer(paths: string[]): Promise<unknown> {
  return PDFTools.loadPagesForOrganizer(paths);
}

/** Starts the colours of newly loaded files from the first one again. */
export function resetOrganizerColorCounter(): Promise<void> {
  return PDFTools.resetOrganizerColorCounter();
}

/** Merges the pages into path; the result keeps its sources' protection unless
 * removeProtection (and only when they share one password). */
export function exportMergedPdf(refs: PageRef[], path: string, removeProtection: boolean): Promise<SavedPDF> {
  return PDFTools.exportMergedPDF(refs, path, removeProtection);
}

/** Merges the pages into a new temporary PDF; its path. */
export function exportMergedPdfToTemp(refs: PageRef[]): Promise<string> {
  return PDFTools.exportMergedPDFToTemp(refs);
}

/** Page thumbnails of one PDF; read defensively by the caller. */
export function loadPageThumbnails(path: string): Promise<unknown> {
  return PDFTools.loadPageThumbnails(path);
}

// The three below keep the source's protection unless removeProtection, and say what
// became of it.

/** Splits after each 1-based page of points into files in the folder (the output). */
export function splitAtPointsInto(
  path: string,
  points: number[],
  folder: string,
  removeProtection: boolean,
): Promise<SavedPDF> {
  return PDFTools.splitAtPointsInto(path, points, folder, removeProtection);
}

/** Writes the 1-based pages into one file. */
export function extractSelectedInto(
  path: string,
  pages: number[],
  out: string,
  removeProtection: boolean,
): Promise<SavedPDF> {
  return PDFTools.extractSelectedInto(path, pages, out, removeProtection);
}

/** Turns pages by the angles of a JSON object of page → degrees. */
export function rotatePerPageInto(
  path: string,
  angles: PageAngles,
  out: string,
  removeProtection: boolean,
): Promise<SavedPDF> {
  return PDFTools.rotatePerPageInto(path, angles, out, removeProtection);
}

// ---- result files ----

/** Copies a finished temporary file to the chosen path; the path written. */
export function copyFileTo(source: string, target: string): Promise<string> {
  return PDFTools.copyFileTo(source, target);
}

/** Copies every file of a temporary folder into the chosen folder; how many were copied. */
export function copyDirFilesTo(source: string, target: string): Promise<number> {
  return PDFTools.copyDirFilesTo(source, target);
}

// ---- dialogs (an empty answer or null means cancelled) ----

export function dialogOpenPdfs(): Promise<string[] | null> {
  return PDFTools.dialogOpenPDFs();
}

export function dialogOpenPdfsOrganizer(): Promise<string[] | null> {
  return PDFTools.dialogOpenPDFsOrganizer();
}

export function dialogOpenPdfEditor(): Promise<string> {
  return PDFTools.dialogOpenPDFEditor();
}

export function dialogPickFolder(): Promise<string> {
  return PDFTools.dialogPickFolder();
}

export function dialogPickSaveFolder(): Promise<string> {
  return PDFTools.dialogPickSaveFolder();
}

export function dialogSaveZip(suggested: string): Promise<string> {
  return PDFTools.dialogSaveZip(suggested);
}

export function dialogSavePdf(suggested: string): Promise<string> {
  return PDFTools.dialogSavePDF(suggested);
}

/** A save dialog starting in Downloads. */
export function dialogSavePdfDownloads(suggested: string): Promise<string> {
  return PDFTools.dialogSavePdfDownloads(suggested);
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
  return PDFTools.encryptPdfTo(path, userPassword, ownerPassword, allowPrint, allowCopy);
}

/** Removes the protection into a file chosen in a save dialog; '' when the user cancelled. */
export function decryptPdfTo(path: string, password: string): Promise<string> {
  return PDFTools.decryptPdfTo(path, password);
}

/** Whether the PDF needs a password or carries restrictions; false for a damaged file. */
export function pdfIsEncrypted(path: string): Promise<boolean> {
  return PDFTools.pdfIsEncrypted(path);
}

export function dialogOpenProtectPdf(): Promise<string> {
  return PDFTools.dialogOpenProtectPdf();
}

// ---- text export ----

/** Plain text of a PDF (pages separated by form feeds), DOCX or XLSX document. */
export function extractText(path: string): Promise<string> {
  return PDFTools.extractText(path);
}

/** Saves the text as it is to a ".txt" file chosen in a save dialog; '' when cancelled. */
export function saveText(text: string): Promise<string> {
  return PDFTools.saveText(text);
}

export function dialogOpenTextSource(): Promise<string> {
  return PDFTools.dialogOpenTextSource();
}

// ---- images, PDF pages as images, cropping ----

/** Builds one PDF, a page per image (every page of a TIFF), laid out as asked ({}: each page
 * as large as its picture); the path of the new temporary "images.pdf". */
export function imagesToPdf(paths: string[], layout: ImagesLayout = {}): Promise<string> {
  return PDFTools.imagesToPDF(paths, layout);
}

/** Writes every page as "page-NNNN.png" or ".jpg" into a new temporary folder; its path. */
export function pdfToImages(path: string, format: string, dpi: number): Promise<string> {
  return PDFTools.pdfToImages(path, format, dpi);
}

export function imageForCrop(path: string): Promise<CropPreview> {
  return PDFTools.imageForCrop(path);
}

/** The preview of one page (0-based; the index is clamped into the document). */
export function pageImageForCrop(path: string, index: number): Promise<CropPreview> {
  return PDFTools.pageImageForCrop(path, index);
}

/** Asks where and saves the cut-out (preview pixels); "" when the dialog was cancelled. */
export function cropImageTo(path: string, x: number, y: number, w: number, h: number): Promise<string> {
  return PDFTools.cropImageTo(path, x, y, w, h);
}

/** Asks where and saves the page (or all pages) cropped to the rectangle given in pixels of a
 * previewW x previewH preview of the page; "" when the dialog was cancelled. With removeOutside
 * what is drawn wholly outside the rectangle leaves the file, otherwise it stays there hidden. */
export function cropPdfTo(
  path: string,
  index: number,
  rect: { x: number; y: number; w: number; h: number },
  previewW: number,
  previewH: number,
  allPages: boolean,
  removeOutside: boolean,
): Promise<string> {
  return PDFTools.cropPDFTo(path, index, rect.x, rect.y, rect.w, rect.h, previewW, previewH, allPages, removeOutside);
}

export function dialogOpenImages(): Promise<string[] | null> {
  return PDFTools.dialogOpenImages();
}

export function dialogOpenCropSource(): Promise<string> {
  return PDFTools.dialogOpenCropSource();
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
  return PDFTools.scanFlattenPDF(source, output, dpi, quality, gray, grain);
}

// ---- page editor ----

/** Page count of the editor's working copy of source (every page a picture on A4). */
export function editorPageCount(source: string): Promise<number> {
  return PDFTools.editorPageCount(source);
}

/** A page (0-based) of the working copy as a PNG data URL; resolution in dpi, limited to
 * 48..240 (below 48: 96). The screen asks for 132, about 1091 x 1544 pixels. */
export function editorRenderPage(source: string, page: number, resolution: number): Promise<string> {
  return PDFTools.editorRenderPage(source, page, resolution);
}

/** Saves the working copy to output (".pdf" added when missing) with the marks of the pages
 * sent drawn over them as paths; every page keeps its text and drawing, and a protected source's
 * protection unless removeProtection. */
export function editorSaveEdits(
  source: string,
  pages: EditedPage[],
  output: string,
  removeProtection = false,
): Promise<SavedPDF> {
  return PDFTools.editorSaveEdits(source, pages, output, removeProtection);
}
