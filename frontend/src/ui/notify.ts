// Short messages that go away by themselves. Each place has its own look and time: the corner
// toast of the page, the bottom-centre box of the comparison screen and the corner line of
// the PDF tools.
import { h } from './dom';

export type NoticeKind = 'info' | 'ok' | 'error';
export type NoticePlace = 'corner' | 'centre' | 'tools';

export interface NoticeAction {
  /** "OK" when not given. */
  label?: string;
  run: () => void;
}

export interface NoticeOptions {
  place?: NoticePlace;
  kind?: NoticeKind;
  /** A button that runs the action, after which the message goes. */
  action?: NoticeAction;
  /** Time on screen before it starts to leave. */
  showMs?: number;
  className?: string;
  /** The message goes when this aborts (its screen was left). */
  signal?: AbortSignal;
  /** The original text of a failure: «Подробнее» shows it, with a button that copies it. */
  detail?: string;
}

interface Look {
  host: string;
  box: (kind: NoticeKind) => string;
  /** The class of the text's own span ('' for a plain span), or null for text straight in the box. */
  text: string | null;
  action: string;
  showMs: number;
  /** A fade-out class and its length, for the places that fade. */
  fade: { cls: string; ms: number } | null;
}

export const FADE_MS = 260;

const LOOKS: Record<NoticePlace, Look> = {
  corner: {
    host: 'toasts',
    box: (kind) => `toast toast--${kind}`,
    text: '',
    action: 'toast__action',
    showMs: 2400,
    fade: { cls: 'toast--hiding', ms: FADE_MS },
  },
  centre: {
    host: 'cmp-toasts',
    box: (kind) => `cmp-toast cmp-toast--${kind}`,
    text: 'cmp-toast__text',
    action: 'cmp-toast__action',
    showMs: 6000,
    fade: null,
  },
  tools: {
    host: 'pt-messages',
    box: (kind) => `pt-message pt-message--${kind}`,
    text: null,
    action: 'toast__action',
    showMs: 4200,
    fade: null,
  },
};

/** How long a message of each place stays before it starts to leave. */
export const SHOW_MS: Record<NoticePlace, number> = {
  corner: LOOKS.corner.showMs,
  centre: LOOKS.centre.showMs,
  tools: LOOKS.tools.showMs,
};

function host(look: Look): HTMLElement {
  let el = document.querySelector<HTMLElement>(`.${look.host}`);
  if (!el) {
    el = h('div', { class: look.host, role: 'status', 'aria-live': 'polite' });
    document.body.append(el);
  }
  return el;
}

/** Shows a message; returns its box. */
export function notify(message: string, opts: NoticeOptions = {}): HTMLElement {
  const look = LOOKS[opts.place ?? 'corner'];
  const box = h('div', { class: look.box(opts.kind ?? 'info') });
  if (opts.className) box.classList.add(opts.className);
  if (look.text === null) box.textContent = message;
  else box.append(h('span', { class: look.text || null, text: message }));

  const timers: ReturnType<typeof setTimeout>[] = [];
  const remove = () => {
    timers.forEach(clearTimeout);
    box.remove();
  };
  if (opts.action) {
    const action = opts.action;
    const b = h('button', { type: 'button', class: look.action, text: action.label ?? 'OK' });
    b.addEventListener('click', () => {
      try {
        action.run();
      } finally {
        remove();
      }
    });
    box.append(b);
  }
  if (opts.detail) box.append(detailPart(opts.detail, () => timers.splice(0).forEach(clearTimeout), remove));
  host(look).append(box);

  const fade = look.fade;
  timers.push(
    setTimeout(() => {
      if (!fade) return box.remove();
      box.classList.add(fade.cls);
      timers.push(setTimeout(() => box.remove(), fade.ms));
    }, opts.showMs ?? look.showMs),
  );
  opts.signal?.addEventListener('abort', remove, { once: true });
  return box;
}

/** «Подробнее»: opening it keeps the message until it is closed, so the text can be read and
 * copied. */
function detailPart(detail: string, keep: () => void, remove: () => void): HTMLElement {
  const text = h('pre', { class: 'notice-detail__text', hidden: true, text: detail });
  const copy = h('button', { type: 'button', class: 'notice-detail__btn', text: 'Копировать', hidden: true });
  const close = h('button', { type: 'button', class: 'notice-detail__btn', text: 'Закрыть', hidden: true });
  const more = h('button', {
    type: 'button',
    class: 'notice-detail__btn',
    text: 'Подробнее',
    'aria-expanded': 'false',
  });
  more.addEventListener('click', () => {
    keep();
    const open = text.hidden;
    text.hidden = !open;
    copy.hidden = !open;
    close.hidden = false;
    more.setAttribute('aria-expanded', String(open));
  });
  copy.addEventListener('click', () => {
    void navigator.clipboard?.writeText(detail).then(
      () => (copy.textContent = 'Скопировано'),
      () => (copy.textContent = 'Не удалось скопировать'),
    );
  });
  close.addEventListener('click', remove);
  return h('div', { class: 'notice-detail' }, h('div', { class: 'notice-detail__row' }, more, copy, close), text);
}

/** Removes every message of a place at once, with the box that holds them. */
export function clearNotices(place: NoticePlace): void {
  document.querySelector(`.${LOOKS[place].host}`)?.remove();
}
