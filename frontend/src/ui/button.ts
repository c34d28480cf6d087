import { h, icon } from './dom';

export type ButtonKind = 'primary' | 'ghost' | 'danger' | 'plain';

export interface ButtonOptions {
  kind?: ButtonKind;
  icon?: string;
  title?: string;
  onClick?: (ev: MouseEvent) => void;
  disabled?: boolean;
  ariaLabel?: string;
}

export function button(label: string, opts: ButtonOptions = {}): HTMLButtonElement {
  const b = h('button', {
    type: 'button',
    class: `btn btn--${opts.kind ?? 'plain'}`,
    title: opts.title,
    'aria-label': opts.ariaLabel,
    disabled: opts.disabled,
  });
  if (opts.icon) b.append(icon(opts.icon));
  if (label) b.append(h('span', { text: label }));
  if (opts.onClick) b.addEventListener('click', opts.onClick as EventListener);
  return b;
}
