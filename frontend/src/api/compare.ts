// The Compare object: comparing two documents or two workbooks, its open dialog, saving text and
// exporting a comparison (a workbook one as XLSX, a document one as Word).
// Answers are normalised by the comparison screen's model, so their parts stay unknown here.
import * as runtime from '../runtime';

export interface DocumentsAnswer {
  rows?: unknown;
  nameA?: unknown;
  nameB?: unknown;
  stats?: unknown;
}

export interface WorkbooksAnswer {
  sheets?: unknown;
  nameA?: unknown;
  nameB?: unknown;
  stats?: unknown;
}

/** Compares two PDF or DOCX files (or one of each) as documents. */
export function compareDocuments(left: string, right: string): Promise<DocumentsAnswer | null> {
  return runtime.call<DocumentsAnswer | null>('Compare', 'CompareDocuments', left, right);
}

/** Differences a document comparison leaves out of account; the rows keep the original texts. */
export interface CompareOptions {
  /** Quotation marks count as one mark, hyphens and dashes as one dash. */
  ignoreQuotes: boolean;
  /** ё counts as е. */
  ignoreYo: boolean;
  /** Spaces of every kind are left out (tabs and line ends still count). */
  ignoreSpaces: boolean;
}

/** compareDocuments with differences left out of account. */
export function compareDocumentsWith(
  left: string,
  right: string,
  options: CompareOptions,
): Promise<DocumentsAnswer | null> {
  return runtime.call<DocumentsAnswer | null>('Compare', 'CompareDocumentsWith', left, right, options);
}

/** Compares two workbooks cell by cell. */
export function compareExcel(left: string, right: string): Promise<WorkbooksAnswer | null> {
  return runtime.call<WorkbooksAnswer | null>('Compare', 'CompareExcel', left, right);
}

/** A document to compare; empty when cancelled. */
export function dialogOpenCompareDoc(): Promise<string> {
  return runtime.call<string>('Compare', 'DialogOpenCompareDoc');
}

/** Asks where to save the text and writes it; the path, or empty when cancelled. */
export function saveText(text: string): Promise<string> {
  return runtime.call<string>('Compare', 'SaveText', text);
}

/** Compares the two workbooks again and saves the comparison as an XLSX report where the user
 * chooses; the path, or empty when cancelled. */
export function exportExcelComparison(left: string, right: string): Promise<string> {
  return runtime.call<string>('Compare', 'ExportExcelComparison', left, right);
}

/** A document comparison as Word: document B with the differences as tracked changes, or a table
 * of the differences. */
export type DocxExportKind = 'changes' | 'table';

/** Compares the two documents again with the options and saves the comparison as Word where the
 * user chooses; the path, or empty when cancelled. */
export function exportComparisonDOCX(
  left: string,
  right: string,
  options: CompareOptions,
  kind: DocxExportKind,
): Promise<string> {
  return runtime.call<string>('Compare', 'ExportComparisonDOCX', left, right, options, kind);
}
