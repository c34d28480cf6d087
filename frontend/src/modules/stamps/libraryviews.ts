// The library panel of the stamps screen: the sections with their items and mark templates,
// and the thumbnails of the ticked items to place. Nothing here calls the backend.
import type { Item, MarkKind, Section } from '../../api/stamper';
import { h, icon, ICONS } from '../../ui/dom';
import { isMarksSection, type StampsState } from './model';
import { TOOL_ICONS, type StampsView } from './views';

export interface LibraryCallbacks {
  toggleFold(section: Section, open: boolean): void;
  add(section: Section): void;
  rename(section: Section): void;
  remove(section: Section): void;
  tick(section: Section, item: Item, ticked: boolean): void;
  removeItem(section: Section, item: Item): void;
  makeMark(kind: MarkKind): void;
}

export function drawLibraryError(v: StampsView, text: string): void {
  v.sections.replaceChildren(h('p', { class: 'st-error', text }));
}

export function drawSections(
  v: StampsView,
  s: StampsState,
  unfolded: (id: number) => boolean,
  cb: LibraryCallbacks,
): void {
  if (s.sections.length === 0) {
    v.sections.replaceChildren(
      h('p', {
        class: 'muted st-empty',
        text: 'Разделов пока нет. Нажмите «Новый раздел» или положите готовый файл библиотеки stamps.db в папку программы.',
      }),
    );
    return;
  }
  v.sections.replaceChildren(
    ...s.sections.map((section) => {
      const open = unfolded(section.id);
      const tools = h(
        'div',
        { class: 'st-sec-tools' },
        h(
          'button',
          {
            type: 'button',
            class: 'st-icon-btn',
            title: 'Добавить',
            'aria-label': 'Добавить',
            onclick: () => cb.add(section),
          },
          icon(TOOL_ICONS.plus),
        ),
        section.builtin
          ? null
          : h(
              'button',
              {
                type: 'button',
                class: 'st-icon-btn',
                title: 'Переименовать',
                'aria-label': 'Переименовать',
                onclick: () => cb.rename(section),
              },
              icon(TOOL_ICONS.pen),
            ),
        section.builtin
          ? null
          : h(
              'button',
              {
                type: 'button',
                class: 'st-icon-btn st-icon-btn--danger',
                title: 'Удалить',
                'aria-label': 'Удалить',
                onclick: () => cb.remove(section),
              },
              icon(ICONS.trash),
            ),
      );
      const headBtn = h(
        'button',
        { type: 'button', class: 'st-sec-head', 'aria-expanded': String(open) },
        icon(TOOL_ICONS.chevron, 'icon st-chevron'),
        h('span', { class: 'st-sec-name', text: section.name }),
      );
      const items = s.itemsBySection.get(section.id) ?? [];
      // «Отметки» offers its templates first; a mark made from one is listed below them.
      const templates =
        isMarksSection(section) && s.markKinds.length > 0
          ? h(
              'li',
              { class: 'st-mark-kinds' },
              ...s.markKinds.map((m) =>
                h('button', {
                  type: 'button',
                  class: 'st-mark-kind',
                  'data-kind': m.kind,
                  text: m.title,
                  onclick: () => cb.makeMark(m.kind),
                }),
              ),
            )
          : null;
      const body = h(
        'ul',
        { class: 'st-sec-items', hidden: !open },
        templates,
        items.length === 0
          ? h('li', { class: 'muted st-sec-empty', text: templates ? 'Выберите отметку и заполните её поля' : 'Пусто' })
          : items.map((item) => {
              const box = h('input', { type: 'checkbox', checked: s.selectedKeys.has(`${section.id}:${item.id}`) });
              box.addEventListener('change', () => cb.tick(section, item, box.checked));
              return h(
                'li',
                { class: 'st-item' },
                h('label', { class: 'st-item-label', title: item.name }, box, h('span', { text: item.name })),
                h(
                  'button',
                  {
                    type: 'button',
                    class: 'st-icon-btn st-icon-btn--danger',
                    title: 'Удалить',
                    'aria-label': `Удалить ${item.name}`,
                    onclick: () => cb.removeItem(section, item),
                  },
                  icon(ICONS.trash),
                ),
              );
            }),
      );
      const block = h(
        'div',
        { class: `st-sec${open ? ' st-sec--open' : ''}`, 'data-section': section.id },
        h('div', { class: 'st-sec-bar' }, headBtn, tools),
        body,
      );
      headBtn.addEventListener('click', () => {
        const now = body.hidden;
        body.hidden = !now;
        block.classList.toggle('st-sec--open', now);
        headBtn.setAttribute('aria-expanded', String(now));
        cb.toggleFold(section, now);
      });
      return block;
    }),
  );
}

export interface Thumb {
  key: string;
  kind: string;
  id: number;
  resizable: boolean;
  caption: string;
  image: string | undefined;
}

export function drawThumbs(host: HTMLElement, thumbs: Thumb[], armed: string | null, onArm: (t: Thumb) => void): void {
  host.replaceChildren(
    ...thumbs.map((t) => {
      const img = h('img', { alt: '', draggable: 'false' });
      if (t.image) img.src = `data:image/png;base64,${t.image}`;
      const el = h(
        'div',
        {
          class: `st-thumb${armed === t.key ? ' st-thumb--armed' : ''}`,
          draggable: 'true',
          'data-key': t.key,
          title: t.caption,
        },
        h('div', { class: 'st-thumb-pic' }, img),
        h('span', { class: 'st-thumb-caption', text: t.caption }),
      );
      el.addEventListener('dragstart', (ev) => {
        ev.dataTransfer?.setData('application/x-kind', t.kind);
        ev.dataTransfer?.setData('application/x-id', String(t.id));
        ev.dataTransfer?.setData('application/x-resizable', t.resizable ? '1' : '0');
        if (ev.dataTransfer) ev.dataTransfer.effectAllowed = 'copy';
      });
      el.addEventListener('click', () => onArm(t));
      return el;
    }),
  );
}
