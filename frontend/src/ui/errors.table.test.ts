// @vitest-environment node
// Every error text the backend's own sources can make, through the page's wording: no English
// word run may reach the screen, and no text of ours may be English in the first place (the
// wording would hide it behind a general sentence, so it is mended where it is written).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { constantsOf, type CppLiteral, extractLiterals, SAMPLE_PATH } from '../testing/cppliterals';
import { type ErrorFacts, explainError } from './errors';
import { type ErrorKind, KIND_SENTENCES, MESSAGES } from './messages';

const SRC = fileURLToPath(new URL('../../../src', import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    if (!/\.(cpp|h)$/.test(name) || name.endsWith('_test.cpp') || name.startsWith('bench')) return [];
    return [path];
  });
}

// Latin words that are names of formats and programs, not English.
const NAMES = new Set(
  [
    'PDF',
    'DOCX',
    'XLSX',
    'PNG',
    'JPEG',
    'JPG',
    'TIFF',
    'TIF',
    'BMP',
    'QR',
    'ZIP',
    'OCR',
    'DPI',
    'JBIG2',
    'CCITT',
    'Wi-Fi',
    'URL',
    'vCard',
    'XML',
    'Word',
    'Excel',
    'Office',
    'LibreOffice',
    'Writer',
    'Tesseract',
    'PDFium',
    'qpdf',
  ].map((n) => n.toLowerCase()),
);

/** The first run of two or more Latin words of two letters or more in a row (apart only by
 * spaces or commas) that are not names; "" when there is none. */
export function englishRun(text: string): string {
  const tokens = text.split(/([A-Za-z][A-Za-z0-9]*(?:-[A-Za-z0-9]+)*)/);
  const isWord = (t: string) => (t.match(/[A-Za-z]/g) ?? []).length >= 2 && !NAMES.has(t.toLowerCase());
  let run: string[] = [];
  for (let i = 1; i < tokens.length; i += 2) {
    const joined = run.length > 0 && /^[\s,]+$/.test(tokens[i - 1]);
    if (!isWord(tokens[i])) {
      if (run.length >= 2) return run.join(' ');
      run = [];
    } else if (joined) {
      run.push(tokens[i]);
    } else {
      if (run.length >= 2) return run.join(' ');
      run = [tokens[i]];
    }
  }
  return run.length >= 2 ? run.join(' ') : '';
}

describe('englishRun', () => {
  it.each([
    ['no elements to apply', 'no elements to apply'],
    ['сжатие: unable to find trailer', 'unable to find trailer'],
    ['Stamper.CreateQR: аргумент «form»', ''],
    ['/usr/share/tessdata/rus.traineddata: файл не найден', ''],
    ['установите LibreOffice Writer', ''],
    ['PDF, DOCX или XLSX', ''],
    ['open docx: файл не найден', ''],
    ['QR с Wi-Fi и vCard', ''],
    ['tesseract: exit 3', ''],
    ['zip: deflate init failed', 'deflate init failed'],
  ])('%j → %j', (text, want) => expect(englishRun(text)).toBe(want));
});

const KINDS = Object.keys(KIND_SENTENCES) as ErrorKind[];

/** What the page may be told besides each text: nothing, the file, and each kind with and
 * without the file. */
const FACTS: ErrorFacts[] = [
  {},
  { file: SAMPLE_PATH },
  ...KINDS.flatMap((kind) => [{ kind }, { kind, file: SAMPLE_PATH }]),
];

function describeFacts(f: ErrorFacts): string {
  return [f.kind ? `kind ${f.kind}` : 'no kind', f.file ? 'with file' : ''].filter(Boolean).join(', ');
}

function where(l: CppLiteral): string {
  return `src/${l.file}:${l.line} ${l.call}(${JSON.stringify(l.literal)})`;
}

describe('the wording of every backend error', () => {
  const files = sources(SRC);
  const consts = new Map<string, string>();
  const texts = files.map((path) => ({ path, text: readFileSync(path, 'utf8') }));
  for (const t of texts) constantsOf(t.text, consts);
  const literals = texts.flatMap((t) => extractLiterals(relative(SRC, t.path), t.text, consts));

  it('reads the error texts of the sources', () => {
    // The reader itself is tested in testing/cppliterals.test.ts; here: it found the tree.
    expect(files.some((f) => f.endsWith('error.cpp'))).toBe(true);
    expect(literals.some((l) => l.call === 'Fail')).toBe(true);
    expect(literals.some((l) => l.call === 'Wrapped')).toBe(true);
  });

  it('no text of ours is English', () => {
    const english = literals
      .filter((l) => englishRun(l.text) !== '')
      .map((l) => `${where(l)}: «${englishRun(l.text)}»`);
    if (english.length) console.log(`English error texts in the sources:\n${english.join('\n')}`);
    expect(english, english.join('\n')).toEqual([]);
  });

  it('no English word run reaches the screen, whatever kind the text comes with', () => {
    const leaks: string[] = [];
    for (const l of literals) {
      for (const facts of FACTS) {
        const { message } = explainError(l.text, facts);
        const run = englishRun(message);
        if (run) leaks.push(`${where(l)} [${describeFacts(facts)}] → ${JSON.stringify(message)}`);
      }
    }
    if (leaks.length) console.log(`English reaching the screen:\n${leaks.join('\n')}`);
    expect(leaks, leaks.join('\n')).toEqual([]);
  });

  it('no Russian text of ours is hidden behind the general sentence', () => {
    const hidden = literals
      .filter((l) => englishRun(l.text) === '' && /[А-Яа-яЁё]/.test(l.literal))
      .filter((l) => {
        const { message } = explainError(l.text);
        return message === MESSAGES.failed || message === MESSAGES.failedWithFile('акт.pdf');
      })
      .map(where);
    expect(hidden, hidden.join('\n')).toEqual([]);
  });
});
