// Every module and operation id the backend writes into the operation log has a Russian
// label. The ids are read from the C++ sources, so a new record without a label fails here.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { MODULE_LABELS, OPERATION_LABELS } from './model';

const REPO = resolve(__dirname, '../../../..');
const SRC = join(REPO, 'src');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
    const path = join(dir, d.name);
    if (d.isDirectory()) return sources(path);
    return /\.(cpp|h)$/.test(d.name) && !d.name.endsWith('_test.cpp') ? [path] : [];
  });
}

function lineOf(text: string, index: number): number {
  return text.slice(0, index).split('\n').length;
}

/** Values that reach a record's field through a name rather than a literal, by file and
 * expression: where the ids come from instead, or null when the value is not the program's
 * own (the bound logging method passes on what its caller gave). */
const FORWARDED: Record<string, RegExp | null> = {
  // Entry("ocr", "recognize", …), Entry(kModule, "merge", …) with kModule = "pdftools".
  'src/operations/job.cpp std::move(module)': /(?:\bEntry\(\s*|\bkModule\s*=\s*)"([^"]*)"/g,
  // Entry(…, "merge", …), Logged(job, "crop-pdf", …), ProtectInto(job, "encrypt", …) and
  // file.Operation = "export-docx".
  'src/operations/job.cpp std::move(operation)':
    /(?:\bEntry\(\s*(?:"[^"]*"|kModule)\s*,\s*|\b(?:Logged|ProtectInto)\(\s*job\s*,\s*|\bfile\.Operation\s*=\s*)"([^"]*)"/g,
  // dialogs::SaveBytes(ctx_, purpose, bytes, "ocr", "save-text")
  'src/services/dialogs.cpp module': /\bSaveBytes\([^;]*?"([^"]*)"\s*,\s*"[^"]*"\s*\)/g,
  'src/services/dialogs.cpp operation': /\bSaveBytes\([^;]*?"[^"]*"\s*,\s*"([^"]*)"\s*\)/g,
  'src/services/app.cpp std::move(module)': null,
  'src/services/app.cpp std::move(operation)': null,
};

interface Found {
  modules: Map<string, string>;
  operations: Map<string, string>;
  unknown: string[];
}

/** The ids of every designated initialiser `.Module = …` / `.Operation = …` in the files,
 * each with the place it was seen; a non-literal value not listed above is reported. */
function loggedIds(files: { rel: string; text: string }[]): Found {
  const found: Found = { modules: new Map(), operations: new Map(), unknown: [] };
  for (const { rel, text } of files) {
    // A record handed to Log other than as a designated initialiser would escape the scan.
    for (const m of text.matchAll(/(?:\.|->)Log\(\s*(?:\{\s*)?([^\s{.)])/g)) {
      found.unknown.push(`${rel}:${lineOf(text, m.index)}: Log(${m[1]}…`);
    }
    for (const m of text.matchAll(/[{,]\s*\.(Module|Operation)\s*=\s*([^,}\n]+)/g)) {
      const [, field, value] = m;
      const where = `${rel}:${lineOf(text, m.index)}`;
      const into = field === 'Module' ? found.modules : found.operations;
      const literal = /^"([^"]*)"\s*$/.exec(value.trim());
      if (literal) {
        into.set(literal[1], where);
        continue;
      }
      const key = `${rel} ${value.trim()}`;
      if (!(key in FORWARDED)) {
        found.unknown.push(`${where}: .${field} = ${value.trim()}`);
        continue;
      }
      // The ids are passed from other files: every source is read for them.
      const calls = FORWARDED[key];
      for (const other of calls ? files : []) {
        for (const c of other.text.matchAll(calls!)) {
          into.set(c[1], `${other.rel}:${lineOf(other.text, c.index)}`);
        }
      }
    }
  }
  return found;
}

describe('reading the ids', () => {
  it.each<[string, string, string[], string[]]>([
    ['literals', '(void)ctx_.Log({.Module = "ocr",\n  .Operation = "recognize", .Status = "ok"});', ['recognize'], []],
    [
      'an unknown name',
      'ctx_.Log({.Module = "ocr", .Operation = kind, .Status = "ok"});',
      [],
      ['src/services/pdftools.cpp:1: .Operation = kind'],
    ],
    ['a record not braced', 'oplog::Entry e;\nctx_.Log(e);', [], ['src/services/pdftools.cpp:2: Log(e…']],
    ['a record by position', 'ctx_.Log({"ocr", "recognize"});', [], ['src/services/pdftools.cpp:1: Log("…']],
    ['member access is no initialiser', 'diffs[at + 1].Operation = Op::Insert;', [], []],
  ])('%s', (_name, text, operations, unknown) => {
    const found = loggedIds([{ rel: 'src/services/pdftools.cpp', text }]);
    expect([[...found.operations.keys()], found.unknown]).toEqual([operations, unknown]);
  });

  it('follows a forwarded id into the files that pass it', () => {
    const found = loggedIds([
      {
        rel: 'src/operations/job.cpp',
        text: 'return {.Module = std::move(module),\n .Operation = std::move(operation),',
      },
      {
        rel: 'src/operations/pdf.cpp',
        text: 'constexpr const char* kModule = "pdftools";\njob.Record(Entry(kModule, "merge", s, out, {}));\nLogged(job, "crop-pdf", in, out, st);',
      },
    ]);
    expect([[...found.modules.keys()], [...found.operations.keys()], found.unknown]).toEqual([
      ['pdftools'],
      ['merge', 'crop-pdf'],
      [],
    ]);
  });
});

describe('labels of logged ids', () => {
  const found = loggedIds(sources(SRC).map((f) => ({ rel: relative(REPO, f), text: readFileSync(f, 'utf8') })));

  it('reads the ids from the sources, including those passed through a helper', () => {
    expect(found.unknown).toEqual([]);
    expect([...found.modules.keys()]).toEqual(expect.arrayContaining(['compare', 'ocr', 'pdftools', 'stamps']));
    // Written by a helper, by a step record and by a plain initialiser.
    for (const id of ['crop-image', 'crop-pdf', 'encrypt', 'decrypt', 'view-page', 'compress']) {
      expect(found.operations.has(id), id).toBe(true);
    }
  });

  it('has a Russian label for every module id', () => {
    const missing = [...found.modules].filter(([id]) => !(id in MODULE_LABELS)).map(([id, at]) => `${id} (${at})`);
    expect(missing).toEqual([]);
  });

  it('has a Russian label for every operation id', () => {
    const missing = [...found.operations]
      .filter(([id]) => !(id in OPERATION_LABELS))
      .map(([id, at]) => `${id} (${at})`);
    expect(missing).toEqual([]);
  });
});
