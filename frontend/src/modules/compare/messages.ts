// The comparison screen's own words for failures. Shared sentences are in ui/messages.ts.
import type { KindSentences } from '../../ui/messages';

export const COMPARE_MESSAGES = {
  /** The result area after a failed comparison: why, in the shared or own words. */
  compareFailed: (reason: string) => `Не удалось сравнить: ${reason}`,
};

/** Kinds said the comparison's way; the rest as everywhere. */
export const COMPARE_KINDS: KindSentences = {
  unsupported: (s) =>
    s.file
      ? `Файл «${s.file}» нельзя сравнить: сравниваются PDF, DOCX и XLSX.`
      : 'Такие файлы нельзя сравнить: сравниваются PDF, DOCX и XLSX.',
  busy: () => 'Сравнение уже идёт. Дождитесь его окончания.',
};
