// The OCR screen: recognising a scan page by page with word boxes over the page picture, and
// making a searchable PDF in a background job with a progress bar.
import * as runtime from '../../runtime';
import { baseName, h, icon } from '../../ui/dom';
import { dropZone } from '../../ui/dropzone';
import { toast } from '../../ui/toast';
import type { ModuleScreen } from '../../launcher/registry';
import {
  DEFAULT_LANGUAGE,
  LANGUAGES,
  disabledControls,
  errorText,
  pageLabel,
  pickDropped,
  progressMessage,
  progressPercent,
  wordBoxes,
  type PageResult,
} from './model';

// Toasts are gone 6 s after they appear, their fade-out included.
const TOAST_TOTAL_MS = 6000;
const TOAST_FADE_MS = 260;

const ICONS = {
  scanText: 'M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2M7 8h10M7 12h10M7 16h6',
  fileSearch:
    'M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h4M14 3v6h6M20 9v2M16.5 18.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5zM18.3 18.3L21 21',
  alert: 'M12 9v4M12 17h.01M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z',
  copy: 'M9 9h11v11H9zM5 15H4V4h11v1',
};

const DROP_HINT = 'Перетащите изображение или PDF сюда · нажмите для выбора файла';

type Tab = 'recognize' | 'searchable';

interface FileBox {
  zone: HTMLElement;
  line: HTMLElement;
  lang: HTMLSelectElement;
  pick: HTMLButtonElement;
}

interface Viewer {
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

interface State {
  container: HTMLElement;
  tabs: Record<Tab, { button: HTMLButtonElement; panel: HTMLElement }>;
  notice: HTMLElement;
  rec: FileBox;
  srch: FileBox;
  run: HTMLButtonElement;
  save: HTMLButtonElement;
  make: HTMLButtonElement;
  viewer: Viewer;
  progress: { box: HTMLElement; fill: HTMLElement; message: HTMLElement };
  activeTab: Tab;
  recognizeFile: string;
  searchableFile: string;
  busy: boolean;
  viewedDoc: string;
  viewedLangs: string;
  pageCount: number;
  page: number;
  highlight: boolean;
  pageText: string;
  progressTarget: HTMLElement | null;
  unavailable: boolean;
  toasts: Set<HTMLElement>;
  stops: (() => void)[];
}

let st: State | null = null;

// ---- small pieces ----

function say(message: string, kind: 'info' | 'ok' | 'error' = 'info', action?: { label: string; run: () => void }): void {
  const s = st;
  if (!s) return;
  let el: HTMLElement | null = null;
  const wrapped = action
    ? {
        label: action.label,
        run: () => {
          try {
            action.run();
          } finally {
            el?.remove();
          }
        },
      }
    : undefined;
  el = toast(message, kind, wrapped, TOAST_TOTAL_MS - TOAST_FADE_MS);
  el.classList.add('ocr-toast');
  const box = el;
  s.toasts.add(box);
  setTimeout(() => s.toasts.delete(box), TOAST_TOTAL_MS);
}

function openFolderAction(path: string): { label: string; run: () => void } {
  return {
    label: 'Открыть папку',
    run: () => {
      runtime.call('App', 'OpenInExplorer', path).catch((err) => console.error('OpenInExplorer failed', err));
    },
  };
}

function languageSelect(id: string): HTMLSelectElement {
  const sel = h('select', { id, class: 'ocr-lang' });
  for (const l of LANGUAGES) sel.append(h('option', { value: l.value, text: l.label, selected: l.value === DEFAULT_LANGUAGE }));
  return sel;
}

function languageOf(sel: HTMLSelectElement): string {
  return sel.value || DEFAULT_LANGUAGE;
}

function fileBox(prefix: string, title: string, onPick: () => void): FileBox & { el: HTMLElement } {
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

function showFile(box: FileBox, path: string): void {
  box.line.textContent = path ? baseName(path) : 'Файл не выбран';
  if (path) box.line.title = path;
  else box.line.removeAttribute('title');
  box.line.classList.toggle('ocr-file--set', path !== '');
}

// ---- state to screen ----

function refresh(): void {
  const s = st;
  if (!s) return;
  const d = disabledControls({
    busy: s.busy,
    recognizeFile: s.recognizeFile,
    searchableFile: s.searchableFile,
    viewedDoc: s.viewedDoc,
    page: s.page,
    pageCount: s.pageCount,
    unavailable: s.unavailable,
  });
  s.run.disabled = d.recognize;
  s.save.disabled = d.saveText;
  s.rec.pick.disabled = d.pick;
  s.srch.pick.disabled = d.pick;
  s.viewer.prev.disabled = d.prev;
  s.viewer.next.disabled = d.next;
  s.make.disabled = d.searchable;
  showFile(s.rec, s.recognizeFile);
  showFile(s.srch, s.searchableFile);
  s.viewer.pager.hidden = s.pageCount <= 1;
  s.viewer.label.textContent = pageLabel(s.page, s.pageCount);
  s.viewer.highlight.setAttribute('aria-pressed', String(s.highlight));
  s.viewer.highlight.classList.toggle('active', s.highlight);
  s.viewer.boxes.hidden = !s.highlight;
}

function switchTab(tab: Tab): void {
  const s = st;
  if (!s) return;
  s.activeTab = tab;
  for (const [id, t] of Object.entries(s.tabs) as [Tab, State['tabs'][Tab]][]) {
    const on = id === tab;
    t.button.classList.toggle('active', on);
    t.button.setAttribute('aria-selected', String(on));
    t.panel.classList.toggle('active', on);
    t.panel.hidden = !on;
  }
}

function setSpinner(on: boolean): void {
  if (st) st.viewer.spinner.hidden = !on;
}

function clearPage(): void {
  const s = st;
  if (!s) return;
  s.viewer.boxes.replaceChildren();
  s.viewer.text.value = '';
  s.pageText = '';
}

/** Ends the view of a document: nothing shown, nothing to page or save. */
function clearViewer(): void {
  const s = st;
  if (!s) return;
  s.viewedDoc = '';
  s.viewedLangs = '';
  s.pageCount = 1;
  s.page = 0;
  clearPage();
  s.viewer.img.removeAttribute('src');
  s.viewer.box.hidden = true;
  refresh();
}

function showPage(r: PageResult): void {
  const s = st;
  if (!s) return;
  const v = s.viewer;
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
  s.pageText = typeof r.text === 'string' ? r.text : '';
  v.text.value = s.pageText;
  refresh();
}

// ---- actions ----

async function chooseFile(tab: Tab): Promise<void> {
  const s = st;
  if (!s || s.busy || s.unavailable) return;
  try {
    const path = await runtime.call<string>('OCR', 'DialogOpenOCRSource');
    if (st !== s || typeof path !== 'string' || path.trim() === '') return;
    setFile(tab, path.trim());
  } catch (err) {
    if (st === s) say(errorText(err), 'error');
  }
}

function setFile(tab: Tab, path: string): void {
  const s = st;
  if (!s) return;
  if (tab === 'recognize') {
    s.recognizeFile = path;
    // A new file ends the view of the old document (not while a page of it is on its way).
    if (!s.busy) clearViewer();
  } else {
    s.searchableFile = path;
  }
  refresh();
}

function onDropped(paths: unknown): void {
  const s = st;
  if (!s) return;
  const p = pickDropped(paths);
  if (p === null) return;
  setFile(s.activeTab, p);
}

async function recognize(): Promise<void> {
  const s = st;
  if (!s || s.busy) return;
  if (!s.recognizeFile) {
    say('Сначала выберите файл');
    return;
  }
  const file = s.recognizeFile;
  const langs = languageOf(s.rec.lang);
  s.busy = true;
  setSpinner(true);
  s.viewer.box.hidden = false;
  clearPage();
  refresh();
  try {
    const count = await runtime.call<number>('OCR', 'OCRDocPageCount', file);
    if (st !== s) return;
    s.viewedDoc = file;
    s.viewedLangs = langs;
    s.pageCount = Math.max(1, typeof count === 'number' ? count : 1);
    s.page = 0;
    refresh();
    const r = await runtime.call<PageResult>('OCR', 'OCRDocPage', file, 0, langs);
    if (st !== s) return;
    s.page = 0;
    if (r && r.pages > 0) s.pageCount = r.pages;
    showPage(r);
  } catch (err) {
    if (st !== s) return;
    say(errorText(err), 'error');
    s.busy = false;
    clearViewer();
  } finally {
    if (st === s) {
      s.busy = false;
      setSpinner(false);
      refresh();
    }
  }
}

async function turnPage(delta: number): Promise<void> {
  const s = st;
  if (!s || s.busy || !s.viewedDoc) return;
  const target = s.page + delta;
  if (target < 0 || target > s.pageCount - 1) return;
  s.busy = true;
  setSpinner(true);
  refresh();
  try {
    const r = await runtime.call<PageResult>('OCR', 'OCRDocPage', s.viewedDoc, target, s.viewedLangs);
    if (st !== s) return;
    s.page = target;
    if (r && r.pages > 0) s.pageCount = r.pages;
    showPage(r);
  } catch (err) {
    // The old page stays shown.
    if (st === s) say(errorText(err), 'error');
  } finally {
    if (st === s) {
      s.busy = false;
      setSpinner(false);
      refresh();
    }
  }
}

function toggleHighlight(): void {
  if (!st) return;
  st.highlight = !st.highlight;
  refresh();
}

async function copyPage(): Promise<void> {
  const s = st;
  if (!s) return;
  if (s.pageText.trim() === '') {
    say('Нет текста для копирования');
    return;
  }
  try {
    if (!navigator.clipboard?.writeText) throw new Error('clipboard unavailable');
    await navigator.clipboard.writeText(s.pageText);
    if (st === s) say('Текст страницы скопирован', 'ok');
  } catch {
    if (st !== s) return;
    s.viewer.text.focus();
    s.viewer.text.select();
    say('Скопируйте выделенный текст вручную (Ctrl+C)');
  }
}

async function saveText(): Promise<void> {
  const s = st;
  if (!s || s.busy) return;
  if (!s.viewedDoc) {
    say('Нет текста для сохранения');
    return;
  }
  s.busy = true;
  // Pages not viewed yet are recognised now, which takes a while.
  setSpinner(true);
  refresh();
  try {
    const text = await runtime.call<string>('OCR', 'OCRDocAllText', s.viewedDoc, s.viewedLangs);
    if (st !== s) return;
    setSpinner(false);
    if (typeof text !== 'string' || text.trim() === '') {
      say('Нет текста для сохранения');
      return;
    }
    const path = await runtime.call<string>('OCR', 'SaveText', text);
    if (st !== s) return;
    if (typeof path === 'string' && path !== '') say('Сохранено: ' + path, 'ok', openFolderAction(path));
  } catch (err) {
    if (st === s) say(errorText(err), 'error');
  } finally {
    if (st === s) {
      s.busy = false;
      setSpinner(false);
      refresh();
    }
  }
}

function showProgress(on: boolean): void {
  const s = st;
  if (!s) return;
  s.progress.box.hidden = !on;
  s.progressTarget = on ? s.progress.box : null;
  if (on) setBar(s, 0, 'Подготовка…');
}

function setBar(s: State, percent: number, message: string): void {
  s.progress.fill.style.width = `${percent}%`;
  s.progress.box.classList.toggle('ocr-progress--waiting', percent === 0);
  s.progress.message.textContent = message;
}

async function makeSearchable(): Promise<void> {
  const s = st;
  if (!s || s.busy) return;
  if (!s.searchableFile) {
    say('Сначала выберите файл');
    return;
  }
  const langs = languageOf(s.srch.lang);
  let out: string;
  try {
    out = await runtime.call<string>('OCR', 'DialogSaveSearchablePDFDownloads');
  } catch (err) {
    if (st === s) say(errorText(err), 'error');
    return;
  }
  if (st !== s || s.busy || typeof out !== 'string' || out === '') return;
  s.busy = true;
  showProgress(true);
  refresh();
  try {
    await runtime.call('OCR', 'StartSearchablePDF', s.searchableFile, out, langs);
  } catch (err) {
    if (st !== s) return;
    s.busy = false;
    showProgress(false);
    refresh();
    say(errorText(err), 'error');
  }
}

function onProgress(ev: unknown): void {
  const s = st;
  if (!s || !s.progressTarget || !ev || typeof ev !== 'object' || Array.isArray(ev)) return;
  const e = ev as Record<string, unknown>;
  setBar(s, progressPercent(e), progressMessage(e));
}

function onSearchableDone(ev: unknown): void {
  const s = st;
  // Only the job this screen started ends its progress block.
  if (!s || !s.progressTarget) return;
  const e = ev && typeof ev === 'object' ? (ev as Record<string, unknown>) : {};
  s.busy = false;
  showProgress(false);
  refresh();
  const error = typeof e.error === 'string' ? e.error : '';
  const output = typeof e.output === 'string' ? e.output : '';
  if (error !== '') say(error, 'error');
  else say('PDF с поиском готов: ' + output, 'ok', openFolderAction(output));
}

// ---- layout ----

function build(container: HTMLElement): State {
  const tabBar = h('div', { class: 'ocr-tabs', role: 'tablist', 'data-sidebar': 'tools' });
  const tabButton = (id: Tab, label: string, ic: string) => {
    const b = h('button', { type: 'button', class: 'ocr-tab', role: 'tab', 'data-tab': id }, icon(ic), label);
    b.addEventListener('click', () => switchTab(id));
    tabBar.append(b);
    return b;
  };
  const recTab = tabButton('recognize', 'Распознать в текст', ICONS.scanText);
  const srchTab = tabButton('searchable', 'PDF с поиском', ICONS.fileSearch);
  const notice = h('div', { class: 'ocr-notice-slot' });

  // Recognise panel.
  const rec = fileBox('ocr-rec', 'Распознать текст из скана', () => void chooseFile('recognize'));
  const run = h('button', { type: 'button', class: 'btn btn--primary' }, icon(ICONS.scanText), h('span', { text: 'Распознать' }));
  run.addEventListener('click', () => void recognize());
  const save = h('button', { type: 'button', class: 'btn btn--ghost', text: 'Сохранить текст' });
  save.addEventListener('click', () => void saveText());

  const highlight = h(
    'button',
    { type: 'button', class: 'ocr-switch', title: 'Подсветить распознанные слова', 'aria-pressed': 'true' },
    h('span', { class: 'ocr-switch__track' }, h('span', { class: 'ocr-switch__knob' })),
    h('span', { text: 'Подсветка распознанного' }),
  );
  highlight.addEventListener('click', toggleHighlight);
  const prev = h('button', { type: 'button', class: 'ocr-step', 'aria-label': 'Предыдущая страница', title: 'Предыдущая страница', text: '‹' });
  const next = h('button', { type: 'button', class: 'ocr-step', 'aria-label': 'Следующая страница', title: 'Следующая страница', text: '›' });
  prev.addEventListener('click', () => void turnPage(-1));
  next.addEventListener('click', () => void turnPage(1));
  const label = h('span', { class: 'ocr-pager__label', text: pageLabel(0, 1) });
  const pager = h('div', { class: 'ocr-pager' }, prev, label, next);
  const img = h('img', { class: 'ocr-page__img', alt: 'Страница документа', draggable: 'false' });
  const boxes = h('div', { class: 'ocr-boxes' });
  const spinner = h('div', { class: 'ocr-spinner', hidden: true }, h('div', { class: 'ocr-ring' }), h('span', { text: 'Распознавание…' }));
  const copy = h('button', { type: 'button', class: 'btn btn--ghost ocr-copy', title: 'Копировать текст страницы' }, icon(ICONS.copy), h('span', { text: 'Копировать' }));
  copy.addEventListener('click', () => void copyPage());
  const text = h('textarea', {
    class: 'ocr-text',
    readonly: true,
    spellcheck: 'false',
    placeholder: 'Распознанный текст появится здесь…',
    'aria-label': 'Распознанный текст страницы',
  });
  const viewerBox = h(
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
  const recPanel = h(
    'section',
    { class: 'ocr-panel', id: 'ocr-panel-recognize', role: 'tabpanel', 'aria-label': 'Распознать в текст' },
    rec.el,
    h('div', { class: 'ocr-actions' }, rec.pick, run, save),
    viewerBox,
    h(
      'p',
      { class: 'ocr-hint' },
      'Документ отображается постранично. Распознанные слова отмечены подсветкой поверх страницы (переключатель «Подсветка распознанного»). ' +
        'Сам текст можно выделить и скопировать из панели справа/снизу. Качество зависит от чёткости исходника (Tesseract).',
    ),
  );

  // Searchable PDF panel.
  const srch = fileBox('ocr-srch', 'Создать PDF с текстовым слоем', () => void chooseFile('searchable'));
  const make = h('button', { type: 'button', class: 'btn btn--primary' }, icon(ICONS.fileSearch), h('span', { text: 'Создать PDF с поиском' }));
  make.addEventListener('click', () => void makeSearchable());
  const fill = h('div', { class: 'ocr-progress__fill' });
  const pmsg = h('div', { class: 'ocr-progress__msg', text: 'Подготовка…' });
  const progress = h(
    'div',
    { class: 'ocr-progress', hidden: true, role: 'status', 'aria-live': 'polite' },
    h('div', { class: 'ocr-progress__bar' }, fill),
    pmsg,
  );
  const srchPanel = h(
    'section',
    { class: 'ocr-panel', id: 'ocr-panel-searchable', role: 'tabpanel', 'aria-label': 'PDF с поиском' },
    srch.el,
    h('div', { class: 'ocr-actions' }, srch.pick, make),
    progress,
    h(
      'p',
      { class: 'ocr-hint' },
      'Поверх исходных страниц добавляется невидимый распознанный текстовый слой — по такому PDF можно искать и копировать текст.',
    ),
  );

  container.append(h('div', { class: 'ocr-root' }, tabBar, notice, recPanel, srchPanel));
  return {
    container,
    tabs: { recognize: { button: recTab, panel: recPanel }, searchable: { button: srchTab, panel: srchPanel } },
    notice,
    rec,
    srch,
    run,
    save,
    make,
    viewer: { box: viewerBox, highlight, pager, prev, next, label, img, boxes, spinner, text },
    progress: { box: progress, fill, message: pmsg },
    activeTab: 'recognize',
    recognizeFile: '',
    searchableFile: '',
    busy: false,
    viewedDoc: '',
    viewedLangs: '',
    pageCount: 1,
    page: 0,
    highlight: true,
    pageText: '',
    progressTarget: null,
    unavailable: false,
    toasts: new Set(),
    stops: [],
  };
}

function showUnavailable(s: State): void {
  s.unavailable = true;
  s.notice.replaceChildren(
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
  for (const zone of [s.rec.zone, s.srch.zone]) {
    zone.classList.add('ocr-zone--off');
    zone.setAttribute('aria-disabled', 'true');
    zone.tabIndex = -1;
  }
  refresh();
}

export const ocrModule: ModuleScreen = {
  id: 'ocr',
  async mount(container) {
    const s = build(container);
    st = s;
    switchTab('recognize');
    refresh();
    s.stops.push(
      runtime.on('ocr-progress', onProgress),
      runtime.on('ocr-searchable-done', onSearchableDone),
      runtime.on('files-dropped', onDropped),
    );
    try {
      const ok = await runtime.call<boolean>('OCR', 'OCROK');
      if (st === s && ok === false) showUnavailable(s);
    } catch (err) {
      // Without an answer the tools stay on; their own calls will say what is wrong.
      console.error('OCROK failed', err);
    }
  },
  unmount() {
    const s = st;
    if (!s) return;
    for (const stop of s.stops) stop();
    for (const t of s.toasts) t.remove();
    st = null;
    s.container.replaceChildren();
  },
};
