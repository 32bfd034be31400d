// Drives browser sessions through the workbook host: login, the main
// window's groups, a paged list, a message box, a dialog, an export that
// downloads, logout, separate accounts side by side, idle expiry, and a new
// user adding a warehouse, finding it by its initials and deleting it, a
// new user entering documents by picker and by a scanner's fast burst, and
// a product picture uploaded that another account's session cannot fetch.
"use strict";
const { chromium } = require("playwright-core");
const { execFileSync, spawn } = require("child_process");
const assert = require("assert/strict");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");

const build = process.argv[2];
const exe = path.join(build, "stockbook");
const shots = path.join(build, "e2e");
// Long enough that no page expires while another browser starts on a busy
// machine; the expiry itself is waited for once.
const IDLE_SECONDS = 20;

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
    s.on("error", reject);
  });
}

function stockbook(settings, ...args) {
  return execFileSync(exe, ["--settings", settings, ...args], { encoding: "utf8" });
}

// The PostgreSQL test cluster, when scripts/test runs one.
const pg = process.env.STOCKBOOK_TEST_PG_HOST ? {
  host: process.env.STOCKBOOK_TEST_PG_HOST, port: process.env.STOCKBOOK_TEST_PG_PORT || "5432",
  user: process.env.STOCKBOOK_TEST_PG_USER || "postgres",
} : null;
function psql(database, sql) {
  return execFileSync("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", database, "-v", "ON_ERROR_STOP=1",
                               "-q", "-c", sql], { encoding: "utf8" });
}

// Settings for a fresh database of the engine in the data folder.
function databaseSettings(engine, data) {
  if (engine === "sqlite") return { engine: "sqlite" };
  const name = "stockbook_e2e_" + path.basename(data).replace(/[^a-zA-Z0-9]/g, "").toLowerCase();
  psql("postgres", `CREATE DATABASE ${name}`);
  const enc = text => execFileSync(exe, ["encipher", "--", text], { encoding: "utf8" }).trim();
  return { engine: "postgres", server: enc(`${pg.host}:${pg.port}`), name: enc(name), login: enc(pg.user),
           password: "", dropName: name };
}

function seed(engine, data, db) {
  // 120 customers for one account, 3 for the other.
  const acme = `INSERT INTO 客户信息 (客户名称, 联系人, 禁用, 授权码) VALUES
      ('ACME客户1', '甲', 'False', 'acme'), ('ACME客户2', '乙', 'False', 'acme'), ('ACME客户3', '丙', 'False', 'acme');`;
  if (engine === "sqlite") {
    execFileSync("sqlite3", [path.join(data, "stockbook.db"), `
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
      INSERT INTO 客户信息 (客户名称, 联系人, 联系电话, 禁用, 授权码)
        SELECT '演示客户' || printf('%03d', i), '联系人' || i, '0571-' || (8000000 + i), 'False', 'demo' FROM n;
      ${acme}`]);
  } else {
    psql(db.dropName, `INSERT INTO 客户信息 (客户名称, 联系人, 联系电话, 禁用, 授权码)
        SELECT '演示客户' || lpad(i::text, 3, '0'), '联系人' || i, '0571-' || (8000000 + i), 'False', 'demo'
        FROM generate_series(1, 120) AS i; ${acme}`);
  }
}

async function waitFor(cond, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await cond()) return;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise(r => setTimeout(r, 50));
  }
}

const sheetName = page => page.textContent("#sheet-title");
const pagingText = page => page.textContent('[data-name="分页结果"]');

async function onSheet(page, name) {
  await waitFor(async () => (await sheetName(page)) === name, "sheet " + name);
}

async function login(page, base, account, password, viaEnter = false) {
  await page.goto(base);
  await page.waitForSelector('[data-name="TextBox3"]');
  await page.fill('[data-name="TextBox3"]', account);
  await page.fill('[data-name="TextBox1"]', "admin");
  await page.fill('[data-name="TextBox2"]', password);
  if (viaEnter) await page.press('[data-name="TextBox2"]', "Enter");
  else await page.click('[data-shape="登录"]');
  await onSheet(page, "主窗口");
}

async function clickShape(page, name) {
  await page.click(`[data-shape="${name}"]`);
}

async function answer(page, button) {
  await page.waitForSelector(`.msg button[data-answer="${button}"]`);
  const prompt = await page.textContent(".msg .prompt");
  await page.click(`.msg button[data-answer="${button}"]`);
  await waitFor(async () => (await page.$(".msg")) === null, "message box to close");
  return prompt;
}

const dialog = name => `.win.form[data-form="${name}"]`;

async function fillDialog(page, form, values) {
  for (const [control, text] of Object.entries(values))
    await page.fill(`${dialog(form)} [data-name="${control}"]`, text);
}

async function pressButton(page, form, caption) {
  await page.click(`${dialog(form)} button.fc:text-is("${caption}")`);
}

async function closed(page, form) {
  await waitFor(async () => (await page.$(dialog(form))) === null, form + " to close");
}

// The list's data rows (below the two header rows) as arrays of the cell
// texts as shown.
async function listRows(page) {
  return page.$$eval("table.grid tr", trs => trs.slice(2)
    .map(tr => [...tr.querySelectorAll("td")].map(td => td.innerText))
    .filter(cells => cells[0] !== ""));
}

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  for (const f of fs.readdirSync(shots))  // what an earlier run left
    if (f.endsWith(".xlsx") || f.startsWith("failure-")) fs.rmSync(path.join(shots, f));
  await run("sqlite");
  if (pg) await run("postgres");
  else console.log("e2e: PostgreSQL not configured, SQLite only");
}

async function run(engine) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "stockbook-e2e-"));
  const settings = path.join(data, "settings.json");
  const db = databaseSettings(engine, data);
  const { dropName, ...database } = db;
  fs.writeFileSync(settings, JSON.stringify({ database, host: { data_folder: data } }));
  stockbook(settings, "db", "init");
  const pw = {};
  for (const [code, company] of [["demo", "演示公司"], ["acme", "另一公司"], ["fresh", "新公司"], ["typing", "打字公司"], ["docs", "单据公司"]]) {
    const out = stockbook(settings, "account", "create", code, "--company", company);
    pw[code] = /password of admin: (\S+)/.exec(out)[1];
  }
  seed(engine, data, db);
  seedDocuments(engine, data, db);

  const port = await freePort();
  const base = `http://127.0.0.1:${port}/`;
  const server = spawn(exe, ["serve", "--port", String(port), "--data", data, "--idle-seconds", String(IDLE_SECONDS)],
                       { stdio: ["ignore", "pipe", "inherit"] });
  let log = "";
  server.stdout.on("data", d => { log += d; });
  await waitFor(async () => log.includes("listening"), "the server to listen");

  process.on("exit", () => server.kill("SIGTERM"));

  // Each user is a browser of its own with a fresh profile.
  const browsers = [];
  const pages = [];
  const profiles = [];
  const errors = [];
  const newPage = async (viewport = { width: 1366, height: 768 }) => {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "stockbook-chromium-"));
    profiles.push(profile);
    const ctx = await chromium.launchPersistentContext(profile, {
          executablePath: "/usr/bin/chromium",
          args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync"],
          viewport,
          acceptDownloads: true,
        });
    browsers.push(ctx);
    const page = ctx.pages()[0] || await ctx.newPage();
    page.on("pageerror", e => errors.push(e.message));
    pages.push(page);
    return page;
  };
  try {
    const a = await newPage();
    // The second browser starts now: starting one takes seconds on a busy
    // machine, longer than the idle time the first one's session has.
    const b = await newPage();
    await a.goto(base);
    await a.waitForSelector('[data-name="TextBox3"]');
    await a.screenshot({ path: path.join(shots, "login.png") });

    // A wrong password is refused with the system's message.
    await a.fill('[data-name="TextBox3"]', "demo");
    await a.fill('[data-name="TextBox1"]', "admin");
    await a.fill('[data-name="TextBox2"]', "wrong");
    await clickShape(a, "登录");
    assert.equal(await answer(a, "OK"), "账号或密码错误!或不存在");
    assert.equal(await sheetName(a), "登录");

    await login(a, base, "demo", pw.demo);
    assert.equal(await a.textContent('[data-name="Label1"]'), "演示公司");
    await a.screenshot({ path: path.join(shots, "main.png") });

    // Groups switch their panels.
    await clickShape(a, "基础资料_A");
    await a.waitForSelector('[data-shape="客户信息"]');
    assert.equal(await a.$('[data-shape="入库单据"]'), null);
    await clickShape(a, "系统设置_A");
    await a.waitForSelector('[data-shape="退出系统"]');
    await clickShape(a, "基础资料_A");

    // A list sheet: refresh, page, page size, page number.
    await clickShape(a, "客户信息");
    await onSheet(a, "客户信息");
    await clickShape(a, "刷新");
    await waitFor(async () => /共120条记录,第1页,共3页/.test(await pagingText(a)), "the first page");
    assert.ok((await a.textContent("table.grid")).includes("演示客户001"));
    await clickShape(a, "下一页");
    await waitFor(async () => /第2页,共3页/.test(await pagingText(a)), "the second page");
    await a.selectOption('[data-name="每页数"]', "100");
    await waitFor(async () => /共2页/.test(await pagingText(a)), "two pages of 100");
    await a.fill('[data-name="当前页"]', "9");
    await a.press('[data-name="当前页"]', "Enter");
    await waitFor(async () => /第2页,共2页/.test(await pagingText(a)), "the page number clamped");
    await clickShape(a, "首页");
    await waitFor(async () => /第1页,共2页/.test(await pagingText(a)), "the first page again");
    await a.click('table.grid td[data-r="3"][data-c="2"]');
    await a.screenshot({ path: path.join(shots, "list.png") });

    // A question: delete the selected customer? No.
    await clickShape(a, "删除");
    await answer(a, (await a.$('.msg button[data-answer="No"]')) ? "No" : "Cancel");
    await waitFor(async () => /共120条记录/.test(await pagingText(a)), "nothing deleted");

    // A dialog opens over the sheet; the other account's session sees none.
    await login(b, base, "acme", pw.acme, true);
    await clickShape(a, "新增");
    await a.waitForSelector(".win.form");
    await a.screenshot({ path: path.join(shots, "dialog.png") });
    await clickShape(b, "基础资料_A");
    await clickShape(b, "客户信息");
    await onSheet(b, "客户信息");
    await clickShape(b, "刷新");
    await waitFor(async () => /共3条记录/.test(await pagingText(b)), "the other account's list");
    const bText = await b.textContent("table.grid");
    assert.ok(bText.includes("ACME客户1") && !bText.includes("演示客户"));
    assert.equal(await b.$(".win"), null);
    assert.ok(!(await a.textContent("table.grid")).includes("ACME"));
    await a.click(".win.form .win-close");
    await waitFor(async () => (await a.$(".win.form")) === null, "the dialog to close");

    // Export: the file is written in the session's folder and downloaded.
    const download = a.waitForEvent("download");
    await clickShape(a, "导出");
    const file = await download;
    assert.match(file.suggestedFilename(), /^\d{14}.*\.xlsx$/);
    const saved = path.join(shots, file.suggestedFilename());
    await file.saveAs(saved);
    assert.equal(fs.readFileSync(saved).subarray(0, 2).toString(), "PK");
    if (await a.$(".msg")) await answer(a, "OK");

    // Logout returns to the login sheet.
    await a.click("#logout");
    await answer(a, "Yes");
    await onSheet(a, "登录");

    // After the idle time the next action meets a fresh login sheet.
    await login(a, base, "demo", pw.demo);
    await new Promise(r => setTimeout(r, (IDLE_SECONDS + 2) * 1000));
    await clickShape(a, "基础资料_A");
    await onSheet(a, "登录");
    await a.waitForSelector(".toast");

    await newWarehouseFoundAndDeleted(await newPage(), base, pw.fresh);
    await settlementAccountsListed(await newPage(), base, pw.fresh);
    await boxesShowWhatTheServerHolds(await newPage(), base, pw.typing);
    await pagesSearchesAndExports(await newPage(), base, pw.demo);
    await smallScreen(await newPage({ width: 1024, height: 768 }), base, pw.typing);
    await operatorGrantedAndDisabled(await newPage(), await newPage(), base, pw.fresh);
    await documentsEntered(await newPage(), base, pw.docs);
    await lastMonthsDocumentsAuditedAndExported(await newPage(), base, settings, engine, db);
    await productsUnderANewCategory(await newPage(), base, pw.fresh);
    await stockAndProfitShown(await newPage(), base, settings, engine, db);
    await hostKilledMidSave(await newPage(), engine);
    await pictureUploadedAndPrivate(await newPage(), await newPage(), base, pw);
    await customersImported(await newPage(), base, pw.fresh);
    if (engine === "sqlite" && pg) {
      // Last: the host stops for the move and starts again on PostgreSQL.
      await movedToPostgres(newPage, { settings, data, base, server }, pw.demo);
    }
    assert.equal(errors.length, 0, errors.join("\n"));
    console.log(`e2e (${engine}): all passed; screenshots in ${shots}`);
  } catch (e) {
    for (const [i, p] of pages.entries()) {
      const seen = await p.evaluate(() => JSON.stringify({
        busy: app.busy, sheet: app.state && app.state.sheet && app.state.sheet.name,
        modals: app.state && app.state.modals, reply: app.state && app.state.reply,
      })).catch(x => String(x));
      console.error(`browser ${i + 1} last saw: ${seen}`);
      await p.screenshot({ path: path.join(shots, `failure-${i + 1}.png`) }).catch(() => {});
    }
    throw e;
  } finally {
    for (const ctx of browsers) await ctx.close().catch(() => {});
    server.kill("SIGTERM");
    for (const dir of [data, ...profiles]) fs.rmSync(dir, { recursive: true, force: true });
    if (dropName) { await new Promise(r => setTimeout(r, 500)); psql("postgres", `DROP DATABASE IF EXISTS ${dropName} WITH (FORCE)`); }
  }
}

// The customer list of account demo as a user sees it: paging text and the
// first page's rows.
async function customerList(page, base, password) {
  await login(page, base, "demo", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "客户信息");
  await onSheet(page, "客户信息");
  await clickShape(page, "刷新");
  await waitFor(async () => /共\d+条记录/.test(await pagingText(page)), "the customer list");
  return { paging: await pagingText(page), rows: await listRows(page) };
}

// The administrator moves the SQLite database to PostgreSQL with db copy and
// restarts the host on the new settings: a user logs in as before and sees
// the same lists.
async function movedToPostgres(newPage, from, password) {
  const before = await customerList(await newPage(), from.base, password);
  await new Promise(resolve => { from.server.once("exit", resolve); from.server.kill("SIGTERM"); });

  const data = fs.mkdtempSync(path.join(os.tmpdir(), "stockbook-e2e-moved-"));
  const { dropName, ...database } = databaseSettings("postgres", data);
  const settings = path.join(data, "settings.json");
  fs.writeFileSync(settings, JSON.stringify({ database, host: { data_folder: data } }));
  let server = null;
  try {
    const out = stockbook(from.settings, "db", "copy", "--to", settings);
    assert.match(out, /库存余额：与明细一致/);
    const port = await freePort();
    const base = `http://127.0.0.1:${port}/`;
    server = spawn(exe, ["serve", "--port", String(port), "--data", data], { stdio: ["ignore", "pipe", "inherit"] });
    let log = "";
    server.stdout.on("data", d => { log += d; });
    await waitFor(async () => log.includes("listening"), "the moved host to listen");
    const after = await customerList(await newPage(), base, password);
    assert.deepEqual(after, before);
  } finally {
    if (server) await new Promise(resolve => { server.once("exit", resolve); server.kill("SIGTERM"); });
    fs.rmSync(data, { recursive: true, force: true });
    psql("postgres", `DROP DATABASE IF EXISTS ${dropName} WITH (FORCE)`);
  }
}

// A user imports a customer file with one row missing its name: the counts
// and each row's result show in the dialog, and 下载结果 hands the file back
// with the reason beside the bad row. Then a file of a thousand rows with
// three faulty ones: the dialog lists every row's result, and the copy
// downloaded has the three reasons beside their rows.
async function customersImported(page, base, password) {
  const Z = "Z_数据导入";
  const tool = key => `${dialog(Z)} [data-act="Toolbar1:tb:${key}"]`;
  await login(page, base, "fresh", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "客户信息");
  await onSheet(page, "客户信息");
  await clickShape(page, "导入");
  await page.waitForSelector(".filebox");
  const csv = "客户名称,联系人,联系电话,客户类型,所属地区,联系地址,备注\n" +
              "导入客户甲,张三,0571-1,批发,杭州,,\n,无名,,,,,\n导入客户乙,李四,,批发,杭州,,\n";
  await page.setInputFiles(".filebox input[type=file]", { name: "客户导入.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await page.click('.filebox .buttons button:text-is("打开")');
  await page.waitForSelector(dialog(Z));
  await page.click(tool("导入"));
  assert.equal(await answer(page, "OK"), "导入完成！");
  await waitFor(async () => /成功2条,失败1条/.test(await page.textContent(`${dialog(Z)} [data-name="Label1"]`)), "the counts");
  const results = await page.$$eval(`${dialog(Z)} .lv tbody tr`, trs => trs.map(tr => tr.lastElementChild.innerText));
  assert.deepEqual(results, ["已导入", "不能为空!", "已导入"]);
  await page.screenshot({ path: path.join(shots, "import.png") });

  const download = page.waitForEvent("download");
  await page.click(tool("下载结果"));
  const file = await download;
  const saved = path.join(shots, "import-" + file.suggestedFilename());
  await file.saveAs(saved);
  const strings = execFileSync("unzip", ["-p", saved, "xl/sharedStrings.xml"], { encoding: "utf8" });
  assert.ok(strings.includes("处理结果") && strings.includes("不能为空!"), "the results in the file");
  if (await page.$(".msg")) await answer(page, "OK");
  await page.click(tool("关闭"));
  await closed(page, Z);

  // A thousand rows, three of them faulty: a name the account has, a name
  // given twice, no name.
  const faulty = { 100: "导入客户甲", 500: "批量客户0007", 900: "" };
  let big = "客户名称,联系人,联系电话,客户类型,所属地区,联系地址,备注\n";
  for (let i = 1; i <= 1000; i++)
    big += `${i in faulty ? faulty[i] : "批量客户" + String(i).padStart(4, "0")},联系人${i},,零售,宁波,,\n`;
  await clickShape(page, "导入");
  await page.waitForSelector(".filebox");
  await page.setInputFiles(".filebox input[type=file]", { name: "千行客户.csv", mimeType: "text/csv", buffer: Buffer.from(big) });
  await page.click('.filebox .buttons button:text-is("打开")');
  await page.waitForSelector(dialog(Z));
  await page.click(tool("导入"));
  assert.equal(await answer(page, "OK"), "导入完成！");
  assert.equal(await page.textContent(`${dialog(Z)} [data-name="Label1"]`),
               "共1000条数据！成功997条,失败3条,详情请拉到最后一列！");
  const shown = await page.$$eval(`${dialog(Z)} .lv tbody tr`, trs => trs.map(tr => tr.lastElementChild.innerText));
  assert.equal(shown.length, 1000);
  const reasons = { 100: "系统已存在!", 500: "信息重复!", 900: "不能为空!" };
  shown.forEach((r, i) => assert.equal(r, reasons[i + 1] || "已导入", `row ${i + 1}`));

  const bigDownload = page.waitForEvent("download");
  await page.click(tool("下载结果"));
  const bigFile = await bigDownload;
  const bigSaved = path.join(shots, "import-" + bigFile.suggestedFilename());
  await bigFile.saveAs(bigSaved);
  if (await page.$(".msg")) await answer(page, "OK");
  // Column H of the copy: the result of each row, the sheet's row 1 being the titles.
  const column = xlsxColumn(bigSaved, "H");
  assert.equal(column[1], "处理结果");
  for (const [row, reason] of Object.entries(reasons)) assert.equal(column[Number(row) + 1], reason, `row ${row} in the file`);
  assert.equal(Object.values(column).filter(t => t === "已导入").length, 997);
  await page.click(tool("关闭"));
  await closed(page, Z);
}

// The texts of one column of the first sheet of an .xlsx file whose texts
// are shared strings, by row number.
function xlsxColumn(file, letters) {
  const unzip = part => execFileSync("unzip", ["-p", file, part], { encoding: "utf8", maxBuffer: 1 << 26 });
  const unescape = t => t.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&amp;/g, "&");
  const strings = [...unzip("xl/sharedStrings.xml").matchAll(/<si>(.*?)<\/si>/gs)]
    .map(m => unescape([...m[1].matchAll(/<t[^>]*>(.*?)<\/t>/gs)].map(t => t[1]).join("")));
  const out = {};
  for (const m of unzip("xl/worksheets/sheet1.xml").matchAll(/<c r="([A-Z]+)(\d+)"([^>]*)>(.*?)<\/c>/gs)) {
    if (m[1] !== letters) continue;
    const v = /<v>(.*?)<\/v>/.exec(m[4]);
    if (v) out[Number(m[2])] = /t="s"/.test(m[3]) ? strings[Number(v[1])] : v[1];
  }
  return out;
}

// A user uploads a product picture on the picture page of the host's own
// picture service and sees it; a session of another account gets nothing at
// the picture's address.
async function pictureUploadedAndPrivate(a, b, base, pw) {
  const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
  await login(a, base, "typing", pw.typing);
  await login(b, base, "acme", pw.acme);
  const show = await a.context().newPage();  // beside the workbook, in the same session
  await show.goto(base + "pictures/TP/TP.asp?SQM=typing&BH=P0001&now=1");
  await show.waitForSelector(".empty");
  await show.setInputFiles('input[type="file"]', { name: "my photo.png", mimeType: "image/png", buffer: png });
  await show.click('button[type="submit"]');
  await show.waitForSelector("img#picture");
  assert.ok((await show.textContent(".message")).includes("上传成功"));
  await waitFor(async () => show.evaluate(() => document.getElementById("picture").naturalWidth === 1), "the picture shown");
  await show.screenshot({ path: path.join(shots, "picture.png") });
  const address = "/pictures/TP/typing/P0001.jpg?now=2";
  const fetchStatus = (page, url) => page.evaluate(u => fetch(u).then(r => r.status), url);
  assert.equal(await fetchStatus(show, address), 200);
  assert.equal(await fetchStatus(b, address), 404);
  assert.equal(await fetchStatus(b, "/pictures/TP/TP.asp?SQM=typing&BH=P0001&now=3"), 403);
  await show.close();
}

// The admin of an account adds an operator with only 仓库信息\新增; that
// operator, in a second browser, is refused 修改; once the admin disables
// it, its next action meets the login sheet.
async function operatorGrantedAndDisabled(a, b, base, password) {
  const P = "Z_操作员权限", E = "Z_操作员添加";
  const toolbar = key => `${dialog(P)} [data-act="Toolbar1:tb:${key}"]`;
  const openOperators = async () => {
    await clickShape(a, "系统设置_A");
    await clickShape(a, "操作员设置");
    await a.waitForSelector(dialog(P));
  };
  await login(a, base, "fresh", password);
  await openOperators();
  await a.click(toolbar("新增"));
  await a.waitForSelector(dialog(E));
  await fillDialog(a, E, { TextBox1: "clerk", TextBox2: "clerk-pw", TextBox3: "clerk-pw" });
  await pressButton(a, E, "保存(F)");
  await closed(a, E);
  await waitFor(async () => (await a.textContent(`${dialog(P)} .lv`)).includes("clerk"), "the new operator listed");
  const row = `${dialog(P)} [data-act="lv:ListView1:2"]`;
  await a.click(row);
  await a.waitForSelector(row + ".on");
  await a.evaluate(sel => {
    const node = li => li.querySelector(":scope > .node").innerText.trim();
    const parent = [...document.querySelectorAll(sel + " .tv li")].find(li => node(li) === "仓库信息");
    [...parent.querySelectorAll(":scope > ul > li")].find(li => node(li) === "新增")
      .querySelector("input").click();
  }, dialog(P));
  await waitFor(async () => (await a.$$(`${dialog(P)} .tv input:checked`)).length === 1, "one box ticked");
  await a.click(toolbar("保存权限"));
  // The question's answer brings the next box at once.
  const prompt = async () => { const m = await a.$(".msg .prompt"); return m ? m.textContent() : ""; };
  await a.waitForSelector('.msg button[data-answer="OK"]');
  assert.equal(await prompt(), "是否要更改用户：clerk  的权限？");
  await a.click('.msg button[data-answer="OK"]');
  await waitFor(async () => (await prompt()) === "权限保存成功！", "the permissions saved");
  await answer(a, "OK");
  await a.screenshot({ path: path.join(shots, "operators.png") });
  await a.click(`${dialog(P)} .win-close`);
  await closed(a, P);

  await b.goto(base);
  await b.waitForSelector('[data-name="TextBox3"]');
  await b.fill('[data-name="TextBox3"]', "fresh");
  await b.fill('[data-name="TextBox1"]', "clerk");
  await b.fill('[data-name="TextBox2"]', "clerk-pw");
  await clickShape(b, "登录");
  await onSheet(b, "主窗口");
  await clickShape(b, "基础资料_A");
  await clickShape(b, "仓库信息");
  await onSheet(b, "仓库信息");
  await clickShape(b, "修改");
  assert.equal(await answer(b, "OK"), "没有该功能的操作权限,请在系统设置中分配！");

  await openOperators();
  await a.click(row);
  await a.waitForSelector(row + ".on");
  await a.click(toolbar("修改"));
  await a.waitForSelector(dialog(E));
  await a.click(`${dialog(E)} [data-name="CheckBox1"] input`);
  await clickShape(b, "刷新");  // still working, within the idle time
  await pressButton(a, E, "保存(F)");
  await closed(a, E);
  await clickShape(b, "刷新");
  assert.equal(await answer(b, "OK"), "当前操作员已被禁用或删除,请重新登录！");
  await onSheet(b, "登录");
  await waitFor(async () => (await a.textContent(`${dialog(P)} .lv`)).includes("√"), "the operator shown disabled");
  await a.click(`${dialog(P)} .win-close`);
  await closed(a, P);
}

// A new user of a fresh account adds two warehouses, finds one by its
// initials typed in lower case, and deletes it.
async function newWarehouseFoundAndDeleted(page, base, password) {
  const W = "A1_仓库信息", F = "A1_仓库查找";
  await login(page, base, "fresh", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "仓库信息");
  await onSheet(page, "仓库信息");
  assert.deepEqual(await listRows(page), []);

  const added = [
    { TextBox1: "北京总仓", TextBox2: "张三", TextBox3: "010-12345678", TextBox4: "北京市朝阳区1号" },
    { TextBox1: "  上海分仓", TextBox2: "李四" },  // shown with its leading blanks
  ];
  for (const [i, fields] of added.entries()) {
    await clickShape(page, "新增");
    await page.waitForSelector(dialog(W));
    await fillDialog(page, W, fields);
    if (i === 0) await page.check(`${dialog(W)} [data-name="CheckBox1"] input`);
    if (i === 0) await page.screenshot({ path: path.join(shots, "warehouse.png") });
    await pressButton(page, W, "保存(F)");
    await closed(page, W);
  }
  await waitFor(async () => (await listRows(page)).length === 2, "two warehouses listed");
  const rows = await listRows(page);
  // ID, 序号, then the fields; the default warehouse is flagged.
  assert.deepEqual(rows[0].slice(2, 7), ["北京总仓", "张三", "010-12345678", "北京市朝阳区1号", "√"]);
  assert.deepEqual(rows[1].slice(2, 7), ["  上海分仓", "李四", "", "", ""]);
  await page.screenshot({ path: path.join(shots, "warehouses.png") });

  await clickShape(page, "查询");
  await page.waitForSelector(dialog(F));
  await fillDialog(page, F, { TextBox1: "bjzc" });
  await pressButton(page, F, "查询(F)");
  await waitFor(async () => (await listRows(page)).length === 1, "only the matching warehouse");
  assert.equal((await listRows(page))[0][2], "北京总仓");
  await page.screenshot({ path: path.join(shots, "warehouse-found.png") });
  await pressButton(page, F, "退出(E)");
  await closed(page, F);

  await page.click('table.grid td[data-r="3"][data-c="2"]');
  await clickShape(page, "删除");
  assert.equal(await answer(page, "OK"), "是否要删除该记录！");
  await waitFor(async () => !(await page.textContent("table.grid")).includes("北京总仓"), "the warehouse gone");
  // The list is queried again after the delete, without the find condition.
  await waitFor(async () => /共1条记录/.test(await pagingText(page)), "one warehouse left");
  assert.deepEqual((await listRows(page)).map(r => r[2]), ["  上海分仓"]);
}

// 结算账户 is a list sheet like the other master data: an account added
// through its dialog is listed, deleted, and 关闭 leads back to the main
// window.
async function settlementAccountsListed(page, base, password) {
  const C = "C_结算账户";
  await login(page, base, "fresh", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "结算账户");
  await onSheet(page, "结算账户");
  await clickShape(page, "刷新");
  await waitFor(async () => /共0条记录/.test(await pagingText(page)), "an empty account list");
  await clickShape(page, "新增");
  await page.waitForSelector(dialog(C));
  await fillDialog(page, C, { TextBox1: "工行基本户", TextBox2: "6222000011112222", TextBox3: "王五", TextBox4: "1234.5" });
  await pressButton(page, C, "保存(F)");
  await closed(page, C);
  await waitFor(async () => (await listRows(page)).length === 1, "the account listed");
  assert.deepEqual((await listRows(page))[0].slice(2, 5), ["工行基本户", "6222000011112222", "王五"]);
  await page.screenshot({ path: path.join(shots, "accounts.png") });
  await page.click('table.grid td[data-r="3"][data-c="2"]');
  await clickShape(page, "删除");
  assert.equal(await answer(page, "OK"), "是否要删除该记录！");
  await waitFor(async () => /共0条记录/.test(await pagingText(page)), "the account gone");
  await clickShape(page, "关闭");
  await onSheet(page, "主窗口");
}

// What a box shows is what the server holds: a text typed back to what it
// was leaves nothing behind for the next dialog, and after a failed login
// and a logout the login boxes are empty.
async function boxesShowWhatTheServerHolds(page, base, password) {
  const W = "A1_仓库信息";
  const box = name => `${dialog(W)} [data-name="${name}"]`;
  // A failed login, then the same account and name typed again.
  await page.goto(base);
  await page.waitForSelector('[data-name="TextBox3"]');
  for (const [name, text] of [["TextBox3", "typing"], ["TextBox1", "admin"], ["TextBox2", "wrong"]]) {
    await page.click(`[data-name="${name}"]`);
    await page.keyboard.type(text);
    await page.keyboard.press("Tab");
  }
  await clickShape(page, "登录");
  assert.equal(await answer(page, "OK"), "账号或密码错误!或不存在");
  for (const [name, text] of [["TextBox3", "typing"], ["TextBox1", "admin"]]) {
    await page.click(`[data-name="${name}"]`);
    await page.keyboard.press("Control+A");
    await page.keyboard.type(text);
    await page.keyboard.press("Tab");
  }
  await page.click('[data-name="TextBox2"]');
  await page.keyboard.press("Control+A");
  await page.keyboard.type(password);
  await page.keyboard.press("Enter");
  await onSheet(page, "主窗口");

  await clickShape(page, "基础资料_A");
  await clickShape(page, "仓库信息");
  await onSheet(page, "仓库信息");
  await clickShape(page, "新增");
  await page.waitForSelector(dialog(W));
  await page.click(box("TextBox1"));
  await page.keyboard.type("甲仓");
  await page.keyboard.press("Tab");
  await page.click(box("TextBox2"));
  await page.keyboard.type("赵六");
  await page.keyboard.press("Tab");
  await page.click(box("TextBox2"));
  await page.keyboard.press("End");
  await page.keyboard.press("Backspace");
  await page.keyboard.type("六");
  await page.keyboard.press("Tab");
  await pressButton(page, W, "保存(F)");
  await closed(page, W);
  await clickShape(page, "新增");
  await page.waitForSelector(dialog(W));
  assert.equal(await page.inputValue(box("TextBox2")), "", "a new dialog shows what the server holds");
  await page.click(box("TextBox1"));
  await page.keyboard.type("乙仓");
  await page.keyboard.press("Tab");
  await pressButton(page, W, "保存(F)");
  await closed(page, W);
  await waitFor(async () => (await listRows(page)).length === 2, "two warehouses listed");
  const heads = Object.fromEntries((await listRows(page)).map(r => [r[2], r[3]]));
  assert.deepEqual(heads, { 甲仓: "赵六", 乙仓: "" });

  // The setting lists keep their ID column hidden.
  await clickShape(page, "关闭");
  await onSheet(page, "主窗口");
  await clickShape(page, "基础资料_A");
  await clickShape(page, "入库单据类型");
  await page.waitForSelector(".win.form .lv th");
  const headers = await page.$$eval(".win.form .lv th", ths => ths.map(th => th.textContent));
  assert.ok(!headers.includes("ID"), "hidden column shown: " + headers.join(","));
  await page.click(".win.form .win-close");
  await waitFor(async () => (await page.$(".win.form")) === null, "the list to close");

  // After a logout the login boxes show what the new session holds: nothing.
  await page.click("#logout");
  await answer(page, "Yes");
  await onSheet(page, "登录");
  for (const name of ["TextBox3", "TextBox1", "TextBox2"])
    assert.equal(await page.inputValue(`[data-name="${name}"]`), "", name + " after the logout");
}

// The page box shows the page shown and takes only page numbers; a search
// starts on page 1; an export holds the rows the list shows.
async function pagesSearchesAndExports(page, base, password) {
  const F = "A_客户查找";
  await login(page, base, "demo", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "客户信息");
  await onSheet(page, "客户信息");
  await clickShape(page, "刷新");
  await waitFor(async () => /共120条记录,第1页,共3页/.test(await pagingText(page)), "the first page");
  const box = '[data-name="当前页"]';
  await page.click(box);
  await page.keyboard.press("Control+A");
  await page.keyboard.type("9");
  await page.keyboard.press("Enter");
  await waitFor(async () => /第3页,共3页/.test(await pagingText(page)), "the last page");
  await waitFor(async () => (await page.inputValue(box)) === "3", "the box to show page 3");
  await clickShape(page, "上一页");
  await waitFor(async () => /第2页,共3页,当前记录50条/.test(await pagingText(page)), "page 2");
  assert.equal(await page.inputValue(box), "2");
  await page.click(box);
  await page.keyboard.press("Control+A");
  await page.keyboard.type("abc");
  await page.keyboard.press("Enter");
  assert.equal(await answer(page, "OK"), "页码必须是1到总页数之间的整数！");
  await waitFor(async () => (await page.inputValue(box)) === "2", "the box back at page 2");
  assert.match(await pagingText(page), /第2页,共3页,当前记录50条/);

  // A search from the last page shows what it finds, from page 1.
  await clickShape(page, "尾页");
  await waitFor(async () => /第3页,共3页/.test(await pagingText(page)), "the last page again");
  await clickShape(page, "查询");
  await page.waitForSelector(dialog(F));
  await fillDialog(page, F, { TextBox1: "演示客户00" });
  await pressButton(page, F, "查询(F)");
  await waitFor(async () => /共9条记录,第1页,共1页,当前记录9条/.test(await pagingText(page)), "the nine found");
  await pressButton(page, F, "退出(E)");
  await closed(page, F);

  // The export holds the nine rows shown.
  const download = page.waitForEvent("download");
  await clickShape(page, "导出");
  const file = await download;
  const saved = path.join(shots, "found-" + file.suggestedFilename());
  await file.saveAs(saved);
  const xml = execFileSync("unzip", ["-p", saved, "xl/worksheets/sheet1.xml"], { encoding: "utf8" });
  assert.equal((xml.match(/<row /g) || []).length, 10, "header and the nine rows found");
  if (await page.$(".msg")) await answer(page, "OK");

  // The way back to the main window stays in sight with the list scrolled sideways.
  await page.evaluate(() => { document.getElementById("view").scrollLeft = 100000; });
  assert.ok(await page.isVisible("#back"));
  await page.click("#back");
  await onSheet(page, "主窗口");
  assert.ok(!(await page.isVisible("#back")));
}

// A new user of an account with out-stock documents finds last month's
// documents of one customer, audits one of them, finds them again and
// exports the list: the file holds the rows found and one total row.
async function lastMonthsDocumentsAuditedAndExported(page, base, settings, engine, db) {
  const Q = "B_单据查询";
  const out = stockbook(settings, "account", "create", "lists", "--company", "单据列表公司");
  const password = /password of admin: (\S+)/.exec(out)[1];
  const now = new Date();
  const day = (y, m, d) => new Date(y, m, d);
  const iso = d => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  const first = day(now.getFullYear(), now.getMonth() - 1, 1), last = day(now.getFullYear(), now.getMonth(), 0);
  const number = (d, n) => "XS" + iso(d).slice(2).replace(/-/g, "") + String(n).padStart(4, "0");
  // number, date, customer, quantity, amount (two lines for the first)
  const lines = [
    [number(first, 1), first, "客户甲", 2, 20], [number(first, 1), first, "客户甲", 1, 5],
    [number(day(first.getFullYear(), first.getMonth(), 10), 1), day(first.getFullYear(), first.getMonth(), 10), "客户甲", 3, 30],
    [number(last, 1), last, "客户甲", 4, 44],
    [number(last, 2), last, "客户乙", 5, 50],
    [number(now, 1), now, "客户甲", 6, 66],  // this month
  ];
  const values = lines.map(([n, d, c, q, a]) =>
    `('${n}', '${iso(d)}', '${c}', '总仓', 'P1', ${q}, ${a / q}, ${a}, '未审核', '销售出库', 'admin', '商品出库', 'lists')`);
  const insert = "INSERT INTO 销售明细 (单据编号, 单据日期, 往来单位, 仓库, 商品编号, 数量, 单价, 金额, 单据状态, " +
                 "单据类型, 操作员, 类型, 授权码) VALUES " + values.join(", ") + ";";
  if (engine === "sqlite") execFileSync("sqlite3", [path.join(path.dirname(settings), "stockbook.db"), insert]);
  else psql(db.dropName, insert);
  const found = [number(last, 1), lines[2][0], number(first, 1)];  // newest first

  await login(page, base, "lists", password);
  await clickShape(page, "出库单据");
  await onSheet(page, "出库单据");
  const search = async () => {
    await clickShape(page, "查询");
    await page.waitForSelector(dialog(Q));
    await fillDialog(page, Q, { DTPicker1: iso(first), DTPicker2: iso(last), TextBox2: "客户甲" });
    await pressButton(page, Q, "查询(F)");
    await waitFor(async () => /共3条记录/.test(await pagingText(page)), "last month's documents of 客户甲");
    await pressButton(page, Q, "退出(E)");
    await closed(page, Q);
  };
  await search();
  assert.deepEqual((await listRows(page)).map(r => r[1]), found);
  await page.screenshot({ path: path.join(shots, "documents-found.png") });

  await page.click('table.grid td[data-r="3"][data-c="2"]');
  await clickShape(page, "审核");
  // The question, then at once the message of success.
  await page.waitForSelector('.msg button[data-answer="OK"]');
  assert.equal(await page.textContent(".msg .prompt"), "是否要审核该记录！");
  await page.click('.msg button[data-answer="OK"]');
  const done = `单据编号:${found[0]}审核成功！`;
  await waitFor(async () => (await page.textContent(".msg .prompt").catch(() => "")) === done, "the audit's message");
  assert.equal(await answer(page, "OK"), done);
  // The list is shown again without the conditions, the document audited.
  await waitFor(async () => /共5条记录/.test(await pagingText(page)), "every out-stock document");
  const audited = (await listRows(page)).find(r => r[1] === found[0]);
  assert.equal(audited[12], "已审核");

  await search();
  const shown = await listRows(page);
  const download = page.waitForEvent("download");
  await clickShape(page, "导出");
  const file = await download;
  const saved = path.join(shots, "documents-" + file.suggestedFilename());
  await file.saveAs(saved);
  if (await page.$(".msg")) await answer(page, "OK");
  // The file opens as a workbook: its rows are the header, the rows found
  // with their numbers, and one total row; no page subtotal.
  const xml = execFileSync("unzip", ["-p", saved, "xl/worksheets/sheet1.xml"], { encoding: "utf8" });
  const rows = xml.match(/<row [^>]*>.*?<\/row>/gs) || [];
  assert.equal(rows.length, 1 + shown.length + 1, "header, rows found, total");
  shown.forEach((r, i) => assert.ok(rows[i + 1].includes(r[1]), `row ${i + 1} holds ${r[1]}`));
  assert.ok(rows[rows.length - 1].includes("总计:"), "the total row last");
  assert.ok(!xml.includes("小计:"), "no page subtotal");
  assert.match(rows[rows.length - 1], /<v>10<\/v>/, "the total quantity of the rows found");
}

// At 1024 × 768 the main window and a dialog need no sideways scrolling.
async function smallScreen(page, base, password) {
  await login(page, base, "typing", password);
  // No sideways scrolling, and every shape and control inside the window.
  const fits = () => page.evaluate(() => {
    const v = document.getElementById("view");
    const scrolls = getComputedStyle(v).overflowX !== "hidden" && v.scrollWidth > v.clientWidth + 1;
    const right = Math.max(...[...document.querySelectorAll("#sheet .shape, #sheet .sc")]
      .map(e => e.getBoundingClientRect().right));
    return !scrolls && right <= v.clientWidth + 1;
  });
  await waitFor(fits, "the main window to fit 1024 pixels");
  // Read in one step: the screen may be drawn anew (after the window's size
  // reached the server) between a lookup and a measurement.
  const labelRight = await page.evaluate(() => {
    const e = document.querySelector('[data-name="Label3"]');
    return e ? e.getBoundingClientRect().right : Infinity;
  });
  assert.ok(labelRight <= 1024, "the operator's name is inside the window");
  await page.screenshot({ path: path.join(shots, "main-1024.png") });
  await clickShape(page, "基础资料_A");
  await clickShape(page, "仓库信息");
  await onSheet(page, "仓库信息");
  await clickShape(page, "新增");
  await page.waitForSelector(".win.form");
  const win = await (await page.$(".win.form")).boundingBox();
  assert.ok(win.x >= 0 && win.x + win.width <= 1024 && win.y >= 0 && win.y + win.height <= 768,
            "the dialog fits: " + JSON.stringify(win));
  await page.click(".win.form .win-close");
}

// A new user adds a category from the product list, renames it twice, adds
// two products under it with the numbers proposed, and sees them listed.
async function productsUnderANewCategory(page, base, password) {
  const C = "A2_商品类别", P = "A2_商品信息";
  const toolbar = key => `${dialog(C)} [data-act="Toolbar1:tb:${key}"]`;
  const node = (form, text) => `${dialog(form)} .tv .node:has-text("${text}")`;
  const edit = `${dialog(C)} .tv input[data-key^="edit:"]`;
  await login(page, base, "fresh", password);
  await clickShape(page, "基础资料_A");
  await clickShape(page, "商品信息");
  await onSheet(page, "商品信息");
  await clickShape(page, "类别设置");
  await page.waitForSelector(dialog(C));
  await page.click(toolbar("新增"));
  await page.waitForSelector(node(C, "请输入新类别名称"));
  for (const name of ["饮料", "果汁"]) {
    await page.click(toolbar("修改"));
    await page.waitForSelector(edit);
    await page.fill(edit, name);
    await page.press(edit, "Enter");
    await page.waitForSelector(node(C, name));
  }
  assert.equal(await page.$(node(C, "饮料")), null);
  await page.screenshot({ path: path.join(shots, "categories.png") });
  await page.click(toolbar("退出"));
  await closed(page, C);

  await clickShape(page, "新增");
  await page.waitForSelector(dialog(P));
  const number = () => page.inputValue(`${dialog(P)} [data-name="TextBox9"]`);
  await pressButton(page, P, "...");
  await page.click(node(P, "果汁"));
  await pressButton(page, P, "确定(S)");
  await waitFor(async () => (await number()) === "1000001", "the first number proposed");
  for (const [name, next] of [["鲜橙汁", "1000002"], ["苹果汁", "1000003"]]) {
    await fillDialog(page, P, { TextBox2: name });
    await pressButton(page, P, "保存(F)");
    await waitFor(async () => (await number()) === next, "the next number proposed");
  }
  assert.ok((await page.textContent(`${dialog(P)} .lv`)).includes("苹果汁"));
  await page.screenshot({ path: path.join(shots, "products-added.png") });
  await pressButton(page, P, "退出(E)");
  await closed(page, P);
  await clickShape(page, "刷新");
  await waitFor(async () => (await listRows(page)).length === 2, "two products listed");
  assert.deepEqual((await listRows(page)).map(r => r.slice(2, 5)),
                   [["1000001", "鲜橙汁", "果汁"], ["1000002", "苹果汁", "果汁"]]);
  await page.screenshot({ path: path.join(shots, "products.png") });
}

main().catch(e => { console.error("e2e failed:", e); process.exit(1); });

// Products, partners and lists of the account "docs", the stock question on.
function seedDocuments(engine, data, db) {
  const sql = `
    INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('副仓库', 'False', 'False', 'docs'),
      ('主仓库', 'True', 'False', 'docs');
    INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', 'docs');
    INSERT INTO 供应商信息 (供应商名称, 拼音码, 禁用, 授权码) VALUES ('甲供应商', 'JGYS', 'False', 'docs');
    INSERT INTO 客户信息 (客户名称, 拼音码, 禁用, 授权码) VALUES ('乙客户', 'YKH', 'False', 'docs');
    INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES ('采购入库', 'True', 1, 'docs');
    INSERT INTO 出库单类型设置 (出库单类型, 默认, 排序码, 授权码) VALUES ('销售出库', 'True', 1, 'docs');
    INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 规格型号, 颜色, 单位, 预设进价, 预设售价, 禁用,
                          拼音码, 授权码) VALUES
      ('SP0001', '矿泉水', '6901234567892', '', '550ml', '', '瓶', 1.5, 2, 'False', 'KQS', 'docs'),
      ('SP0002', '面包', '6901234567908', '', '', '', '个', 3, 5, 'False', 'MB', 'docs');
    UPDATE 系统参数 SET 出库数量大于库存数量给出提示 = 'True' WHERE 授权码 = 'docs';`;
  if (engine === "sqlite") execFileSync("sqlite3", [path.join(data, "stockbook.db"), sql]);
  else psql(db.dropName, sql);
}

// A new user enters an in-stock document with the picker and the quantity
// dialog and by three scans of one barcode typed at a scanner's speed
// (13 keys and Enter in well under 100 ms, one scan right behind the
// other), saves, audits and previews it; then an out-stock document of more
// than the stock, which the stock check asks about.
async function documentsEntered(page, base, password) {
  const D = "B_单据登记", P = "B_商品信息搜索", Q = "B_数量输入";
  const tool = key => `${dialog(D)} [data-act="Toolbar4:tb:${key}"]`;
  const lines = () => page.$$eval(`${dialog(D)} [data-name="ListView1"] tbody tr`,
                                  trs => trs.map(tr => [...tr.children].map(td => td.textContent)));
  const field = name => page.inputValue(`[data-key="form:${D}:${name}"]`);
  const scan = async code => {
    await page.keyboard.type(code, { delay: 5 });
    await page.keyboard.press("Enter");
  };
  await login(page, base, "docs", password);
  await clickShape(page, "入库单据");
  await onSheet(page, "入库单据");
  await clickShape(page, "新增");
  await page.waitForSelector(dialog(D));
  assert.equal(await field("ComboBox1"), "主仓库");

  // The partner from the pop-up.
  await page.click(`${dialog(D)} [data-name="CommandButton1"]`);
  await page.dblclick(`${dialog(D)} [data-act="lv:ListView3:1"]`);
  await waitFor(async () => (await field("TextBox2")) === "甲供应商", "the partner picked");

  // A line from the picker through the quantity dialog.
  await pressButton(page, D, "添加");
  await page.waitForSelector(dialog(P));
  await waitFor(async () => /共2条记录/.test(await page.textContent(`${dialog(P)} [data-name="分页结果"]`)), "the products");
  await page.dblclick(`${dialog(P)} [data-act="lv:ListView2:2"]`);
  await page.waitForSelector(dialog(Q));
  await page.fill(`${dialog(Q)} [data-name="TextBox3"]`, "2");
  await pressButton(page, Q, "保存(F)");
  await closed(page, Q);
  await page.click(`${dialog(P)} [data-act="Toolbar1:tb:关闭"]`);
  await closed(page, P);

  // Three scans in a burst: one line of 3.00.
  await page.click(`${dialog(D)} [data-name="TextBox12"]`);
  for (let i = 0; i < 3; i++) await scan("6901234567892");
  await waitFor(async () => (await lines()).some(l => l[0] === "SP0001" && l[5] === "3.00"), "three scans on one line");
  assert.deepEqual((await lines()).map(l => [l[0], l[5], l[9]]), [["SP0002", "2", "6.00"], ["SP0001", "3.00", "4.50"]]);
  assert.equal(await field("TextBox8"), "10.50");
  assert.equal(await field("TextBox12"), "6901234567892");
  await page.screenshot({ path: path.join(shots, "document.png") });

  await page.click(tool("保存"));
  assert.match(await answer(page, "OK"), /^单据编号:CG\d{9}保存成功！$/);
  const number = await field("TextBox1");
  await page.click(tool("审核"));
  assert.equal(await answer(page, "OK"), `单据编号:${number}审核成功！`);
  await waitFor(async () => (await page.textContent(`${dialog(D)} [data-name="SH"]`)) === "已审核", "audited");
  await page.click(tool("打印"));
  await page.waitForSelector(".win.preview iframe");
  await page.screenshot({ path: path.join(shots, "document-preview.png") });
  await page.click(".win.preview .win-close");
  await page.click(tool("关闭"));
  await closed(page, D);
  await waitFor(async () => (await page.textContent("table.grid")).includes(number), "the document listed");

  // Out of stock: five scans of the three in stock; the check asks, No keeps
  // the document open and unsaved.
  await page.click("#back");
  await onSheet(page, "主窗口");
  await clickShape(page, "出库单据");
  await onSheet(page, "出库单据");
  await clickShape(page, "新增");
  await page.waitForSelector(dialog(D));
  await page.fill(`${dialog(D)} [data-name="TextBox2"]`, "乙客户");
  await page.click(`${dialog(D)} [data-name="TextBox12"]`);
  for (let i = 0; i < 5; i++) await scan("6901234567892");
  await waitFor(async () => (await lines()).some(l => l[5] === "5.00"), "five scans on one line");
  await page.click(tool("保存"));
  assert.match(await answer(page, "No"), /SP0001.*不足于出库[\s\S]*是否继续出库？/);
  assert.equal(await field("TextBox1"), "系统自动编号");
  await page.click(tool("关闭"));
  assert.equal(await answer(page, "No"), "当前单据尚未保存！是否保存？");
  await closed(page, D);
}

// A new user of an account with two warehouses takes stock in with one
// document and sells part of it with another, both through the entry
// dialog's barcode box; then sees the stock of one warehouse and of all
// warehouses, the alarm list (the sale took a product below its lower
// limit) and this month's profit per line and per document, each as the
// database holds it.
async function stockAndProfitShown(page, base, settings, engine, db) {
  const D = "B_单据登记", S = "E_库存查询", LP = "E_商品利润查询", DP = "E_整单利润查询";
  const out = stockbook(settings, "account", "create", "stock", "--company", "库存公司");
  const password = /password of admin: (\S+)/.exec(out)[1];
  const file = path.join(path.dirname(settings), "stockbook.db");
  const query = sql => (engine === "sqlite"
    ? execFileSync("sqlite3", ["-separator", "|", file, sql], { encoding: "utf8" })
    : execFileSync("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", db.dropName, "-v", "ON_ERROR_STOP=1",
                            "-At", "-F", "|", "-c", sql], { encoding: "utf8" }))
    .split("\n").filter(l => l !== "").map(l => l.split("|"));
  const now = new Date();
  const lastMonth = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const iso = d => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  // Products with a lower limit of 5 and of 1 (a limit of 1 raises no
  // alarm), and six bottles audited into the second warehouse last month.
  query(`
    INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('主仓库', 'True', 'False', 'stock'),
      ('副仓库', 'False', 'False', 'stock');
    INSERT INTO 客户信息 (客户名称, 拼音码, 禁用, 授权码) VALUES ('乙客户', 'YKH', 'False', 'stock');
    INSERT INTO 供应商信息 (供应商名称, 拼音码, 禁用, 授权码) VALUES ('甲供应商', 'JGYS', 'False', 'stock');
    INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', 'stock');
    INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES ('采购入库', 'True', 1, 'stock');
    INSERT INTO 出库单类型设置 (出库单类型, 默认, 排序码, 授权码) VALUES ('销售出库', 'True', 1, 'stock');
    INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 规格型号, 颜色, 单位, 预设进价, 预设售价, 最低库存,
                          最高库存, 禁用, 拼音码, 授权码) VALUES
      ('SP0001', '矿泉水', '6901234567892', '', '550ml', '', '瓶', 1.5, 2, 5, 0, 'False', 'KQS', 'stock'),
      ('SP0002', '面包', '6901234567908', '', '', '', '个', 3, 5, 1, 0, 'False', 'MB', 'stock');
    INSERT INTO 采购明细 (单据编号, 单据日期, 往来单位, 仓库, 商品编号, 数量, 单价, 折扣, 折后价, 金额, 单据状态,
                          单据类型, 操作员, 审核人, 类型, 授权码) VALUES
      ('CG${iso(lastMonth).slice(2).replace(/-/g, "")}0001', '${iso(lastMonth)}', '甲供应商', '副仓库', 'SP0001',
       6, 1.2, 1, 1.2, 7.2, '已审核', '采购入库', 'admin', 'admin', '商品入库', 'stock');`);

  const tool = key => `${dialog(D)} [data-act="Toolbar4:tb:${key}"]`;
  const field = name => page.inputValue(`[data-key="form:${D}:${name}"]`);
  const number = v => Number(String(v).replace(/,/g, ""));
  // Scans in a row: after each Enter the code is selected and the next replaces it.
  const scan = async (code, times) => {
    for (let i = 0; i < times; i++) {
      await page.keyboard.type(code, { delay: 5 });
      await page.keyboard.press("Enter");
    }
  };
  // Enters, saves and audits a document on the sheet shown; its number.
  const enter = async (partner, scans, quantity) => {
    await clickShape(page, "新增");
    await page.waitForSelector(dialog(D));
    assert.equal(await field("ComboBox1"), "主仓库");
    await page.click(`${dialog(D)} [data-name="TextBox2"]`);
    await page.keyboard.type(partner);
    await page.click(`${dialog(D)} [data-name="TextBox12"]`);
    for (const [code, times] of scans) await scan(code, times);
    await waitFor(async () => number(await field("TextBox3")) === quantity, "the quantities scanned");
    await page.click(tool("保存"));
    assert.match(await answer(page, "OK"), /保存成功！$/);
    const saved = await field("TextBox1");
    await page.click(tool("审核"));
    assert.equal(await answer(page, "OK"), `单据编号:${saved}审核成功！`);
    await page.click(tool("关闭"));
    await closed(page, D);
    await page.click("#back");
    await onSheet(page, "主窗口");
    return saved;
  };
  // The list's data rows as objects by header; those with a product number.
  const table = async () => {
    const [head, ...rows] = await page.$$eval("table.grid tr", trs => trs.slice(1)
      .map(tr => [...tr.querySelectorAll("td")].map(td => td.innerText.trim())));
    return rows.map(r => Object.fromEntries(head.map((h, i) => [h, r[i]]).filter(([h]) => h !== "")));
  };
  const shown = async () => (await table()).filter(r => /^SP\d+$/.test(r.商品编号 || ""));
  // From the sheet shown back to the main window and on to another sheet.
  const next = async (shape, sheet) => {
    await clickShape(page, "关闭");
    await onSheet(page, "主窗口");
    await clickShape(page, shape);
    await onSheet(page, sheet);
  };
  // Opens the sheet's query dialog, sets it up and queries.
  const search = async (form, setUp, ready, what) => {
    await clickShape(page, "查询");
    await page.waitForSelector(dialog(form));
    if (setUp) await setUp();
    await pressButton(page, form, "查询(F)");
    await waitFor(async () => ready(await shown()), what);
    await pressButton(page, form, "退出(E)");
    await closed(page, form);
  };

  await login(page, base, "stock", password);
  await clickShape(page, "入库单据");
  await onSheet(page, "入库单据");
  await enter("甲供应商", [["6901234567892", 10], ["6901234567908", 3]], 13);
  await clickShape(page, "出库单据");
  await onSheet(page, "出库单据");
  const sold = await enter("乙客户", [["6901234567892", 7], ["6901234567908", 1]], 8);

  // One warehouse: picked in the query dialog.
  await clickShape(page, "查看库存");
  await onSheet(page, "查看库存");
  const warehouseBox = `${dialog(S)} [data-key="form:${S}:ComboBox1"]`;
  await search(S, async () => {
    await page.click(warehouseBox);
    await page.keyboard.press("Control+A");
    await page.keyboard.type("主仓库");
    await page.keyboard.press("Tab");
  }, rows => rows.length === 2 && rows.every(r => r.仓库 === "主仓库"), "the stock of 主仓库");
  let rows = await shown();
  assert.deepEqual(rows.map(r => [r.仓库, r.商品编号, number(r.结存), number(r.库存金额)]),
                   query("SELECT 仓库, 商品编号, 结存, 库存金额 FROM 仓库商品库存 WHERE 授权码 = 'stock' AND 仓库 = '主仓库'" +
                         " AND 结存 > 0 ORDER BY 商品编号").map(r => [r[0], r[1], number(r[2]), number(r[3])]));
  assert.deepEqual(rows.map(r => number(r.结存)), [3, 2]);
  await page.screenshot({ path: path.join(shots, "stock-warehouse.png") });

  // All warehouses: one row per product, its stock summed over both.
  await search(S, async () => {
    await page.click(`${dialog(S)} [data-name="CheckBox1"] input`);
  }, rows => rows.some(r => number(r.结存) === 9), "the stock of all warehouses");
  rows = await shown();
  assert.deepEqual(rows.map(r => [r.商品编号, number(r.结存), number(r.库存金额)]),
                   query("SELECT 商品编号, 结存, 库存金额 FROM 整盘商品库存 WHERE 授权码 = 'stock' AND 结存 > 0" +
                         " ORDER BY 商品编号").map(r => [r[0], number(r[1]), number(r[2])]));
  assert.deepEqual(rows.map(r => number(r.结存)), [9, 2]);
  await page.screenshot({ path: path.join(shots, "stock-all.png") });

  // The alarm list: the water of 主仓库 under its limit of 5; not the bread
  // (limit 1) nor the water of 副仓库 (6 in stock).
  await next("库存报警", "库存报警");
  await clickShape(page, "刷新");
  await waitFor(async () => (await shown()).length > 0, "the alarm list");
  assert.deepEqual((await shown()).map(r => [r.仓库, r.商品编号, number(r.结存), number(r.最低库存)]),
                   [["主仓库", "SP0001", 3, 5]]);
  await page.screenshot({ path: path.join(shots, "stock-alarm.png") });

  // This month's profit: per line, then per document with its total.
  const profit = query(`SELECT 商品编号, 数量, 金额, 成本金额, 商品利润 FROM 销售明细 WHERE 授权码 = 'stock'
                        AND 单据编号 = '${sold}' ORDER BY 商品编号`).map(r => r.map((v, i) => i ? number(v) : v));
  assert.deepEqual(profit, [["SP0001", 7, 14, 10.5, 3.5], ["SP0002", 1, 5, 3, 2]]);
  await next("商品利润明细报表", "商品利润明细");
  await search(LP, null, rows => rows.length === 2, "this month's profit per line");
  rows = await shown();
  assert.deepEqual(rows.map(r => [r.商品编号, number(r.数量), number(r.金额), number(r.成本金额), number(r.商品利润)])
                     .sort((a, b) => a[0].localeCompare(b[0])), profit);
  assert.ok(rows.every(r => r.单据编号 === sold));
  await page.screenshot({ path: path.join(shots, "profit-lines.png") });
  await next("整张出库单利润表", "整张出库单利润表");
  await clickShape(page, "查询");
  await page.waitForSelector(dialog(DP));
  await pressButton(page, DP, "查询(F)");
  await waitFor(async () => (await page.textContent("table.grid")).includes(sold), "this month's profit per document");
  await pressButton(page, DP, "退出(E)");
  await closed(page, DP);
  const documents = await table();
  const row = documents.find(r => r.单据编号 === sold);
  const total = documents.find(r => Object.values(r).some(t => /^总计/.test(t || "")));
  assert.ok(row && total, JSON.stringify(documents));
  // The document's amount, cost and profit, and the same in the total row.
  const sums = r => [number(r.整单金额), number(r.成本金额), number(r.整单利润)];
  assert.deepEqual(sums(row), [19, 13.5, 5.5]);
  assert.deepEqual(sums(total), [19, 13.5, 5.5]);
  await page.screenshot({ path: path.join(shots, "profit-documents.png") });
}

// The host killed while a save waits inside it (another connection holds
// the lines' table) and started again on the same data folder and port:
// the page says it is reconnecting, comes back by itself to the login
// sheet, nothing of the document was written and the database checks clean.
async function hostKilledMidSave(page, engine) {
  const D = "B_单据登记";
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "stockbook-e2e-crash-"));
  const settings = path.join(data, "settings.json");
  const { dropName, ...database } = databaseSettings(engine, data);
  const file = path.join(data, "stockbook.db");
  let server = null, holder = null;
  const start = async port => {
    const s = spawn(exe, ["serve", "--port", String(port), "--data", data], { stdio: ["ignore", "pipe", "ignore"] });
    let said = "";
    s.stdout.on("data", d => { said += d; });
    await waitFor(async () => said.includes("listening"), "the host to listen", 30000);
    return s;
  };
  try {
    fs.writeFileSync(settings, JSON.stringify({ database, host: { data_folder: data } }));
    stockbook(settings, "db", "init");
    const out = stockbook(settings, "account", "create", "crash", "--company", "断电公司");
    const password = /password of admin: (\S+)/.exec(out)[1];
    const seed = `INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('主仓库', 'True', 'False', 'crash');
      INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', 'crash');
      INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES ('采购入库', 'True', 1, 'crash');
      INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 单位, 预设进价, 预设售价, 禁用, 授权码) VALUES
        ('SP0001', '矿泉水', '6901234567892', '', '瓶', 1.5, 2, 'False', 'crash'),
        ('SP0002', '面包', '6901234567908', '', '个', 3, 5, 'False', 'crash');`;
    if (engine === "sqlite") execFileSync("sqlite3", [file, seed]);
    else psql(dropName, seed);
    const lines = () => {
      const sql = "SELECT COUNT(*) FROM 采购明细";
      return (engine === "sqlite" ? execFileSync("sqlite3", [file, sql], { encoding: "utf8" })
                                  : execFileSync("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", dropName,
                                                          "-At", "-c", sql], { encoding: "utf8" })).trim();
    };

    // Logs in, opens a new in-stock document and scans the codes into it.
    const scanned = async codes => {
      await login(page, base, "crash", password);
      await clickShape(page, "入库单据");
      await onSheet(page, "入库单据");
      await clickShape(page, "新增");
      await page.waitForSelector(dialog(D));
      await page.click(`${dialog(D)} [data-name="TextBox2"]`);
      await page.keyboard.type("甲供应商");
      await page.click(`${dialog(D)} [data-name="TextBox12"]`);
      for (const code of codes) {
        await page.keyboard.type(code, { delay: 5 });
        await page.keyboard.press("Enter");
      }
      await waitFor(async () => Number(await page.inputValue(`[data-key="form:${D}:TextBox3"]`)) === codes.length,
                    "the codes scanned");
    };
    const port = await freePort();
    const base = `http://127.0.0.1:${port}/`;
    server = await start(port);
    await scanned(["6901234567892", "6901234567908", "6901234567892"]);

    // Another connection holds the lines' table: the save waits inside the host.
    holder = engine === "sqlite"
      ? spawn("sqlite3", [file], { stdio: ["pipe", "ignore", "ignore"] })
      : spawn("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", dropName, "-q"], { stdio: ["pipe", "ignore", "ignore"] });
    holder.stdin.write(engine === "sqlite" ? "BEGIN IMMEDIATE;\n" : "BEGIN; LOCK TABLE 采购明细 IN SHARE MODE;\n");
    await new Promise(r => setTimeout(r, 500));
    await page.click(`${dialog(D)} [data-act="Toolbar4:tb:保存"]`);
    await page.waitForSelector("#busy:not([hidden])");
    server.kill("SIGKILL");
    await new Promise(r => server.once("exit", r));
    server = null;
    holder.stdin.end("ROLLBACK;\n");
    await new Promise(r => holder.once("exit", r));
    holder = null;
    await page.waitForSelector("#offline:not([hidden])");
    await page.screenshot({ path: path.join(shots, "reconnecting.png") });

    server = await start(port);
    await onSheet(page, "登录");
    await waitFor(async () => (await page.$("#offline[hidden]")) !== null, "the notice to go");
    assert.equal(await page.$(".win"), null, "no dialog of the ended session");
    assert.match(await page.textContent("#toasts"), /已重新连接服务器/);
    await page.screenshot({ path: path.join(shots, "reconnected.png") });
    assert.equal(lines(), "0", "nothing of the document was written");
    stockbook(settings, "db", "check");  // throws unless clean

    // The user logs in again and saves.
    await scanned(["6901234567892"]);
    await page.click(`${dialog(D)} [data-act="Toolbar4:tb:保存"]`);
    assert.match(await answer(page, "OK"), /保存成功！$/);
    assert.equal(lines(), "1");
  } finally {
    if (holder) holder.kill("SIGKILL");
    if (server) await new Promise(r => { server.once("exit", r); server.kill("SIGTERM"); });
    fs.rmSync(data, { recursive: true, force: true });
    if (dropName) psql("postgres", `DROP DATABASE IF EXISTS ${dropName} WITH (FORCE)`);
  }
}
