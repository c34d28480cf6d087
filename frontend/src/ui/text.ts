// Text helpers every screen shares.
import { explainError } from './errors';

/** The file name of a path: the text after the last "/" or "\", or the whole path when that
 * is empty. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(cut + 1);
  return name === '' ? path : name;
}

/** The message to show for a failure: its cause in Russian (see explainError). */
export function errorText(err: unknown): string {
  return explainError(rawErrorText(err), fileOf(err)).message;
}

/** The failure's own text, when the message says it differently (for «Подробнее»); else "". */
export function errorDetail(err: unknown): string {
  return explainError(rawErrorText(err), fileOf(err)).detail;
}

function rawErrorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The file a failed call named apart from its text ("" when none). */
function fileOf(err: unknown): string {
  const file = (err as { file?: unknown } | null)?.file;
  return typeof file === 'string' ? file : '';
}
