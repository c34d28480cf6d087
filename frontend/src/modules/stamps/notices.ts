// The stamps screen's messages: the page's corner messages, gone with the screen. Questions
// stay dialogs; what the screen tells needs no answer.
import { FADE_MS, notify, type NoticeKind } from '../../ui/notify';
import { errorDetail, errorText } from '../../ui/text';
import { STAMPS_KINDS } from './messages';

// Failures and saved files stay long enough to read a path or open «Подробнее».
const LONG_MS = 6000 - FADE_MS;

export function say(text: string, signal: AbortSignal, kind: NoticeKind = 'info'): void {
  notify(text, { kind, signal });
}

/** What a failed call means; the library's own text behind «Подробнее». */
export function sayFailure(err: unknown, signal: AbortSignal): void {
  notify(errorText(err, STAMPS_KINDS), {
    kind: 'error',
    detail: errorDetail(err, STAMPS_KINDS) || undefined,
    showMs: LONG_MS,
    signal,
  });
}

/** A file was saved at path: the message names it and offers its folder. */
export function saySaved(text: string, path: string, openFolder: () => void, signal: AbortSignal): void {
  notify(`${text} ${path}`, {
    kind: 'ok',
    action: { label: 'Открыть папку', run: openFolder },
    showMs: LONG_MS,
    className: 'st-saved',
    signal,
  });
}
