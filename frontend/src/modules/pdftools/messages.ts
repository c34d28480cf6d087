// The PDF tools' own words for failures and results. Shared sentences are in ui/messages.ts;
// a tab's other texts may move here the same way.
import type { KindSentences } from '../../ui/messages';

export const PDFTOOLS_MESSAGES = {
  noReadyFiles: 'Нет готовых файлов',
  savedFiles: (count: number, folder: string) => `Сохранено файлов: ${count} → ${folder}`,
};

/** Kinds said the PDF tools' way; the rest as everywhere. */
export const PDFTOOLS_KINDS: KindSentences = {
  busy: () => 'Инструменты PDF заняты другой задачей. Дождитесь её окончания.',
};
