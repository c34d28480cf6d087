// The images-to-PDF and PDF-to-images tabs: each builds its result in a temporary place, and
// "Сохранить…" copies it where the user wants it.
import * as pdfApi from '../../api/pdftools';
import { h } from '../../ui/dom';
import { baseName } from '../../ui/text';
import { Latest } from '../../ui/latest';
import { imageListText, imagesReadyText, pdfImagesReadyText, pdfImagesSettings, previewMime, thumbsOf } from './model';
import type { FileTab } from './textprotect';
import {
  clearResultLine,
  compactDrop,
  message,
  resultLine,
  showError,
  type TabContext,
  openFolder,
  slider,
} from './views';

export interface ImagesTab {
  load(paths: string[]): void;
}

export function mountImagesTab(panel: HTMLElement, ctx: TabContext): ImagesTab {
  let images: string[] = [];
  let built = '';
  // A new list stops the previews of the older one and makes a PDF still being built stale.
  const previews = new Latest(ctx.scope);
  const builds = new Latest(ctx.scope);
  const countLine = h('div', { class: 'pt-file pt-file--list', text: imageListText([]) });
  const tiles = h('div', { class: 'pg-grid', hidden: true });
  const ready = h('p', { class: 'pt-hint pt-ready', hidden: true });
  const result = h('div', { class: 'pt-result', hidden: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать изображения…' });
  const buildBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'Создать PDF', disabled: true });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить…', disabled: true });

  const forgetBuilt = () => {
    built = '';
    ready.hidden = true;
    clearResultLine(result);
    saveBtn.disabled = true;
  };
  const fetchPreviews = (list: string[], imgs: HTMLImageElement[]) =>
    previews.run(async (fetching) => {
      for (let i = 0; i < list.length; i++) {
        const mime = previewMime(list[i]);
        if (!mime) continue;
        // A preview that cannot be made keeps its placeholder; building reports the file.
        const got = await fetching.wait(pdfApi.imageForCrop(list[i]).catch(() => null));
        if (!got) continue;
        imgs[i].src = `data:${mime};base64,${got.imageBase64}`;
        imgs[i].hidden = false;
        imgs[i].nextElementSibling?.remove();
      }
    });
  const load = (paths: string[]) => {
    if (paths.length === 0) return;
    images = [...paths];
    builds.drop();
    forgetBuilt();
    countLine.textContent = imageListText(images);
    buildBtn.disabled = false;
    const imgs = images.map((p, i) => h('img', { alt: `${i + 1}. ${baseName(p)}`, hidden: true }));
    tiles.replaceChildren(
      ...images.map((p, i) =>
        h(
          'div',
          { class: 'pg-cell' },
          imgs[i],
          h('div', { class: 'pg-cell__wait', text: '…' }),
          h('div', { class: 'pg-cell__num', text: `${i + 1}. ${baseName(p)}`, title: p }),
        ),
      ),
    );
    tiles.hidden = false;
    void fetchPreviews(images, imgs);
  };
  const pick = async () => {
    try {
      const got = await ctx.scope.guard(pdfApi.dialogOpenImages());
      if (got && got.length) load(got);
    } catch (err) {
      showError(err);
    }
  };
  pickBtn.addEventListener('click', () => void pick());
  buildBtn.addEventListener('click', async () => {
    if (images.length === 0) {
      message('Сначала выберите изображения');
      return;
    }
    const list = images;
    try {
      const path = await builds.run(() => ctx.busy.run(() => pdfApi.imagesToPdf(list)));
      built = path;
      ready.textContent = imagesReadyText(list.length);
      ready.hidden = false;
      saveBtn.disabled = false;
      message('PDF собран');
    } catch (err) {
      showError(err);
    }
  });
  saveBtn.addEventListener('click', async () => {
    if (!built) {
      message('Сначала соберите PDF');
      return;
    }
    try {
      const target = await ctx.scope.guard(pdfApi.dialogSavePdfDownloads('images.pdf'));
      if (!target || !target.trim()) return;
      const written = await ctx.scope.guard(ctx.busy.run(() => pdfApi.copyFileTo(built, target)));
      resultLine(result, 'Сохранено', written, openFolder);
      message('Готово');
    } catch (err) {
      showError(err);
    }
  });

  panel.append(
    compactDrop(
      'Собрать PDF из изображений',
      'Нажмите, чтобы выбрать PNG/JPG (по одному на страницу)',
      () => void pick(),
    ),
    countLine,
    tiles,
    h('div', { class: 'pt-toolbar' }, pickBtn, buildBtn, saveBtn),
    ready,
    result,
  );
  return { load };
}

export function mountPdfImagesTab(panel: HTMLElement, ctx: TabContext): FileTab {
  let path = '';
  let folder = '';
  // A newer file drops the thumbnails and the conversion of the older one.
  const thumbnails = new Latest(ctx.scope);
  const conversions = new Latest(ctx.scope);
  const fileLine = h('div', { class: 'pt-file', text: 'Файл не выбран' });
  const grid = h('div', { class: 'pg-grid', hidden: true });
  const format = h(
    'select',
    { class: 'pt-select pt-select--short', 'aria-label': 'Формат' },
    h('option', { value: 'png', text: 'PNG', selected: true }),
    h('option', { value: 'jpeg', text: 'JPEG' }),
  );
  const dpi = slider('Разрешение (DPI)', 72, 300, 6, 150);
  const ready = h('p', { class: 'pt-hint pt-ready', hidden: true });
  const result = h('div', { class: 'pt-result', hidden: true });
  const pickBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать PDF…' });
  const convertBtn = h('button', { type: 'button', class: 'btn btn--primary', text: 'В изображения', disabled: true });
  const saveBtn = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить…', disabled: true });

  const load = async (p: string) => {
    path = p;
    conversions.drop();
    folder = '';
    fileLine.textContent = baseName(p);
    fileLine.title = p;
    convertBtn.disabled = false;
    ready.hidden = true;
    clearResultLine(result);
    saveBtn.disabled = true;
    grid.replaceChildren(h('div', { class: 'pt-hint', text: 'Загрузка превью…' }));
    grid.hidden = false;
    try {
      const thumbs = thumbsOf(await thumbnails.run(() => pdfApi.loadPageThumbnails(p)));
      grid.replaceChildren(
        ...thumbs.map((t, i) =>
          h(
            'div',
            { class: 'pg-cell' },
            h('img', { src: t.thumb, alt: `Страница ${i + 1}` }),
            h('div', { class: 'pg-cell__num', text: String(i + 1) }),
          ),
        ),
      );
      grid.hidden = thumbs.length === 0;
    } catch {
      grid.hidden = true;
    }
  };
  const pick = async () => {
    try {
      const p = await ctx.scope.guard(pdfApi.dialogOpenPdfEditor());
      if (p && p.trim()) await load(p);
    } catch (err) {
      showError(err);
    }
  };
  pickBtn.addEventListener('click', () => void pick());
  convertBtn.addEventListener('click', async () => {
    if (!path) {
      message('Сначала выберите PDF');
      return;
    }
    const source = path;
    const s = pdfImagesSettings(format.value, dpi.input.value);
    try {
      const dir = await conversions.run(() => ctx.busy.run(() => pdfApi.pdfToImages(source, s.format, s.dpi)));
      folder = dir;
      ready.textContent = pdfImagesReadyText(s.format);
      ready.hidden = false;
      saveBtn.disabled = false;
      message('Готово');
    } catch (err) {
      showError(err);
    }
  });
  saveBtn.addEventListener('click', async () => {
    if (!folder) {
      message('Сначала преобразуйте PDF');
      return;
    }
    try {
      const target = await ctx.scope.guard(pdfApi.dialogPickSaveFolder());
      if (!target || !target.trim()) return;
      const copied = await ctx.scope.guard(ctx.busy.run(() => pdfApi.copyDirFilesTo(folder, target)));
      resultLine(result, `Сохранено изображений: ${copied}`, target, openFolder);
      message('Готово');
    } catch (err) {
      showError(err);
    }
  });

  panel.append(
    compactDrop(
      'Преобразовать PDF в изображения',
      'Перетащите PDF сюда или нажмите для выбора файла',
      () => void pick(),
    ),
    fileLine,
    grid,
    h(
      'div',
      { class: 'pt-options' },
      h('label', { class: 'pt-field' }, h('span', { text: 'Формат' }), format),
      dpi.row,
    ),
    h('div', { class: 'pt-toolbar' }, pickBtn, convertBtn, saveBtn),
    ready,
    result,
  );
  return { load };
}
