// @ts-check
// The page's module, inline in the page, runs from the first paint on,
// allowed by its hash in the page's policy. A host whose own policy refuses
// inline scripts (a header older than the page) still gets a working page:
// this file, which every policy of the page's own files allows, then runs
// the module from its file, fetched and watched as the program is
// (loader.mjs), and says why where it cannot. Where the inline module ran,
// it has marked the page (page_mark.mjs), and this does nothing.
import { LoadError, runPageModule } from './loader.mjs';
import { START_FAULT, pageModule, pageStarted, showFailed } from './page_mark.mjs';
import { reloadOnce } from './reload.mjs';

const script = pageModule(document);
if (!pageStarted() && script) {
  const address = new URL(script.dataset.page ?? '', document.baseURI).href;
  runPageModule(address, pageStarted, { reloadOnce }).catch((error) => {
    const reason = error instanceof LoadError ? error.message : START_FAULT;
    document.getElementById('reload')?.addEventListener('click', () => location.reload());
    showFailed(reason)?.focus(); // read out by a screen reader, as the focus
  });
}
