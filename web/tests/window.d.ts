// What the page under test adds to its window, for the type checker of the
// browser checks: the page's record (page.mjs) and axe-core, once loaded.
interface Window {
  zins: import('../site/page.mjs').ZinsView;
  axe: {
    run(
      context: Element | Document,
      options: object,
    ): Promise<{ violations: { id: string; help: string; nodes: { target: string[] }[] }[] }>;
  };
}
