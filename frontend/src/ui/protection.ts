// «Снять защиту в результате»: one choice for every tool that writes a result from a protected
// PDF (the PDF tools' tabs and the stamps' save). A result keeps its source's password
// protection unless it is ticked; every checkbox shows the same choice. It lasts while the
// page is open and starts unticked.
import type { Protection } from '../api/pdftools';
import { h } from './dom';

export const REMOVE_PROTECTION_LABEL = 'Снять защиту в результате';

let remove = false;
const boxes = new Set<HTMLInputElement>();

/** Whether results are to be written without their sources' protection. */
export function removeProtection(): boolean {
  return remove;
}

/** Changes the choice and every checkbox that shows it. */
export function setRemoveProtection(on: boolean): void {
  remove = on;
  for (const box of boxes) box.checked = on;
}

/** A labelled checkbox showing the shared choice; it stops following it when signal aborts. */
export function protectionCheckbox(signal: AbortSignal): HTMLLabelElement {
  const box = h('input', { type: 'checkbox', class: 'remove-protection' });
  box.checked = remove;
  box.addEventListener('change', () => setRemoveProtection(box.checked));
  boxes.add(box);
  signal.addEventListener('abort', () => boxes.delete(box), { once: true });
  return h('label', { class: 'pt-check' }, box, h('span', { text: REMOVE_PROTECTION_LABEL }));
}

/** What a result line says of its protection; '' when no source was protected. */
export function protectionText(p: Protection | undefined): string {
  switch (p) {
    case 'kept':
      return 'Защита сохранена';
    case 'removed':
      return 'Защита снята';
    case 'mixed':
      return 'Защита не сохранена: у файлов разные пароли';
    default:
      return '';
  }
}

/** "Готово" and, when there is one, what became of the protection. */
export function withProtection(text: string, p: Protection | undefined): string {
  const said = protectionText(p);
  return said ? `${text}. ${said}` : text;
}
