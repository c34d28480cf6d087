let installed = false;

/** Keeps the page at its own size: Ctrl+wheel and Ctrl/Cmd with = - + 0 do nothing. */
export function installZoomGuard(): void {
  if (installed) return;
  installed = true;
  window.addEventListener(
    'wheel',
    (ev) => {
      if (ev.ctrlKey) ev.preventDefault();
    },
    { passive: false },
  );
  window.addEventListener('keydown', (ev) => {
    if ((ev.ctrlKey || ev.metaKey) && ['=', '-', '+', '0'].includes(ev.key)) ev.preventDefault();
  });
}
