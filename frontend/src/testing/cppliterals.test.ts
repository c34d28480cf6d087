import { describe, expect, it } from 'vitest';
import { constantsOf, extractLiterals, fillFormat, SAMPLE_NUMBER, SAMPLE_PATH } from './cppliterals';

const one = (src: string, consts?: Map<string, string>) =>
  extractLiterals('x.cpp', src, consts).map((l) => [l.call, l.text, l.kind]);

describe('extractLiterals', () => {
  it.each([
    ['return Fail("файл не выбран");', [['Fail', 'файл не выбран', '']]],
    ['return Fail("нет " "страниц", ErrorKind::Damaged);', [['Fail', 'нет страниц', 'damaged']]],
    [
      'return Wrapped(fmt::format("страница {} из {}", page + 1, path), e);',
      [['Wrapped', `страница ${SAMPLE_NUMBER} из ${SAMPLE_PATH}`, '']],
    ],
    ['throw Error("a \\"b\\"\\n", ErrorKind::BadArgument);', [['Error', 'a "b"\n', 'invalid-argument']]],
    ['return Fail("update check: " + std::string(e.what()));', [['Fail', 'update check: акт', '']]],
    ['return Fail(Error::Wrap("optimize", inner));', [['Wrap', 'optimize', '']]],
    ['return Fail(\n  fmt::format(\n   "{:.1f} МБ", size));', [['Fail', `${SAMPLE_NUMBER} МБ`, '']]],
    // Texts of no literal, comments and declarations are not errors of ours.
    ['return Fail(st.error());', []],
    ['// return Fail("not this one");\n/* Fail("nor this") */', []],
    ['static Error FromErrno(std::string_view what, int err);', []],
    ['x.Error("method, not ours");', []],
  ])('%s', (src, want) => expect(one(src)).toEqual(want));

  it('counts lines from the file start and reads text constants of other files', () => {
    const consts = constantsOf('inline constexpr const char* kNoRows = "no rows in result set";');
    const got = extractLiterals('s.cpp', '\n\n  if (!row) return Fail(kNoRows, ErrorKind::NotFound);', consts);
    expect(got.map((l) => [l.line, l.text, l.kind])).toEqual([[3, 'no rows in result set', 'not-found']]);
  });
});

describe('fillFormat', () => {
  it.each([
    ['{}: {}', ['outPath', 'e.Text()'], `${SAMPLE_PATH}: акт`],
    ['{{}} {1} {0}', ['count', 'file'], `{} ${SAMPLE_PATH} ${SAMPLE_NUMBER}`],
    ['{:d} из {}', ['x', 'total'], `${SAMPLE_NUMBER} из ${SAMPLE_NUMBER}`],
    ['{} — {}', ['name', 'what'], 'акт — акт'],
  ])('%s with %j', (pattern, args, want) => expect(fillFormat(pattern, args)).toBe(want));
});
