// The buttons file's patterns, such as "Status|{state}|{number}|{title}":
// which texts of the player they match, and the commands they fill in. Pure
// functions, without the page, so node:test checks them directly.

// A text matches a pattern when its |-separated fields equal the pattern's
// literal fields; each {name} takes one field, the last one takes the rest
// (a title may hold a "|").
export function matchText(pattern, text) {
  const want = pattern.split('|');
  const have = text.split('|');
  if (have.length < want.length) return null;
  const found = {};
  for (let i = 0; i < want.length; i++) {
    const name = /^\{(\w+)\}$/.exec(want[i]);
    const last = i === want.length - 1;
    const field = last && name ? have.slice(i).join('|') : have[i];
    if (name) found[name[1]] = field;
    else if (field !== want[i] || (last && have.length > want.length)) return null;
  }
  return found;
}

// A list pattern "List|{number}|{title}": the literal fields lead, then the
// placeholders repeat to the end of the text, one row per repeat.
export function matchRows(pattern, text) {
  const want = pattern.split('|');
  const lead = want.findIndex((f) => /^\{\w+\}$/.test(f));
  if (lead <= 0) return null;
  const names = want.slice(lead).map((f) => f.slice(1, -1));
  const have = text.split('|');
  for (let i = 0; i < lead; i++) if (have[i] !== want[i]) return null;
  const rest = have.slice(lead);
  if (rest.length % names.length !== 0) return null;
  const rows = [];
  for (let i = 0; i < rest.length; i += names.length) {
    const row = {};
    names.forEach((n, j) => { row[n] = rest[i + j]; });
    rows.push(row);
  }
  return rows;
}

// {name} in a command replaced by its value; a name without one stays.
export function fillIn(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}
