// The stamps screen's own words for failures. Shared sentences are in ui/messages.ts.
import type { KindSentences } from '../../ui/messages';

export const STAMPS_MESSAGES = {
  listsFailed: (reason: string) => `Ошибка списков: ${reason}`,
  saveWindowFailed: (reason: string) => `Окно сохранения: ${reason}`,
  saveWindowNotOpened: 'Не удалось открыть окно сохранения.',
  applyFirst: 'Сначала нажмите «Применить ко всему документу», затем сохраните результат.',
  openDocumentFirst: 'Сначала откройте документ.',
  applied: 'Готово. Теперь можно сохранить PDF.',
};

/** Kinds said the stamps screen's way: what is taken or missing is mostly a library entry. */
export const STAMPS_KINDS: KindSentences = {
  exists: (s) => (s.params.name ? `Имя «${s.params.name}» уже занято.` : 'Раздел или элемент с таким именем уже есть.'),
  'not-found': (s) =>
    s.file ? `Файл «${s.file}» не найден.` : 'Элемент библиотеки не найден: возможно, его уже удалили.',
};
