// The recognition screen's own words: its messages and how it says some kinds of failure.
// Shared sentences are in ui/messages.ts.
import type { KindSentences } from '../../ui/messages';

export const OCR_MESSAGES = {
  chooseFileFirst: 'Сначала выберите файл',
  noTextToCopy: 'Нет текста для копирования',
  pageTextCopied: 'Текст страницы скопирован',
  copyByHand: 'Скопируйте выделенный текст вручную (Ctrl+C)',
  noTextToSave: 'Нет текста для сохранения',
  textSaveCancelled: 'Сохранение текста отменено',
  saved: (path: string) => `Сохранено: ${path}`,
  searchableCancelled: 'Создание PDF отменено',
  searchableReady: (path: string) => `PDF с поиском готов: ${path}`,
};

/** Kinds said the recognition's way; the rest as everywhere. */
export const OCR_KINDS: KindSentences = {
  busy: () => 'Распознавание уже идёт. Дождитесь окончания или отмените его.',
  cancelled: () => 'Распознавание отменено.',
  internal: (s) =>
    s.file ? `Не удалось распознать файл «${s.file}».` : 'Не удалось распознать текст: внутренняя ошибка программы.',
};
