// The scan-look tab's drawing: the drop area, the file line, the options and the buttons.
// Nothing here calls the backend.
import { h } from '../../ui/dom';
import { NO_FILE, type ScanChoice, type ScanLook } from './scanmodel';
import { compactDrop, slider } from './views';

export interface ScanActions {
  pick(): void;
  save(): void;
}

export interface ScanView {
  fileLine: HTMLElement;
  dpi: HTMLInputElement;
  quality: HTMLInputElement;
  gray: HTMLInputElement;
  grain: HTMLInputElement;
  saveBtn: HTMLButtonElement;
}

export function buildScanView(panel: HTMLElement, act: ScanActions): ScanView {
  const fileLine = h('div', { class: 'pt-file', text: NO_FILE });
  const dpi = slider('Разрешение (DPI)', 120, 300, 10, 200);
  const quality = slider('Качество JPEG', 55, 92, 1, 82);
  const gray = h('input', { type: 'checkbox', checked: true });
  const grain = h('input', { type: 'checkbox' });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать PDF…' });
  const saveBtn = h('button', {
    type: 'button',
    class: 'btn btn--primary',
    text: 'Сохранить как скан…',
    disabled: true,
  });
  pickBtn.addEventListener('click', act.pick);
  saveBtn.addEventListener('click', act.save);

  panel.append(
    compactDrop('Режим «как скан»', 'Перетащите PDF сюда или нажмите для выбора файла', act.pick),
    fileLine,
    h(
      'div',
      { class: 'pt-options' },
      dpi.row,
      quality.row,
      h('label', { class: 'pt-check' }, gray, h('span', { text: 'Оттенки серого (как у офисного сканера)' })),
      h('label', { class: 'pt-check' }, grain, h('span', { text: 'Лёгкая зернистость' })),
    ),
    h('div', { class: 'pt-toolbar' }, pickBtn, saveBtn),
    h('p', {
      class: 'pt-hint',
      text:
        'Каждая страница переводится в одно сплошное изображение: текст, штампы, вставленные рисунки и фото сливаются в один слой. ' +
        'В редакторе PDF их уже нельзя выделить отдельно от фона — как после печати и сканирования. Исходный текст перестаёт быть выделяемым.',
    }),
  );
  return { fileLine, dpi: dpi.input, quality: quality.input, gray, grain, saveBtn };
}

export function drawScan(v: ScanView, look: ScanLook): void {
  v.fileLine.textContent = look.file;
  v.fileLine.title = look.title;
  v.saveBtn.disabled = !look.canSave;
}

export function readScanChoice(v: ScanView): ScanChoice {
  return { dpi: v.dpi.value, quality: v.quality.value, gray: v.gray.checked, grain: v.grain.checked };
}
