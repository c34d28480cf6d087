// Pieces every tab of the PDF tools screen shares: short messages, the busy overlay,
// result lines, sizes, plural forms and path tests.
import * as runtime from '../../runtime';
import { h } from '../../ui/dom';

export const MESSAGE_MS = 4200;

/** A short message at the bottom right, gone after 4.2 s. */
export function message(text: string): void {
  let host = document.querySelector<HTMLElement>('.pt-messages');
  if (!host) {
    host = h('div', { class: 'pt-messages', role: 'status', 'aria-live': 'polite' });
    document.body.append(host);
  }
  const box = h('div', { class: 'pt-message', text });
  host.append(box);
  setTimeout(() => box.remove(), MESSAGE_MS);
}

/** Shows the error text of a failed call. */
export function showError(err: unknown): void {
  message(err instanceof Error ? err.message : String(err));
}

let overlay: HTMLElement | null = null;
let busyDepth = 0;

/** Runs work with the full-window busy overlay, hiding it in every outcome. */
export async function busy<T>(work: () => Promise<T>): Promise<T> {
  if (busyDepth++ === 0) {
    overlay = h('div', { class: 'pt-overlay', 'aria-busy': 'true' }, h('div', { class: 'pt-spinner' }));
    document.body.append(overlay);
  }
  try {
    return await work();
  } finally {
    if (--busyDepth === 0) {
      overlay?.remove();
      overlay = null;
    }
  }
}

export function removeOverlay(): void {
  overlay?.remove();
  overlay = null;
  busyDepth = 0;
  document.querySelector('.pt-messages')?.remove();
}

/** "Label: path" with a button that opens the folder. */
export function resultLine(host: HTMLElement, label: string, path: string): void {
  const open = h('button', { type: 'button', class: 'btn btn--ghost btn--small', text: 'Открыть папку' });
  open.addEventListener('click', () => {
    runtime.call('App', 'OpenInExplorer', path).catch(showError);
  });
  host.replaceChildren(h('span', { class: 'pt-result__text' }, `${label}: `, h('b', { text: path })), open);
  host.hidden = false;
}

export function clearResultLine(host: HTMLElement): void {
  host.replaceChildren();
  host.hidden = true;
}

/** The text after the last "/" or "\", or the whole path when that is empty. */
export function displayName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = path.slice(cut + 1);
  return name === '' ? path : name;
}

export function formatKB(kb: number): string {
  return kb < 1024 ? `${kb.toFixed(1)} KB` : `${(kb / 1024).toFixed(2)} MB`;
}

/** Russian plural: forms for 1, for 2–4 and for 5 and up. */
export function plural(n: number, one: string, few: string, many: string): string {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && !(m100 >= 10 && m100 <= 19)) return few;
  return many;
}

export function endsWithAny(path: string, endings: string[]): boolean {
  const p = path.toLowerCase();
  return endings.some((e) => p.endsWith(e));
}

export function isPdf(path: string): boolean {
  return endsWithAny(path, ['.pdf']);
}

/** The base name without a final ".pdf" in any case. */
export function stemOfPdf(path: string): string {
  return displayName(path).replace(/\.pdf$/i, '');
}

/** A compact drop area: clicking it runs onPick. */
export function compactDrop(title: string, hint: string, onPick: () => void): HTMLElement {
  const zone = h(
    'div',
    { class: 'pt-drop pt-drop--compact', role: 'button', tabindex: 0 },
    h('div', { class: 'pt-drop__title', text: title }),
    h('div', { class: 'pt-drop__hint', text: hint }),
  );
  zone.addEventListener('click', onPick);
  zone.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      onPick();
    }
  });
  zone.addEventListener('dragover', (ev) => ev.preventDefault());
  return zone;
}
