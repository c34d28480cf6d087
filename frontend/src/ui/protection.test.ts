import { afterEach, describe, expect, it } from 'vitest';
import {
  protectionCheckbox,
  protectionText,
  REMOVE_PROTECTION_LABEL,
  removeProtection,
  setRemoveProtection,
  withProtection,
} from './protection';
import type { Protection } from '../api/pdftools';

describe('the choice to remove protection from results', () => {
  afterEach(() => setRemoveProtection(false));

  it('starts unticked and is one choice for every checkbox that shows it', () => {
    const tab = new AbortController();
    const stamps = new AbortController();
    const a = protectionCheckbox(tab.signal);
    const b = protectionCheckbox(stamps.signal);
    const boxA = a.querySelector('input')!;
    const boxB = b.querySelector('input')!;
    expect(a.textContent).toBe(REMOVE_PROTECTION_LABEL);
    expect([removeProtection(), boxA.checked, boxB.checked]).toEqual([false, false, false]);

    boxA.checked = true;
    boxA.dispatchEvent(new Event('change'));
    expect([removeProtection(), boxB.checked]).toEqual([true, true]);

    // A box of a closed window no longer follows; a new one starts with the choice.
    stamps.abort();
    boxA.checked = false;
    boxA.dispatchEvent(new Event('change'));
    expect([removeProtection(), boxB.checked]).toEqual([false, true]);
    setRemoveProtection(true);
    expect(protectionCheckbox(tab.signal).querySelector('input')!.checked).toBe(true);
    expect(boxA.checked).toBe(true);
  });

  it('words what became of the protection, and says nothing when nothing was protected', () => {
    const cases: [Protection | undefined, string, string][] = [
      ['kept', 'Защита сохранена', 'Готово. Защита сохранена'],
      ['removed', 'Защита снята', 'Готово. Защита снята'],
      ['mixed', 'Защита не сохранена: у файлов разные пароли', 'Готово. Защита не сохранена: у файлов разные пароли'],
      ['none', '', 'Готово'],
      [undefined, '', 'Готово'],
    ];
    for (const [p, text, line] of cases) {
      expect(protectionText(p)).toBe(text);
      expect(withProtection('Готово', p)).toBe(line);
    }
  });
});
