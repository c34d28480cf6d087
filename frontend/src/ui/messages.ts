// The page's shared words for failures: one sentence per kind of error the backend names,
// and the few general ones every screen uses. A screen with words of its own keeps them in
// messages.ts beside it and may say a kind its own way (see KindSentences).

/** Kinds of error a rejected call or a finished job carries. */
export type ErrorKind =
  | 'not-found'
  | 'needs-password'
  | 'wrong-password'
  | 'exists'
  | 'cancelled'
  | 'invalid-argument'
  | 'damaged'
  | 'unsupported'
  | 'no-space'
  | 'no-access'
  | 'busy'
  | 'internal';

/** What a sentence may name: the file's base name ("" when unknown), its extension in lower
 * case, and the error's named values. */
export interface Subject {
  file: string;
  ext: string;
  params: Readonly<Record<string, string>>;
}

export type KindSentence = (s: Subject) => string;
export type KindSentences = Partial<Record<ErrorKind, KindSentence>>;

const quoted = (name: string) => `«${name}»`;

/** «Файл «x» …» with a file, else the sentence without it. */
function aboutFile(s: Subject, withFile: (name: string) => string, without: string): string {
  return s.file ? withFile(quoted(s.file)) : without;
}

export const KIND_SENTENCES: Record<ErrorKind, KindSentence> = {
  'not-found': (s) => aboutFile(s, (f) => `Файл ${f} не найден.`, 'Файл не найден.'),
  'needs-password': (s) => aboutFile(s, (f) => `Файл ${f} защищён паролем.`, 'Файл защищён паролем.'),
  'wrong-password': (s) => aboutFile(s, (f) => `Неверный пароль для файла ${f}.`, 'Неверный пароль.'),
  exists: (s) => (s.params.name ? `Имя ${quoted(s.params.name)} уже занято.` : 'Такое имя уже занято.'),
  cancelled: () => 'Операция отменена.',
  'invalid-argument': () =>
    'Программа передала неверные данные. Если это повторится, сообщите разработчикам текст из «Подробнее».',
  damaged: (s) => {
    const tail = s.ext === 'pdf' || !s.file ? 'повреждён или это не PDF' : 'повреждён или имеет другой формат';
    return aboutFile(s, (f) => `Файл ${f} ${tail}.`, `Файл ${tail}.`);
  },
  unsupported: (s) => aboutFile(s, (f) => `Формат файла ${f} не поддерживается.`, 'Этот формат не поддерживается.'),
  'no-space': () => 'Недостаточно места на диске.',
  'no-access': (s) => aboutFile(s, (f) => `Нет доступа к файлу ${f}.`, 'Нет доступа к файлу или папке.'),
  busy: () => 'Программа занята другой задачей. Повторите через минуту.',
  internal: (s) =>
    aboutFile(
      s,
      (f) => `Не удалось обработать файл ${f}: внутренняя ошибка программы.`,
      'Не удалось выполнить операцию: внутренняя ошибка программы.',
    ),
};

/** Causes the page reads from a text without a kind, said like the kinds. */
export const CAUSE_SENTENCES = {
  notProtected: (s: Subject) => aboutFile(s, (f) => `Файл ${f} не защищён паролем.`, 'Файл не защищён паролем.'),
  alreadyProtected: (s: Subject) => aboutFile(s, (f) => `Файл ${f} уже защищён паролем.`, 'Файл уже защищён паролем.'),
  tooLarge: (s: Subject) =>
    aboutFile(s, (f) => `Файл ${f} слишком велик для обработки.`, 'Данные слишком велики для обработки.'),
} satisfies Record<string, KindSentence>;

export const MESSAGES = {
  failed: 'Не удалось выполнить операцию.',
  failedWithFile: (name: string) => `Не удалось выполнить операцию с файлом ${quoted(name)}.`,
  noConnection: 'Нет связи с программой',
  loadAllFailed: 'Не удалось загрузить файлы.',
  loadSomeFailed: (failed: number, total: number) => `Не удалось загрузить файлов: ${failed} из ${total}.`,
};

/** Whether a text names one of the kinds above. */
export function isErrorKind(kind: unknown): kind is ErrorKind {
  return typeof kind === 'string' && Object.hasOwn(KIND_SENTENCES, kind);
}
