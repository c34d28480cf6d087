// The stamps screen: the library of seals and signatures, the working document's pages with
// the marks placed on them by drag or click, moved, turned and resized, then applied to the
// whole document and saved. This file wires the state (model.ts) and the drawing (views.ts
// and the panels' files) to the backend.
import * as api from '../../api/stamper';
import { getRuntimePaths, onFilesDropped, openInExplorer, type RuntimePaths } from '../../api/app';
import { confirmDialog } from '../../ui/confirm';
import { baseName, errorText } from '../../ui/text';
import { Latest } from '../../ui/latest';
import { protectionText, removeProtection } from '../../ui/protection';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import {
  allOpaque,
  clampPage,
  contentBox,
  easeOut,
  initialState,
  itemKey,
  loadDocument,
  newPlacement,
  normalizeAngle,
  pageSizePx,
  pickDropped,
  placedKindOf,
  pointerToPoints,
  quarterTurns,
  resize,
  tickedItems,
  untickSection,
  buildPayload,
  TURN_MS,
  type Handle,
  type Placement,
  type StampsState,
} from './model';
import { QrTab } from './qr';
import { WatermarkTab } from './watermark';
import { say, sayFailure, saySaved } from './notices';
import { askMark, askSaveOptions, askText, showHelp, showPagePreview } from './dialogs';
import { STAMPS_KINDS, STAMPS_MESSAGES } from './messages';
import { drawLibraryError, drawSections, drawThumbs, type Thumb } from './libraryviews';
import { drawMarkers, drawPager, placeOverlay } from './pageviews';
import {
  buildStampsView,
  drawDbWarning,
  drawFile,
  drawSaveState,
  drawTab,
  sizeFrame,
  type StampsView,
  type Tab,
} from './views';

const FOLD_KEY = 'ui.sec.';

type Drag =
  | { type: 'move'; index: number }
  | { type: 'resize'; index: number; handle: Handle; x: number; y: number; start: Placement };

class StampsScreen {
  private readonly s: StampsState = initialState();
  private readonly v: StampsView;
  private readonly images = new Map<string, string>();
  private tab: Tab = 'doc';
  private armed: Thumb | null = null;
  private drag: Drag | null = null;
  private turning = false;
  private hasResult = false;
  /** The placements of the last «Применить», to tell when the screen has moved on since. */
  private applied: string | null = null;
  private readonly qr: QrTab;
  private readonly wm: WatermarkTab;
  /** Every picture of the stage (a page, a watermarked page): only the newest is shown. */
  private readonly pictures: Latest;
  // A drop reaches the screen from the window and from the home screen: the newer load wins.
  private readonly loads: Latest;

  constructor(
    container: HTMLElement,
    private readonly scope: ScreenScope,
  ) {
    this.v = buildStampsView(container);
    this.pictures = new Latest(scope);
    this.loads = new Latest(scope);
    const qrPanels = this.v.panels.get('qr')!;
    this.qr = new QrTab(
      {
        scope,
        images: this.images,
        armedKey: () => this.armed?.key ?? null,
        arm: (t) => this.arm(t),
      },
      qrPanels.left,
      qrPanels.right,
    );
    const wmPanels = this.v.panels.get('wm')!;
    this.wm = new WatermarkTab(
      {
        scope,
        pictures: this.pictures,
        hasDocument: () => this.s.meta !== null,
        page: () => this.s.page,
        showPage: (png, outlined) => this.showPage(png, outlined),
        showPlainPage: () => this.showPlainPage(),
      },
      wmPanels.left,
      wmPanels.right,
    );
    this.wire();
    drawTab(this.v, 'doc');
    drawPager(this.v, this.s);
    drawSaveState(this.v, false);
  }

  async start(): Promise<void> {
    let ok = true;
    let paths: RuntimePaths = { exeDir: '', dataDir: '', dbPath: '', dbError: '' };
    try {
      ok = await this.scope.guard(api.databaseOK());
      paths = await this.scope.guard(getRuntimePaths());
      await this.placementDefaults();
    } catch (err) {
      this.fail(err);
    }
    drawDbWarning(this.v, ok, paths.dbPath, paths.dbError);
    await this.reloadLibrary();
    await this.refreshSave();
  }

  // ---- wiring ----

  private wire(): void {
    const v = this.v;
    for (const [tab, b] of v.tabs) b.addEventListener('click', () => this.switchTab(tab));
    v.open.addEventListener('click', () => void this.chooseDocument());
    v.apply.addEventListener('click', () => void this.apply());
    v.save.addEventListener('click', () => void this.save());
    v.undo.addEventListener('click', () => this.removeLast());
    v.clear.addEventListener('click', () => this.clearPage());
    v.help.addEventListener('click', () => showHelp());
    v.newSection.addEventListener('click', () => void this.newSection());
    v.preview.addEventListener('click', () => void this.previewPage());
    v.prev.addEventListener('click', () => void this.goTo(this.s.page - 1));
    v.next.addEventListener('click', () => void this.goTo(this.s.page + 1));
    v.pageInput.addEventListener('change', () => void this.goTo(Number(v.pageInput.value) - 1));
    v.pageInput.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') v.pageInput.blur();
    });

    v.stage.addEventListener('dragover', (ev) => {
      if (ev.dataTransfer?.types.includes('application/x-kind')) {
        ev.preventDefault();
        ev.dataTransfer.dropEffect = 'copy';
      }
    });
    v.stage.addEventListener('drop', (ev) => {
      const dt = ev.dataTransfer;
      if (!dt?.types.includes('application/x-kind') || this.tab === 'wm') return;
      ev.preventDefault();
      const kind = dt.getData('application/x-kind') as api.PlacedKind;
      const id = Number(dt.getData('application/x-id'));
      void this.place(kind, id, dt.getData('application/x-resizable') === '1', ev.clientX, ev.clientY);
    });
    v.stage.addEventListener('click', (ev) => {
      if (!this.armed || this.tab === 'wm') return;
      if ((ev.target as HTMLElement).closest('.st-marker')) return;
      const t = this.armed;
      void this.place(t.kind as api.PlacedKind, t.id, t.resizable, ev.clientX, ev.clientY).then((placed) => {
        if (placed) this.arm(null);
      });
    });
    v.image.addEventListener('load', () => {
      if (this.tab !== 'wm') this.sizeFrame();
    });

    this.scope.listen(document, 'pointermove', (ev) => this.onPointerMove(ev));
    this.scope.listen(document, 'pointerup', () => this.endDrag());
    this.scope.listen(document, 'pointercancel', () => this.endDrag());
    this.scope.listen(document, 'keydown', (ev) => {
      if (ev.key === 'Escape' && this.armed) this.arm(null);
    });
    window.addEventListener('resize', () => this.sizeFrame(), { signal: this.scope.signal });
    this.scope.on(onFilesDropped, (paths) => {
      const path = pickDropped(paths);
      if (path) void this.load(path);
    });
    this.scope.onEnd(() => {
      this.drag = null;
      this.armed = null;
      this.images.clear();
      // Dialogs live on the document body: the screen's own go with it (its messages go by
      // the scope's signal).
      for (const box of document.querySelectorAll('.st-ask, .st-mark-form, .st-save-box, .st-pv, .st-help')) {
        box.closest('.modal-backdrop')?.remove();
      }
    });
  }

  private fail(err: unknown): void {
    sayFailure(err, this.scope.signal);
  }

  private say(text: string, kind: 'info' | 'ok' = 'info'): void {
    say(text, this.scope.signal, kind);
  }

  private switchTab(tab: Tab): void {
    if (tab === this.tab) return;
    const left = this.tab;
    this.tab = tab;
    drawTab(this.v, tab);
    if (left === 'wm') {
      // Back to stamping: the document's own page with its markers; a watermark picture
      // still on its way is not shown.
      this.pictures.drop();
      this.wm.leave();
      this.v.outline.hidden = true;
      this.v.overlay.hidden = false;
      void this.drawPage();
    }
    if (tab === 'qr') void this.qr.reload();
    if (tab === 'wm') {
      this.wm.build();
      this.v.overlay.hidden = true;
      void this.showPlainPage();
    }
    if (tab === 'doc' && this.s.meta) this.sizeFrame();
  }

  /** A page picture on the watermark tab, without markers. */
  private showPage(png: string, outlined: boolean): void {
    this.v.overlay.hidden = true;
    this.v.outline.hidden = !outlined;
    this.v.image.src = `data:image/png;base64,${png}`;
  }

  private async showPlainPage(): Promise<void> {
    if (!this.s.meta) return;
    const page = this.s.page;
    try {
      const png = await this.pictures.run(() =>
        api.pagePreviewBase64(page, quarterTurns(this.s.pageViewRotate[page] ?? 0)),
      );
      this.showPage(png, false);
    } catch (err) {
      this.fail(err);
    }
  }

  // ---- library ----

  private unfolded(id: number): boolean {
    try {
      return localStorage.getItem(FOLD_KEY + id) === '1';
    } catch {
      return false;
    }
  }

  private async reloadLibrary(): Promise<void> {
    try {
      if (this.s.markKinds.length === 0) {
        this.s.markKinds = (await this.scope.guard(api.markTemplates())).map(({ kind, title }) => ({ kind, title }));
      }
      const sections = await this.scope.guard(api.listSections());
      const items = new Map<number, api.Item[]>();
      for (const section of sections) {
        items.set(section.id, await this.scope.guard(api.listSectionItems(section.id)));
      }
      this.s.sections = sections;
      this.s.itemsBySection = items;
      this.drawLibrary();
    } catch (err) {
      drawLibraryError(this.v, STAMPS_MESSAGES.listsFailed(errorText(err, STAMPS_KINDS)));
    }
    await this.drawThumbs();
  }

  private drawLibrary(): void {
    drawSections(this.v, this.s, (id) => this.unfolded(id), {
      toggleFold: (section, open) => {
        try {
          localStorage.setItem(FOLD_KEY + section.id, open ? '1' : '0');
        } catch {
          // Storage refused: the fold holds until the list is drawn again.
        }
      },
      add: (section) => void this.addItem(section),
      rename: (section) => void this.renameSection(section),
      remove: (section) => void this.deleteSection(section),
      tick: (section, item, ticked) => {
        const key = itemKey(section.id, item.id);
        if (ticked) this.s.selectedKeys.add(key);
        else this.s.selectedKeys.delete(key);
        void this.drawThumbs();
      },
      removeItem: (section, item) => void this.deleteItem(section, item),
      makeMark: (kind) => void this.makeMark(kind),
    });
  }

  /** Asks for the mark's fields with fresh defaults; the mark made is ticked and armed to place. */
  private async makeMark(kind: api.MarkKind): Promise<void> {
    let template: api.MarkTemplate | undefined;
    try {
      template = (await this.scope.guard(api.markTemplates())).find((t) => t.kind === kind);
    } catch (err) {
      this.fail(err);
      return;
    }
    if (!template) return;
    const item = await askMark(template, (values) => this.scope.guard(api.createMark(kind, values)));
    if (!item) return;
    try {
      localStorage.setItem(FOLD_KEY + item.sectionId, '1');
    } catch {
      // Storage refused: the section is drawn folded.
    }
    const key = itemKey(item.sectionId, item.id);
    this.s.selectedKeys.add(key);
    await this.reloadLibrary();
    const thumb = this.thumbs.find((t) => t.key === key);
    if (thumb) this.arm(thumb);
  }

  private async newSection(): Promise<void> {
    const name = await askText('Название раздела', 'Например: Входящие');
    if (name === null) return;
    const type = await askText('Тип: stamp (печать) или signature (подпись/штамп)', '', 'signature');
    if (type === null) return;
    try {
      await this.scope.guard(api.createSection(name, type.toLowerCase().includes('stamp') ? 'stamp' : 'signature'));
    } catch (err) {
      this.fail(err);
    }
    await this.reloadLibrary();
  }

  private async addItem(section: api.Section): Promise<void> {
    try {
      const path = await this.scope.guard(api.dialogOpenImage());
      if (!path) return;
      const name = await askText('Название', `Например: ${section.name}`);
      if (name === null) return;
      await this.scope.guard(api.addSectionItem(section.id, name, path));
    } catch (err) {
      this.fail(err);
    }
    await this.reloadLibrary();
  }

  private async renameSection(section: api.Section): Promise<void> {
    const name = await askText('Название раздела', 'Например: Входящие', section.name);
    if (name === null || name === section.name) return;
    try {
      await this.scope.guard(api.renameSection(section.id, name));
    } catch (err) {
      this.fail(err);
    }
    await this.reloadLibrary();
  }

  private async deleteSection(section: api.Section): Promise<void> {
    if (!(await confirmDialog(`Удалить раздел «${section.name}» и все элементы?`, 'Удалить'))) return;
    try {
      await this.scope.guard(api.deleteSection(section.id));
      untickSection(this.s, section.id);
    } catch (err) {
      this.fail(err);
    }
    await this.reloadLibrary();
  }

  private async deleteItem(section: api.Section, item: api.Item): Promise<void> {
    if (!(await confirmDialog(`Удалить «${item.name}»?`, 'Удалить'))) return;
    try {
      await this.scope.guard(api.deleteSectionItem(section.id, item.name));
      this.s.selectedKeys.delete(itemKey(section.id, item.id));
      const { kind } = placedKindOf(item.kind);
      this.images.delete(`item:${item.id}`);
      this.images.delete(`${kind}:${item.id}`);
    } catch (err) {
      this.fail(err);
    }
    await this.reloadLibrary();
  }

  // ---- pictures ----

  private async picture(kind: string, id: number): Promise<string | undefined> {
    const key = kind === 'qr' ? `qr:${id}` : `item:${id}`;
    const cached = this.images.get(key);
    if (cached !== undefined) return cached;
    try {
      const b64 = await this.scope.guard(kind === 'qr' ? api.qrCodeImageBase64(id) : api.sectionItemImageBase64(id));
      this.images.set(key, b64);
      if (kind !== 'qr') this.images.set(`${kind}:${id}`, b64);
      return b64;
    } catch {
      return undefined;
    }
  }

  private imageKey = (p: Placement): string => (p.kind === 'qr' ? `qr:${p.id}` : `item:${p.id}`);

  private imageOf = (p: Placement): string | undefined => this.images.get(this.imageKey(p));

  /** Pictures without transparency, by their image's key: found out once each, after loading. */
  private readonly opaque = new Map<string, boolean>();

  /** Whether a mark is blended by multiplying, as the backend draws a picture without its own
   * transparency (a code keeps its white to stay readable). */
  private multiplied = (p: Placement): boolean => {
    if (p.kind === 'qr') return false;
    const key = this.imageKey(p);
    const b64 = this.images.get(key);
    if (!b64) return false;
    const known = this.opaque.get(key);
    if (known === undefined) {
      this.opaque.set(key, false);
      void this.findOpaque(key, b64);
    }
    return known === true;
  };

  private async findOpaque(key: string, b64: string): Promise<void> {
    try {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      // Looked at no larger than 1024 pixels a side: a library picture may be 12,000, and
      // transparent parts still lower the alpha of the pixels they shrink into.
      const fit = Math.min(1, 1024 / Math.max(img.naturalWidth, img.naturalHeight, 1));
      const c = document.createElement('canvas');
      c.width = Math.max(1, Math.round(img.naturalWidth * fit));
      c.height = Math.max(1, Math.round(img.naturalHeight * fit));
      const g = c.getContext('2d');
      if (!g) return;
      g.drawImage(img, 0, 0, c.width, c.height);
      if (!allOpaque(g.getImageData(0, 0, c.width, c.height).data)) return;
      this.opaque.set(key, true);
      if (!this.scope.signal.aborted) this.drawMarkers();
    } catch {
      // Not decodable here: drawn without blending.
    }
  }

  private async drawThumbs(): Promise<void> {
    const ticked = tickedItems(this.s);
    const thumbs: Thumb[] = [];
    for (const { section, item } of ticked) {
      const { kind, resizable } = placedKindOf(item.kind);
      thumbs.push({
        key: itemKey(section.id, item.id),
        kind,
        id: item.id,
        resizable,
        caption: `${item.name} · ${section.name}`,
        image: await this.picture(kind, item.id),
      });
    }
    if (this.armed && !thumbs.some((t) => t.key === this.armed!.key)) this.armed = null;
    drawThumbs(this.v.thumbs, thumbs, this.armed?.key ?? null, (t) => this.arm(this.armed?.key === t.key ? null : t));
    this.thumbs = thumbs;
  }

  private thumbs: Thumb[] = [];

  private arm(t: Thumb | null): void {
    this.armed = t;
    drawThumbs(this.v.thumbs, this.thumbs, t?.key ?? null, (x) => this.arm(this.armed?.key === x.key ? null : x));
    this.qr.drawPlacing();
    this.v.stage.classList.toggle('st-stage--armed', t !== null);
  }

  // ---- document and pages ----

  private async chooseDocument(): Promise<void> {
    try {
      const path = await this.scope.guard(api.dialogOpenDocument());
      if (path) await this.load(path);
    } catch (err) {
      this.fail(err);
    }
  }

  /** The frame and mark sizes, asked for once; the page cannot be shown without them. */
  private async placementDefaults(): Promise<api.PlacementDefaults> {
    if (!this.s.defaults) {
      const d = await this.scope.guard(api.placementDefaults());
      this.s.defaults = d;
      sizeFrame(this.v, d.frameWidthPx, d.frameHeightPx);
    }
    return this.s.defaults;
  }

  private async load(path: string): Promise<void> {
    let meta: api.DocumentMeta;
    try {
      meta = await this.loads.run(async (ticket) => {
        await ticket.wait(this.placementDefaults());
        return ticket.wait(api.loadDocument(path));
      });
    } catch (err) {
      this.fail(err);
      return;
    }
    loadDocument(this.s, meta, baseName(path));
    drawFile(this.v, this.s.fileName);
    drawPager(this.v, this.s);
    this.v.outline.hidden = true;
    this.wm.applied = false;
    // The picture is not awaited: an older one overtaken by a newer never settles.
    if (this.tab === 'wm') {
      this.wm.build();
      void this.showPlainPage();
    } else {
      void this.drawPage();
    }
    await this.refreshSave();
  }

  private pageSize() {
    // A document is loaded only once the defaults are there.
    return pageSizePx(this.s.defaults!, this.s.meta!, this.s.page, this.s.pageViewRotate[this.s.page] ?? 0);
  }

  private async drawPage(): Promise<void> {
    if (!this.s.meta) return;
    const page = this.s.page;
    this.v.frame.classList.add('st-frame--turning');
    try {
      const png = await this.pictures.run(() =>
        api
          .pagePreviewBase64(page, quarterTurns(this.s.pageViewRotate[page] ?? 0))
          // Dropped or not, the frame stops turning.
          .finally(() => this.scope.later(() => this.v.frame.classList.remove('st-frame--turning'), 180)),
      );
      this.v.image.src = `data:image/png;base64,${png}`;
    } catch (err) {
      this.fail(err);
    }
  }

  /** Fits the overlay to the page picture and draws the markers once the picture is laid out. */
  private sizeFrame(): void {
    if (!this.s.meta || this.v.frame.hidden) return;
    const img = this.v.image;
    if (!img.naturalWidth || img.clientWidth === 0) {
      this.scope.frame(() => this.sizeFrame());
      return;
    }
    const box = contentBox({ w: img.naturalWidth, h: img.naturalHeight }, { w: img.clientWidth, h: img.clientHeight });
    // The picture sits at the top of the frame.
    placeOverlay(this.v, { ...box, top: 0 });
    this.drawMarkers();
  }

  private drawMarkers(): void {
    if (!this.s.meta) return;
    const items = this.s.pageItems.get(this.s.page) ?? [];
    drawMarkers(
      this.v,
      items,
      this.pageSize(),
      this.imageOf,
      {
        move: (index) => {
          this.drag = { type: 'move', index };
        },
        resize: (index, handle, ev) => {
          const p = items[index];
          if (!p?.resizable) return;
          this.drag = { type: 'resize', index, handle, x: ev.clientX, y: ev.clientY, start: { ...p } };
        },
        turn: (index, delta) => this.turn(index, delta),
      },
      this.multiplied,
    );
  }

  private async goTo(target: number): Promise<void> {
    if (!this.s.meta) return;
    const page = clampPage(this.s, target);
    if (page === this.s.page) {
      drawPager(this.v, this.s);
      return;
    }
    this.s.page = page;
    drawPager(this.v, this.s);
    this.v.overlay.replaceChildren();
    if (this.tab === 'wm') await this.wm.pageChanged();
    else await this.drawPage();
  }

  // ---- placing ----

  /** The pointer as page points, or null outside the page picture. */
  private pointAt(clientX: number, clientY: number) {
    const img = this.v.image;
    if (!this.s.meta || !img.naturalWidth) return null;
    const r = img.getBoundingClientRect();
    const box = contentBox({ w: img.naturalWidth, h: img.naturalHeight }, { w: r.width, h: r.height });
    return pointerToPoints(clientX - r.left, clientY - r.top, { ...box, top: 0 }, this.pageSize());
  }

  private async place(kind: api.PlacedKind, id: number, resizable: boolean, x: number, y: number): Promise<boolean> {
    if (!kind || !id) return false;
    const at = this.pointAt(x, y);
    if (!at) return false;
    await this.picture(kind, id);
    const list = this.s.pageItems.get(this.s.page) ?? [];
    list.push(newPlacement(this.s.defaults!, kind, id, at.xUi, at.yUi, resizable));
    this.s.pageItems.set(this.s.page, list);
    this.drawMarkers();
    return true;
  }

  private onPointerMove(ev: PointerEvent): void {
    const d = this.drag;
    if (!d) return;
    const p = this.s.pageItems.get(this.s.page)?.[d.index];
    if (!p) return;
    if (d.type === 'move') {
      const at = this.pointAt(ev.clientX, ev.clientY);
      if (!at) return;
      p.xUi = at.xUi;
      p.yUi = at.yUi;
    } else {
      const page = this.pageSize();
      const scale = this.v.overlay.getBoundingClientRect().width / page.w;
      Object.assign(p, resize(d.handle, d.start, ev.clientX - d.x, ev.clientY - d.y, page, scale));
    }
    this.drawMarkers();
  }

  private endDrag(): void {
    if (!this.drag) return;
    this.drag = null;
    this.drawMarkers();
  }

  private turn(index: number, delta: number): void {
    if (this.turning) return;
    const p = this.s.pageItems.get(this.s.page)?.[index];
    if (!p) return;
    this.turning = true;
    const from = p.rotationUi;
    const to = from + delta;
    const started = performance.now();
    const step = () => {
      const t = (performance.now() - started) / TURN_MS;
      p.rotationUi = from + (to - from) * easeOut(t);
      if (t < 1) {
        const marker = this.v.overlay.children[index] as HTMLElement | undefined;
        if (marker) marker.style.transform = `translate(-50%, -50%) rotate(${p.rotationUi}deg)`;
        this.scope.frame(step);
        return;
      }
      p.rotationUi = normalizeAngle(to);
      this.turning = false;
      this.drawMarkers();
    };
    this.scope.frame(step);
  }

  private removeLast(): void {
    const list = this.s.pageItems.get(this.s.page);
    if (!list?.length) return;
    list.pop();
    this.drawMarkers();
  }

  private clearPage(): void {
    this.s.pageItems.set(this.s.page, []);
    this.drawMarkers();
  }

  // ---- applying, saving, preview ----

  private async refreshSave(): Promise<void> {
    try {
      this.hasResult = await this.scope.guard(api.hasResult());
    } catch {
      this.hasResult = false;
    }
    drawSaveState(this.v, this.hasResult);
  }

  /** Applies what the screen shows; false when it failed (and said why). */
  private async applyShown(): Promise<boolean> {
    const payload = buildPayload(this.s);
    try {
      await this.scope.guard(api.applyDocument(payload));
    } catch (err) {
      this.fail(err);
      return false;
    }
    this.applied = JSON.stringify(payload);
    await this.refreshSave();
    return true;
  }

  private async apply(): Promise<void> {
    if (await this.applyShown()) this.say(STAMPS_MESSAGES.applied, 'ok');
  }

  private async save(): Promise<void> {
    if (!this.hasResult) {
      this.say(STAMPS_MESSAGES.applyFirst);
      return;
    }
    // A mark moved, turned, resized, added or removed after «Применить» is saved where the
    // screen shows it: what is saved is applied again first.
    if (JSON.stringify(buildPayload(this.s)) !== this.applied && !(await this.applyShown())) return;
    let choice: Awaited<ReturnType<typeof askSaveOptions>>;
    try {
      choice = await askSaveOptions();
    } catch (err) {
      this.fail(
        err instanceof Error ? STAMPS_MESSAGES.saveWindowFailed(err.message) : STAMPS_MESSAGES.saveWindowNotOpened,
      );
      return;
    }
    if (!choice) return;
    try {
      const saved = await this.scope.guard(api.saveResult(choice.mode, choice.options, removeProtection()));
      const path = saved.output;
      if (path) {
        const protection = protectionText(saved.protection);
        saySaved(
          protection ? `${protection}. Сохранено:` : 'Сохранено:',
          path,
          () => void openInExplorer(path).catch((e) => this.fail(e)),
          this.scope.signal,
        );
      }
    } catch (err) {
      this.fail(err);
    }
  }

  private async previewPage(): Promise<void> {
    if (!this.s.meta) {
      this.say(STAMPS_MESSAGES.openDocumentFirst);
      return;
    }
    const page = this.s.page;
    try {
      const png = await this.scope.guard(api.pagePreviewBase64(page, quarterTurns(this.s.pageViewRotate[page] ?? 0)));
      showPagePreview(page + 1, png, this.s.pageItems.get(page) ?? [], this.pageSize(), this.imageOf);
    } catch (err) {
      this.fail(err);
    }
  }
}

export const stampsModule = screenModule('stamps', (container, scope) => {
  const screen = new StampsScreen(container, scope);
  return screen.start();
});
