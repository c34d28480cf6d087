// The OCR object: recognising document pages, whole-document text, searchable PDFs and its
// dialogs, with the events of its background jobs.
import * as runtime from '../runtime';
import { subscriber } from './events';

/** One recognised word as the backend sends it (boxes in picture pixels). */
export interface Word {
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
  conf?: number;
}

/** One recognised page: its picture, words and text, and the document's page count. */
export interface PageResult {
  imageBase64: string;
  width: number;
  height: number;
  words: Word[];
  text: string;
  pages: number;
}

export interface OcrProgress {
  percent: number;
  page: number;
  total: number;
  message: string;
}

export interface SearchableDone {
  output: string;
  error: string;
  /** Present and true when the job was stopped by cancelOcr. */
  cancelled?: boolean;
}

/** False when the recognition engine is missing. */
export function ocrOk(): Promise<boolean> {
  return runtime.call<boolean>('OCR', 'OCROK');
}

export function ocrDocPageCount(path: string): Promise<number> {
  return runtime.call<number>('OCR', 'OCRDocPageCount', path);
}

/** Recognises one 0-based page. */
export function ocrDocPage(path: string, index: number, langs: string): Promise<PageResult> {
  return runtime.call<PageResult>('OCR', 'OCRDocPage', path, index, langs);
}

export function ocrDocAllText(path: string, langs: string): Promise<string> {
  return runtime.call<string>('OCR', 'OCRDocAllText', path, langs);
}

/** Starts a searchable PDF job; it reports through ocr-progress and ocr-searchable-done. */
export function startSearchablePdf(source: string, output: string, langs: string): Promise<void> {
  return runtime.call<void>('OCR', 'StartSearchablePDF', source, output, langs);
}

/** Stops the running job or full-text reading; it then ends as cancelled ("отменено"). */
export function cancelOcr(): Promise<void> {
  return runtime.call<void>('OCR', 'CancelOCR');
}

/** A scan or picture to open; empty when cancelled. */
export function dialogOpenOcrSource(): Promise<string> {
  return runtime.call<string>('OCR', 'DialogOpenOCRSource');
}

/** Where to write a searchable PDF, starting in Downloads; empty when cancelled. */
export function dialogSaveSearchablePdfDownloads(): Promise<string> {
  return runtime.call<string>('OCR', 'DialogSaveSearchablePDFDownloads');
}

/** Asks where to save the text and writes it; the path, or empty when cancelled. */
export function saveText(text: string): Promise<string> {
  return runtime.call<string>('OCR', 'SaveText', text);
}

export const onOcrProgress = subscriber<OcrProgress>('ocr-progress');
export const onSearchableDone = subscriber<SearchableDone>('ocr-searchable-done');
