// What the page under test adds to its window, for the type checker of the
// browser checks: the page's record (page.mjs), axe-core once loaded, and
// what a copy's first script removed or changed (baseline_apis.mjs).
interface Window {
  zins: import('../site/page.mjs').ZinsView;
  zinsRemoved: string[];
  axe: {
    run(
      context: Element | Document,
      options: object,
    ): Promise<{ violations: { id: string; help: string; nodes: { target: string[] }[] }[] }>;
  };
}
