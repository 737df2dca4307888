// Vite plugin for the companion pages (overlay, news toast): their page script is written as a
// module with imports, but the page carries it as its one inline script, whose hash the program
// names in the page's script-src. A `<script type="module" src="..." data-inline-companion>` tag is
// replaced, at build time, by a classic inline script holding that module bundled on its own
// (nothing shared with the main page's chunks).
import path from 'node:path';

const MARKED_SCRIPT = /<script\b([^>]*\bdata-inline-companion\b[^>]*)><\/script>/gi;

function sourceOf(attributes) {
  const match = /\bsrc\s*=\s*"([^"]+)"/i.exec(attributes);
  if (!match) throw new Error('an inline companion script needs a src');
  return match[1];
}

// The bundled text made safe to stand between <script> and </script>: the HTML parser ends the
// element at the first "</script", and "<!--" would change how it reads the rest.
export function inlineScriptText(code) {
  return code.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--').trimEnd();
}

// Bundles `entry` into one classic script (an immediately invoked function), minified.
export async function bundleClassicScript(entry) {
  const { build } = await import('vite');
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    publicDir: false,
    build: {
      write: false,
      minify: true,
      emptyOutDir: false,
      copyPublicDir: false,
      rolldownOptions: { input: entry, output: { format: 'iife' } },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((bundle) => bundle.output);
  const chunks = outputs.filter((item) => item.type === 'chunk');
  if (chunks.length !== 1) throw new Error(`${entry} bundled into ${chunks.length} scripts, not one`);
  return chunks[0].code;
}

// Replaces every marked module script of a page by the inline classic script of its bundle.
export async function inlineMarkedScripts(html, pageFile, bundle = bundleClassicScript) {
  let out = html;
  for (const [tag, attributes] of [...html.matchAll(MARKED_SCRIPT)]) {
    const code = await bundle(path.resolve(path.dirname(pageFile), sourceOf(attributes)));
    out = out.replace(tag, () => `<script>${inlineScriptText(code)}</script>`);
  }
  return out;
}

export function norvelInlineScript() {
  return {
    name: 'norvel-inline-script',
    apply: 'build',
    transformIndexHtml: {
      order: 'pre',
      handler: (html, context) => inlineMarkedScripts(html, context.filename),
    },
  };
}
