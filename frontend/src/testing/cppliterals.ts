// Reads the error texts the backend writes in its C++ sources: the first argument of every
// Fail(…), Error(…), Wrapped(…) and their kin, with string literals joined, fmt placeholders
// and other operands filled with samples. Test-only: a rough reader of C++, not a parser.

/** One error text found in a source file. */
export interface CppLiteral {
  file: string;
  line: number;
  /** The call the text was passed to ("Fail", "Wrapped", …). */
  call: string;
  /** The text with placeholders and non-literal operands filled with samples. */
  text: string;
  /** The literal pieces only, as written (for the report). */
  literal: string;
  /** The kind named in the call ("damaged", …), or "" when none. */
  kind: string;
}

/** Calls whose first argument is a text the user may see. */
export const ERROR_CALLS = ['Fail', 'Error', 'Wrapped', 'Wrap', 'ThrowArg', 'FromErrno', 'FromStd'];

export const SAMPLE_PATH = '/tmp/x/акт.pdf';
export const SAMPLE_NUMBER = '3';
export const SAMPLE_WORD = 'акт';

// ErrorKind members as the page receives them.
const KIND_NAMES: Record<string, string> = {
  NotFound: 'not-found',
  WrongPassword: 'wrong-password',
  Unique: 'exists',
  Cancelled: 'cancelled',
  BadArgument: 'invalid-argument',
  Damaged: 'damaged',
  Unsupported: 'unsupported',
  NoSpace: 'no-space',
  NoAccess: 'no-access',
  Busy: 'busy',
  Internal: 'internal',
};

/** The source with comments blanked out (line breaks kept), strings and characters untouched. */
export function stripComments(src: string): string {
  let out = '';
  let i = 0;
  while (i < src.length) {
    const c = src[i];
    const next = src[i + 1];
    if (c === '/' && next === '/') {
      while (i < src.length && src[i] !== '\n') {
        out += ' ';
        i++;
      }
    } else if (c === '/' && next === '*') {
      const end = src.indexOf('*/', i + 2);
      const stop = end < 0 ? src.length : end + 2;
      out += src.slice(i, stop).replace(/[^\n]/g, ' ');
      i = stop;
    } else if (c === '"' || c === "'") {
      const stop = skipQuoted(src, i);
      out += src.slice(i, stop);
      i = stop;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

/** The index just past the quoted text starting at i (a raw string R"d(…)d" too). */
function skipQuoted(src: string, i: number): number {
  const quote = src[i];
  if (quote === '"' && src[i - 1] === 'R') {
    const open = src.indexOf('(', i);
    const delim = src.slice(i + 1, open);
    const end = src.indexOf(`)${delim}"`, open);
    return end < 0 ? src.length : end + delim.length + 2;
  }
  let j = i + 1;
  while (j < src.length && src[j] !== quote && src[j] !== '\n') j += src[j] === '\\' ? 2 : 1;
  return j + 1;
}

/** The index of the bracket closing the one at open, or -1. */
function closing(src: string, open: number): number {
  let depth = 0;
  for (let i = open; i < src.length; i++) {
    const c = src[i];
    if (c === '"' || c === "'") {
      i = skipQuoted(src, i) - 1;
    } else if (c === '(' || c === '[' || c === '{') {
      depth++;
    } else if (c === ')' || c === ']' || c === '}') {
      depth--;
      if (depth === 0) return i;
    }
  }
  return -1;
}

/** Splits a list at top-level occurrences of sep (outside brackets and quotes). */
function splitTop(text: string, sep: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      i = skipQuoted(text, i) - 1;
    } else if (c === '(' || c === '[' || c === '{') {
      depth++;
    } else if (c === ')' || c === ']' || c === '}') {
      depth--;
    } else if (depth === 0 && c === sep) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim());
}

const ESCAPES: Record<string, string> = { n: '\n', t: '\t', r: '\r', '0': '\0' };

function decode(body: string): string {
  return body.replace(/\\(.)/g, (_, c: string) => ESCAPES[c] ?? c);
}

/** Adjacent string literals of an operand joined, or null when it is not only literals. */
function literalsOf(operand: string): string | null {
  const re = /\s*(?:u8|u|U|L)?(R?)"/y;
  let i = 0;
  let text = '';
  let any = false;
  while (i < operand.length) {
    re.lastIndex = i;
    const m = re.exec(operand);
    if (!m) break;
    const quoteAt = re.lastIndex - 1;
    const stop = skipQuoted(operand, quoteAt);
    const body = operand.slice(quoteAt + 1, stop - 1);
    text += m[1] ? body.slice(body.indexOf('(') + 1, body.lastIndexOf(')')) : decode(body);
    any = true;
    i = stop;
  }
  if (!any || operand.slice(i).trim() !== '') return null;
  return text;
}

/** A sample value for an expression that is not a literal, by what its name suggests. */
export function sampleFor(expr: string, spec = ''): string {
  if (/[dfegxXbo]$/.test(spec) || /^\.\d/.test(spec)) return SAMPLE_NUMBER;
  const e = expr.replace(/\s+/g, '');
  if (/(path|file|src|dst|dest|target|input|output|^out$|folder|dir\b|dir\)|\.pdf)/i.test(e)) return SAMPLE_PATH;
  if (
    /(^\d|count|total|page|index|size\(\)|size\b|number|limit|width|height|dpi|percent|kb|mb|bytes|^n$|^i$|^j$|\+1|\+\s*1)/i.test(
      e,
    )
  ) {
    return SAMPLE_NUMBER;
  }
  return SAMPLE_WORD;
}

interface Pieces {
  text: string;
  literal: string;
}

/** The text of an expression, with samples for what is not literal; null when it holds no
 * literal at all. */
function textOf(expr: string, consts: Map<string, string>): Pieces | null {
  const operands = splitTop(expr, '+');
  const out: Pieces = { text: '', literal: '' };
  let any = false;
  for (const operand of operands) {
    const got = operandText(operand, consts);
    if (got) {
      out.text += got.text;
      out.literal += got.literal;
      any = true;
    } else {
      out.text += sampleFor(operand);
    }
  }
  return any ? out : null;
}

function operandText(operand: string, consts: Map<string, string>): Pieces | null {
  const lit = literalsOf(operand);
  if (lit !== null) return { text: lit, literal: lit };
  const constant = consts.get(operand);
  if (constant !== undefined) return { text: constant, literal: constant };
  const wrapper = /^(?:std::)?(?:string|string_view)\s*\(([\s\S]*)\)$/.exec(operand);
  if (wrapper) return textOf(wrapper[1], consts);
  const format = /^fmt::format\s*\(([\s\S]*)\)$/.exec(operand);
  if (format) {
    const args = splitTop(format[1], ',');
    const head = literalsOf(args[0]) ?? consts.get(args[0]);
    if (head === undefined || head === null) return null;
    return { text: fillFormat(head, args.slice(1)), literal: head };
  }
  return null;
}

/** The fmt pattern with each {…} replaced by a sample for its argument; {{ and }} unescaped. */
export function fillFormat(pattern: string, args: string[]): string {
  let next = 0;
  return pattern.replace(/\{\{|\}\}|\{(\d*)(?::([^}]*))?\}/g, (whole, index: string, spec: string | undefined) => {
    if (whole === '{{') return '{';
    if (whole === '}}') return '}';
    const at = index !== '' ? Number(index) : next++;
    return sampleFor(args[at] ?? '', spec ?? '');
  });
}

/** Named text constants of a source: kName = "…" (and string_view/char[] forms), added to
 * into (constants of headers reach the files that use them). */
export function constantsOf(source: string, into = new Map<string, string>()): Map<string, string> {
  const src = stripComments(source);
  const consts = into;
  const re = /\b(k[A-Z]\w*)(?:\[\])?\s*(?:=\s*|\{\s*)((?:(?:u8)?"(?:[^"\\\n]|\\.)*"\s*)+)/g;
  for (const m of src.matchAll(re)) {
    const lit = literalsOf(m[2].trim());
    if (lit !== null) consts.set(m[1], lit);
  }
  return consts;
}

/** Every error text passed to the error calls in one C++ source; consts: text constants of
 * the whole tree (the file's own are read when not given). */
export function extractLiterals(file: string, source: string, consts = constantsOf(source)): CppLiteral[] {
  const src = stripComments(source);
  const out: CppLiteral[] = [];
  const re = new RegExp(`(?<![\\w.>])(?:[\\w:]*::)?(${ERROR_CALLS.join('|')})\\s*\\(`, 'g');
  for (const m of src.matchAll(re)) {
    const open = (m.index ?? 0) + m[0].length - 1;
    const close = closing(src, open);
    if (close < 0) continue;
    const args = splitTop(src.slice(open + 1, close), ',');
    const got = textOf(args[0], consts);
    if (!got) continue;
    const kindArg = args.slice(1).join(',');
    const kindMember = /ErrorKind::(\w+)/.exec(kindArg)?.[1] ?? '';
    out.push({
      file,
      line: src.slice(0, m.index).split('\n').length,
      call: m[1],
      text: got.text,
      literal: got.literal,
      kind: KIND_NAMES[kindMember] ?? '',
    });
  }
  return out;
}
