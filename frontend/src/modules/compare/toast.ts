// The comparison screen's messages: a box at the bottom centre with an optional action,
// gone after six seconds or once the action ran.
import { h } from '../../ui/dom';

export const TOAST_MS = 6000;

export interface ToastAction {
  label?: string;
  run: () => void;
}

function host(): HTMLElement {
  let el = document.querySelector<HTMLElement>('.cmp-toasts');
  if (!el) {
    el = h('div', { class: 'cmp-toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(el);
  }
  return el;
}

export function showToast(text: string, action?: ToastAction): HTMLElement {
  const box = h('div', { class: 'cmp-toast' }, h('span', { class: 'cmp-toast__text', text }));
  const timer = setTimeout(() => box.remove(), TOAST_MS);
  if (action) {
    const b = h('button', { type: 'button', class: 'cmp-toast__action', text: action.label ?? 'OK' });
    b.addEventListener('click', () => {
      try {
        action.run();
      } finally {
        clearTimeout(timer);
        box.remove();
      }
    });
    box.append(b);
  }
  host().append(box);
  return box;
}

export function removeToasts(): void {
  document.querySelector('.cmp-toasts')?.remove();
}
