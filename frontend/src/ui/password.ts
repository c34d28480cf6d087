// The question for a protected file's password. It stands above any open dialog, since the
// call that needs the password may come from one.
import { h } from './dom';
import { baseName } from './text';

/** Asks for the password of path; null when the user declines. */
export function askPassword(path: string, wrong: boolean): Promise<string | null> {
  return new Promise((resolve) => {
    const title = `Введите пароль для файла «${baseName(path)}»`;
    const input = h('input', {
      type: 'password',
      class: 'pw-input',
      autocomplete: 'off',
      'aria-label': 'Пароль',
      placeholder: 'Пароль',
    });
    const note = h('p', { class: 'pw-note', text: wrong ? 'Неверный пароль. Попробуйте ещё раз.' : '' });
    note.hidden = !wrong;
    const cancel = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Отмена' });
    const ok = h('button', { type: 'submit', class: 'btn btn--primary', text: 'OK' });
    const form = h(
      'form',
      { class: 'modal pw-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
      h('h2', { class: 'modal__title', text: title }),
      h('p', {
        class: 'modal__subtitle',
        text: 'Файл защищён паролем. Пароль нужен только в этом сеансе и нигде не сохраняется.',
      }),
      input,
      note,
      h('div', { class: 'pw-buttons' }, cancel, ok),
    );
    const backdrop = h('div', { class: 'pw-backdrop' }, form);
    const finish = (answer: string | null) => {
      document.removeEventListener('keydown', onKey, true);
      backdrop.remove();
      resolve(answer);
    };
    const onKey = (ev: KeyboardEvent) => {
      if (ev.key !== 'Escape') return;
      ev.preventDefault();
      ev.stopPropagation();
      finish(null);
    };
    form.addEventListener('submit', (ev) => {
      ev.preventDefault();
      if (input.value === '') {
        note.textContent = 'Введите пароль';
        note.hidden = false;
        return;
      }
      finish(input.value);
    });
    cancel.addEventListener('click', () => finish(null));
    document.addEventListener('keydown', onKey, true);
    document.body.append(backdrop);
    input.focus();
  });
}
