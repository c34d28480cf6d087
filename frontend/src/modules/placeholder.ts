import { onFilesDropped } from '../api/app';
import { h } from '../ui/dom';
import { baseName } from '../ui/text';
import { screenModule, type ModuleScreen } from '../launcher/screen';

/** Stands in for a module whose screen is not built yet, and says so plainly. */
export function placeholderModule(id: string, title: string): ModuleScreen {
  return screenModule(id, (container, scope) => {
    const files = h('ul', { class: 'placeholder__files' });
    container.append(
      h(
        'section',
        { class: 'panel placeholder' },
        h('h2', { text: `«${title}» пока не готов` }),
        h('p', { class: 'muted', text: 'Этот модуль ещё не встроен в программу. Остальные модули работают.' }),
        files,
      ),
    );
    // Files dropped here are listed, so the user sees they arrived but were not used.
    scope.on(onFilesDropped, (paths: unknown) => {
      const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
      files.replaceChildren(
        ...list.map((p) => h('li', { title: p, text: `${baseName(p)} — не обработан: модуль ещё не готов` })),
      );
    });
  });
}
