// Where the web page's build tools and checks are installed: $ZINS_WEB_TOOLS,
// or build/web-tools at the top of the repository (install_tools.sh's
// default). Shared by use_tools.mjs and eslint.config.mjs.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** The tools folder's absolute path, without a trailing separator. */
export function toolsFolder() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  return path.resolve(process.env.ZINS_WEB_TOOLS || path.join(here, '..', '..', 'build', 'web-tools'));
}
