import { h, icon, ICONS } from './dom';

export interface DropZoneOptions {
  title: string;
  hint: string;
  onPick: () => void;
}

/** A zone that invites a drop or a click. The paths of dropped files come from the shell's
 * "files-dropped" event; the zone only shows that a drag is over it. */
export function dropZone(opts: DropZoneOptions): HTMLElement {
  const zone = h(
    'div',
    { class: 'dropzone', role: 'button', tabindex: 0 },
    icon(ICONS.upload, 'dropzone__icon'),
    h('div', { class: 'dropzone__title', text: opts.title }),
    h('div', { class: 'dropzone__hint', text: opts.hint }),
  );
  zone.addEventListener('click', opts.onPick);
  zone.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      opts.onPick();
    }
  });
  zone.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    zone.classList.add('dropzone--over');
  });
  for (const name of ['dragleave', 'drop']) {
    zone.addEventListener(name, () => zone.classList.remove('dropzone--over'));
  }
  return zone;
}
