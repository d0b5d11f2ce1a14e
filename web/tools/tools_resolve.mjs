// The resolve hook that use_tools.mjs registers: a bare specifier
// ('esbuild', 'puppeteer-core', '@eslint/js') that the default lookup does
// not find is resolved as if imported from the tools folder's package.json,
// so the tools' own node_modules is searched. Relative and absolute
// specifiers, node: built-ins and whatever resolves already are untouched.

/** @type {string} The tools folder's URL, ending in '/'. */
let tools = '';

/** Takes the tools folder from use_tools.mjs. */
export function initialize(/** @type {{tools: string}} */ data) {
  tools = data.tools;
}

/** A specifier naming a package rather than a file or a built-in. */
function isBare(/** @type {string} */ specifier) {
  return !/^(\.{0,2}\/|[a-z][a-z0-9+.-]*:)/i.test(specifier);
}

/**
 * The default resolution, and for a bare specifier it cannot find, the same
 * from the tools folder; failing there too, an error that names the folder
 * and the step that fills it.
 */
export async function resolve(
  /** @type {string} */ specifier,
  /** @type {{parentURL?: string}} */ context,
  /** @type {Function} */ nextResolve
) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    if (!isBare(specifier) || /** @type {{code?: string}} */ (error).code !== 'ERR_MODULE_NOT_FOUND') throw error;
  }
  try {
    return await nextResolve(specifier, { ...context, parentURL: new URL('package.json', tools).href });
  } catch (error) {
    if (/** @type {{code?: string}} */ (error).code !== 'ERR_MODULE_NOT_FOUND') throw error;
    const folder = decodeURIComponent(new URL(tools).pathname).replace(/\/$/, "");
    const missing = new Error(
      `'${specifier}' is not installed in the web tools folder ${folder}: ` +
        `install the tools with web/tools/install_tools.sh ${folder} (it needs the npm registry)`
    );
    Object.assign(missing, { code: 'ERR_MODULE_NOT_FOUND' });
    throw missing;
  }
}
