// What a failure means to the person who sees it. Backend errors are chains like
// "сжатие: /tmp/…/акт.pdf: файл повреждён или это не PDF: unable to find trailer dictionary";
// the screen says the cause in Russian with the file's base name, and keeps the original
// text as a detail that can be opened and copied.

export interface Explained {
  /** The sentence to show. */
  message: string;
  /** The original text when the message says it differently, else "". */
  detail: string;
}

// Latin words that are names, not sentences (formats and units).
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
  'jbig2',
  'ccitt',
]);

/** An absolute path inside a message: from a slash at a word start up to ": " or the end. */
const PATH = /(?<=^|[\s«"'(])\/[^\s/:«»"']+(?:\/[^/:\n«»"']*[^\s/:«»"'])+/g;

function baseOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}

/** Library text: Latin words with no Russian at all, or three Latin words in a row. Names of
 * formats and programs inside a Russian sentence do not count. */
function extOf(file: string): string {
  return file.includes('.') ? file.slice(file.lastIndexOf('.') + 1).toLowerCase() : '';
}

function hasForeignWords(text: string): boolean {
  const rest = text.replace(PATH, ' ');
  const words = (rest.match(/[A-Za-z][A-Za-z0-9_'-]*/g) ?? []).filter(
    (w) => w.length > 1 && !NAMES.has(w.toLowerCase()),
  );
  if (words.length === 0) return false;
  return !/[А-Яа-яЁё]/.test(rest) || /[A-Za-z][\w'-]*[\s,:]+[A-Za-z][\w'-]*[\s,]+[A-Za-z][\w'-]*/.test(rest);
}

interface Cause {
  test: RegExp;
  say: (file: string, ext: string) => string;
}

const named = (file: string) => (file ? `«${file}»` : '');

// First match wins: the most specific causes come first.
const CAUSES: Cause[] = [
  {
    test: /неверный пароль|wrong password|invalid password|incorrect password/i,
    say: (f) => (f ? `Неверный пароль для файла ${named(f)}.` : 'Неверный пароль.'),
  },
  {
    test: /не защищ[её]н паролем/i,
    say: (f) => (f ? `Файл ${named(f)} не защищён паролем.` : 'Файл не защищён паролем.'),
  },
  {
    test: /уже защищ[её]н паролем/i,
    say: (f) => (f ? `Файл ${named(f)} уже защищён паролем.` : 'Файл уже защищён паролем.'),
  },
  {
    // "…защищён паролем или сохранён в старом формате" names two causes: said in full below.
    test: /защищ[её]н паролем(?! или)|нужен пароль|требуется пароль|password required|needs a password|encrypted|FPDF_ERR_PASSWORD/i,
    say: (f) => (f ? `Файл ${named(f)} защищён паролем.` : 'Файл защищён паролем.'),
  },
  {
    test: /no space left|ENOSPC|диск заполнен|недостаточно места|не хватает места|нет места на диске|disk full/i,
    say: () => 'Недостаточно места на диске.',
  },
  {
    test: /файл не найден|не найден|no such file|ENOENT|FPDF_ERR_FILE/i,
    say: (f) => (f ? `Файл ${named(f)} не найден.` : 'Файл не найден.'),
  },
  {
    test: /permission denied|EACCES|EPERM|read-only file system|нет доступа|доступ запрещ/i,
    say: (f) => (f ? `Нет доступа к файлу ${named(f)}.` : 'Нет доступа к файлу.'),
  },
  {
    test: /слишком вел|too large|too big|out of memory|bad_alloc|cannot allocate/i,
    say: (f) => (f ? `Файл ${named(f)} слишком велик для обработки.` : 'Данные слишком велики для обработки.'),
  },
  {
    test: /не поддерживается|unsupported|not supported|unknown (file )?format|неизвестный формат/i,
    say: (f) => (f ? `Формат файла ${named(f)} не поддерживается.` : 'Этот формат не поддерживается.'),
  },
  {
    test: /повреждён|damaged|corrupt|trailer|xref|loop detected|getAllPages|overflow\/underflow|not a pdf|не в формате pdf|не pdf|FPDF_ERR_FORMAT|unexpected (eof|end)|syntax error|invalid|bad (zip|file)|premature/i,
    say: (f, ext) => {
      const tail = ext === 'pdf' || !f ? 'повреждён или это не PDF' : 'повреждён или имеет другой формат';
      return f ? `Файл ${named(f)} ${tail}.` : `Файл ${tail}.`;
    },
  },
];

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The message for a failure's text; about: the file the backend named apart from the text.
 * Russian texts without paths or foreign words (the program's own messages) pass unchanged
 * unless a file is named and the text says a known cause. */
export function explainError(raw: string, about = ''): Explained {
  const text = raw.trim();
  if (text === '') return { message: 'Не удалось выполнить операцию.', detail: '' };
  const paths = text.match(PATH) ?? [];
  const foreign = hasForeignWords(text);
  // The file a chain is about: the one the backend named apart from the text, else the last
  // one in it (outer wrappers name the operation).
  const file = about ? baseOf(about) : paths.length ? baseOf(paths[paths.length - 1]) : '';
  if (paths.length === 0 && !foreign) {
    // The program's own words; with a file to name, a known cause is said with its name.
    const known = about ? CAUSES.find((c) => c.test.test(text)) : undefined;
    if (!known) return { message: text, detail: '' };
    return { message: known.say(file, extOf(file)), detail: text };
  }

  for (const c of CAUSES) {
    if (c.test.test(text)) return { message: c.say(file, extOf(file)), detail: text };
  }
  const shortened = text.replace(PATH, (p) => `«${baseOf(p)}»`);
  if (!hasForeignWords(shortened)) return { message: capitalised(shortened), detail: text };
  return {
    message: file ? `Не удалось выполнить операцию с файлом «${file}».` : 'Не удалось выполнить операцию.',
    detail: text,
  };
}

/** One message for the failed files of a batch: how many of how many, then each reason. */
export function batchFailure(failed: { path: string; err: unknown }[], total: number): Explained | null {
  if (failed.length === 0) return null;
  const raw = failed.map((f) => (f.err instanceof Error ? f.err.message : String(f.err)));
  const reasons = raw.map((r, i) => {
    const e = explainError(r, failed[i].path);
    // A reason that does not name its file gets the name in front.
    const name = failed[i].path.split(/[\\/]/).pop() || failed[i].path;
    return e.message.includes(`«${name}»`) ? e.message : `«${name}»: ${e.message}`;
  });
  const head =
    failed.length === total
      ? 'Не удалось загрузить файлы.'
      : `Не удалось загрузить файлов: ${failed.length} из ${total}.`;
  return { message: [head, ...reasons].join('\n'), detail: raw.join('\n') };
}
