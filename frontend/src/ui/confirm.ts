import { h } from './dom';

/** Asks a yes/no question. Enter or the confirm button answer yes; Escape, "Отмена" or a
 * click outside the box answer no. */
export function confirmDialog(question: string, confirmLabel = 'Очистить'): Promise<boolean> {
  return new Promise((resolve) => {
    const cancel = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отмена' });
    const ok = h('button', { type: 'button', class: 'btn btn--danger', text: confirmLabel });
    const box = h(
      'div',
      { class: 'confirm', role: 'alertdialog', 'aria-label': question },
      h('p', { class: 'confirm__question', text: question }),
      h('div', { class: 'confirm__buttons' }, cancel, ok),
    );
    const overlay = h('div', { class: 'confirm-overlay' }, box);
    const answer = (yes: boolean) => {
      document.removeEventListener('keydown', onKey, true);
      overlay.remove();
      resolve(yes);
    };
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key === 'Enter') {
        ev.preventDefault();
        answer(true);
      } else if (ev.key === 'Escape') {
        ev.preventDefault();
        answer(false);
      }
    };
    ok.addEventListener('click', () => answer(true));
    cancel.addEventListener('click', () => answer(false));
    overlay.addEventListener('click', (ev) => {
      if (ev.target === overlay) answer(false);
    });
    document.addEventListener('keydown', onKey, true);
    document.body.append(overlay);
    ok.focus();
  });
}
