// The browser side of the workbook host: draws the screen state the server
// sends (the active sheet, open dialogs and message boxes) and sends the
// user's actions back as events, one at a time, in order. Every text from
// the server is set as text (textContent, value), never parsed as HTML.
"use strict";

const app = {
  csrf: "",
  state: null,
  queue: Promise.resolve(),
  maxDownload: null,
  maxPrint: null,
  masked: {},          // typed text of password boxes, never sent back
  pending: {},         // text typed but not yet taken by the server, by box: {text, base}
  held: {},            // what the server held in each box when it was last drawn
  polling: false,
  busy: false,
  lastWindow: "",
  drawn: null,         // boxes drawn by the render in hand
  zoom: 1,             // the scale of a window-like sheet on a small screen
  full: null,          // the whole screen state as the server last sent it
  version: null,       // its version, for the changes since then
  lastFocusForm: null, // the dialog whose focus was last put where the server has it
  redrawing: false,    // the screen is being drawn anew
  offline: false,      // no server answers: reconnecting
};

// --- Small helpers -----------------------------------------------------------

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function pt(v) { return (Number(v) || 0) + "pt"; }
function place(e, c) {
  e.style.left = pt(c.left); e.style.top = pt(c.top);
  e.style.width = pt(c.width); e.style.height = pt(c.height);
}
// An http(s) address, or a path on this host (the host's own picture service).
function safeUrl(u) {
  const s = String(u || "");
  return /^https?:\/\//i.test(s) || /^\/(?![\/\\])/.test(s) ? s : null;
}
function rgba(hex, transparency) {
  if (!hex) return "transparent";
  if (!transparency) return hex;
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${n >> 16 & 255},${n >> 8 & 255},${n & 255},${1 - transparency})`;
}
function colName(c) { let s = ""; while (c > 0) { const m = (c - 1) % 26; s = String.fromCharCode(65 + m) + s; c = (c - m - 1) / 26; } return s; }
function parseAddress(a) {
  const m = /^([A-Z]+)(\d+)(?::([A-Z]+)(\d+))?$/.exec(String(a || "").replace(/\$/g, ""));
  if (!m) return null;
  const col = s => [...s].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0);
  const r1 = +m[2], c1 = col(m[1]);
  return { r1, c1, r2: m[4] ? +m[4] : r1, c2: m[3] ? col(m[3]) : c1 };
}
function toast(text, link) {
  const t = el("div", "toast", text);
  if (link) { const a = el("a", "", link.text); a.href = link.href; a.setAttribute("download", ""); t.append(a); }
  document.getElementById("toasts").append(t);
  setTimeout(() => t.remove(), 8000);
}

// --- Talking to the server ---------------------------------------------------

async function call(method, url, body, headers, attempt = 0) {
  const opts = { method, headers: Object.assign({}, headers || {}), credentials: "same-origin" };
  if (method !== "GET") opts.headers["X-CSRF-Token"] = app.csrf;
  // Only the changes since the state this page holds come back.
  if (app.version !== null) opts.headers["X-State-Version"] = String(app.version);
  if (body !== undefined) opts.body = body;
  let res;
  try {
    res = await fetch(url, opts);
  } catch (e) {
    reconnect();
    throw new Error("无法连接服务器");
  }
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (res.status === 409 && data && data.renewed && attempt < 5) {
    // A login or logout has just given this browser a new session id, in the
    // answer to another request: once that has arrived, take the new
    // session's token and send this request again.
    await new Promise(r => setTimeout(r, 150 * (attempt + 1)));
    if (method !== "GET") {
      const env = await call("GET", "/api/state", undefined, undefined, attempt + 1);
      if (env && env.csrf) app.csrf = env.csrf;
    }
    return call(method, url, body, headers, attempt + 1);
  }
  if (!res.ok) throw new Error((data && data.error) || res.statusText);
  return data;
}

function accept(env) {
  if (!env) return;
  if (env.csrf) app.csrf = env.csrf;
  if (env.expired) toast("会话已超时，请重新登录。");
  let state = env.state;
  if (env.patch) {
    if (env.base !== app.version || !app.full) {
      // Changes to a state this page no longer holds: ask for the whole.
      app.version = null;
      app.full = null;
      refresh().catch(err => toast("请求失败：" + err.message));
      return;
    }
    app.full = applyPatch(app.full, env.patch);
    app.version = env.version;
    state = app.full;
  } else if (state && env.version !== undefined) {
    app.full = state;
    app.version = env.version;
  }
  if (!state) return;
  if ("reply" in env) state = Object.assign({}, state, { reply: env.reply });
  render(state);
}

// Applies JSON Patch operations (add, remove, replace) to `doc`.
function applyPatch(doc, ops) {
  for (const op of ops) {
    const steps = op.path.split("/").slice(1).map(p => p.replace(/~1/g, "/").replace(/~0/g, "~"));
    if (steps.length === 0) { doc = op.value; continue; }
    let parent = doc;
    for (let i = 0; i < steps.length - 1; i++) parent = parent[Array.isArray(parent) ? +steps[i] : steps[i]];
    const last = steps[steps.length - 1];
    if (Array.isArray(parent)) {
      const i = last === "-" ? parent.length : +last;
      if (op.op === "add") parent.splice(i, 0, op.value);
      else if (op.op === "remove") parent.splice(i, 1);
      else parent[i] = op.value;
    } else if (op.op === "remove") {
      delete parent[last];
    } else {
      parent[last] = op.value;
    }
  }
  return doc;
}

// No server answers (the host stopped, or was restarted): a notice covers
// the page and the state is asked for every second until a server answers.
// A restarted server knows no session of this page and answers with a fresh
// login sheet.
function reconnect() {
  if (app.offline) return;
  app.offline = true;
  document.getElementById("offline").hidden = false;
  const retry = async () => {
    let env;
    try {
      env = await call("GET", "/api/state");
    } catch (e) {
      setTimeout(retry, 1000);
      return;
    }
    app.offline = false;
    document.getElementById("offline").hidden = true;
    const ended = env && env.expired;
    if (env) env.expired = false;
    accept(env);
    toast(ended ? "已重新连接服务器，请重新登录。" : "已重新连接服务器。");
  };
  setTimeout(retry, 1000);
}

// Sends one event after those before it; answers the server's reply.
function send(ev, typedKey) {
  const p = app.queue.then(async () => {
    if (app.offline) return null;  // the page is reconnecting; the event is gone with its session
    const env = await call("POST", "/api/event", JSON.stringify(ev), { "Content-Type": "application/json" });
    accept(env);
    // The server has the text now; later screens show its value.
    if (typedKey && app.pending[typedKey] && app.pending[typedKey].text === ev.text) delete app.pending[typedKey];
    return env && env.state && env.state.reply;
  });
  app.queue = p.catch(err => { toast("请求失败：" + err.message); });
  return p.catch(() => null);
}

async function refresh() {
  accept(await call("GET", "/api/state"));
}

function pollWhileBusy() {
  if (app.polling) return;
  app.polling = true;
  const tick = async () => {
    // While the page reconnects, only reconnect() asks (one new session).
    if (!app.offline) try { await refresh(); } catch (e) { /* try again */ }
    if (app.busy && !app.offline) setTimeout(tick, 250); else app.polling = false;
  };
  setTimeout(tick, 250);
}

// --- The screen ----------------------------------------------------------------

function render(state) {
  if (!state) return;
  const busy = document.getElementById("busy");
  app.busy = !!state.busy;
  if (state.busy) {
    busy.hidden = false;
    const p = state.progress;
    const known = !!(p && typeof p.fraction === "number");
    const percent = known ? Math.round(Math.min(1, Math.max(0, p.fraction)) * 100) + "%" : "";
    document.getElementById("busy-text").textContent = ((p && p.text) || "正在处理…") + (known ? " " + percent : "");
    const meter = busy.querySelector(".meter");
    meter.hidden = !known;
    if (known) document.getElementById("busy-meter").style.width = percent;
    pollWhileBusy();
    return;  // keep the last screen under the indicator
  }
  busy.hidden = true;
  app.state = state;
  if (state.closed) { renderClosed(); return; }
  const focus = rememberFocus();
  app.drawn = new Set();
  // Taking the focused box away fires its blur and change events at once;
  // the typing in it lives on in the box drawn in its place.
  app.redrawing = true;
  try {
    renderSheet(state.sheet);
    renderModals(state.modals || []);
  } finally {
    app.redrawing = false;
  }
  // Typing in a box that is gone (its dialog closed) is gone with it.
  for (const key of Object.keys(app.pending)) if (!app.drawn.has(key)) delete app.pending[key];
  restoreFocus(focus);
  noteDownloads(state.downloads || []);
  notePrints(state.prints || []);
  if (state.reply && state.reply.ok === false && state.reply.error && !/dialog is open|in front/.test(state.reply.error))
    console.warn("event refused:", state.reply.error);
}

function renderClosed() {
  document.getElementById("modals").replaceChildren();
  document.getElementById("sheet-title").textContent = "";
  document.getElementById("logout").hidden = true;
  document.getElementById("back").hidden = true;
  const box = el("div", "closed-note");
  box.append(el("div", "", "工作簿已关闭。"));
  const again = el("button", "", "重新打开");
  again.addEventListener("click", async () => accept(await call("POST", "/api/reset")));
  box.append(again);
  document.getElementById("sheet").replaceChildren(box);
}

function rememberFocus() {
  const a = document.activeElement;
  if (!a || !a.dataset || !a.dataset.key) return null;
  return { key: a.dataset.key, value: a.value, start: a.selectionStart, end: a.selectionEnd };
}
function restoreFocus(f) {
  if (!f) return;
  const e = document.querySelector(`[data-key="${CSS.escape(f.key)}"]`);
  if (!e) return;
  e.focus();
  try { if (f.start !== null && f.start !== undefined) e.setSelectionRange(f.start, f.end); } catch (x) { /* not a text box */ }
}

// A text box keeps what the user typed until the server has taken it, so
// that a screen drawn meanwhile (the answer to an earlier event) does not
// undo the typing. Once the server holds the typed text, or holds something
// else than when the typing began (a new dialog in the same place, another
// session after a logout), the box shows what the server holds. A masked
// box shows the locally kept text while the server says it holds some.
function textValue(key, serverText, masked, serverLength) {
  const held = masked ? "#" + (serverLength || 0) : (serverText || "");
  app.held[key] = held;
  if (app.drawn) app.drawn.add(key);
  const p = app.pending[key];
  if (p) {
    const taken = masked ? held === "#" + p.text.length : held === p.text;
    if (taken || held !== p.base) delete app.pending[key];
    else return p.text;
  }
  if (!masked) return serverText || "";
  if (!serverLength) { delete app.masked[key]; return ""; }
  return app.masked[key] || "";
}
function trackTyping(e, key, masked) {
  e.addEventListener("input", () => {
    if (app.pending[key]) app.pending[key].text = e.value;
    else app.pending[key] = { text: e.value, base: key in app.held ? app.held[key] : "" };
    if (masked) app.masked[key] = e.value;
  });
}

// --- Actions ----------------------------------------------------------------------
// The screen is drawn afresh from each state, so an element can be replaced
// between the press and the release of a mouse button (the answer to the
// text change that the press caused arrives in between). Pressable
// elements therefore carry a stable action id; a press and a release on the
// same id is a click, whichever element holds it by then. Two clicks on the
// same id in quick succession are a double click.
const acts = new Map(), dblActs = new Map();
let downAct = null, lastAct = { id: null, at: 0 };
function act(e, id, fn, dbl) {
  e.dataset.act = id;
  acts.set(id, fn);
  if (dbl) dblActs.set(id, dbl);
  return e;
}
function runAct(id) {
  const now = Date.now();
  if (lastAct.id === id && now - lastAct.at < 450 && dblActs.has(id)) {
    lastAct = { id: null, at: 0 };
    dblActs.get(id)();
    return;
  }
  lastAct = { id, at: now };
  const f = acts.get(id);
  if (f) f();
}
function actTarget(e) {
  const t = e.target.closest && e.target.closest("[data-act]");
  if (t && e.target !== t && e.target.tagName === "INPUT") return null;  // a box inside a row
  return t && !t.disabled && !t.closest("[inert]") ? t : null;
}
document.addEventListener("mousedown", e => { const t = actTarget(e); downAct = t && e.button === 0 ? t.dataset.act : null; }, true);
document.addEventListener("mouseup", e => {
  const t = actTarget(e), id = downAct;
  downAct = null;
  if (t && e.button === 0 && id === t.dataset.act) runAct(id);
}, true);
document.addEventListener("click", e => {  // Enter or Space on a focused button
  const t = actTarget(e);
  if (t && e.detail === 0) runAct(t.dataset.act);
});

// --- Sheets --------------------------------------------------------------------

function cellCss(style, td) {
  if (!style) return;
  if (style.b) td.style.fontWeight = "bold";
  if (style.sz) td.style.fontSize = pt(style.sz);
  if (style.bd) td.classList.add("bd");
  if (style.al && style.al !== "general") td.style.textAlign = style.al;
  if (style.va) td.style.verticalAlign = style.va === "top" ? "top" : "bottom";
  if (style.fill) td.style.background = style.fill;
  if (style.color) td.style.color = style.color;
  if (style.wrap) td.classList.add("wrap");
}

function runsToMap(runs) {
  const m = new Map();
  for (const [a, b, v] of runs || []) for (let i = a; i <= b; i++) m.set(i, v);
  return m;
}

function renderSheet(sheet) {
  const host = document.getElementById("sheet");
  if (!sheet) { host.replaceChildren(el("div", "closed-note", "工作簿无法打开：" + ((app.state && app.state.error) || ""))); return; }
  document.getElementById("sheet-title").textContent = sheet.name;
  document.getElementById("logout").hidden = sheet.name === "登录";
  // The way back to the main window stays in sight however far a list is
  // scrolled: the sheet's own 关闭, pressed from the title bar.
  const back = document.getElementById("back");
  back.hidden = !(sheet.shapes || []).some(s => s.name === "关闭" && s.visible && s.onAction);
  back.dataset.sheet = sheet.name;
  document.title = sheet.name + " - 出入库管理系统";
  const rows = runsToMap(sheet.rows), cols = runsToMap(sheet.cols), rowStyles = runsToMap(sheet.rowStyles);
  const styles = sheet.styles || [];
  const cells = new Map();
  let maxRow = 1, maxCol = 1;
  for (const c of sheet.cells || []) {
    cells.set(c[0] * 1024 + c[1], c);
    if (c[0] > maxRow) maxRow = c[0];
    if (c[1] > maxCol) maxCol = c[1];
  }
  const listSheet = (sheet.cells || []).some(c => c[0] === 2);
  let lastHeader = 0;
  for (const c of sheet.cells || []) if (c[0] === 2 && c[1] > lastHeader) lastHeader = c[1];
  const view = document.getElementById("view");
  const defH = sheet.defaultRowHeight || 18, defW = sheet.defaultColumnWidth || 48;
  // Enough rows and columns to fill the window, at least the used area.
  const viewRows = Math.ceil(view.clientHeight * 0.75 / app.zoom / defH) + 2;
  const viewCols = Math.ceil(view.clientWidth * 0.75 / app.zoom / defW) + 1;
  const nRows = Math.max(maxRow + (listSheet ? 3 : 0), viewRows, ...[...rows.keys()].filter(r => r < 200));
  const nCols = Math.max(maxCol, viewCols);

  const merges = new Map(), covered = new Set();
  for (const a of sheet.merges || []) {
    const m = parseAddress(a);
    if (!m) continue;
    merges.set(m.r1 * 1024 + m.c1, m);
    for (let r = m.r1; r <= m.r2; r++) for (let c = m.c1; c <= m.c2; c++) if (r !== m.r1 || c !== m.c1) covered.add(r * 1024 + c);
  }
  const links = new Map((sheet.links || []).map(l => [l[0] * 1024 + l[1], l[2]]));
  const sel = parseAddress(sheet.selection);

  const table = el("table", "grid" + (listSheet ? "" : " plain"));
  const colgroup = el("colgroup");
  const fitted = listSheet ? fitListColumns(cells, lastHeader, cols, defW, styles, rowStyles) : new Map();
  const colLeft = [0, 0];
  let width = 0;
  for (let c = 1; c <= nCols; c++) {
    const w = fitted.has(c) ? fitted.get(c) : cols.has(c) ? cols.get(c) : defW;
    const col = el("col"); col.style.width = pt(w); colgroup.append(col); width += w;
    colLeft.push(width);
  }
  table.style.width = pt(width);
  table.append(colgroup);
  const body = el("tbody");
  let height = 0;
  const rowTop = [0];
  for (let r = 1; r <= nRows; r++) {
    const h = rows.has(r) ? rows.get(r) : defH;
    rowTop.push(height);
    height += h;
    const tr = el("tr");
    tr.style.height = pt(h);
    if (h === 0) tr.style.display = "none";
    const rowStyle = rowStyles.has(r) ? styles[rowStyles.get(r)] : null;
    for (let c = 1; c <= nCols; c++) {
      const key = r * 1024 + c;
      if (covered.has(key)) continue;
      const td = el("td");
      const cell = cells.get(key);
      const m = merges.get(key);
      if (m) { td.rowSpan = m.r2 - m.r1 + 1; td.colSpan = m.c2 - m.c1 + 1; }
      if (cell) {
        cellCss(cell.length > 3 ? styles[cell[3]] : rowStyle, td);
        if (cell.length > 3 && cell[3] === 0) cellCss(rowStyle, td);
        // Blanks show as stored; a line break only where the cell wraps.
        const text = td.classList.contains("wrap") ? cell[2] : String(cell[2] ?? "").replace(/\r\n|[\r\n]/g, " ");
        const url = links.get(key) && safeUrl(links.get(key));
        if (url) { const a = el("a", "", text); a.href = url; a.target = "_blank"; a.rel = "noopener noreferrer"; td.append(a); }
        else td.textContent = text;
        if (cell[4]) td.classList.add("num");
        // Text runs on over empty cells to its right, as in a spreadsheet;
        // in a list's data columns it stays in its column, cut with an ellipsis.
        else if (listSheet && r > 2 && c <= lastHeader) {
          td.classList.add("cut");
          if (text && fitted.get(c) >= FIT_CAP_PX * 0.75) td.title = text;  // the whole text of a capped column
        }
        else if (!m && !cells.has(key + 1)) td.classList.add("ov");
      } else if (!(listSheet && r === 2 && c > lastHeader)) {  // no header boxes past the last header
        cellCss(rowStyle, td);
      }
      if (sel && sel.r1 === r && sel.c1 === c && listSheet) td.classList.add("sel");
      td.dataset.r = r; td.dataset.c = c;
      tr.append(td);
    }
    body.append(tr);
  }
  table.append(body);
  table.addEventListener("mousedown", e => {
    const td = e.target.closest("td");
    if (!td || !listSheet) return;
    send({ type: "select", sheet: sheet.name, row: +td.dataset.r, column: +td.dataset.c });
  });

  const layer = el("div", "sheet");
  layer.style.width = pt(width); layer.style.height = pt(height);
  layer.append(table);
  for (const s of sheet.shapes || []) {
    if (!s.visible) continue;
    layer.append(renderShape(listSheet && s.name === "FK" ? rowHighlight(s, fitted, colLeft, rowTop, rows, defH) : s, sheet.name));
  }
  for (const c of sheet.controls || []) if (c.visible) layer.append(renderSheetControl(c, sheet.name));
  host.replaceChildren(layer);
  fitSheet(sheet, listSheet, layer);
}

// A sheet that is a window of its own (the main window, the login sheet)
// is scaled down to the window's width on a small screen, so that nothing
// of it needs scrolling sideways. A shape that spans the window from its
// left edge (the top bar) follows the window and does not count; the server
// lays it out at the scaled width.
function fitSheet(sheet, listSheet, layer) {
  let zoom = 1;
  if (!listSheet) {
    const view = document.getElementById("view");
    const viewPt = view.clientWidth * 0.75;
    const windowPt = viewPt / app.zoom;
    let right = 0;
    for (const s of [...(sheet.shapes || []), ...(sheet.controls || [])]) {
      if (!s.visible) continue;
      const left = Number(s.left) || 0, r = left + (Number(s.width) || 0);
      if (!(left < 2 && Math.abs(r - windowPt) <= 2)) right = Math.max(right, r);
    }
    if (right > viewPt) zoom = viewPt / right;
  }
  layer.style.zoom = zoom === 1 ? "" : String(zoom);
  // What lies past the window's edge is the empty grid.
  document.getElementById("view").style.overflowX = listSheet ? "" : "hidden";
  if (Math.abs(zoom - app.zoom) > 0.001) {
    app.zoom = zoom;
    reportWindow();
  }
}

// List sheets (headers in row 2, data below): the columns up to the last
// header widen to show their header and the longest text on the page, up to
// a cap, never narrower than the layout makes them; hidden columns stay so.
const measureCtx = document.createElement("canvas").getContext("2d");
const measured = new Map();
function textPx(text, font) {
  const key = font + "\u0000" + text;
  let w = measured.get(key);
  if (w === undefined) {
    measureCtx.font = font;
    w = measureCtx.measureText(text).width;
    if (measured.size > 20000) measured.clear();
    measured.set(key, w);
  }
  return w;
}
const FIT_CAP_PX = 280, FIT_PAD_PX = 14;
function fitListColumns(cells, lastHeader, cols, defW, styles, rowStyles) {
  const family = getComputedStyle(document.body).fontFamily;
  const need = new Map();
  for (const cell of cells.values()) {
    const [r, c] = cell;
    if (r < 2 || c > lastHeader) continue;
    const style = (cell.length > 3 && cell[3] !== 0 ? styles[cell[3]] : null) || (rowStyles.has(r) ? styles[rowStyles.get(r)] : null) || {};
    const font = (style.b || r === 2 ? "bold " : "") + (style.sz || 10.5) + "pt " + family;
    const text = String(cell[2] ?? "");
    const lines = style.wrap ? text.split(/\r\n|[\r\n]/) : [text.replace(/\r\n|[\r\n]/g, " ")];
    let px = 0;
    for (const l of lines) px = Math.max(px, textPx(l, font));
    if (px > (need.get(c) || 0)) need.set(c, px);
  }
  const out = new Map();
  for (let c = 1; c <= lastHeader; c++) {
    const base = cols.has(c) ? cols.get(c) : defW;
    if (!base) continue;  // hidden
    const want = Math.min(FIT_CAP_PX, (need.get(c) || 0) + FIT_PAD_PX) * 0.75;
    out.set(c, Math.max(base, Math.ceil(want)));
  }
  return out;
}
// The row highlight spans column A to the last header column of the row it
// marks, as the columns are drawn.
function rowHighlight(s, fitted, colLeft, rowTop, rows, defH) {
  if (!(s.width > 0) || fitted.size === 0) return s;
  const last = Math.max(...fitted.keys());
  let r = 0;
  for (let i = 1; i < rowTop.length; i++) if (Math.abs(rowTop[i] - s.top) < 0.5) { r = i; break; }
  const out = Object.assign({}, s, { left: 0, width: colLeft[last + 1] });
  if (r) { out.top = rowTop[r]; out.height = rows.has(r) ? rows.get(r) : defH; }
  return out;
}

function renderShape(s, sheetName) {
  const d = el("div", "shape");
  place(d, s);
  if (s.kind === "roundedRectangle") d.classList.add("rounded");
  if (s.kind === "text") d.classList.add("text");
  if (s.kind === "picture") {
    const url = safeUrl(s.url);
    if (url) { const img = el("img"); img.src = url; img.alt = s.name; d.append(img); }
  } else {
    d.style.background = s.fill ? rgba(s.fill, s.transparency) : "transparent";
  }
  if (s.line) d.style.border = `${Math.max(1, Math.round((s.lineWeight || 0.75) * 4 / 3))}px solid ${s.line}`;
  if (s.text) {
    const f = s.font || {};
    d.style.color = f.color || "#000";
    d.style.fontSize = pt(f.size || 11);
    if (f.bold) d.style.fontWeight = "bold";
    const flex = { left: "flex-start", center: "center", right: "flex-end", top: "flex-start", bottom: "flex-end" };
    if (flex[s.align]) { d.style.justifyContent = flex[s.align]; d.style.textAlign = s.align; }
    if (flex[s.valign]) d.style.alignItems = flex[s.valign];
    const link = safeUrl(s.link);
    if (link) { const a = el("a", "", s.text); a.href = link; a.target = "_blank"; a.rel = "noopener noreferrer"; d.append(a); }
    else d.append(document.createTextNode(s.text));
  }
  if (s.onAction) {
    d.classList.add("act");
    d.title = s.text || s.name;
    d.dataset.shape = s.name;
    act(d, "shape:" + sheetName + ":" + s.name, () => send({ type: "click", sheet: sheetName, shape: s.name }));
  }
  return d;
}

function renderSheetControl(c, sheetName) {
  const key = "sheet:" + sheetName + ":" + c.name;
  let e;
  const ctl = (extra) => Object.assign({ type: "control", sheet: sheetName, name: c.name }, extra);
  switch (c.kind) {
    case "TextBox": {
      e = el("input", "sc");
      e.type = c.passwordChar ? "password" : "text";
      if (c.passwordChar) e.autocomplete = "current-password";
      e.value = textValue(key, c.text, !!c.passwordChar, c.length);
      trackTyping(e, key, !!c.passwordChar);
      // A text sent with Enter is not sent again by the change event that
      // follows when the box loses its focus (or is drawn anew): the server
      // may have changed it meanwhile (a page number past the last page).
      e.addEventListener("change", () => { if (e.dataset.sent !== e.value) send(ctl({ text: e.value }), key); });
      e.addEventListener("keydown", ev => {
        if (ev.key !== "Enter") return;
        ev.preventDefault();
        e.dataset.sent = e.value;
        send(ctl({ text: e.value }), key);
        send({ type: "key", sheet: sheetName, name: c.name, key: 13 });
      });
      break;
    }
    case "ComboBox": {
      e = el("select", "sc");
      const items = c.items || [];
      if (!items.includes(c.text)) e.append(new Option(c.text || "", c.text || ""));
      for (const it of items) e.append(new Option(it, it));
      e.value = c.text || "";
      e.addEventListener("change", () => send(ctl({ text: e.value })));
      break;
    }
    case "CheckBox":
    case "OptionButton": {
      e = el("label", "sc");
      const box = el("input");
      box.type = c.kind === "CheckBox" ? "checkbox" : "radio";
      box.checked = !!c.value;
      box.dataset.key = key;
      box.addEventListener("change", () => send(ctl({ value: box.checked })));
      e.append(box, el("span", "", c.caption));
      break;
    }
    case "CommandButton":
      e = el("button", "sc", c.caption);
      act(e, key, () => send({ type: "click", sheet: sheetName, control: c.name }));
      break;
    default:  // Label
      e = el("div", "sc label", c.caption);
      if (c.back) e.style.background = c.back;
  }
  place(e, c);
  e.style.fontSize = pt(c.fontSize || 10.5);
  if (c.bold) e.style.fontWeight = "bold";
  if (c.color && c.kind !== "TextBox") e.style.color = c.color;
  if (c.align) { e.style.textAlign = c.align; if (c.kind === "Label") e.style.justifyContent = c.align === "right" ? "flex-end" : c.align === "center" ? "center" : "flex-start"; }
  if (c.enabled === false) e.disabled = true;
  if (!e.dataset.key) e.dataset.key = key;
  e.dataset.name = c.name;
  return e;
}

// --- Modal windows -------------------------------------------------------------

function renderModals(modals) {
  const host = document.getElementById("modals");
  const layers = modals.map((m, i) => {
    const layer = el("div", "layer");
    layer.style.zIndex = 10 + i;
    if (m.type === "msgbox") layer.append(renderMsgBox(m));
    else if (m.type === "file") layer.append(renderFileBox(m));
    else layer.append(renderForm(m));
    if (i < modals.length - 1) layer.inert = true;
    return layer;
  });
  host.replaceChildren(...layers);
  // A dialog just come to the top puts the focus where the server has it
  // (the barcode box of the entry dialog, say), unless the user is in it.
  const top = modals[modals.length - 1];
  const topForm = top && top.type === "form" ? top.name : null;
  if (topForm !== app.lastFocusForm) {
    app.lastFocusForm = topForm;
    if (topForm && top.activeControl) {
      setTimeout(() => {
        const a = document.activeElement;
        if (a && a.closest && a.closest(`[data-form="${CSS.escape(topForm)}"]`)) return;
        const t = document.querySelector(`[data-key="${CSS.escape("form:" + topForm + ":" + top.activeControl)}"]`);
        if (t && !t.disabled && !t.closest("[inert]")) t.focus();
      }, 0);
    }
  }
}

function windowFrame(caption, cls, onClose) {
  const w = el("div", "win " + (cls || ""));
  w.setAttribute("role", "dialog");
  w.setAttribute("aria-modal", "true");
  const title = el("div", "win-title");
  title.append(el("span", "", caption));
  if (onClose) {
    const x = el("button", "win-close", "×");
    x.title = "关闭";
    act(x, "close:" + caption + ":" + (cls || ""), onClose);
    title.append(x);
  }
  const body = el("div", "win-body");
  w.append(title, body);
  return [w, body];
}

const BUTTONS = {
  OKOnly: [["OK", "确定"]],
  OKCancel: [["OK", "确定"], ["Cancel", "取消"]],
  YesNo: [["Yes", "是(Y)"], ["No", "否(N)"]],
  YesNoCancel: [["Yes", "是(Y)"], ["No", "否(N)"], ["Cancel", "取消"]],
};
const ICONS = { critical: "×", exclamation: "!", information: "i", question: "?" };

function renderMsgBox(m) {
  const buttons = BUTTONS[m.buttons] || BUTTONS.OKOnly;
  const cancel = buttons.find(b => b[0] === "Cancel") || (buttons.length === 1 ? buttons[0] : null);
  const [w, body] = windowFrame(m.title || "出入库管理系统", "msg", cancel ? () => send({ type: "msgbox", answer: cancel[0] }) : null);
  if (ICONS[m.icon]) body.append(el("div", "icon " + m.icon, ICONS[m.icon]));
  body.append(el("div", "prompt", m.prompt));
  const row = el("div", "buttons");
  for (const [answer, text] of buttons) {
    const b = el("button", "", text);
    b.dataset.answer = answer;
    b.dataset.key = "msgbox:" + answer;
    act(b, "msgbox:" + answer, () => send({ type: "msgbox", answer }));
    row.append(b);
  }
  w.append(row);
  setTimeout(() => { const b = row.querySelector("button"); if (b && !document.activeElement?.dataset?.key) b.focus(); }, 0);
  return w;
}

function sizeText(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1).replace(/\.0$/, "") + " MB";
  if (bytes >= 1024) return (bytes / 1024).toFixed(1).replace(/\.0$/, "") + " KB";
  return bytes + " 字节";
}

function renderFileBox(m) {
  const cancel = () => send({ type: "file", cancel: true });
  const [w, body] = windowFrame(m.title || "打开", "filebox", cancel);
  body.append(el("div", "", m.filter ? "文件类型：" + String(m.filter).split(",")[0] : "选择文件"));
  const input = el("input");
  input.type = "file";
  const exts = String(m.filter || "").split(",").slice(1).join(";").split(";").map(s => s.trim().replace(/^\*/, "")).filter(s => s.startsWith("."));
  if (exts.length) input.accept = exts.join(",");
  body.append(input);
  const row = el("div", "buttons");
  const ok = el("button", "", "打开");
  ok.addEventListener("click", async () => {
    const f = input.files && input.files[0];
    if (!f) return;
    // The server takes nothing larger: say so before sending it.
    if (typeof m.limit === "number" && f.size > m.limit) {
      toast("文件超过上传上限（" + sizeText(m.limit) + "），请选择较小的文件。");
      return;
    }
    app.queue = app.queue.then(async () => {
      try {
        accept(await call("POST", "/api/upload", f, { "Content-Type": "application/octet-stream", "X-File-Name": encodeURIComponent(f.name) }));
      } catch (err) { toast("上传失败：" + err.message); }
    });
  });
  const no = el("button", "", "取消");
  no.addEventListener("click", cancel);
  row.append(ok, no);
  w.append(row);
  return w;
}

// Controls of a form, each inside its container (a Frame or a MultiPage page).
function renderForm(f) {
  const formEv = (extra, typedKey) => send(Object.assign({ type: "form", form: f.name }, extra), typedKey);
  const [w, body] = windowFrame(f.caption, "form", () => formEv({ event: "QueryClose" }));
  w.dataset.form = f.name;
  body.style.width = pt(f.width);
  // A form's height counts its caption bar and borders, as the toolkit does.
  body.style.height = pt(Math.max(20, f.height - 22));
  // A dialog larger than a small screen is scaled to fit it.
  const fit = Math.min(1, window.innerWidth * 0.96 / (f.width / 0.75 + 4),
                       window.innerHeight * 0.94 / (f.height / 0.75 + 10));
  if (fit < 1) w.style.zoom = String(fit);
  const byName = new Map(), parents = new Map();
  for (const c of f.controls) byName.set(c.name, c);
  const pageOf = new Map();  // page name -> [multipage control, index]
  for (const c of f.controls) if (c.kind === "MultiPage") (c.pages || []).forEach((p, i) => pageOf.set(p.name, [c, i]));
  const holders = new Map();  // container name -> element to append into
  holders.set("", body);
  const pending = [];
  for (const c of f.controls) {
    const e = renderFormControl(c, f, formEv, holders, pageOf);
    if (!e) continue;
    parents.set(c.name, c.parent || "");
    pending.push([c, e]);
  }
  for (const [c, e] of pending) {
    const holder = holders.get(c.parent || "") || body;
    holder.append(e);
  }
  w.addEventListener("keydown", ev => {
    if (ev.key === "Escape") {
      const cancel = f.controls.find(c => c.kind === "CommandButton" && c.cancel && c.visible && c.enabled);
      if (cancel) { ev.preventDefault(); formEv({ control: cancel.name, event: "Click" }); }
    }
  });
  void byName;
  return w;
}

function renderFormControl(c, f, formEv, holders, pageOf) {
  const key = "form:" + f.name + ":" + c.name;
  const ev = (event, extra, typedKey) => formEv(Object.assign({ control: c.name, event }, extra || {}), typedKey);
  let e;
  switch (c.kind) {
    case "ImageList":
    case "Timer":
      return null;
    case "TextBox": {
      e = el(c.multiLine ? "textarea" : "input", "fc");
      if (!c.multiLine) e.type = c.passwordChar ? "password" : "text";
      e.value = textValue(key, c.text, !!c.passwordChar, c.textLength);
      trackTyping(e, key, !!c.passwordChar);
      if (c.locked) e.readOnly = true;
      if (c.maxLength) e.maxLength = c.maxLength;
      const sendTyped = () => {
        // A box taken away by a redraw leaves its typing to the box drawn in
        // its place, which holds it as pending text.
        if (app.redrawing || !e.isConnected || e.dataset.sent === e.value) return;
        e.dataset.sent = e.value;
        ev("Change", { text: e.value }, key);
      };
      e.addEventListener("change", sendTyped);
      // The box drawn in place of the one typed in sends that typing when
      // the focus leaves it (no change event fires for it).
      e.addEventListener("blur", () => { const p = app.pending[key]; if (p && p.text === e.value) sendTyped(); });
      e.addEventListener("keydown", k => {
        if (k.key === "Enter" && !c.multiLine) {
          k.preventDefault();
          e.dataset.sent = e.value;
          ev("Change", { text: e.value }, key);
          ev("KeyPress", { keyAscii: 13 });
          // The text went with this Enter and is selected, so that what is
          // typed next (a scanned code right behind the last one) replaces
          // it instead of running on, even before the server has answered;
          // that typing is kept while the server still holds the sent text.
          app.pending[key] = { text: e.value, base: e.value };
          e.select();
        }
      });
      break;
    }
    case "ComboBox": {
      if (c.style === "dropDownList") {
        e = el("select", "fc");
        if (c.listIndex < 0) e.append(new Option("", "-1"));
        (c.items || []).forEach((it, i) => e.append(new Option(it, String(i))));
        e.value = String(c.listIndex);
        e.addEventListener("change", () => ev("Change", { index: +e.value }));
      } else {
        e = el("input", "fc");
        const list = el("datalist");
        list.id = "dl-" + Math.random().toString(36).slice(2);
        for (const it of c.items || []) list.append(new Option(it, it));
        e.setAttribute("list", list.id);
        e.value = c.text || "";
        e.addEventListener("change", () => {
          const i = (c.items || []).indexOf(e.value);
          ev("Change", i >= 0 ? { index: i } : { text: e.value });
        });
        const wrap = el("div", "fc");
        place(wrap, c);
        e.style.position = "static"; e.style.width = "100%"; e.style.height = "100%";
        wrap.append(e, list);
        if (c.locked) e.readOnly = true;
        e.dataset.key = key;
        if (!c.visible) wrap.classList.add("hidden");
        if (!c.enabled) e.disabled = true;
        return wrap;
      }
      if (c.locked) e.disabled = true;
      break;
    }
    case "CheckBox":
    case "OptionButton": {
      e = el("label", "fc");
      const box = el("input");
      box.type = c.kind === "CheckBox" ? "checkbox" : "radio";
      box.checked = !!c.value;
      box.dataset.key = key;
      box.disabled = !c.enabled;
      box.addEventListener("change", () => ev("Click", c.kind === "CheckBox" ? { value: box.checked } : {}));
      e.append(box, el("span", "", c.caption));
      break;
    }
    case "Label":
      e = el("div", "fc label", c.caption);
      break;
    case "Frame": {
      e = el("fieldset", "fc");
      if (c.caption) e.append(el("legend", "", c.caption));
      const inner = el("div", "frame-inner");
      e.append(inner);
      holders.set(c.name, inner);
      break;
    }
    case "MultiPage": {
      e = el("div", "fc");
      const tabs = el("div", "mp-tabs");
      (c.pages || []).forEach((p, i) => {
        const b = el("button", i === c.value ? "on" : "", p.caption);
        b.type = "button";
        act(b, key + ":page:" + i, () => { if (i !== c.value) ev("Change", { value: i }); });
        tabs.append(b);
        const page = el("div", "mp-page");
        if (i !== c.value) page.style.display = "none";
        holders.set(p.name, page);
        e.append(page);
      });
      e.prepend(tabs);
      break;
    }
    case "CommandButton":
      e = el("button", "fc", c.caption);
      e.type = "button";
      act(e, key, () => ev("Click"));
      break;
    case "ListView":
      e = renderListView(c, ev);
      break;
    case "TreeView":
      e = renderTreeView(c, ev);
      break;
    case "Toolbar": {
      e = el("div", "fc tb");
      for (const b of c.buttons || []) {
        if (!b.visible) continue;
        const btn = el("button", "", b.caption || b.key);
        btn.type = "button";
        btn.disabled = !b.enabled;
        if (b.toolTip) btn.title = b.toolTip;
        act(btn, c.name + ":tb:" + b.key, () => ev("ButtonClick", { key: b.key }));
        e.append(btn);
      }
      break;
    }
    case "DTPicker":
      e = el("input", "fc");
      e.type = "date";
      e.value = c.value || "";
      e.addEventListener("change", () => { if (e.value) ev("Change", { value: e.value }); });
      break;
    case "MonthView":
      e = el("input", "fc");
      e.type = "date";
      e.value = c.value || "";
      e.addEventListener("change", () => { if (e.value) ev("DateClick", { date: e.value }); });
      break;
    case "WebBrowser":
      e = el("iframe", "fc");
      e.setAttribute("sandbox", "");
      if (c.html) e.srcdoc = c.html;
      else if (safeUrl(c.url)) {
        // A page of this host keeps its origin (its pictures need the
        // session's cookie) and its upload form; scripts never run.
        if (c.url.startsWith("/")) e.setAttribute("sandbox", "allow-same-origin allow-forms");
        e.src = c.url;
      }
      break;
    default:
      e = el("div", "fc", c.name);
  }
  place(e, c);
  if (!e.dataset.key) e.dataset.key = key;
  e.dataset.name = c.name;
  if (!c.visible) e.classList.add("hidden");
  if (!c.enabled && "disabled" in e) e.disabled = true;
  if (c.toolTip) e.title = c.toolTip;
  return e;
}

function renderListView(c, ev) {
  const box = el("div", "fc lv" + (c.gridLines ? " grid" : ""));
  const t = el("table");
  const colgroup = el("colgroup");
  const head = el("tr");
  // A column of width 0 is hidden (the ID column of a list, say).
  const cols = c.columns || [];
  const shown = cols.map((col, i) => i).filter(i => cols[i].width !== 0);
  for (const i of shown) {
    const col = cols[i];
    const k = el("col"); if (col.width) k.style.width = pt(col.width); colgroup.append(k);
    head.append(el("th", "", col.text));
  }
  const thead = el("thead"); thead.append(head);
  const tbody = el("tbody");
  for (const it of c.items || []) {
    const tr = el("tr", it.selected ? "on" : "");
    const texts = [it.text, ...(it.subItems || [])];
    const tds = (cols.length ? shown : [0]).map(i => el("td", "", texts[i] || ""));
    if (c.checkBoxes && tds.length) {
      const cb = el("input"); cb.type = "checkbox"; cb.checked = !!it.checked;
      cb.addEventListener("click", e => e.stopPropagation());
      cb.addEventListener("change", () => ev("ItemCheck", { index: it.index, checked: cb.checked }));
      tds[0].prepend(cb);
    }
    tr.append(...tds);
    act(tr, "lv:" + c.name + ":" + it.index, () => ev("ItemClick", { index: it.index }),
        () => ev("DblClick", { index: it.index }));
    tbody.append(tr);
  }
  t.append(colgroup, thead, tbody);
  box.append(t);
  return box;
}

function renderTreeView(c, ev) {
  const box = el("div", "fc tv");
  const open = renderTreeView.open || (renderTreeView.open = new Map());
  const build = nodes => {
    const ul = el("ul");
    for (const n of nodes) {
      const li = el("li");
      const kids = n.children || [];
      const id = c.name + ":" + n.key;
      const expanded = open.has(id) ? open.get(id) : n.expanded || true;
      const tw = el("span", "tw", kids.length ? (expanded ? "▾" : "▸") : "");
      tw.addEventListener("click", () => { open.set(id, !expanded); render(app.state); });
      li.append(tw);
      const node = el("span", "node" + (n.selected ? " on" : ""));
      if (c.checkBoxes) {
        const cb = el("input"); cb.type = "checkbox"; cb.checked = !!n.checked;
        cb.addEventListener("change", () => ev("NodeCheck", { key: n.key, checked: cb.checked }));
        node.append(cb);
      }
      if (c.editing === n.key) {
        const input = el("input"); input.value = n.text; input.dataset.key = "edit:" + id;
        const done = () => ev("AfterLabelEdit", { key: n.key, text: input.value });
        input.addEventListener("keydown", k => { if (k.key === "Enter") { k.preventDefault(); done(); } });
        input.addEventListener("blur", done, { once: true });
        node.append(input);
        setTimeout(() => input.focus(), 0);
      } else {
        node.append(el("span", "", n.text));
      }
      node.addEventListener("click", e => { if (e.target.tagName !== "INPUT") ev("NodeClick", { key: n.key }); });
      if (c.labelEdit === "automatic" && !c.editing) {
        node.addEventListener("dblclick", () => {
          const text = window.prompt("名称", n.text);
          if (text !== null) ev("AfterLabelEdit", { key: n.key, text });
        });
      }
      li.append(node);
      if (kids.length && expanded) li.append(build(kids));
      ul.append(li);
    }
    return ul;
  };
  box.append(build(c.nodes || []));
  return box;
}

// --- Files and print previews ------------------------------------------------------

function noteDownloads(list) {
  const max = list.reduce((m, d) => Math.max(m, d.id), 0);
  if (app.maxDownload === null) { app.maxDownload = max; return; }
  for (const d of list) {
    if (d.id <= app.maxDownload) continue;
    const href = "/api/download?name=" + encodeURIComponent(d.name);
    const a = el("a"); a.href = href; a.setAttribute("download", d.name);
    document.body.append(a); a.click(); a.remove();
    toast("已导出：" + d.name, { text: "下载", href });
  }
  app.maxDownload = Math.max(app.maxDownload, max);
}

function notePrints(list) {
  const max = list.reduce((m, id) => Math.max(m, id), 0);
  if (app.maxPrint === null) { app.maxPrint = max; return; }
  if (max > app.maxPrint) showPreview(max);
  app.maxPrint = max;
}

function showPreview(id) {
  const layer = el("div", "layer");
  layer.style.zIndex = 40;
  layer.style.position = "fixed"; layer.style.inset = "0"; layer.style.display = "flex";
  layer.style.alignItems = "center"; layer.style.justifyContent = "center"; layer.style.background = "rgba(20,32,48,.28)";
  const [w, body] = windowFrame("打印预览", "preview", () => layer.remove());
  const frame = el("iframe");
  frame.src = "/api/print?id=" + id;
  body.append(frame);
  const row = el("div", "buttons");
  const print = el("button", "", "打印");
  print.addEventListener("click", () => frame.contentWindow.print());
  const close = el("button", "", "关闭");
  close.addEventListener("click", () => layer.remove());
  row.append(print, close);
  w.append(row);
  layer.append(w);
  document.body.append(layer);
}

// --- Start ------------------------------------------------------------------------

function reportWindow() {
  const v = document.getElementById("view");
  const size = { type: "window", width: Math.round(v.clientWidth * 0.75 / app.zoom),
                 height: Math.round(v.clientHeight * 0.75 / app.zoom) };
  const key = size.width + "x" + size.height;
  if (key === app.lastWindow) return;
  app.lastWindow = key;
  send(size);
}

document.getElementById("close-window").addEventListener("click", () => send({ type: "close" }));
document.getElementById("logout").addEventListener("click", () => send({ type: "logout" }));
document.getElementById("back").addEventListener("click", e =>
  send({ type: "click", sheet: e.currentTarget.dataset.sheet, shape: "关闭" }));
let resizeTimer = 0;
window.addEventListener("resize", () => { clearTimeout(resizeTimer); resizeTimer = setTimeout(() => { reportWindow(); if (app.state) render(app.state); }, 200); });
refresh().then(reportWindow).catch(err => toast("无法连接：" + err.message));
