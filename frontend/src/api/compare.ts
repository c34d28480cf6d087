// The Compare object: comparing two documents or two workbooks, its open dialog and saving text.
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
