// The PDF tools screen: a row of tabs (shown in the side bar), the current document the scan
// and editor tabs work on, and routing of dropped files to the active tab.
import { onFilesDropped } from '../../api/app';
import { clearNotices } from '../../ui/notify';
import { screenModule, type ScreenScope } from '../../launcher/screen';
import { BUILT_TABS, TABS, isEcho, isPdf, routeDropped } from './model';
import { BusyOverlay, buildTabs, drawActiveTab, notBuilt, showError, type TabContext, type TabsView } from './views';
import { mountCompressTab, type CompressTab } from './compress';
import { mountOrganizerTab, type OrganizerTab } from './organizer';
import { mountRotateTab, mountSplitTab } from './pages';
import { mountProtectTab, mountTextTab, type FileTab } from './textprotect';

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
    for (const t of TABS) {
      if (!BUILT_TABS.has(t.id)) notBuilt(this.tabs.panel(t.id), t.label);
    }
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
    }
  }

  private async addPdfs(paths: string[]): Promise<void> {
    const pdfs = paths.filter(isPdf);
    if (pdfs.length === 0) return;
    await this.compress.add(pdfs);
    await this.organizer.load(pdfs);
    this.current.path = pdfs[pdfs.length - 1];
    this.current.origin = 'organizer';
    this.forgetMerged();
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
  }
}

export const pdftoolsModule = screenModule('pdftools', (container, scope) => void new PdfToolsScreen(container, scope));
