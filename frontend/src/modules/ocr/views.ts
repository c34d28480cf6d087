// The OCR screen's drawing: the two tab panels, the page viewer with its word boxes, the
// progress block and the notice shown without the engine. Nothing here calls the backend.
import { h, icon } from '../../ui/dom';
import { dropZone } from '../../ui/dropzone';
import { baseName } from '../../ui/text';
import type { PageResult } from '../../api/ocr';
import { DEFAULT_LANGUAGE, LANGUAGES, disabledControls, pageLabel, wordBoxes, type OcrState, type Tab } from './model';

const ICONS = {
  scanText:
    'M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2M7 8h10M7 12h10M7 16h6',
  fileSearch:
    'M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h4M14 3v6h6M20 9v2M16.5 18.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5zM18.3 18.3L21 21',
  alert: 'M12 9v4M12 17h.01M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z',
  copy: 'M9 9h11v11H9zM5 15H4V4h11v1',
};

const DROP_HINT = 'Перетащите изображение или PDF сюда · нажмите для выбора файла';

/** What the user can do on the screen; the controller answers each. */
export interface OcrActions {
  switchTab(tab: Tab): void;
  pick(tab: Tab): void;
  recognize(): void;
  saveText(): void;
  toggleHighlight(): void;
  turnPage(delta: number): void;
  copyPage(): void;
  makeSearchable(): void;
  /** Stops the searchable job or the reading of the whole text. */
  cancel(): void;
}

export interface FileBox {
  el: HTMLElement;
  zone: HTMLElement;
  line: HTMLElement;
  lang: HTMLSelectElement;
  pick: HTMLButtonElement;
}

export interface Viewer {
  box: HTMLElement;
  highlight: HTMLButtonElement;
  pager: HTMLElement;
  prev: HTMLButtonElement;
  next: HTMLButtonElement;
  label: HTMLElement;
  img: HTMLImageElement;
  boxes: HTMLElement;
  spinner: HTMLElement;
  text: HTMLTextAreaElement;
}

export interface Progress {
  box: HTMLElement;
  fill: HTMLElement;
  message: HTMLElement;
  cancel: HTMLButtonElement;
}

export interface OcrView {
  tabs: Record<Tab, { button: HTMLButtonElement; panel: HTMLElement }>;
  notice: HTMLElement;
  rec: FileBox;
  srch: FileBox;
  run: HTMLButtonElement;
  save: HTMLButtonElement;
  make: HTMLButtonElement;
  viewer: Viewer;
  progress: Progress;
  /** Reading the whole text for "Сохранить текст". */
  textProgress: Progress;
}

function languageSelect(id: string): HTMLSelectElement {
  const sel = h('select', { id, class: 'ocr-lang' });
  for (const l of LANGUAGES)
    sel.append(h('option', { value: l.value, text: l.label, selected: l.value === DEFAULT_LANGUAGE }));
  return sel;
}

/** The chosen language set of a box, the default when none is chosen. */
export function languageOf(box: FileBox): string {
  return box.lang.value || DEFAULT_LANGUAGE;
}

function fileBox(prefix: string, title: string, onPick: () => void): FileBox {
  const zone = dropZone({ title, hint: DROP_HINT, onPick });
  zone.classList.add('ocr-zone');
  const line = h('div', { class: 'ocr-file', text: 'Файл не выбран' });
  const lang = languageSelect(`${prefix}-lang`);
  const pick = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Выбрать файл…' });
  pick.addEventListener('click', onPick);
  const el = h(
    'div',
    { class: 'ocr-source' },
    zone,
    line,
    h('label', { class: 'ocr-field', for: lang.id }, h('span', { text: 'Язык распознавания' }), lang),
  );
  return { el, zone, line, lang, pick };
}

function viewerView(act: OcrActions): Viewer {
  const highlight = h(
    'button',
    { type: 'button', class: 'ocr-switch', title: 'Подсветить распознанные слова', 'aria-pressed': 'true' },
    h('span', { class: 'ocr-switch__track' }, h('span', { class: 'ocr-switch__knob' })),
    h('span', { text: 'Подсветка распознанного' }),
  );
  highlight.addEventListener('click', () => act.toggleHighlight());
  const prev = h('button', {
    type: 'button',
    class: 'ocr-step',
    'aria-label': 'Предыдущая страница',
    title: 'Предыдущая страница',
    text: '‹',
  });
  const next = h('button', {
    type: 'button',
    class: 'ocr-step',
    'aria-label': 'Следующая страница',
    title: 'Следующая страница',
    text: '›',
  });
  prev.addEventListener('click', () => act.turnPage(-1));
  next.addEventListener('click', () => act.turnPage(1));
  const label = h('span', { class: 'ocr-pager__label', text: pageLabel(0, 1) });
  const pager = h('div', { class: 'ocr-pager' }, prev, label, next);
  const img = h('img', { class: 'ocr-page__img', alt: 'Страница документа', draggable: 'false' });
  const boxes = h('div', { class: 'ocr-boxes' });
  const spinner = h(
    'div',
    { class: 'ocr-spinner', hidden: true },
    h('div', { class: 'ocr-ring' }),
    h('span', { text: 'Распознавание…' }),
  );
  const copy = h(
    'button',
    { type: 'button', class: 'btn btn--ghost ocr-copy', title: 'Копировать текст страницы' },
    icon(ICONS.copy),
    h('span', { text: 'Копировать' }),
  );
  copy.addEventListener('click', () => act.copyPage());
  const text = h('textarea', {
    class: 'ocr-text',
    readonly: true,
    spellcheck: 'false',
    placeholder: 'Распознанный текст появится здесь…',
    'aria-label': 'Распознанный текст страницы',
  });
  const box = h(
    'div',
    { class: 'ocr-viewer', hidden: true },
    h('div', { class: 'ocr-toolbar' }, highlight, pager),
    h(
      'div',
      { class: 'ocr-view' },
      h('div', { class: 'ocr-page' }, h('div', { class: 'ocr-page__frame' }, img, boxes), spinner),
      h(
        'div',
        { class: 'ocr-textpanel' },
        h('div', { class: 'ocr-textpanel__head' }, h('h3', { text: 'Распознанный текст страницы' }), copy),
        text,
      ),
    ),
  );
  return { box, highlight, pager, prev, next, label, img, boxes, spinner, text };
}

function progressView(onCancel: () => void): Progress {
  const fill = h('div', { class: 'ocr-progress__fill' });
  const message = h('div', { class: 'ocr-progress__msg', text: 'Подготовка…' });
  const cancel = h('button', {
    type: 'button',
    class: 'btn btn--ghost ocr-progress__cancel',
    text: 'Отменить',
    title: 'Остановить распознавание',
  });
  cancel.addEventListener('click', onCancel);
  const box = h(
    'div',
    { class: 'ocr-progress', hidden: true, role: 'status', 'aria-live': 'polite' },
    h('div', { class: 'ocr-progress__bar' }, fill),
    h('div', { class: 'ocr-progress__foot' }, message, cancel),
  );
  return { box, fill, message, cancel };
}

/** Builds the screen into the container. */
export function buildOcrView(container: HTMLElement, act: OcrActions): OcrView {
  const tabBar = h('div', { class: 'ocr-tabs', role: 'tablist', 'data-sidebar': 'tools' });
  const tabButton = (id: Tab, label: string, ic: string) => {
    const b = h('button', { type: 'button', class: 'ocr-tab', role: 'tab', 'data-tab': id }, icon(ic), label);
    b.addEventListener('click', () => act.switchTab(id));
    tabBar.append(b);
    return b;
  };
  const recTab = tabButton('recognize', 'Распознать в текст', ICONS.scanText);
  const srchTab = tabButton('searchable', 'PDF с поиском', ICONS.fileSearch);
  const notice = h('div', { class: 'ocr-notice-slot' });

  // Recognise panel.
  const rec = fileBox('ocr-rec', 'Распознать текст из скана', () => act.pick('recognize'));
  const run = h(
    'button',
    { type: 'button', class: 'btn btn--primary' },
    icon(ICONS.scanText),
    h('span', { text: 'Распознать' }),
  );
  run.addEventListener('click', () => act.recognize());
  const save = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить текст' });
  save.addEventListener('click', () => act.saveText());
  const viewer = viewerView(act);
  const textProgress = progressView(() => act.cancel());
  const recPanel = h(
    'section',
    { class: 'ocr-panel', id: 'ocr-panel-recognize', role: 'tabpanel', 'aria-label': 'Распознать в текст' },
    rec.el,
    h('div', { class: 'ocr-actions' }, rec.pick, run, save),
    textProgress.box,
    viewer.box,
    h(
      'p',
      { class: 'ocr-hint' },
      'Документ отображается постранично. Распознанные слова отмечены подсветкой поверх страницы (переключатель «Подсветка распознанного»). ' +
        'Сам текст можно выделить и скопировать из панели справа/снизу. Качество зависит от чёткости исходника (Tesseract).',
    ),
  );

  // Searchable PDF panel.
  const srch = fileBox('ocr-srch', 'Создать PDF с текстовым слоем', () => act.pick('searchable'));
  const make = h(
    'button',
    { type: 'button', class: 'btn btn--primary' },
    icon(ICONS.fileSearch),
    h('span', { text: 'Создать PDF с поиском' }),
  );
  make.addEventListener('click', () => act.makeSearchable());
  const progress = progressView(() => act.cancel());
  const srchPanel = h(
    'section',
    { class: 'ocr-panel', id: 'ocr-panel-searchable', role: 'tabpanel', 'aria-label': 'PDF с поиском' },
    srch.el,
    h('div', { class: 'ocr-actions' }, srch.pick, make),
    progress.box,
    h(
      'p',
      { class: 'ocr-hint' },
      'Поверх исходных страниц добавляется невидимый распознанный текстовый слой — по такому PDF можно искать и копировать текст.',
    ),
  );

  container.append(h('div', { class: 'ocr-root' }, tabBar, notice, recPanel, srchPanel));
  return {
    tabs: { recognize: { button: recTab, panel: recPanel }, searchable: { button: srchTab, panel: srchPanel } },
    notice,
    rec,
    srch,
    run,
    save,
    make,
    viewer,
    progress,
    textProgress,
  };
}

function drawFile(box: FileBox, path: string): void {
  box.line.textContent = path ? baseName(path) : 'Файл не выбран';
  if (path) box.line.title = path;
  else box.line.removeAttribute('title');
  box.line.classList.toggle('ocr-file--set', path !== '');
}

/** Brings buttons, file lines, the pager and the highlight switch in line with the state. */
export function drawControls(v: OcrView, s: OcrState): void {
  const d = disabledControls(s);
  v.run.disabled = d.recognize;
  v.save.disabled = d.saveText;
  v.rec.pick.disabled = d.pick;
  v.srch.pick.disabled = d.pick;
  v.viewer.prev.disabled = d.prev;
  v.viewer.next.disabled = d.next;
  v.make.disabled = d.searchable;
  drawFile(v.rec, s.recognizeFile);
  drawFile(v.srch, s.searchableFile);
  v.viewer.pager.hidden = s.pageCount <= 1;
  v.viewer.label.textContent = pageLabel(s.page, s.pageCount);
  v.viewer.highlight.setAttribute('aria-pressed', String(s.highlight));
  v.viewer.highlight.classList.toggle('active', s.highlight);
  v.viewer.boxes.hidden = !s.highlight;
}

export function drawTab(v: OcrView, tab: Tab): void {
  for (const [id, t] of Object.entries(v.tabs) as [Tab, OcrView['tabs'][Tab]][]) {
    const on = id === tab;
    t.button.classList.toggle('active', on);
    t.button.setAttribute('aria-selected', String(on));
    t.panel.classList.toggle('active', on);
    t.panel.hidden = !on;
  }
}

/** Empties the word boxes and the text panel. */
export function clearPageView(v: Viewer): void {
  v.boxes.replaceChildren();
  v.text.value = '';
}

/** Hides the viewer and forgets its picture. */
export function closeViewer(v: Viewer): void {
  clearPageView(v);
  v.img.removeAttribute('src');
  v.box.hidden = true;
}

/** Shows a recognised page: the picture, its word boxes and its text. */
export function drawPage(v: Viewer, r: PageResult, text: string): void {
  v.box.hidden = false;
  v.img.src = 'data:image/png;base64,' + (typeof r.imageBase64 === 'string' ? r.imageBase64 : '');
  v.boxes.replaceChildren(
    ...wordBoxes(r.width, r.height, r.words).map((b) =>
      h('div', {
        class: 'ocr-box',
        title: b.title || null,
        style: `left:${b.left}%;top:${b.top}%;width:${b.width}%;height:${b.height}%`,
      }),
    ),
  );
  v.text.value = text;
}

/** Shows or hides a progress block; shown afresh it starts empty with its stop button on. */
export function showBar(p: Progress, on: boolean): void {
  p.box.hidden = !on;
  if (!on) return;
  p.cancel.disabled = false;
  p.cancel.textContent = 'Отменить';
  drawBar(p, 0, 'Подготовка…');
}

/** The stop was asked for and is on its way. */
export function drawStopping(p: Progress): void {
  p.cancel.disabled = true;
  p.cancel.textContent = 'Отмена…';
}

export function drawBar(p: Progress, percent: number, message: string): void {
  p.fill.style.width = `${percent}%`;
  p.box.classList.toggle('ocr-progress--waiting', percent === 0);
  p.message.textContent = message;
}

/** The notice without the engine, and the drop zones switched off. */
export function drawUnavailable(v: OcrView): void {
  v.notice.replaceChildren(
    h(
      'div',
      { class: 'ocr-notice', role: 'alert' },
      icon(ICONS.alert, 'icon ocr-notice__icon'),
      h(
        'div',
        {},
        h('b', { text: 'OCR недоступен' }),
        ' ',
        h('span', { text: 'Не найден движок распознавания (Tesseract). Инструменты распознавания отключены.' }),
      ),
    ),
  );
  for (const zone of [v.rec.zone, v.srch.zone]) {
    zone.classList.add('ocr-zone--off');
    zone.setAttribute('aria-disabled', 'true');
    zone.tabIndex = -1;
  }
}
