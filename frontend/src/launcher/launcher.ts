import * as runtime from '../runtime';
import { askPassword } from '../ui/password';
import { announceFilesDropped } from '../api/app';
import { h, icon, ICONS } from '../ui/dom';
import { MODULES, findModule, type ModuleEntry } from './registry';
import { THEMES, applyTheme, currentTheme, storedTheme } from './themes';
import { installZoomGuard } from './zoom';
import { openAbout, openHelp } from './dialogs';

let current: ModuleEntry | null = null;

function appRoot(): HTMLElement {
  return document.getElementById('app')!;
}

/** The module whose view is showing, or null on the home screen. */
export function currentModule(): string | null {
  return current?.id ?? null;
}

function brandMark(): HTMLElement {
  const img = h('img', { class: 'brand__mark', src: './brand-mark.png', alt: '' });
  img.addEventListener('error', () => img.replaceWith(h('div', { class: 'brand__mark brand__mark--empty' })), {
    once: true,
  });
  return img;
}

function topBar(): HTMLElement {
  const select = h('select', { class: 'theme-select', 'aria-label': 'Тема оформления' });
  for (const t of THEMES) {
    select.append(h('option', { value: t.id, text: t.label, selected: t.id === currentTheme() }));
  }
  select.addEventListener('change', () => applyTheme(select.value));
  return h(
    'header',
    { class: 'topbar' },
    h(
      'div',
      { class: 'brand' },
      brandMark(),
      h(
        'div',
        { class: 'brand__text' },
        h('h1', { class: 'brand__name', text: 'Orvek Toolkit' }),
        h('div', { class: 'brand__tagline', text: 'Работа с документами · локально' }),
      ),
    ),
    h('div', { class: 'topbar__spacer' }),
    h(
      'div',
      { class: 'topbar__tools' },
      h('label', { class: 'theme-switch' }, h('span', { class: 'theme-switch__label', text: 'Тема' }), select),
      h(
        'button',
        { type: 'button', class: 'icon-btn', title: 'Справка', 'aria-label': 'Справка', onclick: openHelp },
        icon(ICONS.help),
      ),
      h(
        'button',
        { type: 'button', class: 'icon-btn', title: 'О программе', 'aria-label': 'О программе', onclick: openAbout },
        icon(ICONS.info),
      ),
    ),
  );
}

/** The first letter of the title's first word, for a module without its icon. */
export function initialOf(title: string): string {
  const word = title.split(/[\s·]+/).find((w) => w !== '') ?? '';
  return word.charAt(0).toUpperCase();
}

function moduleIcon(m: ModuleEntry): HTMLElement {
  const chip = h('div', { class: 'mod-icon' });
  const img = h('img', { src: `./module-icons/${m.id}.png`, alt: '' });
  img.addEventListener(
    'error',
    () => img.replaceWith(h('span', { class: 'mod-icon__letter', text: initialOf(m.title) })),
    {
      once: true,
    },
  );
  chip.append(img);
  return chip;
}

export function showHome(): void {
  current = null;
  const root = appRoot();
  root.replaceChildren();
  const tiles = MODULES.map((m) => {
    const tile = h(
      'button',
      { type: 'button', class: 'tile', 'data-module': m.id },
      moduleIcon(m),
      h('h3', { class: 'tile__title', text: m.title }),
      h('p', { class: 'tile__desc', text: m.description }),
    );
    tile.style.setProperty('--mod-color', m.color);
    tile.addEventListener('click', () => void openModule(m.id));
    return tile;
  });
  root.append(
    topBar(),
    h(
      'main',
      { class: 'launcher' },
      h(
        'section',
        { class: 'hero' },
        h('h2', { class: 'hero__title', text: 'С чего начнём?' }),
        h('p', { class: 'hero__line', text: 'Перетащите файл сюда или выберите модуль' }),
      ),
      h('div', { class: 'tiles' }, tiles),
    ),
  );
}

/** Builds the side-bar list from the module's tab buttons, or returns null without tabs. */
export function buildSidebarNav(mountEl: HTMLElement): HTMLElement | null {
  const tabs = mountEl.querySelector<HTMLElement>('[data-sidebar="tools"]');
  if (!tabs) return null;
  const buttons = [...tabs.querySelectorAll<HTMLButtonElement>('button')];
  if (buttons.length === 0) return null;

  const nav = h('nav', { class: 'side-nav', 'aria-label': 'Инструменты' });
  const list = h('ul', { class: 'side-nav__list' });
  const items: HTMLElement[] = [];
  const mark = () => buttons.forEach((b, i) => items[i].classList.toggle('active', b.classList.contains('active')));
  buttons.forEach((btn) => {
    const item = h('button', { type: 'button', class: 'side-nav__item' });
    const ic = btn.querySelector('svg, img');
    if (ic) item.append(ic.cloneNode(true));
    item.append(h('span', { text: (btn.textContent ?? '').trim() }));
    item.addEventListener('click', () => {
      btn.click();
      mark();
    });
    items.push(item);
    list.append(h('li', {}, item));
  });
  mark();
  nav.append(list);
  tabs.classList.add('tabs--in-sidebar');
  return nav;
}

export async function openModule(id: string): Promise<void> {
  const m = findModule(id);
  if (!m) return;
  current = m;
  const root = appRoot();
  root.replaceChildren();

  const back = h(
    'button',
    { type: 'button', class: 'side__back' },
    h('span', { text: '←' }),
    h('span', { text: 'Все модули' }),
  );
  back.addEventListener('click', backToHome);
  const side = h('aside', { class: 'side' }, back, h('div', { class: 'side__title', text: m.title }));
  const mountEl = h('div', { class: 'module-mount' });
  const content = h(
    'section',
    { id: 'module-content', class: 'module' },
    h('div', { class: 'module__head' }, moduleIcon(m), h('h2', { class: 'module__title', text: m.title })),
    mountEl,
  );
  const view = h('div', { class: 'module-view', 'data-module': m.id }, side, content);
  view.style.setProperty('--mod-color', m.color);
  root.append(topBar(), view);

  await m.screen.mount(mountEl);
  const nav = buildSidebarNav(mountEl);
  if (nav) side.append(nav);
}

export function backToHome(): void {
  try {
    current?.screen.unmount();
  } catch (err) {
    console.error('Module unmount failed', err);
  }
  showHome();
}

/** Files dropped on the home screen open the module that fits the first one. */
export function moduleForDrop(paths: unknown[]): string | null {
  const texts = paths.filter((p): p is string => typeof p === 'string');
  if (texts.length === 0) return null;
  return texts[0].toLowerCase().endsWith('.docx') ? 'stamps' : 'pdftools';
}

export async function routeDrop(paths: unknown[]): Promise<void> {
  if (current) return;
  const target = moduleForDrop(paths);
  if (!target) return;
  runtime.takeDrop();
  try {
    await openModule(target);
  } catch (err) {
    console.error('openModule failed during drop routing', err);
    return;
  }
  announceFilesDropped(paths.filter((p): p is string => typeof p === 'string'));
}

export function start(): void {
  runtime.setPasswordAsker(askPassword);
  applyTheme(storedTheme());
  installZoomGuard();
  runtime.onFileDrop((_x, _y, paths) => void routeDrop(paths));
  showHome();
}
