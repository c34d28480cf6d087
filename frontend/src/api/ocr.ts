// The OCR object: recognising document pages, whole-document text, searchable PDFs and its
// dialogs, with the events of its background jobs.
import { OCR, events, type OCRPageResult as PageResult } from './contract.gen';

export type { Word, OCRPageResult as PageResult, OCRProgress as OcrProgress, SearchableDone } from './contract.gen';

/** False when the recognition engine is missing. */
export function ocrOk(): Promise<boolean> {
  return OCR.ocrok();
}

export function ocrDocPageCount(path: string): Promise<number> {
  return OCR.ocrDocPageCount(path);
}

/** Recognises one 0-based page. */
export function ocrDocPage(path: string, index: number, langs: string): Promise<PageResult> {
  return OCR.ocrDocPage(path, index, langs);
}

export function ocrDocAllText(path: string, langs: string): Promise<string> {
  return OCR.ocrDocAllText(path, langs);
}

/** Starts a searchable PDF job; it reports through ocr-progress and ocr-searchable-done. */
export function startSearchablePdf(source: string, output: string, langs: string): Promise<void> {
  return OCR.startSearchablePDF(source, output, langs);
}

/** Stops the running job or full-text reading; it then ends as cancelled ("отменено"). */
export function cancelOcr(): Promise<void> {
  return OCR.cancelOCR();
}

/** A scan or picture to open; empty when cancelled. */
export function dialogOpenOcrSource(): Promise<string> {
  return OCR.dialogOpenOCRSource();
}

/** Where to write a searchable PDF, starting in Downloads; empty when cancelled. */
export function dialogSaveSearchablePdfDownloads(): Promise<string> {
  return OCR.dialogSaveSearchablePDFDownloads();
}

/** Asks where to save the text and writes it; the path, or empty when cancelled. */
export function saveText(text: string): Promise<string> {
  return OCR.saveText(text);
}

export const onOcrProgress = events.ocrProgress;
export const onSearchableDone = events.ocrSearchableDone;
