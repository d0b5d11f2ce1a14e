// The page's build tools and checks are installed outside the source tree
// (web/tools/install_tools.sh), so node cannot find them by walking up from
// a script in web/. Loaded first with `node --import=THIS_FILE`, this module
// makes every bare import that node's own lookup does not find be looked up
// again in the tools folder (tools_folder.mjs).
import { register } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { toolsFolder } from './tools_folder.mjs';

register('./tools_resolve.mjs', import.meta.url, { data: { tools: pathToFileURL(toolsFolder() + path.sep).href } });
