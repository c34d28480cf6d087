// Text helpers every screen shares.
import { explainError, factsOf } from './errors';
import type { KindSentences } from './messages';

/** The file name of a path: the text after the last "/" or "\", or the whole path when that
 * is empty. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(cut + 1);
  return name === '' ? path : name;
}

/** The message to show for a failure: its kind or cause in Russian (see explainError).
 * words: the screen's own sentences for some kinds. */
export function errorText(err: unknown, words?: KindSentences): string {
  return explainError(rawErrorText(err), { ...factsOf(err), words }).message;
}

/** The failure's own text, when the message says it differently (for «Подробнее»); else "". */
export function errorDetail(err: unknown, words?: KindSentences): string {
  return explainError(rawErrorText(err), { ...factsOf(err), words }).detail;
}

function rawErrorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
