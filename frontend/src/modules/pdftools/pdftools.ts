// The PDF tools screen: a row of tabs (shown in the side bar), the current document the scan
// and editor tabs work on, and routing of dropped files to the active tab.
import * as runtime from '../../runtime';
import { h, icon } from '../../ui/dom';
import type { ModuleScreen } from '../../launcher/registry';
import { TAB_ICONS } from './icons';
import { endsWithAny, isPdf, removeOverlay, showError } from './frame';
import { mountCompressTab, type CompressTab } from './compress';
import { mountOrganizerTab, type OrganizerTab } from './organizer';
import { mountRotateTab, mountSplitTab } from './pages';

export interface TabDef {
  id: string;
  label: string;
  icon: string;
}

export const TABS: TabDef[] = [
  { id: 'compress', label: 'Сжатие', icon: 'compress' },
  { id: 'organizer', label: 'Редактор страниц', icon: 'gridPages' },
  { id: 'pdf-edit', label: 'Редактировать PDF', icon: 'filePen' },
  { id: 'scan', label: 'Скан', icon: 'scan' },
  { id: 'split', label: 'Разделить', icon: 'scissors' },
  { id: 'rotate', label: 'Повернуть', icon: 'rotate' },
  { id: 'img2pdf', label: 'Картинки→PDF', icon: 'imageToPdf' },
  { id: 'pdf2img', label: 'PDF→Картинки', icon: 'imageExport' },
  { id: 'crop', label: 'Обрезать', icon: 'crop' },
  { id: 'extract-text', label: 'Вытащить текст', icon: 'typeText' },
  { id: 'protect', label: 'Защита', icon: 'lock' },
];

/** What a dropped list means for the active tab: the paths it takes (empty: nothing). */
export function routeDropped(tab: string, paths: unknown[]): { target: string; paths: string[] } {
  const list = paths.filter((p): p is string => typeof p === 'string' && p !== '');
  const first = (endings: string[]) => {
    const p = list.find((x) => endsWithAny(x, endings));
    return p ? [p] : [];
  };
  switch (tab) {
    case 'split':
    case 'rotate':
    case 'pdf2img':
    case 'protect':
      return { target: tab, paths: first(['.pdf']) };
    case 'extract-text':
      return { target: tab, paths: first(['.pdf', '.docx', '.xlsx']) };
    case 'img2pdf':
      return { target: tab, paths: list.filter((p) => endsWithAny(p, ['.png', '.jpg', '.jpeg'])) };
    case 'crop':
      return { target: tab, paths: first(['.pdf', '.png', '.jpg', '.jpeg']) };
    default:
      return { target: 'add', paths: list.filter(isPdf) };
  }
}

/** A tab whose tool comes later: it says so plainly. */
function notBuilt(panel: HTMLElement, label: string): void {
  panel.append(
    h(
      'div',
      { class: 'pt-notice' },
      h('h3', { text: `«${label}» пока не готов` }),
      h('p', { class: 'muted', text: 'Этот инструмент ещё не встроен в программу. Остальные вкладки работают.' }),
    ),
  );
}

let root: HTMLElement | null = null;
let activeTab = 'compress';
let compress: CompressTab | null = null;
let organizer: OrganizerTab | null = null;
let split: { load(path: string): Promise<void> } | null = null;
let rotate: { load(path: string): Promise<void> } | null = null;
let stops: (() => void)[] = [];

// The current document of the scan and editor tabs: a path and where it came from, and the
// merged copy of the organiser's cards with the card order it was made for.
const current = { path: '', origin: 'none' as 'none' | 'organizer' | 'editor', cachePath: '', cacheSig: '' };

function forgetMerged(): void {
  current.cachePath = '';
  current.cacheSig = '';
}

function switchTab(id: string): void {
  if (!root) return;
  const panel = root.querySelector<HTMLElement>(`#tab-${CSS.escape(id)}`);
  activeTab = panel ? id : 'compress';
  for (const b of root.querySelectorAll<HTMLElement>('.pt-tab')) b.classList.toggle('active', b.dataset.tab === activeTab);
  for (const p of root.querySelectorAll<HTMLElement>('.pt-panel')) p.classList.toggle('active', p.id === `tab-${activeTab}`);
  if (activeTab === 'organizer') {
    requestAnimationFrame(() => requestAnimationFrame(() => organizer?.count() && organizer.attach()));
  }
}

async function addPdfs(paths: string[]): Promise<void> {
  const pdfs = paths.filter(isPdf);
  if (pdfs.length === 0) return;
  await compress?.add(pdfs);
  await organizer?.load(pdfs);
  current.path = pdfs[pdfs.length - 1];
  current.origin = 'organizer';
  forgetMerged();
}

// A drop on the home screen arrives twice: once from the launcher after it opened this
// screen and once from the backend. The same list again within a moment is that echo.
const ECHO_MS = 2000;
let lastDrop = { key: '', at: 0 };

export function isEcho(paths: unknown[], now: number, last: { key: string; at: number }): boolean {
  const key = JSON.stringify(paths);
  const echo = key === last.key && now - last.at < ECHO_MS;
  last.key = key;
  last.at = now;
  return echo;
}

async function onDropped(paths: unknown): Promise<void> {
  if (!Array.isArray(paths) || paths.length === 0) return;
  if (isEcho(paths, Date.now(), lastDrop)) return;
  const { target, paths: taken } = routeDropped(activeTab, paths);
  if (taken.length === 0) return;
  if (target === 'add') await addPdfs(taken);
  else if (target === 'split') await split?.load(taken[0]);
  else if (target === 'rotate') await rotate?.load(taken[0]);
}

export const pdftoolsModule: ModuleScreen = {
  id: 'pdftools',
  mount(container) {
    activeTab = 'compress';
    const tabRow = h('div', { class: 'pt-tabs', 'data-sidebar': 'tools', role: 'tablist' });
    const panels = h('div', { class: 'pt-panels' });
    for (const t of TABS) {
      const b = h('button', { type: 'button', class: 'pt-tab', 'data-tab': t.id, role: 'tab' }, icon(TAB_ICONS[t.icon]), t.label);
      b.addEventListener('click', () => switchTab(t.id));
      tabRow.append(b);
      panels.append(h('section', { class: 'pt-panel', id: `tab-${t.id}`, role: 'tabpanel', 'aria-label': t.label }));
    }
    root = h('div', { class: 'pt-root' }, tabRow, panels);
    container.append(root);

    compress = mountCompressTab(root.querySelector('#tab-compress')!, addPdfs);
    organizer = mountOrganizerTab(root.querySelector('#tab-organizer')!, {
      addPdfs,
      changed: () => {
        forgetMerged();
        if (current.origin !== 'none') current.origin = 'organizer';
      },
      isActive: () => activeTab === 'organizer',
    });
    split = mountSplitTab(root.querySelector('#tab-split')!);
    rotate = mountRotateTab(root.querySelector('#tab-rotate')!);
    const built = new Set(['compress', 'organizer', 'split', 'rotate']);
    for (const t of TABS) {
      if (!built.has(t.id)) notBuilt(root.querySelector(`#tab-${t.id}`)!, t.label);
    }
    stops.push(runtime.on('files-dropped', (p) => void onDropped(p).catch(showError)));
    switchTab('compress');
  },
  unmount() {
    stops.forEach((s) => s());
    stops = [];
    compress?.destroy();
    compress = null;
    organizer?.destroy();
    organizer = null;
    split = null;
    rotate = null;
    current.path = '';
    current.origin = 'none';
    forgetMerged();
    removeOverlay();
    root?.parentElement?.replaceChildren();
    root = null;
  },
};
