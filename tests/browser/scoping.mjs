// The class marking of the template scoping pass, seen through a real HTML parser: for random
// HTML-like texts (made by scoping_pairs), the text content, the comments, the sequence of
// elements and every attribute other than class must read the same before and after.
//
//   node scoping.mjs PATH_TO_scoping_pairs [COUNT] [SEED]
import { execFileSync } from 'node:child_process';
import { parse } from 'parse5';

const [pairsProgram, count = '3000', seed = '20261221'] = process.argv.slice(2);

// Every node in document order, template contents included, as one line each; attributes
// sorted by name, class left out.
function view(html) {
  const lines = [];
  const walk = (node) => {
    if (node.nodeName === '#text') {
      lines.push(`T ${node.value}`);
    } else if (node.nodeName === '#comment') {
      lines.push(`C ${node.data}`);
    } else if (node.tagName) {
      const attrs = node.attrs
        .filter((a) => a.name !== 'class')
        .map((a) => `${a.prefix ?? ''}:${a.name}=${JSON.stringify(a.value)}`)
        .sort();
      lines.push(`E ${node.namespaceURI} ${node.tagName} ${attrs.join(' ')}`);
    }
    for (const child of node.childNodes ?? []) walk(child);
    if (node.content) walk(node.content);
  };
  walk(parse(html));
  return lines;
}

const output = execFileSync(pairsProgram, [count, seed], {
  encoding: 'utf8',
  maxBuffer: 1 << 28,
  timeout: 60000,
});
let failures = 0;
for (const line of output.split('\n')) {
  if (!line) continue;
  const { input, scoped } = JSON.parse(line);
  const before = view(input);
  const after = view(scoped);
  const at = before.findIndex((entry, i) => entry !== after[i]);
  if (at === -1 && before.length === after.length) continue;
  failures += 1;
  if (failures <= 5) {
    const where = at === -1 ? Math.min(before.length, after.length) : at;
    console.error(`input:  ${JSON.stringify(input)}\nscoped: ${JSON.stringify(scoped)}`);
    console.error(`parser sees ${JSON.stringify(before[where])} before, ${JSON.stringify(after[where])} after\n`);
  }
}
if (failures > 0) {
  console.error(`${failures} of ${count} texts read differently after class marking`);
  process.exit(1);
}
console.log(`${count} texts read the same after class marking`);
