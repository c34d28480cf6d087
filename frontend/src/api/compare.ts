// The Compare object: comparing two documents or two workbooks, its open dialog, saving text and
// exporting a comparison (a workbook one as XLSX, a document one as Word).
// Answers are normalised by the comparison screen's model, so their parts stay unknown here.
import { Compare, type TextOptions } from './contract.gen';

export type { FmtRun, Row, Seg, Stats, XCell, XSheet } from './contract.gen';

/** Differences a document comparison leaves out of account, each of them chosen. */
export type CompareOptions = Required<TextOptions>;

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
  return Compare.compareDocuments(left, right);
}

/** compareDocuments with differences left out of account. */
export function compareDocumentsWith(
  left: string,
  right: string,
  options: CompareOptions,
): Promise<DocumentsAnswer | null> {
  return Compare.compareDocumentsWith(left, right, options);
}

/** Compares two workbooks cell by cell. */
export function compareExcel(left: string, right: string): Promise<WorkbooksAnswer | null> {
  return Compare.compareExcel(left, right);
}

/** A document to compare; empty when cancelled. */
export function dialogOpenCompareDoc(): Promise<string> {
  return Compare.dialogOpenCompareDoc();
}

/** Asks where to save the text and writes it; the path, or empty when cancelled. */
export function saveText(text: string): Promise<string> {
  return Compare.saveText(text);
}

/** Compares the two workbooks again and saves the comparison as an XLSX report where the user
 * chooses; the path, or empty when cancelled. */
export function exportExcelComparison(left: string, right: string): Promise<string> {
  return Compare.exportExcelComparison(left, right);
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
  return Compare.exportComparisonDOCX(left, right, options, kind);
}
