import { h } from './dom';

export type ToastKind = 'info' | 'ok' | 'error';

const SHOW_MS = 2400;
const HIDE_MS = 260;

function host(): HTMLElement {
  let el = document.querySelector<HTMLElement>('.toasts');
  if (!el) {
    el = h('div', { class: 'toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(el);
  }
  return el;
}

/** A short message at the edge of the window; it hides by itself after showMs. */
export function toast(
  message: string,
  kind: ToastKind = 'info',
  action?: { label: string; run: () => void },
  showMs = SHOW_MS,
): HTMLElement {
  const el = h('div', { class: `toast toast--${kind}` }, h('span', { text: message }));
  if (action) {
    const b = h('button', { type: 'button', class: 'toast__action', text: action.label });
    b.addEventListener('click', action.run);
    el.append(b);
  }
  host().append(el);
  setTimeout(() => {
    el.classList.add('toast--hiding');
    setTimeout(() => el.remove(), HIDE_MS);
  }, showMs);
  return el;
}
