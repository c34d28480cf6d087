// The PDF tools screen: a row of tabs (shown in the side bar), the current document the scan
// and editor tabs work on, and routing of dropped files to the active tab.
import { onFilesDropped } from '../../api/app';
import { clearNotices } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import { exportMergedPdfToTemp } from '../../api/pdftools';
import { isEcho, isPdf, mergeSignature, routeDropped } from './model';
import { BusyOverlay, buildTabs, drawActiveTab, showError, type TabContext, type TabsView } from './views';
import { mountCompressTab, type CompressTab } from './compress';
import { mountOrganizerTab, type OrganizerTab } from './organizer';
import { mountRotateTab, mountSplitTab } from './pages';
import { mountProtectTab, mountTextTab, type FileTab } from './textprotect';
import { mountScanTab, type ScanTab } from './scan';
import { mountImagesTab, mountPdfImagesTab, type ImagesTab } from './images';
import { mountEditorTab, type EditorTab } from './editor';
import { mountCropTab, type CropTab } from './crop';

// The echo of a drop may arrive after the screen was left and opened again, so the last drop
// outlives one mount.
const lastDrop = { key: '', at: 0 };

class PdfToolsScreen {
  private activeTab = 'compress';
  private readonly tabs: TabsView;
  private readonly compress: CompressTab;
  private readonly organizer: OrganizerTab;
  private readonly split: { load(path: string): Promise<void> };
  private readonly rotate: { load(path: string): Promise<void> };
  private readonly text: FileTab;
  private readonly protect: FileTab;
  private readonly scan: ScanTab;
  private readonly images: ImagesTab;
  private readonly pdfImages: FileTab;
  private readonly editor: EditorTab;
  private readonly crop: CropTab;
  // The current document of the scan and editor tabs: a path and where it came from, and the
  // merged copy of the organiser's cards with the card order it was made for.
  private readonly current = {
    path: '',
    origin: 'none' as 'none' | 'organizer' | 'editor',
    cachePath: '',
    cacheSig: '',
  };

  constructor(
    container: HTMLElement,
    private readonly scope: ScreenScope,
  ) {
    const busy = new BusyOverlay();
    scope.onEnd(() => {
      busy.remove();
      clearNotices('tools');
    });
    const ctx: TabContext = { scope, busy };
    const addPdfs = (paths: string[]) => this.addPdfs(paths);

    this.tabs = buildTabs(container, (id) => this.switchTab(id));
    this.compress = mountCompressTab(this.tabs.panel('compress'), ctx, addPdfs);
    this.organizer = mountOrganizerTab(this.tabs.panel('organizer'), ctx, {
      addPdfs,
      changed: () => {
        this.forgetMerged();
        if (this.current.origin !== 'none') this.current.origin = 'organizer';
      },
      isActive: () => this.activeTab === 'organizer',
    });
    this.split = mountSplitTab(this.tabs.panel('split'), ctx);
    this.rotate = mountRotateTab(this.tabs.panel('rotate'), ctx);
    this.text = mountTextTab(this.tabs.panel('extract-text'), ctx);
    this.protect = mountProtectTab(this.tabs.panel('protect'), ctx);
    this.scan = mountScanTab(this.tabs.panel('scan'), ctx, { addPdfs, current: () => this.resolveCurrent() });
    this.images = mountImagesTab(this.tabs.panel('img2pdf'), ctx);
    this.pdfImages = mountPdfImagesTab(this.tabs.panel('pdf2img'), ctx);
    this.editor = mountEditorTab(this.tabs.panel('pdf-edit'), ctx, {
      openPaths: addPdfs,
      saved: (path) => {
        this.current.path = path;
        this.current.origin = 'editor';
        this.forgetMerged();
        this.scan.show(path);
      },
    });
    this.crop = mountCropTab(this.tabs.panel('crop'), ctx);
    scope.onEnd(() => {
      try {
        this.editor.destroy();
      } catch {
        // the editor is going away with the screen anyway
      }
    });
    scope.on(onFilesDropped, (p: unknown) => void this.onDropped(p).catch(showError));
    this.switchTab('compress');
  }

  private forgetMerged(): void {
    this.current.cachePath = '';
    this.current.cacheSig = '';
  }

  private switchTab(id: string): void {
    const known = this.tabs.root.querySelector(`#tab-${CSS.escape(id)}`) !== null;
    this.activeTab = known ? id : 'compress';
    drawActiveTab(this.tabs.root, this.activeTab);
    if (this.activeTab === 'organizer') {
      this.scope.frame(() => this.scope.frame(() => this.organizer.count() && this.organizer.attach()));
    } else if (this.activeTab === 'pdf-edit') {
      void this.openCurrentInEditor();
    } else if (this.activeTab === 'scan') {
      void this.resolveCurrent();
    } else if (this.activeTab === 'crop') {
      this.crop.refit();
    }
  }

  private async openCurrentInEditor(): Promise<void> {
    const path = await this.resolveCurrent();
    if (path && this.activeTab === 'pdf-edit') await this.editor.openPdf(path);
  }

  /** The document the scan and editor tabs work on: the editor's result, else a merged copy
   * of the organiser's cards in their order, else the last PDF added; "" for none. */
  private async resolveCurrent(): Promise<string> {
    const c = this.current;
    let path = '';
    try {
      if (c.origin === 'editor' && c.path) {
        path = c.path;
      } else if (this.organizer.count() > 0) {
        const refs = this.organizer.refs();
        const sig = mergeSignature(refs);
        if (sig !== c.cacheSig || !c.cachePath) {
          const merged = await this.scope.guard(exportMergedPdfToTemp(refs));
          // Cards that changed while merging make this copy stale: it is not kept.
          if (mergeSignature(this.organizer.refs()) === sig) {
            c.cachePath = merged;
            c.cacheSig = sig;
          }
          path = merged;
        } else {
          path = c.cachePath;
        }
      } else {
        path = c.path || this.editor.getCurrentPath() || this.compress.lastPath();
      }
    } catch (err) {
      showError(err);
      path = c.path || this.editor.getCurrentPath();
    }
    if (!path) {
      c.path = '';
      c.origin = 'none';
    } else {
      c.path = path;
      if (c.origin === 'none') c.origin = 'organizer';
    }
    this.scan.show(path);
    return path;
  }

  private async addPdfs(paths: string[]): Promise<void> {
    const pdfs = paths.filter(isPdf);
    if (pdfs.length === 0) return;
    await this.compress.add(pdfs);
    await this.organizer.load(pdfs);
    this.current.path = pdfs[pdfs.length - 1];
    this.current.origin = 'organizer';
    this.forgetMerged();
    if (this.activeTab === 'pdf-edit') await this.openCurrentInEditor();
    else await this.resolveCurrent();
  }

  private async onDropped(paths: unknown): Promise<void> {
    if (!Array.isArray(paths) || paths.length === 0) return;
    if (isEcho(paths, Date.now(), lastDrop)) return;
    const { target, paths: taken } = routeDropped(this.activeTab, paths);
    if (taken.length === 0) return;
    if (target === 'add') await this.addPdfs(taken);
    else if (target === 'split') await this.split.load(taken[0]);
    else if (target === 'rotate') await this.rotate.load(taken[0]);
    else if (target === 'extract-text') await this.text.load(taken[0]);
    else if (target === 'protect') await this.protect.load(taken[0]);
    else if (target === 'img2pdf') this.images.load(taken);
    else if (target === 'pdf2img') await this.pdfImages.load(taken[0]);
    else if (target === 'crop') await this.crop.load(taken[0]);
  }
}

export const pdftoolsModule = screenModule('pdftools', (container, scope) => void new PdfToolsScreen(container, scope));
