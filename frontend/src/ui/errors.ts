// What a failure means to the person who sees it. Backend errors are chains like
// "сжатие: /tmp/…/акт.pdf: файл повреждён или это не PDF: unable to find trailer dictionary";
// the screen says the cause in Russian with the file's base name, and keeps the original
// text as a detail that can be opened and copied. A failure that carries its kind is said by
// the kind's sentence (ui/messages.ts); the text is read only when there is none.
import {
  CAUSE_SENTENCES,
  type ErrorKind,
  isErrorKind,
  KIND_SENTENCES,
  type KindSentence,
  type KindSentences,
  MESSAGES,
  type Subject,
} from './messages';

export interface Explained {
  /** The sentence to show. */
  message: string;
  /** The original text when the message says it differently, else "". */
  detail: string;
}

// Latin words that are names, not sentences (formats, units and programs).
const NAMES = new Set([
  'pdf',
  'docx',
  'xlsx',
  'png',
  'jpg',
  'jpeg',
  'tiff',
  'tif',
  'bmp',
  'qr',
  'dpi',
  'zip',
  'ocr',
  'a4',
  'txt',
  'xml',
  'jbig2',
  'ccitt',
  'url',
  'vcard',
  'wi-fi',
  'tesseract',
  'libreoffice',
  'writer',
  'word',
  'excel',
  'office',
  'pdfium',
  'qpdf',
]);

/** An absolute path inside a message: from a slash at a word start up to ": " or the end. */
const PATH = /(?<=^|[\s«"'(])\/[^\s/:«»"']+(?:\/[^/:\n«»"']*[^\s/:«»"'])+/g;

function baseOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

function extOf(file: string): string {
  return file.includes('.') ? file.slice(file.lastIndexOf('.') + 1).toLowerCase() : '';
}

const isWord = (w: string) => w.length > 1 && !NAMES.has(w.toLowerCase());

/** Library text: Latin words with no Russian at all, or two Latin words in a row. Names of
 * formats and programs inside a Russian sentence do not count. */
function hasForeignWords(text: string): boolean {
  const rest = text.replace(PATH, ' ');
  const tokens = rest.split(/([A-Za-z][A-Za-z0-9_'-]*)/);
  // Odd tokens are words, even ones what stands between them.
  const words = tokens.filter((_, i) => i % 2 === 1).filter(isWord);
  if (words.length === 0) return false;
  if (!/[А-Яа-яЁё]/.test(rest)) return true;
  for (let i = 3; i < tokens.length; i += 2) {
    if (isWord(tokens[i - 2]) && isWord(tokens[i]) && /^[\s,]+$/.test(tokens[i - 1])) return true;
  }
  return false;
}

interface Cause {
  test: RegExp;
  say: KindSentence;
}

// First match wins: the most specific causes come first.
const CAUSES: Cause[] = [
  {
    test: /неверный пароль|wrong password|invalid password|incorrect password/i,
    say: KIND_SENTENCES['wrong-password'],
  },
  { test: /не защищ[её]н паролем/i, say: CAUSE_SENTENCES.notProtected },
  { test: /уже защищ[её]н паролем/i, say: CAUSE_SENTENCES.alreadyProtected },
  {
    // "…защищён паролем или сохранён в старом формате" names two causes: said in full below.
    test: /защищ[её]н паролем(?! или)|нужен пароль|требуется пароль|password required|needs a password|encrypted|FPDF_ERR_PASSWORD/i,
    say: KIND_SENTENCES['needs-password'],
  },
  {
    test: /no space left|ENOSPC|диск заполнен|недостаточно места|не хватает места|нет места на диске|disk full/i,
    say: KIND_SENTENCES['no-space'],
  },
  { test: /файл не найден|не найден|no such file|ENOENT|FPDF_ERR_FILE/i, say: KIND_SENTENCES['not-found'] },
  {
    test: /permission denied|EACCES|EPERM|read-only file system|нет доступа|доступ запрещ/i,
    say: KIND_SENTENCES['no-access'],
  },
  { test: /слишком вел|too large|too big|out of memory|bad_alloc|cannot allocate/i, say: CAUSE_SENTENCES.tooLarge },
  {
    test: /не поддерживается|unsupported|not supported|unknown (file )?format|неизвестный формат/i,
    say: KIND_SENTENCES.unsupported,
  },
  {
    test: /повреждён|damaged|corrupt|trailer|xref|loop detected|getAllPages|overflow\/underflow|not a pdf|не в формате pdf|не pdf|FPDF_ERR_FORMAT|unexpected (eof|end)|syntax error|invalid|bad (zip|file)|premature/i,
    say: KIND_SENTENCES.damaged,
  },
];

// Kinds whose sentence without a file says less than the program's own words (which thing
// was not found, which name is taken, which content is not handled).
const OWN_WORDS_FIRST = new Set<ErrorKind>(['not-found', 'exists', 'unsupported', 'damaged']);

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** What the backend said about a failure apart from its text. */
export interface ErrorFacts {
  /** The file it is about. */
  file?: string;
  /** Its kind ("damaged", …); "" or unknown: the text is worded by its content. */
  kind?: string;
  /** Named values for the sentence. */
  params?: Readonly<Record<string, unknown>>;
  /** A screen's own sentences for some kinds (from its messages.ts). */
  words?: KindSentences;
}

function paramsOf(raw: ErrorFacts['params']): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(raw ?? {})) {
    if (typeof v === 'string' || typeof v === 'number') out[k] = String(v);
  }
  return out;
}

/** The message for a failure's text. about: the file the backend named apart from the text,
 * or everything it said (file, kind, values). A known kind is said by its sentence; without
 * one the text is read for a known cause. Russian texts without paths or foreign words (the
 * program's own messages) pass unchanged unless a file is named and they say a known cause. */
export function explainError(raw: string, about: string | ErrorFacts = ''): Explained {
  const facts = typeof about === 'string' ? { file: about } : about;
  const text = raw.trim();
  const paths = text.match(PATH) ?? [];
  const foreign = hasForeignWords(text);
  const own = paths.length === 0 && !foreign;
  // The file a chain is about: the one the backend named apart from the text, else the last
  // one in it (outer wrappers name the operation).
  const file = facts.file ? baseOf(facts.file) : paths.length ? baseOf(paths[paths.length - 1]) : '';
  const subject: Subject = { file, ext: extOf(file), params: paramsOf(facts.params) };
  const detailOf = (message: string) => (message === text ? '' : text);

  const kind = facts.kind;
  if (isErrorKind(kind) && !(own && text !== '' && !file && OWN_WORDS_FIRST.has(kind))) {
    const message = (facts.words?.[kind] ?? KIND_SENTENCES[kind])(subject);
    return { message, detail: detailOf(message) };
  }

  if (text === '') return { message: MESSAGES.failed, detail: '' };
  if (own) {
    // The program's own words; with a file to name, a known cause is said with its name.
    const known = facts.file ? CAUSES.find((c) => c.test.test(text)) : undefined;
    if (!known) return { message: text, detail: '' };
    return { message: known.say(subject), detail: text };
  }

  for (const c of CAUSES) {
    if (c.test.test(text)) return { message: c.say(subject), detail: text };
  }
  const shortened = text.replace(PATH, (p) => `«${baseOf(p)}»`);
  if (!hasForeignWords(shortened)) return { message: capitalised(shortened), detail: text };
  return { message: file ? MESSAGES.failedWithFile(file) : MESSAGES.failed, detail: text };
}

/** A finished job's error kind as the page says it. A job is never given a password itself
 * (the page gives it through a call before), so a file it could not open for the want of one
 * needs a password rather than got a wrong one. */
export function jobKind(kind: unknown): string {
  if (typeof kind !== 'string') return '';
  return kind === 'wrong-password' ? 'needs-password' : kind;
}

/** What a failure object says apart from its text: a failed call's file, kind and values. */
export function factsOf(err: unknown): ErrorFacts {
  const e = (err ?? {}) as { file?: unknown; kind?: unknown; params?: unknown };
  if (typeof e !== 'object') return {};
  return {
    file: typeof e.file === 'string' ? e.file : '',
    kind: typeof e.kind === 'string' ? e.kind : '',
    params: e.params && typeof e.params === 'object' ? (e.params as Record<string, unknown>) : {},
  };
}

/** One message for the failed files of a batch: how many of how many, then each reason. */
export function batchFailure(failed: { path: string; err: unknown }[], total: number): Explained | null {
  if (failed.length === 0) return null;
  const raw = failed.map((f) => (f.err instanceof Error ? f.err.message : String(f.err)));
  const reasons = raw.map((r, i) => {
    const e = explainError(r, { ...factsOf(failed[i].err), file: failed[i].path });
    // A reason that does not name its file gets the name in front.
    const name = failed[i].path.split(/[\\/]/).pop() || failed[i].path;
    return e.message.includes(`«${name}»`) ? e.message : `«${name}»: ${e.message}`;
  });
  const head = failed.length === total ? MESSAGES.loadAllFailed : MESSAGES.loadSomeFailed(failed.length, total);
  return { message: [head, ...reasons].join('\n'), detail: raw.join('\n') };
}
