// The stamps screen's frame: the tab row, the toolbar, the three columns and the states of
// the toolbar and the file line. The panels draw in libraryviews.ts (sections, thumbnails),
// pageviews.ts (pager, markers) and dialogs.ts (questions, preview, help). Nothing here calls
// the backend.
import { h, icon, ICONS } from '../../ui/dom';

export type Tab = 'doc' | 'qr' | 'wm';
export const TABS: { id: Tab; label: string }[] = [
  { id: 'doc', label: 'Документ' },
  { id: 'qr', label: 'QR-код' },
  { id: 'wm', label: 'Водяной знак' },
];

export interface StampsView {
  root: HTMLElement;
  tabs: Map<Tab, HTMLButtonElement>;
  open: HTMLButtonElement;
  apply: HTMLButtonElement;
  save: HTMLButtonElement;
  undo: HTMLButtonElement;
  clear: HTMLButtonElement;
  help: HTMLButtonElement;
  dbWarning: HTMLElement;
  filePill: HTMLElement;
  newSection: HTMLButtonElement;
  sections: HTMLElement;
  preview: HTMLButtonElement;
  prev: HTMLButtonElement;
  pageInput: HTMLInputElement;
  total: HTMLElement;
  next: HTMLButtonElement;
  stage: HTMLElement;
  dropHint: HTMLElement;
  frame: HTMLElement;
  image: HTMLImageElement;
  overlay: HTMLElement;
  outline: HTMLElement;
  thumbs: HTMLElement;
  panels: Map<Tab, { left: HTMLElement; right: HTMLElement }>;
}

export const TOOL_ICONS = {
  open: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  apply: 'M20 6 9 17l-5-5',
  save: 'M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM7 3v6h8V3M7 21v-7h10v7',
  undo: 'M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3',
  clear: ICONS.trash,
  eye: 'M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z',
  plus: 'M12 5v14M5 12h14',
  pen: 'M4 20h4L19 9l-4-4L4 16v4z',
  chevron: 'M9 6l6 6-6 6',
};

function toolButton(label: string, path: string, cls = 'st-tool'): HTMLButtonElement {
  return h('button', { type: 'button', class: cls }, icon(path), h('span', { text: label }));
}

export function buildStampsView(container: HTMLElement): StampsView {
  const tabs = new Map<Tab, HTMLButtonElement>();
  const tabBar = h('div', { class: 'st-tabs', role: 'tablist', 'data-sidebar': 'tools' });
  for (const t of TABS) {
    const b = h('button', { type: 'button', class: 'st-tab', role: 'tab', 'data-tab': t.id, text: t.label });
    tabs.set(t.id, b);
    tabBar.append(b);
  }

  const open = toolButton('Открыть документ', TOOL_ICONS.open, 'st-tool st-tool--primary');
  const apply = toolButton('Применить ко всему документу', TOOL_ICONS.apply);
  const save = toolButton('Сохранить', TOOL_ICONS.save, 'st-tool st-tool--save');
  const undo = toolButton('Отменить', TOOL_ICONS.undo);
  const clear = toolButton('Очистить', TOOL_ICONS.clear);
  const help = h(
    'button',
    { type: 'button', class: 'st-tool st-tool--help' },
    h('b', { text: '?' }),
    h('span', { text: 'Справка' }),
  );
  const toolbar = h(
    'div',
    { class: 'st-toolbar' },
    open,
    apply,
    save,
    undo,
    clear,
    h('span', { class: 'st-spacer' }),
    help,
  );

  const dbWarning = h('div', { class: 'st-db-warning', hidden: true });
  const filePill = h('div', { class: 'st-file', text: 'Файл не выбран' });
  const newSection = h(
    'button',
    { type: 'button', class: 'btn btn--ghost st-new-section' },
    icon(TOOL_ICONS.plus),
    h('span', { text: 'Новый раздел' }),
  );
  const sections = h('div', { class: 'st-sections' });
  const docLeft = h('aside', { class: 'st-side st-left' }, dbWarning, filePill, newSection, sections);

  const preview = h(
    'button',
    { type: 'button', class: 'btn btn--ghost st-preview' },
    icon(TOOL_ICONS.eye),
    h('span', { text: 'Просмотр' }),
  );
  const prev = h('button', { type: 'button', class: 'st-page-btn', title: 'Предыдущая страница', text: '‹' });
  const next = h('button', { type: 'button', class: 'st-page-btn', title: 'Следующая страница', text: '›' });
  const pageInput = h('input', { type: 'number', class: 'st-page-input', min: 1, value: 1, 'aria-label': 'Страница' });
  const total = h('span', { class: 'st-total', text: '/ —' });
  const pager = h('div', { class: 'st-pager' }, prev, h('span', { text: 'Страница' }), pageInput, total, next);
  const head = h(
    'div',
    { class: 'st-center-head' },
    h('h2', { text: 'Документ' }),
    preview,
    h('span', { class: 'st-spacer' }),
    pager,
  );

  const dropHint = h(
    'div',
    { class: 'st-drop-hint' },
    icon(ICONS.upload, 'icon st-drop-icon'),
    h('p', { class: 'st-drop-title', text: 'Перетащите PDF или DOCX сюда' }),
    h('p', { class: 'muted', text: 'или нажмите «Открыть документ»' }),
  );
  const image = h('img', { class: 'st-page', alt: '', draggable: 'false' });
  const overlay = h('div', { class: 'st-overlay' });
  const outline = h('div', { class: 'st-wm-outline', hidden: true });
  const frame = h('div', { class: 'st-frame', hidden: true }, image, overlay, outline);
  const stage = h('div', { class: 'st-stage' }, dropHint, frame);
  const center = h('main', { class: 'st-center' }, head, stage);

  const thumbs = h('div', { class: 'st-thumbs' });
  const docRight = h(
    'aside',
    { class: 'st-side st-right' },
    h('h3', { text: 'Панель предпросмотра' }),
    thumbs,
    h('p', {
      class: 'muted st-hint',
      text: 'Отметьте элементы слева и перетащите миниатюру на страницу. Или кликните по миниатюре, затем по странице (Esc — отмена).',
    }),
  );

  const panels = new Map<Tab, { left: HTMLElement; right: HTMLElement }>();
  panels.set('doc', { left: docLeft, right: docRight });
  // The QR and watermark tabs fill their own panels.
  for (const t of ['qr', 'wm'] as const) {
    panels.set(t, {
      left: h('aside', { class: `st-side st-left st-${t}-left`, hidden: true }),
      right: h('aside', { class: `st-side st-right st-${t}-right`, hidden: true }),
    });
  }
  const body = h(
    'div',
    { class: 'st-body' },
    h('div', { class: 'st-col' }, ...[...panels.values()].map((p) => p.left)),
    center,
    h('div', { class: 'st-col' }, ...[...panels.values()].map((p) => p.right)),
  );
  const root = h('section', { class: 'st' }, tabBar, toolbar, body);
  container.append(root);
  return {
    root,
    tabs,
    open,
    apply,
    save,
    undo,
    clear,
    help,
    dbWarning,
    filePill,
    newSection,
    sections,
    preview,
    prev,
    pageInput,
    total,
    next,
    stage,
    dropHint,
    frame,
    image,
    overlay,
    outline,
    thumbs,
    panels,
  };
}

export function drawTab(v: StampsView, tab: Tab): void {
  for (const [id, b] of v.tabs) {
    b.classList.toggle('active', id === tab);
    b.setAttribute('aria-selected', String(id === tab));
  }
  for (const [id, p] of v.panels) {
    p.left.hidden = id !== tab;
    p.right.hidden = id !== tab;
  }
}

export function drawDbWarning(v: StampsView, ok: boolean, dbPath: string, dbError: string): void {
  v.dbWarning.hidden = ok;
  if (ok) return;
  v.dbWarning.replaceChildren(
    h('b', { text: 'База не открыта.' }),
    ' Файл библиотеки ',
    h('code', { text: 'stamps.db' }),
    ': ',
    h('span', { class: 'st-db-path', text: dbPath || '—' }),
    ...(dbError ? [h('div', { class: 'st-db-error', text: dbError })] : []),
  );
}

export function drawFile(v: StampsView, name: string): void {
  v.filePill.textContent = name || 'Файл не выбран';
  v.filePill.title = name;
}

export function drawSaveState(v: StampsView, ready: boolean): void {
  v.save.classList.toggle('st-tool--ready', ready);
  v.save.setAttribute('aria-disabled', String(!ready));
  v.save.title = ready ? 'Выберите обычный PDF или режим «как скан»' : 'Сначала нажмите «Применить ко всему документу»';
}

/** The A4 frame in frame pixels, shrunk with the window when the stage is narrower; placement
 * works in page points, so the scale does not matter. */
export function sizeFrame(v: StampsView, widthPx: number, heightPx: number): void {
  v.frame.style.maxWidth = `${widthPx}px`;
  v.frame.style.aspectRatio = `${widthPx} / ${heightPx}`;
}
