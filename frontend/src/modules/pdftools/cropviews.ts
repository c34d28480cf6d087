// The crop tab's drawing: the layout, the preview with its masks and selection frame, and the
// cut-out. Nothing here calls the backend.
import { h, icon } from '../../ui/dom';
import { compactDrop } from './views';
import { HANDLES, masks, zoomLabel, type Rect, type Size } from './cropmodel';

export interface CropActions {
  pick(): void;
  page(delta: number): void;
  zoomIn(): void;
  zoomOut(): void;
  fit(): void;
  crop(): void;
  save(): void;
}

export interface CropElements {
  fileLine: HTMLElement;
  pageRow: HTMLElement;
  pageLabel: HTMLElement;
  prevBtn: HTMLButtonElement;
  nextBtn: HTMLButtonElement;
  allRow: HTMLElement;
  allPages: HTMLInputElement;
  removeRow: HTMLElement;
  removeOutside: HTMLInputElement;
  stage: HTMLElement;
  zoomLabel: HTMLElement;
  viewport: HTMLElement;
  canvas: HTMLElement;
  picture: HTMLImageElement;
  masks: { top: HTMLElement; bottom: HTMLElement; left: HTMLElement; right: HTMLElement };
  frame: HTMLElement;
  cropBtn: HTMLButtonElement;
  saveBtn: HTMLButtonElement;
  resultBox: HTMLElement;
  resultCanvas: HTMLCanvasElement;
  resultLine: HTMLElement;
}

const HINT =
  'Выделите прямоугольник: тяните рамку, чтобы переместить, за маркеры — изменить размер. ' +
  'Ctrl + колёсико — масштаб; пробел или средняя кнопка мыши — перетаскивание. ' +
  'Нажмите «Обрезать» для предпросмотра, затем «Сохранить».';

/** A zoom step button: its text stays the button's text and name, the mark is drawn, since
 * the full-width signs are missing from many fonts. */
function zoomButton(text: string, mark: string, title: string, onClick: () => void): HTMLButtonElement {
  const b = h(
    'button',
    { type: 'button', class: 'btn btn--ghost btn--small crop-zoom__step', title },
    h('span', { class: 'crop-zoom__text', text }),
    icon(mark),
  );
  b.addEventListener('click', onClick);
  return b;
}

function button(text: string, cls: string, onClick: () => void, title?: string): HTMLButtonElement {
  const b = h('button', { type: 'button', class: `btn ${cls}`, text, title });
  b.addEventListener('click', onClick);
  return b;
}

export function buildCropView(panel: HTMLElement, act: CropActions): CropElements {
  const fileLine = h('div', { class: 'pt-file', hidden: true });
  const pageLabel = h('span', { class: 'crop-pages__label' });
  const prevBtn = button('‹', 'btn--ghost btn--small', () => act.page(-1), 'Предыдущая страница');
  const nextBtn = button('›', 'btn--ghost btn--small', () => act.page(1), 'Следующая страница');
  const pageRow = h('div', { class: 'pt-toolbar crop-pages', hidden: true }, prevBtn, pageLabel, nextBtn);
  const allPages = h('input', { type: 'checkbox' });
  const allRow = h(
    'div',
    { class: 'crop-all', hidden: true },
    h('label', { class: 'pt-check' }, allPages, h('span', { text: 'Обрезать все страницы по этой рамке' })),
    h('span', { class: 'pt-hint', text: 'иначе сохраняется только текущая страница' }),
  );

  const removeOutside = h('input', { type: 'checkbox', checked: true });
  const removeRow = h(
    'div',
    { class: 'crop-remove', hidden: true },
    h('label', { class: 'pt-check' }, removeOutside, h('span', { text: 'Удалить содержимое за рамкой' })),
    h('span', { class: 'pt-hint', text: 'текст и изображения вне рамки не попадут в файл' }),
  );

  const zoomText = h('span', { class: 'crop-zoom__label', text: zoomLabel(1) });
  const zoombar = h(
    'div',
    { class: 'crop-zoom' },
    zoomButton('－', 'M6 12h12', 'Уменьшить', act.zoomOut),
    zoomText,
    zoomButton('＋', 'M6 12h12M12 6v12', 'Увеличить', act.zoomIn),
    button('По размеру', 'btn--ghost btn--small', act.fit),
  );
  const picture = h('img', { class: 'crop-picture', alt: '', draggable: 'false' });
  const mask = (side: string) => h('div', { class: `crop-mask crop-mask--${side}` });
  const maskEls = { top: mask('top'), bottom: mask('bottom'), left: mask('left'), right: mask('right') };
  const frame = h(
    'div',
    { class: 'crop-sel' },
    HANDLES.map((handle) => h('div', { class: `crop-handle crop-handle--${handle}`, 'data-handle': handle })),
  );
  const canvas = h(
    'div',
    { class: 'crop-canvas' },
    picture,
    maskEls.top,
    maskEls.bottom,
    maskEls.left,
    maskEls.right,
    frame,
  );
  const viewport = h('div', { class: 'crop-viewport' }, canvas);
  const stage = h('div', { class: 'crop-stage', hidden: true }, zoombar, viewport);

  const cropBtn = button('Обрезать', 'btn--primary', act.crop);
  cropBtn.disabled = true;
  const saveBtn = button('Сохранить…', 'btn--primary', act.save);
  saveBtn.disabled = true;
  const resultCanvas = h('canvas', { class: 'crop-result__canvas' });
  const resultBox = h(
    'div',
    { class: 'crop-result', hidden: true },
    h('div', { class: 'crop-result__title', text: 'Результат:' }),
    resultCanvas,
  );
  const resultLine = h('div', { class: 'pt-result', hidden: true });

  panel.append(
    compactDrop(
      'Обрезать PDF или изображение',
      'Перетащите PDF / PNG / JPEG сюда или нажмите для выбора файла',
      act.pick,
    ),
    fileLine,
    pageRow,
    allRow,
    removeRow,
    stage,
    h('div', { class: 'pt-toolbar' }, button('Выбрать файл…', 'btn--ghost', act.pick), cropBtn, saveBtn),
    resultBox,
    resultLine,
    h('p', { class: 'pt-hint', text: HINT }),
  );
  return {
    fileLine,
    pageRow,
    pageLabel,
    prevBtn,
    nextBtn,
    allRow,
    allPages,
    removeRow,
    removeOutside,
    stage,
    zoomLabel: zoomText,
    viewport,
    canvas,
    picture,
    masks: maskEls,
    frame,
    cropBtn,
    saveBtn,
    resultBox,
    resultCanvas,
    resultLine,
  };
}

function place(el: HTMLElement, r: Rect): void {
  el.style.left = `${r.x}px`;
  el.style.top = `${r.y}px`;
  el.style.width = `${r.w}px`;
  el.style.height = `${r.h}px`;
}

/** Sizes the preview to the display and puts the frame and the masks round the selection. */
export function drawSelection(v: CropElements, sel: Rect, d: Size, zoom: number): void {
  v.canvas.style.width = `${d.w}px`;
  v.canvas.style.height = `${d.h}px`;
  place(v.frame, sel);
  const m = masks(sel, d);
  place(v.masks.top, m.top);
  place(v.masks.bottom, m.bottom);
  place(v.masks.left, m.left);
  place(v.masks.right, m.right);
  v.zoomLabel.textContent = zoomLabel(zoom);
}

/** Draws the part r of the picture (in pixels of a picture imgW × imgH) into the result. */
export function drawCutOut(
  v: CropElements,
  picture: HTMLImageElement,
  r: Rect,
  src: Rect,
  imgW: number,
  imgH: number,
): void {
  const c = v.resultCanvas;
  c.width = r.w;
  c.height = r.h;
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('Не удалось нарисовать результат');
  ctx.clearRect(0, 0, r.w, r.h);
  // The decoded picture may differ in size from the one the backend reported.
  const kx = picture.naturalWidth / imgW;
  const ky = picture.naturalHeight / imgH;
  ctx.drawImage(picture, src.x * kx, src.y * ky, src.w * kx, src.h * ky, src.x - r.x, src.y - r.y, src.w, src.h);
}
