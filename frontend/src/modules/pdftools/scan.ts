// The scan-look tab: the current document (the organiser's pages in their order, or the
// editor's result) saved with every page as one picture.
import * as pdfApi from '../../api/pdftools';
import { h } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { scanSettings, withPdfEnding } from './model';
import { compactDrop, message, showError, slider, type TabContext } from './views';

export interface ScanTab {
  /** Shows the current document ("" for none). */
  show(path: string): void;
}

export function mountScanTab(
  panel: HTMLElement,
  ctx: TabContext,
  hooks: { addPdfs(paths: string[]): Promise<void>; current(): Promise<string> },
): ScanTab {
  let current = '';
  const fileLine = h('div', { class: 'pt-file', text: 'Файл не выбран' });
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

  const show = (path: string) => {
    current = path;
    fileLine.textContent = path ? baseName(path) : 'Файл не выбран';
    fileLine.title = path;
    saveBtn.disabled = !path;
  };
  const pick = async () => {
    try {
      const p = await ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (p && p.trim()) await hooks.addPdfs([p]);
    } catch (err) {
      showError(err);
    }
  };
  pickBtn.addEventListener('click', () => void pick());
  saveBtn.addEventListener('click', async () => {
    try {
      // The organiser may have changed since the tab was shown.
      const source = (await hooks.current()) || current;
      if (!source) {
        message('Сначала выберите PDF');
        return;
      }
      const out = await ctx.scope.guard(pdfApi.dialogSavePdf('document_scan.pdf'));
      if (!out || !out.trim()) return;
      const s = scanSettings(dpi.input.value, quality.input.value);
      await ctx.scope.guard(
        ctx.busy.run(() => pdfApi.scanFlattenPDF(source, out, s.dpi, s.quality, gray.checked, grain.checked)),
      );
      message(`Сохранено: ${withPdfEnding(out)}`);
    } catch (err) {
      showError(err);
    }
  });

  panel.append(
    compactDrop('Режим «как скан»', 'Перетащите PDF сюда или нажмите для выбора файла', () => void pick()),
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
  return { show };
}
