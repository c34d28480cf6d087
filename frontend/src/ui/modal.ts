import { h } from './dom';

// Longest time a closing dialog stays on screen, whether or not its animation ends.
export const CLOSE_LIMIT_MS = 260;

export interface ModalOptions {
  title: string;
  subtitle?: string;
  body: Node[];
  className?: string;
}

export interface Modal {
  box: HTMLElement;
  close(): void;
}

/** Opens a dialog unless one is already open; returns null in that case. One that is closing
 * does not count: a question may follow the answer of another at once. */
export function openModal(opts: ModalOptions): Modal | null {
  if (document.querySelector('.modal-backdrop:not(.modal-backdrop--closing)')) return null;

  let closing = false;
  const close = () => {
    if (closing) return;
    closing = true;
    document.removeEventListener('keydown', onKey, true);
    backdrop.classList.add('modal-backdrop--closing');
    const remove = () => backdrop.remove();
    backdrop.addEventListener('animationend', remove, { once: true });
    setTimeout(remove, CLOSE_LIMIT_MS);
  };
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      close();
    }
  };

  const closeBtn = h('button', { type: 'button', class: 'modal__close', 'aria-label': 'Закрыть', text: '×' });
  closeBtn.addEventListener('click', close);
  const box = h(
    'div',
    { class: `modal ${opts.className ?? ''}`, role: 'dialog', 'aria-modal': 'true', 'aria-label': opts.title },
    closeBtn,
    h('h2', { class: 'modal__title', text: opts.title }),
    opts.subtitle ? h('p', { class: 'modal__subtitle', text: opts.subtitle }) : null,
    ...opts.body,
  );
  const backdrop = h('div', { class: 'modal-backdrop' }, box);
  backdrop.addEventListener('click', (ev) => {
    if (ev.target === backdrop) close();
  });
  document.addEventListener('keydown', onKey, true);
  document.body.append(backdrop);
  closeBtn.focus();
  return { box, close };
}
